#ifndef WH_PE_SECTION_HEADER_H
#define WH_PE_SECTION_HEADER_H

#include <vector>

#include "PE_Info.h"

class CPE_SectionHeader : public CPE_Info {
public:
    CPE_SectionHeader();
    ~CPE_SectionHeader() override;
    void Clear() override;
    // 1 when count headers of 40 bytes at offset fit; copies them in order.
    int Analysis(const BYTE* base, DWORD offset, DWORD count, DWORD totalSize);

    std::vector<IMAGE_SECTION_HEADER> m_vSectionHeader;
    DWORD m_dwSectionNum;
};

#endif
