/*
 * Holds the version-1 feature record's lifecycle: the constructor starts from the same zeroed
 * state that Clear restores between files, and the destructor frees both lists' storage.
 */
#include "ApiFeatureList.h"

API_FEATURE_LIST::API_FEATURE_LIST() { Clear(); }

// Swapping with empty vectors gives up the lists' capacity, which Clear keeps for reuse.
API_FEATURE_LIST::~API_FEATURE_LIST() {
    std::vector<API_FEATURE>().swap(MalApiFeatureList);
    std::vector<API_FEATURE>().swap(BenignApiFeatureList);
}

void API_FEATURE_LIST::Clear() {
    AlertApiCount = ImportDllCount = AddressOfEntryPoint = FileSize = ReservedCount = DataDirectoryCount = 0;
    DataEntropy = RdataEntropy = RelocEntropy = RsrcEntropy = TextEntropy = 0.0f;
    SectionHeaderCount = SizeOfCode = DataSizeOfRawData = SizeOfHeaders = 0;
    SizeOfInitializedData = TextSizeOfRawData = SizeOfUninitializedData = 0;
    MalApiCount = 0;
    MalApiFeatureList.clear();
    BenignApiFeatureList.clear();
}
