#include "PredictCall.h"

float PredictOneRow(const cv::Ptr<cv::ml::RTrees>& model, int count, const float* values, float* score) {
    cv::Mat sample(1, count, CV_32FC1);
    float* row = sample.ptr<float>(0);
    for (int i = 0; i < count; ++i) row[i] = values[i];
    const float result = model->predict(sample.row(0), cv::noArray(), 0);
    if (score != nullptr) *score = result;
    return result;
}
