// The exported C interface. Every export keeps exceptions of the allocator
// and of OpenCV inside and answers its failure value instead.
#include "LogEx.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

// Filled by DllMain at load and shown by SMASetLogInfo.
char DllFileName[DLL_FILE_NAME_CHARS] = {};

extern "C" {

// Succeeds when GetAnalysisCore yields a core, and logs the failure otherwise.
WHMLSCAN_API int32_t WHMLSCAN_CALL SMACreateInstance(void) {
    if (GetAnalysisCore() != nullptr) return 1;
    CLogEx::Log("SMACreateInstance", LOG_OUT_BOTH, LOG_ERROR, "Fail to create CWHAvStaticMLAnalysisCore Instance");
    return 0;
}

// Always 1, even with no instance. An exception from the destructor is swallowed, and the pointer
// is cleared either way.
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAReleaseInstance(void) {
    if (g_pAnalysisCore != nullptr) {
        try {
            delete g_pAnalysisCore;
        } catch (...) {
        }
        g_pAnalysisCore = nullptr;
    }
    return 1;
}

// The pointer argument is not used. Returns the core's load result, or 0 with no core or on any
// exception.
WHMLSCAN_API int32_t WHMLSCAN_CALL SMALoadTranningSet(const char* folder, void*, int32_t encrypted,
                                                      int32_t modelVersion) {
    try {
        CWHAvStaticMLAnalysisCore* core = GetAnalysisCore();
        return core ? core->LoadTranningSet(folder, encrypted, modelVersion) : 0;
    } catch (...) {
        return 0;
    }
}

// A core must be obtainable although the encryption routine is static.
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAEncryptWhmFile(const char* source, const char* destination) {
    try {
        if (GetAnalysisCore() == nullptr) return 0;
        return CWHAvStaticMLAnalysisCore::EncryptWhmFile(source, destination);
    } catch (...) {
        return 0;
    }
}

WHMLSCAN_API int32_t WHMLSCAN_CALL SMADecryptWhmFile(const char* source, const char* destination) {
    try {
        if (GetAnalysisCore() == nullptr) return 0;
        return CWHAvStaticMLAnalysisCore::DecryptWhmFile(source, destination);
    } catch (...) {
        return 0;
    }
}

// Without a core, or after an exception, the caller gets SMA_STATUS_FAILED instead of an analysis
// status.
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisByFile(const char* path, SMA_ANALYSIS_RESULT* result) {
    try {
        CWHAvStaticMLAnalysisCore* core = GetAnalysisCore();
        return core ? core->GetStaticMLAnalysisByFile(path, result) : SMA_STATUS_FAILED;
    } catch (...) {
        return SMA_STATUS_FAILED;
    }
}

WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisByHandle(SMA_HANDLE file, const char* path, uint32_t size,
                                                                  SMA_ANALYSIS_RESULT* result) {
    try {
        CWHAvStaticMLAnalysisCore* core = GetAnalysisCore();
        return core ? core->GetStaticMLAnalysisByHandle(file, path, size, result) : SMA_STATUS_FAILED;
    } catch (...) {
        return SMA_STATUS_FAILED;
    }
}

// The fourth argument is not used. The log line reports the library name recorded by DllMain.
WHMLSCAN_API void WHMLSCAN_CALL SMASetLogInfo(const char* folder, const char* logName, const char* moduleName, int32_t,
                                              int32_t detailLog) {
    // A NULL or over-long string empties its setting, as the bounded copy
    // does, so the setting's default applies.
    strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, folder);
    strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, logName);
    strcpy_s(g_LogSettings.LogModuleName, LOG_SETTING_CHARS, moduleName);
    g_LogSettings.DetailLog = detailLog;
    CLogEx::Log("SMASetLogInfo", LOG_OUT_BOTH, LOG_INFO, "ModuleName : %s, Version : %s, DetailLog : %d", DllFileName,
                WHMLSCAN_VERSION, detailLog);
}

// Reserved entry points share one body.
static int32_t ReservedExport() { return 1; }
// Each reserved export does no work and reports 1.
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisClassification(void) { return ReservedExport(); }
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisDataByFile(void) { return ReservedExport(); }
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisDataByHandle(void) { return ReservedExport(); }
WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetStaticMLAnalysisFeature(void) { return ReservedExport(); }

}  // extern "C"
