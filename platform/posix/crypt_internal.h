// Shared pieces of the CryptoAPI substitutes; not seen by engine code.
#ifndef WH_PLATFORM_POSIX_CRYPT_INTERNAL_H
#define WH_PLATFORM_POSIX_CRYPT_INTERNAL_H

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "internal.h"
#include "whbounds.h"
#include "whplatform.h"
#include "whplatform/signed_file.h"

namespace whplatform {

// A cryptographic message: a decoded PKCS #7 signed message, or the bytes
// of one still being collected for decoding.
struct CryptMessage {
    PKCS7* p7 = nullptr;
};

// A store: the certificates of a message, each holding a reference.
struct CertStore {
    STACK_OF(X509) * certs = nullptr;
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
    uint64_t checksumOffset = 0;
    uint64_t certDirOffset = 0;
    uint64_t tableOffset = 0;
    uint64_t tableSize = 0;
};

// Bytes of the file at a file offset, copied once.
struct FileCopy {
    uint64_t offset = 0;
    std::vector<BYTE> bytes;
    // The copy holds [at, at + length).
    bool Holds(uint64_t at, uint64_t length) const { return at >= offset && WhFits(bytes.size(), at - offset, length); }
};

}  // namespace whplatform

// One open file of a signer check (see WhOpenSignedFile).
struct WhSignedFile {
    int fd = -1;
    uint64_t size = 0;  // at the open; the digest reads no further
    bool parsed = false, signedImage = false;
    DWORD parseError = 0;  // why the file has no signature, for every later call
    whplatform::PeSignatureLayout layout;
    whplatform::FileCopy dosHeader, ntHeaders;  // what the layout was read from
    whplatform::FileCopy signature;             // the first WIN_CERTIFICATE's message
    // Image digests already taken, by algorithm: each byte is read once.
    std::vector<std::pair<const EVP_MD*, std::vector<unsigned char>>> digests;
    // The signature and its nested one, decoded once; the trust store,
    // loaded once for every chain the check judges.
    PKCS7* outer = nullptr;
    PKCS7* nested = nullptr;
    bool nestedDecoded = false;
    X509_STORE* trustStore = nullptr;
};

namespace whplatform {

// Reads the headers and the first certificate once; false when the file
// is not PE or has no usable table (the last error is set).
bool ParseSignedFile(WhSignedFile& file);
// The image digest under each algorithm, in one pass: the file but the
// checksum, the certificate-table entry and the table, read in bounded
// pieces; the bytes the layout came from are taken from their copies.
bool ImageDigests(const WhSignedFile& file, const std::vector<const EVP_MD*>& mds,
                  std::vector<std::vector<unsigned char>>& digests);
// The signed message of the table's first entry (outer), or of the first
// value of its signer 0's nested-signature attribute: decoded once and
// kept by the file; NULL when there is none.
PKCS7* SignedMessage(WhSignedFile& file);
PKCS7* NestedMessage(WhSignedFile& file);

// A store holding the certificates of a signed message.
HCERTSTORE OpenMessageStore(PKCS7* p7);

// A serial number as CryptoAPI carries it: the two's complement bytes of
// its DER content, least significant first.
std::vector<unsigned char> SerialLittleEndian(const ASN1_INTEGER* serial);
// The certificate of certs a signer names, found as Windows finds it: the
// issuer's DER bytes equal, the serial equal as a signed integer
// (serialLe as SerialLittleEndian gives it). The index of the first match
// from start on, or -1. CertFindCertificateInStore and the trust check
// both find through it, so the certificate judged is the one whose
// organisation is read.
int FindSubjectCertificate(STACK_OF(X509) * certs, const unsigned char* issuer, size_t issuerSize,
                           const unsigned char* serialLe, size_t serialSize, int start);
X509* FindSignerCertificate(STACK_OF(X509) * certs, const PKCS7_ISSUER_AND_SERIAL* signer);

// The dotted form of an object identifier.
std::string ObjectIdText(const ASN1_OBJECT* object);

}  // namespace whplatform

#endif
