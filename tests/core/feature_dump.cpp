// Prints, for each file given, its analysis status and the features as the
// engine builds them, tab-separated, for the pefile comparison in
// features_test.py: the 30 of model version 2, or with
// "--v1 ALERT BENIGN MALICIOUS" (three list files) the 79 of model version 1.
#include <cstdio>
#include <cstring>

#include "FeatureVectorV1.h"
#include "FeatureVectorV2.h"
#include "LogEx.h"
#include "WHAvStaticMLAnalysisCore.h"

int main(int argc, char** argv) {
    InitGlobalLogEx();
    CWHAvStaticMLAnalysisCore core;
    const bool v1 = argc > 4 && strcmp(argv[1], "--v1") == 0;
    DWORD limit = 200;
    if (v1) {
        if (!core.LoadApiList(argv[2], core.m_vAlertApiList) || !core.LoadApiList(argv[3], core.m_vBenignApiList) ||
            !core.LoadApiList(argv[4], core.m_vMalApiList))
            return 2;
        // As a version-1 load leaves it: the longest list name plus 10.
        limit = core.MaxFuncNameLen == 0 ? 200 : core.MaxFuncNameLen + 10;
    }
    for (int i = v1 ? 5 : 1; i < argc; ++i) {
        STATIC_DATA record;
        record.Clear();
        const int status = CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByFile(argv[i], &record, limit);
        std::printf("%s\t%d", argv[i], status);
        if (status == 0 && v1) {
            API_FEATURE_LIST features;
            core.GetApiFeatureList(record.pesData.vImportDll, features);
            FillApiFeatureScalars(&record, features);
            float f[FEATURE_COUNT_V1];
            BuildFeatureVectorV1(features, f);
            for (float v : f) std::printf("\t%.9g", static_cast<double>(v));
        } else if (status == 0) {
            float f[FEATURE_COUNT_V2];
            BuildFeatureVectorV2(&record, f);
            for (float v : f) std::printf("\t%.9g", static_cast<double>(v));
        }
        std::printf("\n");
    }
    return 0;
}
