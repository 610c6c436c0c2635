#include "WHAvStaticMLAnalysisCore.h"
#include "WHDigitalSignInfo.h"
#include "whmlscan.h"

extern "C" WHMLSCAN_API int32_t WHMLSCAN_CALL SMAGetDigitalSignInfoByPath(const SMA_WCHAR* path) {
    try {
        // Created as by the other exports, although the check needs none.
        GetAnalysisCore();
        CWHDigitalSignInfo info;
        return info.GetDigitalSignInfoByPath(path);
    } catch (...) {
        return -1;
    }
}
