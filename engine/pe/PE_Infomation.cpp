/*
 * Opens a PE file either by path, where file, mapping and view are all the analyser's, or from a
 * host's mapping handle, where only the view is. IsPE checks the DOS and NT signatures, the
 * machine and the optional header's declared size before Analysis runs. The entry operations keep
 * the order Open, IsPE, Analysis, since IsPE reads m_dwTotalSize and the view that Open set. Clear
 * resets every member reader, then releases the view, the mapping and the file, so the destructor
 * and a reused analyser start from nothing.
 */
#include "PE_Infomation.h"

#include "LogEx.h"
#include "PeGuard.h"
#include "PeView.h"
#include "whmlscan.h"

namespace {

bool IsEmpty(const char* s) { return s == nullptr || s[0] == '\0'; }

// The open steps' failure line (with DetailLog), carrying LastErr; result 0.
int OpenFailed(const char* funcName, const char* format, const char* path) {
    if (DetailLogOn()) CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR, format, path, static_cast<int>(GetLastError()));
    return 0;
}

}  // namespace

// MaxFuncNameLen starts at MAX_FUNCNAME; the import walk skips function names longer than it.
CPE_Infomation::CPE_Infomation()
    : m_csSectionBody(this),
      m_pNtHeader32(nullptr),
      m_pNtHeader64(nullptr),
      m_pvSectionHeader(nullptr),
      m_bIs64(0),
      m_hFile(INVALID_HANDLE_VALUE),
      m_hFileMapping(nullptr),
      m_pViewBase(nullptr),
      m_dwCurOffset(0),
      MaxFuncNameLen(MAX_FUNCNAME) {}

// The qualified call runs this class's Clear, releasing the view and any handles.
CPE_Infomation::~CPE_Infomation() { CPE_Infomation::Clear(); }

void CPE_Infomation::Clear() {
    m_csDosHeader.Clear();
    m_csNtHeader.Clear();
    m_csSectionHeader.Clear();
    m_csSectionBody.Clear();
    m_pNtHeader32 = nullptr;
    m_pNtHeader64 = nullptr;
    m_pvSectionHeader = nullptr;
    m_RvaIndex.Clear();
    m_bIs64 = 0;
    // Released in reverse order of opening: view, then mapping, then file.
    if (m_pViewBase != nullptr) {
        UnmapViewOfFile(m_pViewBase);
        m_pViewBase = nullptr;
    }
    if (m_hFileMapping != nullptr) {
        CloseHandle(m_hFileMapping);
        m_hFileMapping = nullptr;
    }
    // After OpenFileByHandle both handles are still unset here, so only the view is released and
    // the host's handle is left alone.
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    // ClearBase leaves m_dwTotalSize, so it is reset here.
    m_dwTotalSize = 0;
}

int CPE_Infomation::OpenFileByPath(const char* path) {
    static const char* const kName = "CPE_Infomation::OpenFileByPath";
    if (IsEmpty(path)) {
        if (DetailLogOn()) CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid input data");
        return 0;
    }
    // FILE_SHARE_READ: the open fails while another holder has the file open for writing.
    m_hFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return OpenFailed(kName, "Fail to create file, Path : %s, LastErr : %d", path);
    }
    // An empty file stops here, before any mapping is attempted.
    m_dwTotalSize = GetFileSize(m_hFile, nullptr);
    if (m_dwTotalSize == 0) {
        return OpenFailed(kName, "Fail to get file size, Path : %s, LastErr : %d", path);
    }
    // Sizes 0 and 0 map the whole file.
    m_hFileMapping = CreateFileMappingA(m_hFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (m_hFileMapping == nullptr) {
        return OpenFailed(kName, "Fail to create file mapping, Path : %s, LastErr : %d", path);
    }
    m_pViewBase = MapViewOfFile(m_hFileMapping, FILE_MAP_READ, 0, 0, 0);
    if (m_pViewBase == nullptr) {
        return OpenFailed(kName, "Fail to map view of file, Path : %s, LastErr : %d", path);
    }
    return 1;
}

int CPE_Infomation::OpenFileByHandle(HANDLE hFileMapping, const char* path, DWORD size) {
    static const char* const kName = "CPE_Infomation::OpenFileByHandle";
    if (hFileMapping == nullptr) {
        if (DetailLogOn()) CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid input data");
        return 0;
    }
    // The caller's size becomes the bound for every later read of the view.
    m_dwTotalSize = size;
    if (m_dwTotalSize == 0) {
        return OpenFailed(kName, "Fail to get file size, Path : %s, LastErr : %d", path);
    }
    // The view spans the host's size, so that every bounds test against it
    // stays inside the view; pages past the file's end raise the in-page
    // error, which the guarded reads catch.
    m_pViewBase = MapViewOfFile(hFileMapping, FILE_MAP_READ, 0, 0, size);
    if (m_pViewBase == nullptr) {
        return OpenFailed(kName, "Fail to map view of file, Path : %s, LastErr : %d", path);
    }
    return 1;
}

int CPE_Infomation::IsPE(const char* path) {
    // Fewer than 64 bytes cannot hold the DOS header: 0 without entering the guard.
    if (m_dwTotalSize < sizeof(IMAGE_DOS_HEADER)) return 0;
    // A fault during the reads yields -1; the entry operations accept only 1, so it reads as not
    // PE.
    return PeGuarded({"CPE_Infomation::IsPE", path}, -1, [&]() -> int {
        const CPeView view(View(), m_dwTotalSize);
        BYTE mz[2] = {};
        view.Read(0, &mz);
        if (mz[0] != 'M' || mz[1] != 'Z') return 0;
        // A file of exactly 64 bytes has no room for NT headers after the DOS header.
        if (m_dwTotalSize <= sizeof(IMAGE_DOS_HEADER)) return 0;
        DWORD lfanew = 0;
        view.Read(offsetof(IMAGE_DOS_HEADER, e_lfanew), &lfanew);
        // e_lfanew must leave room for the 248-byte PE32 headers, whichever machine follows.
        if (!view.Fits(lfanew, sizeof(IMAGE_NT_HEADERS32))) return 0;
        BYTE pe[2] = {};
        WORD machine = 0, optionalSize = 0;
        view.Read(lfanew, &pe);
        if (pe[0] != 'P' || pe[1] != 'E') return 0;
        view.Read(uint64_t{lfanew} + 4 + offsetof(IMAGE_FILE_HEADER, Machine), &machine);
        DWORD largest = 0;
        // I386 allows an optional header of up to 224 bytes, IA64 and AMD64 up to 240; e.g.
        // SizeOfOptionalHeader 240 on I386 is rejected below.
        switch (machine) {
            case IMAGE_FILE_MACHINE_I386: largest = sizeof(IMAGE_OPTIONAL_HEADER32); break;
            case IMAGE_FILE_MACHINE_IA64:
            case IMAGE_FILE_MACHINE_AMD64: largest = sizeof(IMAGE_OPTIONAL_HEADER64); break;
            default: return 0;
        }
        view.Read(uint64_t{lfanew} + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), &optionalSize);
        if (optionalSize > largest) {
            // Logged without the DetailLog test, unlike the other failure lines.
            CLogEx::Log("CPE_Infomation::IsPE", LOG_OUT_BOTH, LOG_ERROR,
                        "Fail to *pdwSizeOfOptionalHeader > dwOptionalHeaderSize, Path : %s", path);
            return 0;
        }
        return 1;
    });
}

int CPE_Infomation::AnalysisByPath(const char* path, STATIC_DATA* pStaticData, void* reserved, DWORD value) {
    static const char* const kName = "CPE_Infomation::AnalysisByPath";
    // reserved and value are only checked here, never read afterwards.
    if (IsEmpty(path) || pStaticData == nullptr || reserved == nullptr || value == 0) {
        if (DetailLogOn()) CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid input data");
        return SMA_STATUS_FAILED;
    }
    // Handles opened before a failing step stay open until Clear.
    if (OpenFileByPath(path) == 0) {
        if (DetailLogOn()) CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to OpenFile == FALSE, Path : %s", path);
        return SMA_STATUS_FAILED;
    }
    // Both 0 and -1 from IsPE end as SMA_STATUS_NOT_PE.
    if (IsPE(path) != 1) return SMA_STATUS_NOT_PE;
    return Analysis(path, pStaticData);
}

int CPE_Infomation::AnalysisByHandle(HANDLE hFileMapping, const char* path, DWORD size, STATIC_DATA* pStaticData,
                                     void* reserved, DWORD value) {
    static const char* const kName = "CPE_Infomation::AnalysisByHandle";
    if (hFileMapping == nullptr || IsEmpty(path) || pStaticData == nullptr || reserved == nullptr || value == 0) {
        if (DetailLogOn()) CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid input data");
        return SMA_STATUS_FAILED;
    }
    if (OpenFileByHandle(hFileMapping, path, size) == 0) {
        if (DetailLogOn()) CLogEx::Log(kName, LOG_OUT_BOTH, LOG_ERROR, "Fail to OpenFile == FALSE, Path : %s", path);
        return SMA_STATUS_FAILED;
    }
    if (IsPE(path) != 1) return SMA_STATUS_NOT_PE;
    return Analysis(path, pStaticData);
}
