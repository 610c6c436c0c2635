#include "PredictCall.h"

float PredictOneRow(const cv::Ptr<cv::ml::RTrees>& model, int count, const float* values, float* score) {
    // The 1 x count matrix of 32-bit floats, over a copy of the values on
    // the stack: no allocation per sample.
    float row[kMaxPredictFeatures];
    CV_Assert(count > 0 && count <= kMaxPredictFeatures);
    for (int i = 0; i < count; ++i) row[i] = values[i];
    cv::Mat sample(1, count, CV_32FC1, row);
    const float result = model->predict(sample.row(0), cv::noArray(), 0);
    if (score != nullptr) *score = result;
    return result;
}
