/*
 * Shared state of the structure readers and the analyser: an offset, size and name that ClearBase
 * zeroes and SetBase fills, and a static test of whether an address lies in committed memory.
 */
#include "PE_Info.h"

#include "LogEx.h"

CPE_Info::CPE_Info() : m_dwOffset(0), m_dwSize(0), m_szName(), m_dwTotalSize(0) {}

CPE_Info::~CPE_Info() = default;

void CPE_Info::ClearBase() {
    m_dwOffset = 0;
    m_dwSize = 0;
    memset(m_szName, 0, sizeof m_szName);
}

void CPE_Info::SetBase(DWORD offset, DWORD size, const char* name) {
    m_dwOffset = offset;
    m_dwSize = size;
    // The names are short literals; a bounded copy, as "%s" would make it.
    const size_t len = strnlen(name, sizeof m_szName - 1);
    // strnlen stops at 63 chars, so the terminator always lands inside the 64-byte array; a
    // 70-char name keeps its first 63.
    memcpy(m_szName, name, len);
    m_szName[len] = '\0';
}

int CPE_Info::IsReadableMemory(LPCVOID address) {
    MEMORY_BASIC_INFORMATION info;
    memset(&info, 0, sizeof info);
    if (VirtualQuery(address, &info, sizeof info) == 0) {
        CLogEx::Log("CPE_Info::IsReadableMemory", LOG_OUT_BOTH, LOG_ERROR, "Fail to VirtualQuery == 0");
        return -1;
    }
    // Committed memory passes whatever its protection; otherwise the protection value, or -1 when
    // it is 0, so an uncommitted address never yields 0.
    if (info.State & MEM_COMMIT) return 0;
    CLogEx::Log("CPE_Info::IsReadableMemory", LOG_OUT_BOTH, LOG_ERROR, "Fail to VirtualQuery == %d",
                static_cast<int>(info.Protect));
    return info.Protect != 0 ? static_cast<int>(info.Protect) : -1;
}
