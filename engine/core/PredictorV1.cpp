// The 79-feature predictor of model version 1.
#include "FeatureVectorV1.h"
#include "FoldedName.h"
#include "LogEx.h"
#include "PredictCall.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

// Narrows a container size to the DWORD of the record's count fields.
DWORD Count(size_t n) { return static_cast<DWORD>(n); }

}  // namespace

void FillApiFeatureScalars(const STATIC_DATA* pStaticData, API_FEATURE_LIST& f) {
    const PE_DATA& pe = pStaticData->pesData;
    f.ImportDllCount = Count(pe.vImportDll.size());
    f.AddressOfEntryPoint = pe.dwAddressOfEntryPoint;
    f.FileSize = pe.dwFileSize;
    f.ReservedCount = Count(pe.vReserved.size());
    f.DataDirectoryCount = Count(pe.vOptionalHeaderDataDirectory.size());
    // A later record of the same name replaces an earlier one.
    for (const SECTION_INFO& s : pe.vSectionInfo) {
        // Only these five names, matched whole, set fields. Other sections leave theirs as the
        // cleared record had them, so a file without ".reloc" scores RelocEntropy 0.
        if (EqualsFolded(s.szName, ".data")) {
            f.DataEntropy = s.fEntropy;
            f.DataSizeOfRawData = s.dwSizeOfRawData;
        } else if (EqualsFolded(s.szName, ".rdata")) {
            f.RdataEntropy = s.fEntropy;
        } else if (EqualsFolded(s.szName, ".reloc")) {
            f.RelocEntropy = s.fEntropy;
        } else if (EqualsFolded(s.szName, ".rsrc")) {
            f.RsrcEntropy = s.fEntropy;
        } else if (EqualsFolded(s.szName, ".text")) {
            f.TextEntropy = s.fEntropy;
            f.TextSizeOfRawData = s.dwSizeOfRawData;
        }
    }
    f.SectionHeaderCount = pe.dwSectionHeaderCnt;
    f.SizeOfCode = pe.dwSizeOfCode;
    f.SizeOfHeaders = pe.dwSizeOfHeaders;
    f.SizeOfInitializedData = pe.dwSizeOfInitializedData;
    f.SizeOfUninitializedData = pe.dwSizeOfUninitializedData;
}

void BuildFeatureVectorV1(const API_FEATURE_LIST& f, float* v) {
    // This order is the order of positions 0 to 17 that the forest reads, so moving an entry
    // changes the meaning of two positions.
    const float scalars[18] = {
        static_cast<float>(f.AlertApiCount),
        static_cast<float>(f.ImportDllCount),
        static_cast<float>(f.AddressOfEntryPoint),
        static_cast<float>(f.FileSize),
        static_cast<float>(f.ReservedCount),
        static_cast<float>(f.DataDirectoryCount),
        f.DataEntropy,
        f.RdataEntropy,
        f.RelocEntropy,
        f.RsrcEntropy,
        f.TextEntropy,
        static_cast<float>(f.SectionHeaderCount),
        static_cast<float>(f.SizeOfCode),
        static_cast<float>(f.DataSizeOfRawData),
        static_cast<float>(f.SizeOfHeaders),
        static_cast<float>(f.SizeOfInitializedData),
        static_cast<float>(f.TextSizeOfRawData),
        static_cast<float>(f.SizeOfUninitializedData),
    };
    int pos = 0;
    // put stops at position 78, so extra list names are cut rather than overrunning v. For example
    // 18 scalars, 30 Malicious flags, 1 count and 30 Benign flags fill 79 exactly; with 35 Benign
    // names the last 5 are dropped.
    auto put = [&](float x) {
        if (pos < FEATURE_COUNT_V1) v[pos++] = x;
    };
    for (float x : scalars) put(x);
    for (const API_FEATURE& e : f.MalApiFeatureList) put(static_cast<float>(e.bHit));
    // The count sits at position 18 plus the Malicious list's length, so the position of every
    // Benign flag moves with that list's size.
    put(static_cast<float>(f.MalApiCount));
    for (const API_FEATURE& e : f.BenignApiFeatureList) put(static_cast<float>(e.bHit));
    while (pos < FEATURE_COUNT_V1) v[pos++] = 0.0f;
}

int CWHAvStaticMLAnalysisCore::GetPredictResultToV1(const STATIC_DATA* pStaticData, const char* path, float* score) {
    API_FEATURE_LIST features;
    features.Clear();
    // The record is matched first, so that its flags and counts exist before the scalars join
    // them. On this early return score is not written.
    if (GetApiFeatureList(pStaticData->pesData.vImportDll, features) == 1) {
        if (DetailLogOn())
            CLogEx::Log("CWHAvStaticMLAnalysisCore::GetPredictResultToV1", LOG_OUT_BOTH, LOG_INFO,
                        "Mirosoft Module Only has CorDllMain, Path : %s", path);
        return 0;
    }
    FillApiFeatureScalars(pStaticData, features);
    float vector[FEATURE_COUNT_V1];
    BuildFeatureVectorV1(features, vector);
    // A sample the model refuses raises out of this method, so 1 is returned only after a
    // completed prediction.
    PredictOneRow(m_pModel, FEATURE_COUNT_V1, vector, score);
    return 1;
}
