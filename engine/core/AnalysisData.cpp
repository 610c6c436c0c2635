// The data extractor: file checks, then one parser per file.
#include <cerrno>
#include <climits>
#include <new>

#include "LogEx.h"
#include "PE_Infomation.h"
#include "WHAvStaticMLAnalysisData.h"
#include "whmlscan.h"

namespace {

// Routine names that start each log line of the two entry points.
const char* const kByFile = "CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByFile";
const char* const kByHandle = "CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByHandle";

// Allocates without throwing; on failure it logs ENOMEM as the error number and returns null. The
// caller owns the analyser and deletes it after use.
CPE_Infomation* CreateAnalyser(const char* caller, const char* path, DWORD maxFuncNameLen) {
    CPE_Infomation* analyser = new (std::nothrow) CPE_Infomation;
    if (analyser == nullptr) {
        CLogEx::Log(caller, LOG_OUT_BOTH, LOG_ERROR, "Fail to allocate CPE_Infomation memory, Path : %s, LastErr : %d",
                    path, ENOMEM);
        return nullptr;
    }
    analyser->MaxFuncNameLen = maxFuncNameLen;
    return analyser;
}

}  // namespace

// Checks the arguments, takes the size from the file's status, and refuses a missing, oversized or
// empty file before any analyser exists. It returns the analyser's status unchanged; only the
// argument failure is logged whatever the detail setting.
int CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByFile(const char* path, STATIC_DATA* pStaticData,
                                                             DWORD maxFuncNameLen) {
    if (path == nullptr || path[0] == '\0' || pStaticData == nullptr) {
        CLogEx::Log(kByFile, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid input data");
        return SMA_STATUS_FAILED;
    }
    struct _stat st {};
    // Cleared so that a failure without an errno (the size test) is told apart: a nonzero errno is
    // reported as is, otherwise EOVERFLOW.
    errno = 0;
    // A size that a 32-bit status cannot hold fails the query, as it does
    // for the Windows runtime.
    if (_stat(path, &st) != 0 || st.st_size > INT_MAX) {
        const int err = errno != 0 ? errno : EOVERFLOW;
        if (DetailLogOn())
            CLogEx::Log(kByFile, LOG_OUT_BOTH, LOG_ERROR, "Fail to get file status, Path : %s, LastErr : %d", path,
                        err);
        return SMA_STATUS_FAILED;
    }
    const int size = static_cast<int>(st.st_size);
    // Since the size is at most INT_MAX here, only an empty file fails this test.
    if (size <= 0) {
        if (DetailLogOn())
            CLogEx::Log(kByFile, LOG_OUT_BOTH, LOG_ERROR, "Fail to get file size, Path : %s, size : %d", path, size);
        return SMA_STATUS_FAILED;
    }
    CPE_Infomation* analyser = CreateAnalyser(kByFile, path, maxFuncNameLen);
    if (analyser == nullptr) return SMA_STATUS_FAILED;
    // The analyser's 64-bit output is not read by this routine.
    ULONGLONG unused = 0;
    // The cast keeps the value, since size is between 1 and INT_MAX at this point.
    const int status = analyser->AnalysisByPath(path, pStaticData, &unused, static_cast<DWORD>(size));
    if (status < 0 && DetailLogOn())
        CLogEx::Log(kByFile, LOG_OUT_BOTH, LOG_ERROR, "Fail to pPeAnalysis->Analysis, Path : %s, nRetVal : %d", path,
                    status);
    // Freed on both the success and failure paths once it was created.
    delete analyser;
    return status;
}

// Unlike the by-file path, there is no status query: the caller's size is trusted and passed to
// the analyser both as the size and as the last argument. The handle itself is checked by the core
// before this call.
int CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByHandle(HANDLE file, const char* path, DWORD size,
                                                               STATIC_DATA* pStaticData, DWORD maxFuncNameLen) {
    if (path == nullptr || path[0] == '\0' || pStaticData == nullptr) {
        CLogEx::Log(kByHandle, LOG_OUT_BOTH, LOG_ERROR, "Fail to invalid input data");
        return SMA_STATUS_FAILED;
    }
    CPE_Infomation* analyser = CreateAnalyser(kByHandle, path, maxFuncNameLen);
    if (analyser == nullptr) return SMA_STATUS_FAILED;
    ULONGLONG unused = 0;
    const int status = analyser->AnalysisByHandle(file, path, size, pStaticData, &unused, size);
    if (status < 0 && DetailLogOn())
        CLogEx::Log(kByHandle, LOG_OUT_BOTH, LOG_ERROR, "Fail to pPeAnalysis->Analysis, Path : %s, nRetVal : %d", path,
                    status);
    delete analyser;
    return status;
}
