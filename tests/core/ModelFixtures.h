#ifndef WH_TEST_MODEL_FIXTURES_H
#define WH_TEST_MODEL_FIXTURES_H

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>
#include <string>
#include <vector>

// A small random forest trained with OpenCV on a fixed synthetic set of
// `width` features: a classifier (labels 0/1) or a regressor.
cv::Ptr<cv::ml::RTrees> TrainForest(int width, bool regression);

// A two-class forest over labels drawn at random, so that its trees split
// their votes: its vote count (raw output) differs from its class.
cv::Ptr<cv::ml::RTrees> TrainSplitVoteForest(int width);

// Writes the forest (or another OpenCV model) as the first top-level node (named `node`) of an
// OpenCV file-storage document, in XML or YAML whatever the file's name.
void SaveForest(const cv::Ptr<cv::Algorithm>& model, const std::string& path, bool yaml,
                const std::string& node = "forest");

// The forest's own answer for one row, to compare the engine's with.
float PredictRow(const cv::Ptr<cv::ml::RTrees>& model, const std::vector<float>& row);

// Lines captured from the debugger output that carry "[level] [caller] text".
bool HasLine(const std::vector<std::string>& lines, const std::string& level, const std::string& caller,
             const std::string& text);
size_t CountLines(const std::vector<std::string>& lines, const std::string& level, const std::string& caller,
                  const std::string& text);

#endif
