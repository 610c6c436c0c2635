// Matching of a file's imported names against the three API lists.
#include <cstring>

#include "ApiFeatureList.h"
#include "LogEx.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Appends one unhit entry per list name. The zeroed buffer and a copy of at most 99 bytes keep
// every entry terminated.
void Seed(const std::vector<API_NAME>& names, std::vector<API_FEATURE>& features) {
    features.reserve(names.size());
    for (const API_NAME& n : names) {
        API_FEATURE f;
        memset(f.szApiName, 0, sizeof f.szApiName);
        memcpy(f.szApiName, n.szName, strnlen(n.szName, API_NAME_CHARS - 1));
        f.bHit = 0;
        features.push_back(f);
    }
}

// The first entry of the name not hit yet is hit; linear, so list order
// alone decides among equal entries.
bool HitFirst(std::vector<API_FEATURE>& features, const char* name) {
    for (API_FEATURE& f : features) {
        // The comparison ignores case, so "createfilea" hits a list entry "CreateFileA".
        if (f.bHit == 0 && _mbsicmp(U(f.szApiName), U(name)) == 0) {
            f.bHit = 1;
            return true;
        }
    }
    return false;
}

}  // namespace

// Seeds both feature lists from the loaded names, then walks every imported name of every DLL
// once. Returns 1 when the only match is a Malicious _CorDllMain, otherwise 0, with the three
// counts stored in features either way.
int CWHAvStaticMLAnalysisCore::GetApiFeatureList(const std::vector<IMPORT_DLL_INFO>& importDll,
                                                 API_FEATURE_LIST& features) {
    Seed(m_vMalApiList, features.MalApiFeatureList);
    Seed(m_vBenignApiList, features.BenignApiFeatureList);

    DWORD alert = 0, mal = 0, benign = 0;
    bool corDllMain = false;
    for (const IMPORT_DLL_INFO& dll : importDll) {
        for (const FUNC_NAME& fn : dll.vFuncName) {
            const char* name = fn.szFuncName;
            // Each Alert pattern found anywhere in the name adds 1, matched with case kept, so one
            // name can add several; "CreateFileA" against the patterns "Create" and "File" adds 2.
            for (const API_NAME& pattern : m_vAlertApiList)
                if (_mbsstr(U(name), U(pattern.szName)) != nullptr) ++alert;
            // Decorated names take part in the Alert count only.
            if (_mbschr(U(name), '@') != nullptr) continue;
            // A name hit in the Malicious list is not tried against the Benign list.
            if (HitFirst(features.MalApiFeatureList, name)) {
                ++mal;
                if (_mbsicmp(U(name), U("_CorDllMain")) == 0) corDllMain = true;
            } else if (HitFirst(features.BenignApiFeatureList, name)) {
                ++benign;
            }
        }
    }
    features.AlertApiCount = alert;
    features.MalApiCount = mal;
    features.BenignApiCount = benign;
    // Example: a file importing only _CorDllMain, with it on the Malicious list and no Alert
    // pattern inside it, gives alert 0, mal 1, benign 0 and returns 1 without the detail line.
    if (alert == 0 && mal == 1 && benign == 0 && corDllMain) return 1;
    if (DetailLogOn())
        CLogEx::Log("CWHAvStaticMLAnalysisCore::GetApiFeatureList", LOG_OUT_BOTH, LOG_INFO,
                    "All : %d, AlertApiCount : %d, MalApiCount : %d, BenignApiCount : %d", 0, static_cast<int>(alert),
                    static_cast<int>(mal), static_cast<int>(benign));
    return 0;
}
