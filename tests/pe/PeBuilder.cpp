/*
 * Builds a minimal PE image in a std::string. The constructor lays down a 0x400-byte header area
 * with the DOS magic, e_lfanew 0x40, the PE signature and default header fields. Later calls write
 * fields, directory entries and section headers at offsets computed from the current e_lfanew.
 * Multi-byte values go through Put16 and Get16 little-endian, and each write grows the image with
 * zeros.
 */
#include "PeBuilder.h"

PeBuilder::PeBuilder(bool pe64) : m_pe64(pe64) {
    Resize(0x400);
    Put(0, "MZ");
    Put32(60, 0x40);
    Put(0x40, std::string("PE\0\0", 4));
    SetNt16(kMachine, pe64 ? 0x8664 : 0x14c);
    SetNt16(kSizeOfOptionalHeader, pe64 ? 240 : 224);
    SetNt16(kCharacteristics, 0x0102);  // executable image, 32-bit machine
    SetNt16(kMagic, pe64 ? 0x20b : 0x10b);
    SetNt32(kSizeOfHeaders, 0x400);
    SetNt16(kSubsystem, 3);  // console
    // All 16 directory slots are declared present.
    Put32(NumberOfRvaAndSizesOffset(), 16);
}

uint32_t PeBuilder::SectionTableOffset() const { return NtOffset() + 24 + GetNt16(kSizeOfOptionalHeader); }

void PeBuilder::MoveNtHeaders(uint32_t lfanew) {
    // Copies the headers before e_lfanew changes, since NtOffset reads it.
    const std::string nt = m_bytes.substr(NtOffset(), NtSize());
    Put32(60, lfanew);
    Put(lfanew, nt);
}

void PeBuilder::SetDirectory(int index, uint32_t va, uint32_t size) {
    Put32(DirectoryOffset(index), va);
    Put32(DirectoryOffset(index) + 4, size);
}

void PeBuilder::AddSection(const std::string& name8, uint32_t va, uint32_t vsize, uint32_t rawPtr, uint32_t rawSize) {
    const uint16_t n = GetNt16(kNumberOfSections);
    // The new header lands right behind the existing ones; NumberOfSections is bumped last so this
    // offset uses the old count.
    const uint32_t at = SectionTableOffset() + 40u * n;
    std::string name = name8.substr(0, 8);
    name.resize(8, '\0');
    Put(at, name);
    Put32(at + 8, vsize);
    Put32(at + 12, va);
    Put32(at + 16, rawSize);
    Put32(at + 20, rawPtr);
    // 0x40000040 marks initialized, readable data.
    Put32(at + 36, 0x40000040);
    SetNt16(kNumberOfSections, static_cast<uint16_t>(n + 1));
}

void PeBuilder::Put(uint32_t offset, const std::string& data) {
    // The sum is taken in size_t so an offset near 2^32 cannot wrap before the comparison.
    if (m_bytes.size() < size_t{offset} + data.size()) Resize(size_t{offset} + data.size());
    m_bytes.replace(offset, data.size(), data);
}

void PeBuilder::Put16(uint32_t offset, uint16_t v) { Put(offset, std::string{char(v), char(v >> 8)}); }

void PeBuilder::Put32(uint32_t offset, uint32_t v) {
    Put16(offset, static_cast<uint16_t>(v));
    Put16(offset + 2, static_cast<uint16_t>(v >> 16));
}

void PeBuilder::Put64(uint32_t offset, uint64_t v) {
    Put32(offset, static_cast<uint32_t>(v));
    Put32(offset + 4, static_cast<uint32_t>(v >> 32));
}

uint16_t PeBuilder::Get16(uint32_t offset) const {
    // Each byte is cast to uint8_t first so a negative char does not sign-extend into the high
    // bits.
    return static_cast<uint16_t>(static_cast<uint8_t>(m_bytes[offset]) | static_cast<uint8_t>(m_bytes[offset + 1])
                                                                             << 8);
}

uint32_t PeBuilder::Get32(uint32_t offset) const { return Get16(offset) | uint32_t{Get16(offset + 2)} << 16; }
