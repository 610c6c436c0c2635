#ifndef WH_DIGITAL_SIGN_INFO_H
#define WH_DIGITAL_SIGN_INFO_H

#include "whmlscan.h"
#include "whplatform/signed_file.h"

// Tells whether the verified signer of a file's embedded code signature,
// or of its nested second signature, names a trusted publisher.
class CWHDigitalSignInfo {
public:
    virtual ~CWHDigitalSignInfo() {}
    // 1 a trusted publisher, 0 another one, -1 no usable signature.
    int GetDigitalSignInfoByPath(const SMA_WCHAR* path);
    // The nested signature held by the file's signer. The open file comes
    // too: its trust check judges the bytes the first signature came from;
    // the message path is only a copy for the log lines.
    int GetDualDigitalSignInfo(const char* msgPath, const CMSG_SIGNER_INFO* signerInfo, HWHSIGNEDFILE file);
};

#endif
