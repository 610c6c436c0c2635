#ifndef WH_PE_INFO_H
#define WH_PE_INFO_H

#include "whplatform.h"

#define PE_INFO_NAME_CHARS 64

// Base of the structure readers and of the analyser.
class CPE_Info {
public:
    CPE_Info();
    virtual ~CPE_Info();
    virtual void Clear() = 0;

    // 0 when the address lies in committed memory; any other value not.
    static int IsReadableMemory(LPCVOID address);

    DWORD m_dwOffset;
    DWORD m_dwSize;
    char m_szName[PE_INFO_NAME_CHARS];
    DWORD m_dwTotalSize;

protected:
    // Offset, size and name to zero; m_dwTotalSize stays.
    void ClearBase();
    void SetBase(DWORD offset, DWORD size, const char* name);
};

#endif
