// The road of one analysis: record, parse, predictor, result record.
#include "LogText.h"
#include "FeatureVectorV1.h"
#include "LogEx.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

// Routine names that start each log line of the analysis entry points.
const char* const kByFile = "CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByFile";
const char* const kByHandle = "CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByHandle";
const char* const kPredict = "CWHAvStaticMLAnalysisCore::GetPredictResult";

}  // namespace

// Start line, a cleared record, the parse, the prediction on status 0, the
// record destroyed, end line.
template <class Parse>
int CWHAvStaticMLAnalysisCore::RunAnalysis(const char* caller, const char* path, SMA_ANALYSIS_RESULT* result,
                                           bool logFailure, Parse parse) {
    // The path goes through ShownInLog here, while GetPredictResult logs the raw path.
    if (DetailLogOn()) CLogEx::Log(caller, LOG_OUT_BOTH, LOG_INFO, "start, %s!!!", ShownInLog(path));
    int status;
    {
        // The record lives in this inner block so that it is gone before the closing log line.
        STATIC_DATA record;
        record.Clear();
        status = parse(record);
        // Only the by-file road asks for this line; the by-handle road passes false.
        if (status < 0 && logFailure && DetailLogOn())
            CLogEx::Log(caller, LOG_OUT_BOTH, LOG_ERROR, "Fail to GetStaticMLAnalysisDataByFile == FALSE");
        // Only a parse that reports SMA_STATUS_ANALYSED is scored, and the prediction's status
        // then replaces the parse status; every other status is returned as the parser gave it.
        if (status == SMA_STATUS_ANALYSED) status = GetPredictResult(&record, path, result);
    }
    if (DetailLogOn()) CLogEx::Log(caller, LOG_OUT_BOTH, LOG_INFO, "end, %s!!!", ShownInLog(path));
    return status;
}

// The core's MaxFuncNameLen limit is handed on to the data extractor.
int CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByFile(const char* path, SMA_ANALYSIS_RESULT* result) {
    return RunAnalysis(kByFile, path, result, true, [&](STATIC_DATA& record) {
        // The data extractor refuses a NULL path with its own line.
        return CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByFile(path, &record, MaxFuncNameLen);
    });
}

int CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByHandle(HANDLE file, const char* path, DWORD size,
                                                           SMA_ANALYSIS_RESULT* result) {
    return RunAnalysis(kByHandle, path, result, false, [&](STATIC_DATA& record) {
        // A null handle is refused here, logged under the extractor's routine name so the line
        // reads like the extractor's own refusal.
        if (file == nullptr) {
            CLogEx::Log("CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByHandle", LOG_OUT_BOTH, LOG_ERROR,
                        "Fail to invalid input data");
            return SMA_STATUS_FAILED;
        }
        return CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByHandle(file, path, size, &record, MaxFuncNameLen);
    });
}

// Picks the predictor from the record's file type and the loaded model version, scores into a
// local, and copies the outcome to result.
int CWHAvStaticMLAnalysisCore::GetPredictResult(const STATIC_DATA* pStaticData, const char* path,
                                                SMA_ANALYSIS_RESULT* result) {
    if (DetailLogOn()) CLogEx::Log(kPredict, LOG_OUT_BOTH, LOG_INFO, "start, %s!!!", path);
    // A kind of record with no predictor keeps the score 0.0. A record that
    // has a predictor but no model for it, or version-1 lists that do not
    // give the model its 79 inputs, is refused before anything is scored.
    const bool pe = pStaticData->dwFileType == kFileTypePe, elf = pStaticData->dwFileType == kFileTypeElf;
    // Version 1 applies to PE records only; an ELF record always goes to its own predictor.
    const bool v1 = pe && ModelVersion == 1;
    if ((pe && m_pModel.empty()) || (elf && m_pElfModel.empty())) {
        CLogEx::Log(kPredict, LOG_OUT_BOTH, LOG_ERROR, "Fail to get model, ModelVersion : %d, Path : %s", ModelVersion,
                    path);
        return SMA_STATUS_FAILED;
    }
    // The sum of the Malicious and Benign list sizes is checked, not each list on its own.
    const size_t listNames = m_vMalApiList.size() + m_vBenignApiList.size();
    if (v1 && listNames != API_LIST_NAMES_V1) {
        CLogEx::Log(kPredict, LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to use API lists, Malicious and Benign names : %llu, expected : %d, Path : %s",
                    static_cast<unsigned long long>(listNames), API_LIST_NAMES_V1, path);
        return SMA_STATUS_FAILED;
    }
    float score = 0.0f;
    try {
        // The order decides: ELF first, then PE under version 1, then PE under any other version,
        // which uses the V2 predictor without the path.
        if (elf)
            GetPredictResultToELF(pStaticData, path, &score);
        else if (v1)
            GetPredictResultToV1(pStaticData, path, &score);
        else if (pe)
            GetPredictResultToV2(pStaticData, &score);
    } catch (const cv::Exception& e) {
        CLogEx::Log(kPredict, LOG_OUT_BOTH, LOG_ERROR, "Fail to predict, Path : %s, Error : %s", path,
                    OneLineErrorText(e.what()).c_str());
        return SMA_STATUS_FAILED;
    }
    // The predicted class is logged as 0.0, matching the nPredictResult of 0 written below.
    if (DetailLogOn())
        CLogEx::Log(kPredict, LOG_OUT_BOTH, LOG_INFO, "Path : %s, predict result : %f, predict prob result : %f", path,
                    0.0, static_cast<double>(score));
    // A null result is allowed: the score is dropped but the call still reports
    // SMA_STATUS_ANALYSED.
    if (result != nullptr) {
        result->nPredictResult = 0;
        result->fResultProb = score;
        // Copied from the PE part of the record whatever the file type.
        result->nSecurityDirState = pStaticData->pesData.nSecurityDirState;
    }
    if (DetailLogOn()) CLogEx::Log(kPredict, LOG_OUT_BOTH, LOG_INFO, "end, %s!!!", path);
    return SMA_STATUS_ANALYSED;
}
