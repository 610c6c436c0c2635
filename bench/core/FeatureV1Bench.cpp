// The version-1 work per file beyond the parse: matching a file's imported
// names against the three lists, then the whole predictor (matching,
// 79-feature vector, forest). Lists of 40 Malicious, 20 Benign and
// `Alert` patterns; `Names` imported names over 6 DLLs, a quarter of them
// on a list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include "FeatureVectorV1.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

// Names run from prefix0 to prefix(count-1), cut to fit szName if longer.
std::vector<API_NAME> Numbered(const char* prefix, int count) {
    std::vector<API_NAME> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) snprintf(list[i].szName, sizeof list[i].szName, "%s%d", prefix, i);
    return list;
}

// Replaces all three lists on core, then deals names round-robin over six DLLs. Every fourth name
// copies a Malicious entry, cycling through the 40: i = 0 gives MaliciousApiName0, i = 4 gives
// MaliciousApiName1, i = 160 gives MaliciousApiName0 again; 100 names hold 25 list hits.
void Setup(CWHAvStaticMLAnalysisCore& core, STATIC_DATA& r, int alert, int names) {
    core.m_vAlertApiList = Numbered("Pattern", alert);
    core.m_vMalApiList = Numbered("MaliciousApiName", 40);
    core.m_vBenignApiList = Numbered("BenignApiName", 20);
    r.pesData.vImportDll.resize(6);
    for (int i = 0; i < names; ++i) {
        FUNC_NAME f{};
        if (i % 4 == 0)
            snprintf(f.szFuncName, sizeof f.szFuncName, "%s", core.m_vMalApiList[(i / 4) % 40].szName);
        else
            snprintf(f.szFuncName, sizeof f.szFuncName, "SomeImportedFunctionName%dEx", i);
        r.pesData.vImportDll[static_cast<size_t>(i % 6)].vFuncName.push_back(f);
    }
}

void BM_ApiMatching(benchmark::State& state) {
    CWHAvStaticMLAnalysisCore core;
    STATIC_DATA r;
    Setup(core, r, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    API_FEATURE_LIST f;
    for (auto _ : state) {
        // Cleared on each pass so that matches do not pile up from earlier passes.
        f.Clear();
        benchmark::DoNotOptimize(core.GetApiFeatureList(r.pesData.vImportDll, f));
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_ApiMatching)->ArgNames({"Alert", "Names"})->Args({20, 100})->Args({20, 400})->Args({100, 400});

void BM_PredictorV1(benchmark::State& state) {
    CWHAvStaticMLAnalysisCore core;
    STATIC_DATA r;
    Setup(core, r, 20, static_cast<int>(state.range(0)));
    // 200 rows uniform in [0, 2), labelled 1 where column 20 is above 1, train a forest of up to
    // 50 trees of depth 8 that goes straight into m_pModel in place of a loaded model.
    cv::Mat samples(200, FEATURE_COUNT_V1, CV_32F), labels(200, 1, CV_32F);
    cv::randu(samples, 0.f, 2.f);
    for (int i = 0; i < 200; ++i) labels.at<float>(i) = samples.at<float>(i, 20) > 1.f ? 1.f : 0.f;
    core.m_pModel = cv::ml::RTrees::create();
    core.m_pModel->setMaxDepth(8);
    core.m_pModel->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 50, 0));
    core.m_pModel->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, labels));
    float score = 0;
    for (auto _ : state) {
        // The same record and name on every pass; score keeps only the last result.
        core.GetPredictResultToV1(&r, "bench.exe", &score);
        benchmark::DoNotOptimize(score);
    }
}
BENCHMARK(BM_PredictorV1)->ArgNames({"Names"})->Arg(100)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
