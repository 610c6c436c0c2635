#ifndef WH_PE_NT_HEADER_H
#define WH_PE_NT_HEADER_H

#include "PE_Info.h"
#include "PeGuard.h"

#define PE_NT_HEADER_BUFFER 512

class CPE_NtHeader : public CPE_Info {
public:
    CPE_NtHeader();
    void Clear() override;
    // 1 when the NT headers at offset fit and carry a known magic and the
    // signature; copies 248 (PE32) or 264 (PE32+) bytes into the buffer.
    // Runs under the exception guard, whose line goes to `guard`.
    int Analysis(const BYTE* base, DWORD offset, DWORD totalSize,
                 const PeGuardSite& guard = {"CPE_NtHeader::Analysis", ""});

    BOOL m_bIs64;
    IMAGE_NT_HEADERS32* m_pNtHeader32;
    IMAGE_NT_HEADERS64* m_pNtHeader64;
    IMAGE_FILE_HEADER* m_pFileHeader;
    IMAGE_OPTIONAL_HEADER32* m_pOptionalHeader32;
    IMAGE_OPTIONAL_HEADER64* m_pOptionalHeader64;
    IMAGE_DATA_DIRECTORY* m_pDataDirectory;
    alignas(8) BYTE m_NtHeaderBuffer[PE_NT_HEADER_BUFFER];
};

#endif
