// Scores rows with a saved forest and prints every result as the bits of
// the float, so two builds can be compared byte for byte.
//   forest_scores <model.yml> <rows>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

int main(int argc, char** argv) {
    std::printf("wh-wine-started\n");
    if (argc != 3) {
        std::fprintf(stderr, "usage: forest_scores <model.yml> <rows>\n");
        return 2;
    }
    cv::Ptr<cv::ml::RTrees> forest = cv::Algorithm::load<cv::ml::RTrees>(argv[1]);
    if (forest.empty() || !forest->isTrained()) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const int rows = std::atoi(argv[2]);
    const int features = forest->getVarCount();
    // The rows come from an integer generator, the same on every build.
    std::uint32_t state = 12345u;
    cv::Mat sample(1, features, CV_32F);
    for (int r = 0; r < rows; ++r) {
        for (int f = 0; f < features; ++f) {
            state = state * 1664525u + 1013904223u;
            sample.at<float>(0, f) = static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / (1 << 21);
        }
        const float score = forest->predict(sample);
        cv::Mat votes;
        const float raw = forest->predict(sample, votes, cv::ml::StatModel::RAW_OUTPUT);
        std::uint32_t bits, rawBits;
        std::memcpy(&bits, &score, sizeof bits);
        std::memcpy(&rawBits, &raw, sizeof rawBits);
        std::printf("%d %08" PRIx32 " %08" PRIx32 "\n", r, bits, rawBits);
    }
    return 0;
}
