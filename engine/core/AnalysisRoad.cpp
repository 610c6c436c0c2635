#include "WHAvStaticMLAnalysisCore.h"

// The analysis road is not built yet: every file fails.
int CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByFile(const char*, SMA_ANALYSIS_RESULT*) {
    return SMA_STATUS_FAILED;
}

int CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByHandle(HANDLE, const char*, DWORD, SMA_ANALYSIS_RESULT*) {
    return SMA_STATUS_FAILED;
}
