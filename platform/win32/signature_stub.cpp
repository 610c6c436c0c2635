// STUB, to be replaced by the Windows signer-check file (CreateFileW with
// FILE_SHARE_READ, its view, and WinVerifyTrust on its handle). Until then
// every call fails, so the signer check answers -1 (no usable signature)
// and the library still links.
#include "whplatform.h"

HWHSIGNEDFILE WhOpenSignedFile(const char16_t*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

void WhCloseSignedFile(HWHSIGNEDFILE) {}

BOOL WhGetEmbeddedSignature(HWHSIGNEDFILE, CRYPT_DATA_BLOB* signature) {
    if (signature != nullptr) {
        signature->cbData = 0;
        signature->pbData = nullptr;
    }
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_MATCH));
    return FALSE;
}

LONG WhVerifyEmbeddedSignature(HWHSIGNEDFILE, DWORD) {
    return static_cast<LONG>(TRUST_E_NOSIGNATURE);
}
