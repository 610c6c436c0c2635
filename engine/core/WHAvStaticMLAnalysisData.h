#ifndef WH_AV_STATIC_ML_ANALYSIS_DATA_H
#define WH_AV_STATIC_ML_ANALYSIS_DATA_H

#include "StaticData.h"
#include "whplatform.h"

// The data extractor: checks a file and runs the PE parser over it. It has
// no state; the engine object owns one instance for its whole life.
class CWHAvStaticMLAnalysisData {
public:
    CWHAvStaticMLAnalysisData() = default;
    ~CWHAvStaticMLAnalysisData() = default;

    // Analysis status of the file at path, with the record filled on 0.
    static int GetStaticMLAnalysisDataByFile(const char* path, STATIC_DATA* pStaticData, DWORD maxFuncNameLen);
    // The same for a file the host holds open; path is for messages only.
    static int GetStaticMLAnalysisDataByHandle(HANDLE file, const char* path, DWORD size, STATIC_DATA* pStaticData,
                                               DWORD maxFuncNameLen);
};

#endif
