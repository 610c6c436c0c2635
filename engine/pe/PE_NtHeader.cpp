/*
 * Copies the NT headers at a given offset into the reader's own buffer, so the file-header,
 * optional-header and data-directory pointers point into that copy rather than into the mapped
 * view. A call clears the reader, copies the 248 PE32 bytes, reads the magic and signature from
 * the copy, recopies 264 bytes when the magic is PE32+, then sets the pointers and records offset
 * and declared header size through SetBase. Each failure logs and returns 0, as does a fault
 * caught by the guard.
 */
#include "PE_NtHeader.h"

#include "LogEx.h"
#include "PeGuard.h"
#include "PeView.h"

namespace {
// 4-byte signature plus the 20-byte file header; Magic is the optional header's first field.
constexpr DWORD kMagicOffset = 24;  // optional header's Magic, from the signature
}

CPE_NtHeader::CPE_NtHeader()
    : m_bIs64(0),
      m_pNtHeader32(nullptr),
      m_pNtHeader64(nullptr),
      m_pFileHeader(nullptr),
      m_pOptionalHeader32(nullptr),
      m_pOptionalHeader64(nullptr),
      m_pDataDirectory(nullptr),
      m_NtHeaderBuffer() {}

// Zeroing the buffer keeps bytes from an earlier, longer 64-bit copy out of a later 32-bit one.
void CPE_NtHeader::Clear() {
    ClearBase();
    m_bIs64 = 0;
    m_pNtHeader32 = nullptr;
    m_pNtHeader64 = nullptr;
    m_pFileHeader = nullptr;
    m_pOptionalHeader32 = nullptr;
    m_pOptionalHeader64 = nullptr;
    m_pDataDirectory = nullptr;
    memset(m_NtHeaderBuffer, 0, sizeof m_NtHeaderBuffer);
}

int CPE_NtHeader::Analysis(const BYTE* base, DWORD offset, DWORD totalSize, const PeGuardSite& guard) {
    static const char* const kName = "CPE_NtHeader::Analysis";
    return PeGuarded(guard, 0, [&]() -> int {
        // Clear first, so pointers from an earlier call never carry into this one; m_dwTotalSize
        // survives Clear and is set on the next line.
        Clear();
        m_dwTotalSize = totalSize;
        const CPeView view(base, totalSize);
        // The magic lies within the first 248 bytes, so the smaller copy is enough to choose; e.g.
        // PE32+ headers ending 250 bytes past offset pass this copy but fail the 264-byte one
        // below.
        if (!view.Copy(offset, m_NtHeaderBuffer, sizeof(IMAGE_NT_HEADERS32))) {
            CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR,
                        "Fail to invalid size, Offset : %d, NtHeader32Size : %d, TotalSize : %d",
                        static_cast<int>(offset), static_cast<int>(sizeof(IMAGE_NT_HEADERS32)),
                        static_cast<int>(totalSize));
            return 0;
        }
        // Set in both cases, since the PE32 and PE32+ layouts share the buffer's start.
        m_pNtHeader32 = reinterpret_cast<IMAGE_NT_HEADERS32*>(m_NtHeaderBuffer);
        WORD magic = 0;
        DWORD signature = 0;
        memcpy(&magic, m_NtHeaderBuffer + kMagicOffset, sizeof magic);
        memcpy(&signature, m_NtHeaderBuffer, sizeof signature);
        DWORD copied = sizeof(IMAGE_NT_HEADERS32);
        if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
            m_bIs64 = 0;
            m_pFileHeader = &m_pNtHeader32->FileHeader;
            m_pOptionalHeader32 = &m_pNtHeader32->OptionalHeader;
            m_pDataDirectory = m_pOptionalHeader32->DataDirectory;
            // The pointers are already set, so after a bad signature they still point into the
            // buffer while the result is 0.
            if (signature != IMAGE_NT_SIGNATURE) {
                CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR,
                            "Fail to invalid IMAGE_NT_SIGNATURE(32), Signature : 0x%08x",
                            static_cast<unsigned int>(signature));
                return 0;
            }
        } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            if (!view.Copy(offset, m_NtHeaderBuffer, sizeof(IMAGE_NT_HEADERS64))) {
                CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR,
                            "Fail to invalid size, Offset : %d, NtHeader64Size : %d, TotalSize : %d",
                            static_cast<int>(offset), static_cast<int>(sizeof(IMAGE_NT_HEADERS64)),
                            static_cast<int>(totalSize));
                return 0;
            }
            copied = sizeof(IMAGE_NT_HEADERS64);
            m_pNtHeader64 = reinterpret_cast<IMAGE_NT_HEADERS64*>(m_NtHeaderBuffer);
            m_bIs64 = 1;
            m_pFileHeader = &m_pNtHeader64->FileHeader;
            m_pOptionalHeader64 = &m_pNtHeader64->OptionalHeader;
            m_pDataDirectory = m_pOptionalHeader64->DataDirectory;
            if (signature != IMAGE_NT_SIGNATURE) {
                CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR,
                            "Fail to invalid IMAGE_NT_SIGNATURE(64), Signature : 0x%08x",
                            static_cast<unsigned int>(signature));
                return 0;
            }
        } else {
            CLogEx::Log(
                kName, LOG_OUT_BOTH, LOG_ERROR,
                "Fail to invalid IMAGE_NT_OPTIONAL_HDR32_MAGIC & IMAGE_NT_OPTIONAL_HDR64_MAGIC, Signature : 0x%08x",
                magic);
            return 0;
        }
        // 24 is the signature plus the file header, so a standard PE32 gives 24 + 224 = 248; the
        // declared size can differ from the copied count, which the info line compares.
        const DWORD headerSize = static_cast<DWORD>(m_pFileHeader->SizeOfOptionalHeader) + 24;
        if (DetailLogOn()) {
            CLogEx::Log(kName, LOG_OUT_BOTH, LOG_INFO,
                        "Compare NTHeader, IMAGE_NT_HEADER Size : %d, Real NtHeader Size : %d",
                        static_cast<int>(copied), static_cast<int>(headerSize));
        }
        // The name is short enough to fit SetBase's 63-char bound whole.
        SetBase(offset, headerSize, "IMAGE_NT_HEADER");
        return 1;
    });
}
