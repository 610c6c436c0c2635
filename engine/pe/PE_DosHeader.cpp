/*
 * Reads and checks the DOS header at the start of the view. Analysis checks that the header fits
 * in the file, copies it into m_DosHeader and accepts it only when its magic matches. On a size or
 * magic failure, the header is left zeroed and 0 is returned.
 */
#include "PE_DosHeader.h"

#include "LogEx.h"
#include "PeGuard.h"
#include "PeView.h"

CPE_DosHeader::CPE_DosHeader() : m_DosHeader() {}

void CPE_DosHeader::Clear() {
    ClearBase();
    memset(&m_DosHeader, 0, sizeof m_DosHeader);
}

int CPE_DosHeader::Analysis(const char* path, const BYTE* base, DWORD offset, DWORD totalSize) {
    static const char* const kName = "CPE_DosHeader::Analysis";
    // The body runs under PeGuarded with 0 as its fallback, so a fault in the read counts as a bad
    // header.
    return PeGuarded({kName, path}, 0, [&]() -> int {
        m_dwTotalSize = totalSize;
        // Clearing first means a failed size check leaves no earlier file's header behind.
        Clear();
        const CPeView view(base, totalSize);
        if (!view.Fits(offset, sizeof(IMAGE_DOS_HEADER))) {
            CLogEx::Log(
                kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid size, Offset : %d, DosHeaderSize : %d, TotalSize : %d",
                static_cast<int>(offset), static_cast<int>(sizeof(IMAGE_DOS_HEADER)), static_cast<int>(totalSize));
            return 0;
        }
        SetBase(offset, sizeof(IMAGE_DOS_HEADER), "IMAGE_DOS_HEADER");
        view.Read(offset, &m_DosHeader);
        if (m_DosHeader.e_magic != IMAGE_DOS_SIGNATURE) {
            CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid dos header, e_magic : 0x%08x",
                        m_DosHeader.e_magic);
            // Drops the rejected bytes so callers never see a header with a wrong magic.
            Clear();
            return 0;
        }
        return 1;
    });
}
