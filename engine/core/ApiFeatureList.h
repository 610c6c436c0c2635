#ifndef WH_API_FEATURE_LIST_H
#define WH_API_FEATURE_LIST_H

#include <vector>

#include "ApiName.h"
#include "whplatform.h"

// One entry of a feature list: a Malicious or Benign list name and whether
// an imported name of the file has been matched to it.
struct API_FEATURE {
    char szApiName[API_NAME_CHARS];
    int bHit;
};

// The feature record of model version 1. The 18 scalar fields are features
// 0 to 17 of the vector, in this order.
struct API_FEATURE_LIST {
    API_FEATURE_LIST();
    ~API_FEATURE_LIST();
    // Scalars and MalApiCount to 0, both lists emptied (storage kept).
    void Clear();

    DWORD AlertApiCount;
    DWORD ImportDllCount;
    DWORD AddressOfEntryPoint;
    DWORD FileSize;
    DWORD ReservedCount;
    DWORD DataDirectoryCount;
    float DataEntropy;
    float RdataEntropy;
    float RelocEntropy;
    float RsrcEntropy;
    float TextEntropy;
    DWORD SectionHeaderCount;
    DWORD SizeOfCode;
    DWORD DataSizeOfRawData;
    DWORD SizeOfHeaders;
    DWORD SizeOfInitializedData;
    DWORD TextSizeOfRawData;
    DWORD SizeOfUninitializedData;
    std::vector<API_FEATURE> MalApiFeatureList;
    DWORD MalApiCount;
    std::vector<API_FEATURE> BenignApiFeatureList;
    // Written by every matching run; never indeterminate before one.
    DWORD BenignApiCount = 0;
};

#endif
