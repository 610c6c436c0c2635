#ifndef WH_AV_STATIC_ML_ANALYSIS_CORE_H
#define WH_AV_STATIC_ML_ANALYSIS_CORE_H

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>
#include <vector>

#include "ApiFeatureList.h"
#include "ApiName.h"
#include "WHAvStaticMLAnalysisData.h"
#include "whmlscan.h"
#include "whplatform.h"

// The one process-wide engine object: the model, the API lists, the limit
// on imported-name length and the model version.
class CWHAvStaticMLAnalysisCore {
public:
    CWHAvStaticMLAnalysisCore();
    ~CWHAvStaticMLAnalysisCore();

    CWHAvStaticMLAnalysisCore(const CWHAvStaticMLAnalysisCore&) = delete;
    CWHAvStaticMLAnalysisCore& operator=(const CWHAvStaticMLAnalysisCore&) = delete;

    int LoadTranningSet(const char* folder, int encrypted, int modelVersion);
    int LoadApiList(const char* path, std::vector<API_NAME>& list);

    static int EncryptWhmFile(const char* source, const char* destination);
    static int DecryptWhmFile(const char* source, const char* destination);

    int GetStaticMLAnalysisByFile(const char* path, SMA_ANALYSIS_RESULT* result);
    int GetStaticMLAnalysisByHandle(HANDLE file, const char* path, DWORD size, SMA_ANALYSIS_RESULT* result);

    // Scores an analysed record and writes the host's result record. 0 when
    // scored (or, under model version 1, left unscored at 0.0); -1 (logged,
    // nothing written) when no model serves the record, the version-1 lists
    // do not hold 60 names together, or the model refuses the sample.
    int GetPredictResult(const STATIC_DATA* pStaticData, const char* path, SMA_ANALYSIS_RESULT* result);
    // 1 scored; 0 not scored: the only list match is the Malicious _CorDllMain.
    int GetPredictResultToV1(const STATIC_DATA* pStaticData, const char* path, float* score);
    int GetPredictResultToV2(const STATIC_DATA* pStaticData, float* score);
    int GetPredictResultToELF(const STATIC_DATA* pStaticData, const char* path, float* score);

    // Matches the imported names against the three lists into a cleared
    // record. 1 when the only match is the Malicious name _CorDllMain.
    int GetApiFeatureList(const std::vector<IMPORT_DLL_INFO>& importDll, API_FEATURE_LIST& features);

    cv::Ptr<cv::ml::RTrees> m_pModel;
    cv::Ptr<cv::ml::RTrees> m_pElfModel;
    std::vector<API_NAME> m_vAlertApiList;
    std::vector<API_NAME> m_vBenignApiList;
    std::vector<API_NAME> m_vMalApiList;
    CWHAvStaticMLAnalysisData* m_pWHAvStaticMLAnalysisData;
    DWORD MaxFuncNameLen;
    int ModelVersion;

private:
    // DecryptWhmFile into the loader's temporary copy, which must not exist
    // yet and which only the owner may read.
    static int DecryptWhmFileToTemporary(const char* source, const char* temporary);

    // The steps both analysis entries share, around their parse step.
    template <class Parse>
    int RunAnalysis(const char* caller, const char* path, SMA_ANALYSIS_RESULT* result, bool logFailure, Parse parse);
};

extern CWHAvStaticMLAnalysisCore* g_pAnalysisCore;

// The library's own file name, recorded at attach.
#define DLL_FILE_NAME_CHARS 100
extern char DllFileName[DLL_FILE_NAME_CHARS];

// Engine object on demand: the existing object, or a new one; NULL when
// it cannot be created.
CWHAvStaticMLAnalysisCore* GetAnalysisCore();

#endif
