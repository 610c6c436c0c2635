// Writes PE images byte by byte for the parser's tests: a DOS header, NT
// headers (PE32 or PE32+) at e_lfanew 0x40, the section table right behind
// them and whatever raw bytes a test puts. Field offsets follow the
// published PE/COFF format and are written out here, independent of the
// parser's structures.
#ifndef WH_TEST_PE_BUILDER_H
#define WH_TEST_PE_BUILDER_H

#include <cstdint>
#include <string>

class PeBuilder {
public:
    // File-header and optional-header fields, relative to the NT headers.
    static constexpr uint32_t kSignature = 0;
    static constexpr uint32_t kMachine = 4;
    static constexpr uint32_t kNumberOfSections = 6;
    static constexpr uint32_t kTimeDateStamp = 8;
    static constexpr uint32_t kSizeOfOptionalHeader = 20;
    static constexpr uint32_t kCharacteristics = 22;
    static constexpr uint32_t kMagic = 24;
    static constexpr uint32_t kSizeOfCode = 28;
    static constexpr uint32_t kSizeOfInitializedData = 32;
    static constexpr uint32_t kSizeOfUninitializedData = 36;
    static constexpr uint32_t kAddressOfEntryPoint = 40;
    static constexpr uint32_t kSizeOfHeaders = 84;
    static constexpr uint32_t kSubsystem = 92;

    explicit PeBuilder(bool pe64 = false);

    bool Is64() const { return m_pe64; }
    uint32_t NtOffset() const { return Get32(60); }
    uint32_t NtSize() const { return m_pe64 ? 264 : 248; }
    // Where the section table starts: e_lfanew + 24 + SizeOfOptionalHeader.
    uint32_t SectionTableOffset() const;
    uint32_t NumberOfRvaAndSizesOffset() const { return NtOffset() + (m_pe64 ? 132 : 116); }
    uint32_t DirectoryOffset(int index) const { return NtOffset() + (m_pe64 ? 136 : 120) + 8 * index; }

    // Moves the NT headers to a new e_lfanew (the old bytes stay).
    void MoveNtHeaders(uint32_t lfanew);
    void SetNt16(uint32_t field, uint16_t v) { Put16(NtOffset() + field, v); }
    void SetNt32(uint32_t field, uint32_t v) { Put32(NtOffset() + field, v); }
    uint16_t GetNt16(uint32_t field) const { return Get16(NtOffset() + field); }
    void SetDirectory(int index, uint32_t va, uint32_t size);
    // Appends a section header to the table (NumberOfSections grows).
    void AddSection(const std::string& name8, uint32_t va, uint32_t vsize, uint32_t rawPtr, uint32_t rawSize);

    // Writes at offset, growing the image with zeros as needed.
    void Put(uint32_t offset, const std::string& data);
    void Put16(uint32_t offset, uint16_t v);
    void Put32(uint32_t offset, uint32_t v);
    void Put64(uint32_t offset, uint64_t v);
    uint16_t Get16(uint32_t offset) const;
    uint32_t Get32(uint32_t offset) const;
    void Resize(size_t size) { m_bytes.resize(size, '\0'); }

    const std::string& Bytes() const { return m_bytes; }

private:
    bool m_pe64;
    std::string m_bytes;
};

#endif
