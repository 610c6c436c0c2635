#ifndef WH_PE_DOS_HEADER_H
#define WH_PE_DOS_HEADER_H

#include "PE_Info.h"

class CPE_DosHeader : public CPE_Info {
public:
    CPE_DosHeader();
    void Clear() override;
    // 1 when the 64-byte header at offset fits and starts "MZ", else 0;
    // runs under the exception guard, whose line carries this reader's name
    // and the path (used for nothing else).
    int Analysis(const char* path, const BYTE* base, DWORD offset, DWORD totalSize);

    IMAGE_DOS_HEADER m_DosHeader;
};

#endif
