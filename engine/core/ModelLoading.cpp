#include "WHAvStaticMLAnalysisCore.h"

// Model loading is not built yet: no model folder loads.
int CWHAvStaticMLAnalysisCore::LoadTranningSet(const char*, int, int) { return 0; }
