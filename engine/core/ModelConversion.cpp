#include "WHAvStaticMLAnalysisCore.h"

// The container is not built yet: every conversion fails.
int CWHAvStaticMLAnalysisCore::EncryptWhmFile(const char*, const char*) { return 0; }

int CWHAvStaticMLAnalysisCore::DecryptWhmFile(const char*, const char*) { return 0; }
