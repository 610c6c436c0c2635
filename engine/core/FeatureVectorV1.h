#ifndef WH_FEATURE_VECTOR_V1_H
#define WH_FEATURE_VECTOR_V1_H

#include "ApiFeatureList.h"
#include "StaticData.h"

// Width of the feature vector of model version 1.
#define FEATURE_COUNT_V1 79
// The Malicious and Benign lists together fill positions 18 to 78 (with
// the Malicious count between them) only when they hold this many names.
#define API_LIST_NAMES_V1 60

// Fills the 17 scalar fields of the record that the matching leaves:
// counts, header sizes, and the entropies and raw sizes of named sections.
void FillApiFeatureScalars(const STATIC_DATA* pStaticData, API_FEATURE_LIST& features);

// Writes features[0..78]: the 18 scalars, the Malicious flags, the
// Malicious count, the Benign flags. Never writes past position 78; with
// fewer than 60 list names the last positions are 0.0.
void BuildFeatureVectorV1(const API_FEATURE_LIST& features, float* vector);

#endif
