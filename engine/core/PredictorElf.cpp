// The predictor of the ELF part of the record, on the second forest.
#include "LogEx.h"
#include "LogText.h"
#include "PredictCall.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {
// The sample width follows the size of ELF_DATA::dwValue, one feature per DWORD slot.
constexpr int kElfFeatures = static_cast<int>(sizeof(ELF_DATA::dwValue) / sizeof(DWORD));
}

int CWHAvStaticMLAnalysisCore::GetPredictResultToELF(const STATIC_DATA* pStaticData, const char* path, float* score) {
    float values[kElfFeatures];
    for (int i = 0; i < kElfFeatures; ++i) values[i] = static_cast<float>(pStaticData->elfData.dwValue[i]);
    // Each slot goes in as a float, in slot order. The score is written only after logging, and 1
    // is returned whenever prediction returns.
    const float result = PredictOneRow(m_pElfModel, kElfFeatures, values, nullptr);
    CLogEx::Log("CWHAvStaticMLAnalysisCore::GetPredictResultToELF", LOG_OUT_BOTH, LOG_INFO,
                "ResultProb : %f,  Path : %s", static_cast<double>(result), ShownInLog(path));
    if (score != nullptr) *score = result;
    return 1;
}
