// Shared pieces of the CryptoAPI substitutes; not seen by engine code.
#ifndef WH_PLATFORM_POSIX_CRYPT_INTERNAL_H
#define WH_PLATFORM_POSIX_CRYPT_INTERNAL_H

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "internal.h"
#include "whplatform.h"

namespace whplatform {

// A cryptographic message: a decoded PKCS #7 signed message, or the bytes
// of one still being collected for decoding.
struct CryptMessage {
    PKCS7* p7 = nullptr;
};

// A store: the certificates of a message, each holding a reference.
struct CertStore {
    STACK_OF(X509)* certs = nullptr;
};

// The public context first and a standard layout, so that PCCERT_CONTEXT
// converts back.
struct CertContext {
    CERT_CONTEXT pub;
    X509* x509;
    unsigned char* der;  // OPENSSL_malloc'd
};

// Where the parts of a PE file that its image digest leaves out lie.
struct PeSignatureLayout {
    size_t checksumOffset = 0;
    size_t certDirOffset = 0;
    size_t tableOffset = 0;
    size_t tableSize = 0;
};

// The whole file; false with the last error set when it cannot be read.
bool ReadWholeFileUtf8(const std::string& path, std::vector<BYTE>& bytes);
// The PE headers and a certificate table that lies within the file.
bool FindCertificateTable(const std::vector<BYTE>& image, PeSignatureLayout& layout);
// The signed message of the table's first WIN_CERTIFICATE, or NULL.
PKCS7* DecodeEmbeddedSignature(const std::vector<BYTE>& image, const PeSignatureLayout& layout);
// The signed message of the first value of signer 0's nested-signature
// attribute, or NULL.
PKCS7* DecodeNestedSignature(PKCS7* outer);

// A store holding the certificates of a signed message.
HCERTSTORE OpenMessageStore(PKCS7* p7);

// The dotted form of an object identifier.
std::string ObjectIdText(const ASN1_OBJECT* object);

}  // namespace whplatform

#endif
