#ifndef WH_PE_SECTION_HEADER_H
#define WH_PE_SECTION_HEADER_H

#include <vector>

#include "PE_Info.h"
#include "PeGuard.h"

class CPE_SectionHeader : public CPE_Info {
public:
    CPE_SectionHeader();
    ~CPE_SectionHeader() override;
    void Clear() override;
    // 1 when count headers of 40 bytes at offset fit; copies them in order.
    // Runs under the exception guard, whose line goes to `guard`.
    int Analysis(const BYTE* base, DWORD offset, DWORD count, DWORD totalSize,
                 const PeGuardSite& guard = {"CPE_SectionHeader::Analysis", ""});

    std::vector<IMAGE_SECTION_HEADER> m_vSectionHeader;
    DWORD m_dwSectionNum;
};

#endif
