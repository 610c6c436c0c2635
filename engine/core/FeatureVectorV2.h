#ifndef WH_FEATURE_VECTOR_V2_H
#define WH_FEATURE_VECTOR_V2_H

#include "StaticData.h"

// Width of the feature vector of every model version other than 1.
#define FEATURE_COUNT_V2 30

// Fills features[0..29] from the record: logarithms of counts and sizes,
// four values of ".data", ".rsrc" and ".text", and the counts of imports
// from eight named system DLLs (the two socket libraries share the last).
void BuildFeatureVectorV2(const STATIC_DATA* pStaticData, float* features);

#endif
