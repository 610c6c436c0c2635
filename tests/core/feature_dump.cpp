// Prints, for each file given, its analysis status and the 30 features of
// model version 2 as the engine builds them, tab-separated, for the pefile
// comparison in features_test.py.
#include <cstdio>

#include "FeatureVectorV2.h"
#include "LogEx.h"
#include "WHAvStaticMLAnalysisData.h"

int main(int argc, char** argv) {
    InitGlobalLogEx();
    for (int i = 1; i < argc; ++i) {
        STATIC_DATA record;
        record.Clear();
        const int status = CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByFile(argv[i], &record, 200);
        std::printf("%s\t%d", argv[i], status);
        if (status == 0) {
            float f[FEATURE_COUNT_V2];
            BuildFeatureVectorV2(&record, f);
            for (float v : f) std::printf("\t%.9g", static_cast<double>(v));
        }
        std::printf("\n");
    }
    return 0;
}
