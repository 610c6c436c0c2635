#ifndef WH_AV_STATIC_ML_ANALYSIS_DATA_H
#define WH_AV_STATIC_ML_ANALYSIS_DATA_H

// The data extractor: checks a file and runs the PE parser over it. It has
// no state; the engine object owns one instance for its whole life.
class CWHAvStaticMLAnalysisData {
public:
    CWHAvStaticMLAnalysisData() = default;
    ~CWHAvStaticMLAnalysisData() = default;
};

#endif
