// The 30-feature predictor of every model version other than 1.
#include <cmath>

#include "FeatureVectorV2.h"
#include "FoldedName.h"
#include "PredictCall.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

// ln(x + 1) with the sum in 32 bits: the largest value wraps to 0 and gives
// negative infinity, which trained models already expect.
float LogForm(DWORD x) { return static_cast<float>(std::log(static_cast<double>(static_cast<DWORD>(x + 1u)))); }

float PlainForm(DWORD x) { return static_cast<float>(x); }

DWORD Count(size_t n) { return static_cast<DWORD>(n); }

// Names compared in this order; the first equal one counts. The last two
// share one feature.
const char* const kDllNames[] = {"kernel32.dll", "user32.dll",  "advapi32.dll", "ole32.dll", "comctl32.dll",
                                 "shlwapi.dll",  "wininet.dll", "wsock32.dll",  "ws2_32.dll"};
const int kDllFeature[] = {0, 1, 2, 3, 4, 5, 6, 7, 7};
const char* const kSectionNames[] = {".data", ".rsrc", ".text"};

}  // namespace

void BuildFeatureVectorV2(const STATIC_DATA* pStaticData, float* f) {
    const PE_DATA& pe = pStaticData->pesData;
    DWORD names = 0;
    DWORD dllCounts[8] = {};
    for (const IMPORT_DLL_INFO& dll : pe.vImportDll) {
        names += Count(dll.vFuncName.size());
        for (size_t k = 0; k < sizeof kDllNames / sizeof kDllNames[0]; ++k) {
            if (EqualsFolded(dll.szDllName, kDllNames[k])) {
                ++dllCounts[kDllFeature[k]];
                break;
            }
        }
    }
    f[0] = LogForm(Count(pe.vImportDll.size()));
    f[1] = LogForm(names);
    f[2] = LogForm(pe.dwAddressOfEntryPoint);
    f[3] = LogForm(pe.dwFileSize);
    f[4] = LogForm(Count(pe.vResourceType.size()));
    f[5] = PlainForm(Count(pe.vOptionalHeaderDataDirectory.size()));
    f[6] = LogForm(pe.dwSizeOfCode);
    f[7] = LogForm(pe.dwSizeOfInitializedData);
    f[8] = LogForm(pe.dwSizeOfUninitializedData);
    f[9] = PlainForm(pe.dwSectionHeaderCnt);

    // A later record of the same name replaces an earlier one.
    const SECTION_INFO* found[3] = {};
    for (const SECTION_INFO& s : pe.vSectionInfo) {
        for (int k = 0; k < 3; ++k) {
            if (EqualsFolded(s.szName, kSectionNames[k])) {
                found[k] = &s;
                break;
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        float* out = f + 10 + 4 * k;
        const SECTION_INFO* s = found[k];
        out[0] = s ? s->fEntropy : 0.0f;
        out[1] = s ? PlainForm(s->dwSizeOfRawData) : 0.0f;
        out[2] = s ? PlainForm(s->dwPointerToRawData) : 0.0f;
        out[3] = s ? PlainForm(s->dwVirtualSize) : 0.0f;
    }
    for (int k = 0; k < 8; ++k) f[22 + k] = PlainForm(dllCounts[k]);
}

int CWHAvStaticMLAnalysisCore::GetPredictResultToV2(const STATIC_DATA* pStaticData, float* score) {
    float features[FEATURE_COUNT_V2];
    BuildFeatureVectorV2(pStaticData, features);
    PredictOneRow(m_pModel, FEATURE_COUNT_V2, features, score);
    return 1;
}
