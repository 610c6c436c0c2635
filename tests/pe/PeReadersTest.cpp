/*
 * Drives CPE_DosHeader, CPE_NtHeader, CPE_SectionHeader and CPE_Info::IsReadableMemory on bytes
 * built in memory. For each one, it checks which offset and total-size pairs are accepted, what
 * state stays or resets after a refusal, and the exact log lines the PeTest capture collects.
 * Bounds are also probed where offset plus size would wrap 32 bits; the log prints those DWORDs as
 * signed ints, such as -16 for 0xFFFFFFF0 and -1 for 0xFFFFFFFF.
 */
#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "PE_DosHeader.h"
#include "PE_NtHeader.h"
#include "PE_SectionHeader.h"
#include "PeBuilder.h"
#include "PeTestUtil.h"

namespace {

// The pointer is valid only while the string it views is alive and unchanged.
const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

LogLine Error(const char* caller, const std::string& text) { return {"ERROR", caller, text}; }

class Readers : public PeTest {};

}  // namespace

TEST_F(Readers, DosHeaderNeedsSixtyFourBytesAtItsOffset) {
    std::string bytes(65, '\0');
    bytes[0] = 'M', bytes[1] = 'Z', bytes[2] = 'M', bytes[3] = 'Z';
    // e_lfanew is the little-endian DWORD at offset 60, so the byte 0x80 there with zeros after it
    // reads as 0x80.
    bytes[60] = '\x80';  // e_lfanew, where the analyser goes next
    CPE_DosHeader dos;
    // A 64-byte header at offset 0 needs a total of at least 64. At 63 the reader still records
    // the total, but leaves the size and magic at 0.
    EXPECT_EQ(0, dos.Analysis("p", Bytes(bytes), 0, 63));
    EXPECT_EQ(63u, dos.m_dwTotalSize);
    EXPECT_EQ(0u, dos.m_dwSize);
    EXPECT_EQ(0, dos.m_DosHeader.e_magic) << "nothing read";

    EXPECT_EQ(1, dos.Analysis("p", Bytes(bytes), 0, 64));
    EXPECT_EQ(64u, dos.m_dwSize);
    EXPECT_EQ(0x80, dos.m_DosHeader.e_lfanew);
    // Offset 2 plus 64 is 66, one past the total of 65.
    EXPECT_EQ(0, dos.Analysis("p", Bytes(bytes), 2, 65)) << "ends one byte past the total";
    // 0xFFFFFFF0 + 64 wraps to 0x30 in 32 bits, which a plain sum would accept; the reader refuses
    // it.
    EXPECT_EQ(0, dos.Analysis("p", Bytes(bytes), 0xFFFFFFF0u, 0xFFFFFFFFu)) << "the sum must not wrap";

    const std::vector<LogLine> want = {
        Error("CPE_DosHeader::Analysis", "Fail to invalid size, Offset : 0, DosHeaderSize : 64, TotalSize : 63"),
        Error("CPE_DosHeader::Analysis", "Fail to invalid size, Offset : 2, DosHeaderSize : 64, TotalSize : 65"),
        Error("CPE_DosHeader::Analysis", "Fail to invalid size, Offset : -16, DosHeaderSize : 64, TotalSize : -1")};
    EXPECT_EQ(want, Lines());
}

TEST_F(Readers, DosHeaderRefusesWrongMagicAndResets) {
    std::string bytes(64, '\x11');
    // Read little-endian, "ZM" gives e_magic 0x4d5a, not the 0x5a4d of "MZ". The refusal also
    // zeroes e_lfanew, even though bytes 60 to 63 hold 0x11.
    bytes[0] = 'Z', bytes[1] = 'M';
    CPE_DosHeader dos;
    EXPECT_EQ(0, dos.Analysis("p", Bytes(bytes), 0, 64));
    EXPECT_EQ(0, dos.m_DosHeader.e_lfanew);
    EXPECT_EQ(0u, dos.m_dwSize);
    EXPECT_EQ(
        (std::vector<LogLine>{Error("CPE_DosHeader::Analysis", "Fail to invalid dos header, e_magic : 0x00004d5a")}),
        Lines());
}

TEST_F(Readers, NtHeaderCopiesByMagicAndChecksTheSignatureAfter) {
    struct Case {
        bool pe64;
        int extra;  // bytes of total size beyond offset + 248
        uint16_t magic;
        std::string signature;
        int result;
        std::string line;
    };
    // The magic is checked before the signature, so the 0x999 case with "XX" is reported as a
    // magic error. That line's "Signature" field prints the magic. A PE32+ header needs 64 + 264 =
    // 328 bytes: extra 16 gives exactly 328, and extra 2 gives 314.
    const Case cases[] = {
        {false, 0, 0x10b, std::string("PE\0\0", 4), 1, ""},
        {false, -1, 0x10b, std::string("PE\0\0", 4), 0,
         "Fail to invalid size, Offset : 64, NtHeader32Size : 248, TotalSize : 311"},
        {true, 16, 0x20b, std::string("PE\0\0", 4), 1, ""},
        {true, 2, 0x20b, std::string("PE\0\0", 4), 0,
         "Fail to invalid size, Offset : 64, NtHeader64Size : 264, TotalSize : 314"},
        {false, 0, 0x107, std::string("PE\0\0", 4), 0,
         "Fail to invalid IMAGE_NT_OPTIONAL_HDR32_MAGIC & IMAGE_NT_OPTIONAL_HDR64_MAGIC, Signature : 0x00000107"},
        {false, 0, 0x10b, std::string("PE\0\1", 4), 0,
         "Fail to invalid IMAGE_NT_SIGNATURE(32), Signature : 0x01004550"},
        {true, 16, 0x20b, std::string("NE\0\0", 4), 0,
         "Fail to invalid IMAGE_NT_SIGNATURE(64), Signature : 0x0000454e"},
        {false, 0, 0x999, std::string("XX\0\0", 4), 0,
         "Fail to invalid IMAGE_NT_OPTIONAL_HDR32_MAGIC & IMAGE_NT_OPTIONAL_HDR64_MAGIC, Signature : 0x00000999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.empty() ? "success" : c.line);
        PeBuilder pe(c.pe64);
        pe.SetNt16(PeBuilder::kMagic, c.magic);
        pe.Put(pe.NtOffset(), c.signature);
        // Clears the lines captured so far, so each case compares only its own lines.
        capture.Clear();
        CPE_NtHeader nt;
        const DWORD total = 64 + 248 + c.extra;
        EXPECT_EQ(c.result, nt.Analysis(Bytes(pe.Bytes()), 64, total));
        if (c.line.empty()) {
            EXPECT_TRUE(Lines().empty());
            EXPECT_EQ(c.pe64 ? 1 : 0, nt.m_bIs64);
            EXPECT_EQ(64u, nt.m_dwOffset);
            // The builder's default optional header sizes, 224 for PE32 and 240 for PE32+, plus 24
            // give 248 and 264.
            EXPECT_EQ(c.pe64 ? 264u : 248u, nt.m_dwSize) << "24 + SizeOfOptionalHeader: the section table's place";
        } else {
            EXPECT_EQ((std::vector<LogLine>{Error("CPE_NtHeader::Analysis", c.line)}), Lines());
        }
    }
}

TEST_F(Readers, NtHeaderCopiesExactly248Or264BytesWhateverTheOptionalHeaderSays) {
    for (bool pe64 : {false, true}) {
        PeBuilder pe(pe64);
        // These 0x7f bytes begin where a PE32 header ends, so a PE32+ copy must include 16 of them
        // while a PE32 copy includes none.
        pe.Put(64 + 248, std::string(64, '\x7f'));  // bytes right behind a PE32 header
        pe.SetNt16(PeBuilder::kSizeOfOptionalHeader, 0);
        CPE_NtHeader nt;
        ASSERT_EQ(1, nt.Analysis(Bytes(pe.Bytes()), 64, static_cast<DWORD>(pe.Bytes().size())));
        const size_t copied = pe64 ? 264 : 248;
        EXPECT_EQ(0, memcmp(nt.m_NtHeaderBuffer, pe.Bytes().data() + 64, copied));
        for (size_t i = copied; i < sizeof nt.m_NtHeaderBuffer; ++i) ASSERT_EQ(0, nt.m_NtHeaderBuffer[i]) << i;
        // m_dwSize follows the field even at 0, while the copy length depends only on the magic.
        EXPECT_EQ(24u, nt.m_dwSize) << "SizeOfOptionalHeader 0";
        const BYTE* buffer = nt.m_NtHeaderBuffer;
        EXPECT_EQ(buffer + 4, reinterpret_cast<BYTE*>(nt.m_pFileHeader));
        // The data directory follows the optional header's fixed part: 24 + 96 for PE32, and 24 +
        // 112 for PE32+.
        EXPECT_EQ(buffer + (pe64 ? 136 : 120), reinterpret_cast<BYTE*>(nt.m_pDataDirectory));
        EXPECT_EQ(buffer + 24, pe64 ? reinterpret_cast<BYTE*>(nt.m_pOptionalHeader64)
                                    : reinterpret_cast<BYTE*>(nt.m_pOptionalHeader32));
        EXPECT_EQ(pe64, nt.m_pNtHeader64 != nullptr);
        EXPECT_EQ(buffer, reinterpret_cast<BYTE*>(nt.m_pNtHeader32));
    }
}

TEST_F(Readers, NtHeaderComparesSizesOnlyWithDetailLog) {
    PeBuilder pe;
    CPE_NtHeader nt;
    ASSERT_EQ(1, nt.Analysis(Bytes(pe.Bytes()), 64, static_cast<DWORD>(pe.Bytes().size())));
    EXPECT_EQ(248u, nt.m_dwSize);
    EXPECT_TRUE(Lines().empty());
    // With DetailLog set, the reader adds an INFO line comparing the structure size with 24 +
    // SizeOfOptionalHeader.
    g_LogSettings.DetailLog = 1;
    ASSERT_EQ(1, nt.Analysis(Bytes(pe.Bytes()), 64, static_cast<DWORD>(pe.Bytes().size())));
    EXPECT_EQ((std::vector<LogLine>{{"INFO", "CPE_NtHeader::Analysis",
                                     "Compare NTHeader, IMAGE_NT_HEADER Size : 248, Real NtHeader Size : 248"}}),
              Lines());
    // 0xFFFFFF80 + 248 wraps to 0x78, which a plain sum would accept.
    EXPECT_EQ(0, nt.Analysis(Bytes(pe.Bytes()), 0xFFFFFF80u, 0xFFFFFFFFu)) << "the sum must not wrap";
}

TEST_F(Readers, SectionTableBoundsAndReplacement) {
    PeBuilder pe;
    pe.AddSection(".text", 0x1000, 0x10, 0x400, 0x200);
    pe.AddSection(".data", 0x2000, 0x10, 0x600, 0x200);
    const BYTE* base = Bytes(pe.Bytes());
    const DWORD at = pe.SectionTableOffset();
    CPE_SectionHeader sections;
    // A count of zero is accepted even when the total ends at the table's offset, and gives an
    // empty list of size 0.
    EXPECT_EQ(1, sections.Analysis(base, at, 0, at));
    EXPECT_TRUE(sections.m_vSectionHeader.empty());
    EXPECT_EQ(0u, sections.m_dwSize);

    // Two 40-byte headers need exactly offset + 80 bytes.
    EXPECT_EQ(1, sections.Analysis(base, at, 2, at + 80));
    ASSERT_EQ(2u, sections.m_vSectionHeader.size());
    EXPECT_EQ(0, memcmp(".data", sections.m_vSectionHeader[1].Name, 6));
    EXPECT_EQ(0x600u, sections.m_vSectionHeader[1].PointerToRawData);
    EXPECT_EQ(80u, sections.m_dwSize);
    EXPECT_EQ(2u, sections.m_dwSectionNum);

    // Starting 40 bytes in with a count of 1 reads only the .data header.
    EXPECT_EQ(1, sections.Analysis(base, at + 40, 1, at + 80));
    ASSERT_EQ(1u, sections.m_vSectionHeader.size()) << "a second read replaces the list";
    EXPECT_EQ(0x2000u, sections.m_vSectionHeader[0].VirtualAddress);

    capture.Clear();
    // One byte short for two headers: the refusal leaves the earlier list empty rather than
    // keeping it.
    EXPECT_EQ(0, sections.Analysis(base, at, 2, at + 79));
    EXPECT_TRUE(sections.m_vSectionHeader.empty());
    EXPECT_EQ(0, sections.Analysis(base, 0xFFFFFFF0u, 1, 0xFFFFFFFFu));
    sections.Clear();
    // The total comes from the refused call just before, which Clear leaves in place.
    EXPECT_EQ(0xFFFFFFFFu, sections.m_dwTotalSize) << "Clear keeps the total size";
    const std::vector<LogLine> want = {
        Error("CPE_SectionHeader::Analysis",
              "Fail to invalid size, Offset : " + std::to_string(at) +
                  ", SectionHeaderSize : 40, SecionNum : 2, TotalSize : " + std::to_string(at + 79)),
        Error("CPE_SectionHeader::Analysis",
              "Fail to invalid size, Offset : -16, SectionHeaderSize : 40, SecionNum : 1, TotalSize : -1")};
    EXPECT_EQ(want, Lines());
}

TEST_F(Readers, IsReadableMemoryFollowsTheRegionState) {
#if defined(_WIN32)
    void* readable = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
    void* reserved = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(nullptr, readable);
    ASSERT_NE(nullptr, reserved);
#else
    // On POSIX a PROT_NONE mapping plays the part of the reserved, no-access region.
    const long page = sysconf(_SC_PAGESIZE);
    void* readable = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* reserved = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, readable);
    ASSERT_NE(MAP_FAILED, reserved);
#endif
    // Below the lowest mappable address nothing is ever mapped.
    void* freed = reinterpret_cast<void*>(0x1000);

    // Any address inside a readable page counts, not only the page's start.
    EXPECT_EQ(0, CPE_Info::IsReadableMemory(static_cast<char*>(readable) + 100));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(-1, CPE_Info::IsReadableMemory(reserved));
    // This address, unlike the reserved page, returns the PAGE_NOACCESS value itself, and it logs
    // the "== 1" line.
    EXPECT_EQ(static_cast<int>(PAGE_NOACCESS), CPE_Info::IsReadableMemory(freed));
    // An address just below the top of the address space returns -1 with the "== 0" line, as the
    // reserved page does.
    EXPECT_EQ(-1, CPE_Info::IsReadableMemory(reinterpret_cast<void*>(~uintptr_t{0} - 4096)));
    const std::vector<LogLine> want = {Error("CPE_Info::IsReadableMemory", "Fail to VirtualQuery == 0"),
                                       Error("CPE_Info::IsReadableMemory", "Fail to VirtualQuery == 1"),
                                       Error("CPE_Info::IsReadableMemory", "Fail to VirtualQuery == 0")};
    EXPECT_EQ(want, Lines());
#if defined(_WIN32)
    VirtualFree(readable, 0, MEM_RELEASE);
    VirtualFree(reserved, 0, MEM_RELEASE);
#else
    munmap(readable, page);
    munmap(reserved, page);
#endif
}
