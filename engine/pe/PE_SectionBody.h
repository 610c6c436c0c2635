#ifndef WH_PE_SECTION_BODY_H
#define WH_PE_SECTION_BODY_H

#include "PE_Info.h"

class CPE_Infomation;

// Built, reset and destroyed with its analyser; it reads nothing.
class CPE_SectionBody : public CPE_Info {
public:
    explicit CPE_SectionBody(CPE_Infomation* owner) : m_pOwner(owner) {}
    void Clear() override { ClearBase(); }

    CPE_Infomation* m_pOwner;
};

#endif
