// whdemo-model: trains a small demonstration forest on synthetic data and
// writes a model folder of model version 2, plain and in the container:
//   OUT/plain/aaaX002.whm
//   OUT/encrypted/aaaX002.whm
// The data is random numbers in the ranges of the 30 features; the forest
// has learnt nothing about real files and detects nothing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>
#include <string>

#include "whmlscan.h"

namespace {

const int kFeatures = 30;

// One synthetic row, feature by feature in the ranges real files give.
void SyntheticRow(cv::RNG& rng, float* row) {
    row[0] = rng.uniform(0.f, 3.5f);  // log of DLL count
    row[1] = rng.uniform(0.f, 6.5f);  // log of imported names
    row[2] = rng.uniform(0.f, 16.f);  // log of entry point
    row[3] = rng.uniform(7.f, 18.f);  // log of file size
    row[4] = rng.uniform(0.f, 2.5f);  // log of resource types
    row[5] = static_cast<float>(rng.uniform(0, 17));
    for (int i = 6; i < 9; ++i) row[i] = rng.uniform(0.f, 17.f);
    row[9] = static_cast<float>(rng.uniform(1, 20));
    for (int s = 0; s < 3; ++s) {
        float* sec = row + 10 + 4 * s;
        sec[0] = rng.uniform(0.f, 8.f);
        for (int i = 1; i < 4; ++i) sec[i] = static_cast<float>(rng.uniform(0, 1 << 20));
    }
    for (int i = 22; i < 30; ++i) row[i] = static_cast<float>(rng.uniform(0, 3));
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: whdemo-model OUT\n");
        return 2;
    }
    const std::string out = argv[1], plain = out + "/plain", encrypted = out + "/encrypted";
    if (!MakeFolder(out) || !MakeFolder(plain) || !MakeFolder(encrypted)) {
        std::perror("whdemo-model: cannot create the output folders");
        return 1;
    }

    const int rows = 400;
    cv::Mat samples(rows, kFeatures, CV_32F), labels(rows, 1, CV_32F);
    cv::RNG rng(20240601);
    for (int r = 0; r < rows; ++r) {
        float* row = samples.ptr<float>(r);
        SyntheticRow(rng, row);
        // An arbitrary rule, so that the forest has something to split on.
        labels.at<float>(r) = (row[18] > 6.5f && row[0] < 1.5f) || row[4] < 0.3f ? 1.f : 0.f;
    }
    cv::Ptr<cv::ml::RTrees> forest = cv::ml::RTrees::create();
    forest->setMaxDepth(6);
    forest->setMinSampleCount(5);
    forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 25, 0));
    // A regression forest on 0/1 labels: its answer is the share of trees
    // voting 1, a score between 0 and 1.
    forest->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, labels));

    const std::string plainModel = plain + "/aaaX002.whm", sealedModel = encrypted + "/aaaX002.whm";
    {
        cv::FileStorage fs(plainModel, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
        fs << "demo_forest"
           << "{";
        forest->write(fs);
        fs << "}";
    }
    SMASetLogInfo(out.c_str(), "whdemo-model", "whdemo-model", 0, 0);
    const int ok = SMAEncryptWhmFile(plainModel.c_str(), sealedModel.c_str());
    SMAReleaseInstance();
    if (ok != 1) {
        std::fprintf(stderr, "whdemo-model: the container could not be written (see %s/whdemo-model.01)\n",
                     out.c_str());
        return 1;
    }
    std::printf("demo model (synthetic data, detects nothing): %s and %s\n", plainModel.c_str(), sealedModel.c_str());
    return 0;
}
