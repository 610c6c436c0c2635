#ifndef WH_DIGITAL_SIGN_INFO_H
#define WH_DIGITAL_SIGN_INFO_H

#include "whmlscan.h"

// Reads the organisation of a file's verified code-signature signer.
class CWHDigitalSignInfo {
public:
    // 1 a trusted publisher, 0 another one, -1 no usable signature.
    int GetDigitalSignInfoByPath(const SMA_WCHAR* path);
};

#endif
