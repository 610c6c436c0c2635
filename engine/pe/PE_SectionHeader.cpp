/*
 * Copies the section header table out of a mapped file. Analysis first clears the object, then
 * checks that the whole table fits in the view. It records that span as the base range and copies
 * the headers in file order. On a failed bounds test, or after a fault, the previous headers are
 * already gone.
 */
#include "PE_SectionHeader.h"

#include "LogEx.h"
#include "PeGuard.h"
#include "PeView.h"

CPE_SectionHeader::CPE_SectionHeader() : m_dwSectionNum(0) {}

CPE_SectionHeader::~CPE_SectionHeader() = default;

void CPE_SectionHeader::Clear() {
    m_vSectionHeader.clear();
    ClearBase();
    // This is reset together with the headers, so a failed Analysis leaves no stale count.
    m_dwSectionNum = 0;
}

int CPE_SectionHeader::Analysis(const BYTE* base, DWORD offset, DWORD count, DWORD totalSize,
                                const PeGuardSite& guard) {
    return PeGuarded(guard, 0, [&]() -> int {
        Clear();
        m_dwTotalSize = totalSize;
        const CPeView view(base, totalSize);
        // The product is taken in 64 bits, so no DWORD count can wrap it. For example, 65535
        // headers of 40 bytes give 2621400.
        const uint64_t length = uint64_t{count} * sizeof(IMAGE_SECTION_HEADER);
        if (!view.Fits(offset, length)) {
            CLogEx::Log("CPE_SectionHeader::Analysis", LOG_OUT_BOTH, LOG_ERROR,
                        "Fail to invalid size, Offset : %d, SectionHeaderSize : %d, SecionNum : %d, TotalSize : %d",
                        static_cast<int>(offset), static_cast<int>(sizeof(IMAGE_SECTION_HEADER)),
                        static_cast<int>(count), static_cast<int>(totalSize));
            return 0;
        }
        SetBase(offset, static_cast<DWORD>(length), "IMAGE_SECTION_HEADER");
        m_dwSectionNum = count;
        m_vSectionHeader.resize(count);
        // A zero count leaves the vector empty, and nothing is copied into it.
        if (length != 0) view.Copy(offset, m_vSectionHeader.data(), length);
        return 1;
    });
}
