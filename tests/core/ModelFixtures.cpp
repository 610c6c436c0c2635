/*
 * Trains small OpenCV random forests on seeded synthetic data, writes them as file-storage
 * documents, gets a forest's prediction for one row, and searches captured log lines. TrainForest
 * and TrainSplitVoteForest only build the samples and labels; both hand them to Grow for training.
 */
#include "ModelFixtures.h"

#include <opencv2/core.hpp>

namespace {

// Leaves of at least two samples. Training stops by iteration count alone (epsilon 0), and for
// OpenCV's RTrees the iteration count is the number of trees.
cv::Ptr<cv::ml::RTrees> Grow(const cv::Mat& samples, const cv::Mat& responses, int depth, int trees) {
    cv::Ptr<cv::ml::RTrees> model = cv::ml::RTrees::create();
    model->setMaxDepth(depth);
    model->setMinSampleCount(2);
    model->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, trees, 0));
    model->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, responses));
    return model;
}

}  // namespace

cv::Ptr<cv::ml::RTrees> TrainForest(int width, bool regression) {
    const int rows = 60;
    cv::Mat samples(rows, width, CV_32F), responses(rows, 1, regression ? CV_32F : CV_32S);
    // A fixed seed, so a given width and kind always give the same forest.
    cv::RNG rng(12345);
    for (int r = 0; r < rows; ++r) {
        float sum = 0;
        for (int c = 0; c < width; ++c) {
            const float v = rng.uniform(0.f, 10.f);
            samples.at<float>(r, c) = v;
            // Only the first three features count. Their sum lies in 0–30, so the regressor's
            // target sum/30 lies in 0–1 and the classifier splits at the middle: features 4, 6, 7
            // give 17, which is class 1 or 0.567.
            sum += c < 3 ? v : 0;
        }
        if (regression)
            responses.at<float>(r) = sum / 30.f;
        else
            responses.at<int>(r) = sum > 15 ? 1 : 0;
    }
    return Grow(samples, responses, 4, 8);
}

cv::Ptr<cv::ml::RTrees> TrainSplitVoteForest(int width) {
    const int rows = 200;
    cv::Mat samples(rows, width, CV_32F), responses(rows, 1, CV_32S);
    cv::RNG rng(777);
    rng.fill(samples, cv::RNG::UNIFORM, 0.f, 10.f);
    // Labels drawn independently of the features, so the trees cannot agree.
    for (int r = 0; r < rows; ++r) responses.at<int>(r) = rng.uniform(0, 2);
    return Grow(samples, responses, 6, 25);
}

void SaveForest(const cv::Ptr<cv::Algorithm>& model, const std::string& path, bool yaml, const std::string& node) {
    // The format flag fixes XML or YAML whatever the file's extension.
    cv::FileStorage fs(path,
                       cv::FileStorage::WRITE | (yaml ? cv::FileStorage::FORMAT_YAML : cv::FileStorage::FORMAT_XML));
    // Wraps the model in a map under `node`, which makes it the document's first top-level node.
    fs << node << "{";
    model->write(fs);
    fs << "}";
}

float PredictRow(const cv::Ptr<cv::ml::RTrees>& model, const std::vector<float>& row) {
    cv::Mat sample(1, static_cast<int>(row.size()), CV_32F);
    for (size_t i = 0; i < row.size(); ++i) sample.at<float>(0, static_cast<int>(i)) = row[i];
    return model->predict(sample);
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& level, const std::string& caller,
                  const std::string& text) {
    // A substring match, so the text may be just a prefix; an empty text matches any line of that
    // level and caller.
    const std::string needle = "[" + level + "] [" + caller + "] " + text;
    size_t n = 0;
    for (const std::string& l : lines)
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& level, const std::string& caller,
             const std::string& text) {
    return CountLines(lines, level, caller, text) > 0;
}
