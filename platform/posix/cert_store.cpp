// Certificate stores and contexts over OpenSSL.
#include <algorithm>
#include <cstring>

#include "crypt_internal.h"

using whplatform::CertContext;
using whplatform::CertStore;

namespace whplatform {

// The caller must pass a message already checked as signed, since d.sign is read directly.
// X509_chain_up_ref gives the store its own stack and a reference to each certificate, so the
// store outlives the message. A message with no certificates gives an empty store.
HCERTSTORE OpenMessageStore(PKCS7* p7) {
    STACK_OF(X509)* certs = p7->d.sign->cert;
    auto* store = new CertStore;
    store->certs = certs != nullptr ? X509_chain_up_ref(certs) : sk_X509_new_null();
    return store;
}

}  // namespace whplatform

namespace {

// The bytes of a little-endian two's complement integer without the sign
// bytes that repeat the one below them, as CertCompareIntegerBlob drops.
size_t SignificantSize(const unsigned char* le, size_t size) {
    // Drops a top byte that only repeats the sign of the byte below it. For example {0x7F, 0x00}
    // shrinks to 1 byte, {0xFF, 0xFF} (that is, -1) to 1, but {0x80, 0x00} stays 2, because the
    // 0x00 keeps it positive.
    while (size > 1 && ((le[size - 1] == 0x00 && (le[size - 2] & 0x80) == 0) ||
                        (le[size - 1] == 0xFF && (le[size - 2] & 0x80) != 0)))
        --size;
    return size;
}

bool SameInteger(const unsigned char* a, size_t aSize, const unsigned char* b, size_t bSize) {
    aSize = SignificantSize(a, aSize);
    bSize = SignificantSize(b, bSize);
    // Sizes of zero arise only from empty input, and two empty integers compare equal.
    return aSize == bSize && (aSize == 0 || std::memcmp(a, b, aSize) == 0);
}

}  // namespace

namespace whplatform {

// Encodes to DER, then skips the tag and length with ASN1_get_object to keep only the big-endian
// content octets. It reverses them into the little-endian order of a CERT_INFO serial blob. A
// failed encode or a malformed header yields an empty vector.
std::vector<unsigned char> SerialLittleEndian(const ASN1_INTEGER* serial) {
    std::vector<unsigned char> le;
    unsigned char* der = nullptr;
    const int size = i2d_ASN1_INTEGER(serial, &der);
    const unsigned char* p = der;
    long length = 0;
    int tag = 0, cls = 0;
    if (size > 0 && (ASN1_get_object(&p, &length, &tag, &cls, size) & 0x80) == 0 && tag == V_ASN1_INTEGER)
        le.assign(p, p + length);
    OPENSSL_free(der);
    std::reverse(le.begin(), le.end());
    return le;
}

// The issuer must match as exact DER bytes, but the serial matches as an integer, so a differing
// count of sign bytes still matches. Searching starts at index start so that a caller can resume.
// The result is the index found, or -1.
int FindSubjectCertificate(STACK_OF(X509) * certs, const unsigned char* issuer, size_t issuerSize,
                           const unsigned char* serialLe, size_t serialSize, int start) {
    for (int i = start; i < sk_X509_num(certs); ++i) {
        X509* cert = sk_X509_value(certs, i);
        unsigned char* name = nullptr;
        const int nameSize = i2d_X509_NAME(X509_get_issuer_name(cert), &name);
        const bool sameIssuer = nameSize >= 0 && static_cast<size_t>(nameSize) == issuerSize &&
                                (issuerSize == 0 || std::memcmp(name, issuer, issuerSize) == 0);
        OPENSSL_free(name);
        if (!sameIssuer) continue;
        const std::vector<unsigned char> serial = SerialLittleEndian(X509_get0_serialNumber(cert));
        if (SameInteger(serial.data(), serial.size(), serialLe, serialSize)) return i;
    }
    return -1;
}

// The pointer is borrowed from certs, not up-referenced, and stays valid only while that stack
// holds it. A signer whose issuer fails to encode finds nothing.
X509* FindSignerCertificate(STACK_OF(X509) * certs, const PKCS7_ISSUER_AND_SERIAL* signer) {
    if (signer == nullptr) return nullptr;
    unsigned char* issuer = nullptr;
    const int issuerSize = i2d_X509_NAME(signer->issuer, &issuer);
    const std::vector<unsigned char> serial = SerialLittleEndian(signer->serial);
    const int found = issuerSize > 0 ? FindSubjectCertificate(certs, issuer, static_cast<size_t>(issuerSize),
                                                              serial.data(), serial.size(), 0)
                                     : -1;
    OPENSSL_free(issuer);
    return found >= 0 ? sk_X509_value(certs, found) : nullptr;
}

}  // namespace whplatform

HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv, DWORD dwFlags,
                         const void* pvPara) {
    const auto* blob = static_cast<const CRYPT_DATA_BLOB*>(pvPara);
    // The provider is compared as a pointer, by identity with the CERT_STORE_PROV_PKCS7 value. An
    // empty blob passes this check and then fails decoding with CRYPT_E_BAD_ENCODE.
    if (lpszStoreProvider != CERT_STORE_PROV_PKCS7 || (dwEncodingType & PKCS_7_ASN_ENCODING) == 0 || hCryptProv != 0 ||
        dwFlags != 0 || blob == nullptr || (blob->pbData == nullptr && blob->cbData > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const unsigned char* p = blob->pbData;
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(blob->cbData));
    if (p7 == nullptr || !PKCS7_type_is_signed(p7)) {
        PKCS7_free(p7);
        SetLastError(CRYPT_E_BAD_ENCODE);
        return nullptr;
    }
    HCERTSTORE store = whplatform::OpenMessageStore(p7);
    // The store already holds its own references, so the message can go at once.
    PKCS7_free(p7);
    return store;
}

PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, DWORD dwFindFlags,
                                          DWORD dwFindType, const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext) {
    auto* store = static_cast<CertStore*>(hCertStore);
    const auto* info = static_cast<const CERT_INFO*>(pvFindPara);
    if (store == nullptr || (dwCertEncodingType & X509_ASN_ENCODING) == 0 || dwFindFlags != 0 ||
        dwFindType != CERT_FIND_SUBJECT_CERT || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int start = 0;
    if (pPrevCertContext != nullptr) {
        // As on Windows the previous context is freed; the search goes on
        // after it.
        const auto* prev = reinterpret_cast<const CertContext*>(pPrevCertContext);
        // With no break, start ends just past the last match. If the previous certificate is not
        // in this store, the search starts over from the first one.
        for (int i = 0; i < sk_X509_num(store->certs); ++i)
            if (sk_X509_value(store->certs, i) == prev->x509) start = i + 1;
        // After this the caller's pointer is dangling, matching the Windows contract.
        CertFreeCertificateContext(pPrevCertContext);
    }
    const int found = whplatform::FindSubjectCertificate(store->certs, info->Issuer.pbData, info->Issuer.cbData,
                                                         info->SerialNumber.pbData, info->SerialNumber.cbData, start);
    if (found >= 0) {
        X509* cert = sk_X509_value(store->certs, found);
        // The context owns one reference to the certificate and its DER copy. The caller receives
        // the pub member, which CertFreeCertificateContext casts back to the enclosing
        // CertContext.
        auto* context = new CertContext();
        X509_up_ref(cert);
        context->x509 = cert;
        // context->der is null from value-initialisation, so i2d_X509 allocates it. On failure the
        // encoded size is left at 0.
        int size = i2d_X509(cert, &context->der);
        context->pub.dwCertEncodingType = X509_ASN_ENCODING;
        context->pub.pbCertEncoded = context->der;
        context->pub.cbCertEncoded = size > 0 ? static_cast<DWORD>(size) : 0;
        context->pub.pCertInfo = nullptr;
        context->pub.hCertStore = hCertStore;
        return &context->pub;
    }
    SetLastError(CRYPT_E_NOT_FOUND);
    return nullptr;
}

DWORD CertGetNameStringA(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                         LPSTR pszNameString, DWORD cchNameString) {
    // Only attribute look-ups are supported: pvTypePara is an object identifier string, and only
    // the first subject entry with that identifier is read.
    if (pCertContext == nullptr || dwType != CERT_NAME_ATTR_TYPE || dwFlags != 0 || pvTypePara == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* context = reinterpret_cast<const CertContext*>(pCertContext);
    std::string value;
    // With no_name set to 1, only the dotted numeric form is accepted. An unknown identifier or an
    // absent entry gives an empty name, and the result 1.
    ASN1_OBJECT* oid = OBJ_txt2obj(static_cast<const char*>(pvTypePara), 1);
    if (oid != nullptr) {
        X509_NAME* subject = X509_get_subject_name(context->x509);
        int index = X509_NAME_get_index_by_OBJ(subject, oid, -1);
        if (index >= 0) {
            unsigned char* utf8 = nullptr;
            int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
            if (n > 0) value.assign(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
            OPENSSL_free(utf8);
        }
        ASN1_OBJECT_free(oid);
    }
    // A NUL inside the value ends the name, as a C string would.
    value.resize(std::strlen(value.c_str()));
    // A size query counts the terminator: for the name "Abc" it returns 4. A buffer of 3 gets "Ab"
    // plus NUL, and the result is 3.
    if (pszNameString == nullptr || cchNameString == 0) return static_cast<DWORD>(value.size() + 1);
    size_t kept = std::min(value.size(), static_cast<size_t>(cchNameString) - 1);
    std::memcpy(pszNameString, value.data(), kept);
    pszNameString[kept] = '\0';
    return static_cast<DWORD>(kept + 1);
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
    if (pCertContext == nullptr) return TRUE;
    auto* context = const_cast<CertContext*>(reinterpret_cast<const CertContext*>(pCertContext));
    X509_free(context->x509);
    OPENSSL_free(context->der);
    delete context;
    return TRUE;
}

BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
    (void)dwFlags;
    auto* store = static_cast<CertStore*>(hCertStore);
    if (store == nullptr) return TRUE;
    // Contexts found earlier hold their own references, so they remain usable after the store is
    // closed.
    sk_X509_pop_free(store->certs, X509_free);
    delete store;
    return TRUE;
}
