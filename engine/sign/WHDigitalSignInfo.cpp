#include "WHDigitalSignInfo.h"

// The signature reader is not built yet: no file has a usable signature.
int CWHDigitalSignInfo::GetDigitalSignInfoByPath(const SMA_WCHAR*) { return -1; }
