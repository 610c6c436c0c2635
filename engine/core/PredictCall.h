#ifndef WH_PREDICT_CALL_H
#define WH_PREDICT_CALL_H

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

// The widest sample of the three predictors (79 features).
constexpr int kMaxPredictFeatures = 79;

// Scores one sample of `count` features, in position order, with the
// forest: a 1 x count matrix of 32-bit floats, row 0 to predict with no
// output array and flags 0. The forest's answer is returned unchanged and
// stored through score when that is not NULL. OpenCV raises its error when
// the sample does not suit the model; the caller keeps it in.
float PredictOneRow(const cv::Ptr<cv::ml::RTrees>& model, int count, const float* values, float* score);

#endif
