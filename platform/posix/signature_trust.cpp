// Trust verification of a PE file's embedded code signature over OpenSSL.
// No revocation check: there is no network to ask.
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

#include "crypt_internal.h"

namespace {

const char kSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";

struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Free>;

// The signed SpcIndirectDataContent: its DER, and the digest it carries.
struct IndirectData {
    const unsigned char* der = nullptr;
    long derSize = 0;
    long headerSize = 0;  // the SEQUENCE tag and length, not signed
    const EVP_MD* md = nullptr;
    std::vector<unsigned char> digest;
};

bool ReadIndirectData(PKCS7* p7, IndirectData& out) {
    PKCS7* contents = p7->d.sign->contents;
    if (contents == nullptr || whplatform::ObjectIdText(contents->type) != kSpcIndirectData) return false;
    ASN1_TYPE* other = contents->d.other;
    if (other == nullptr || other->type != V_ASN1_SEQUENCE) return false;
    out.der = other->value.sequence->data;
    out.derSize = other->value.sequence->length;
    const unsigned char* p = out.der;
    long length = 0;
    int tag = 0, cls = 0;
    if (ASN1_get_object(&p, &length, &tag, &cls, out.derSize) & 0x80 || tag != V_ASN1_SEQUENCE) return false;
    out.headerSize = static_cast<long>(p - out.der);
    const unsigned char* end = p + length;
    // First the SpcAttributeTypeAndOptionalValue, passed over.
    const unsigned char* q = p;
    if (ASN1_get_object(&q, &length, &tag, &cls, end - p) & 0x80 || tag != V_ASN1_SEQUENCE) return false;
    q += length;
    if (q > end) return false;
    // Then the DigestInfo.
    X509_SIG* digestInfo = d2i_X509_SIG(nullptr, &q, static_cast<long>(end - q));
    if (digestInfo == nullptr) return false;
    const X509_ALGOR* alg = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(digestInfo, &alg, &digest);
    const ASN1_OBJECT* algOid = nullptr;
    X509_ALGOR_get0(&algOid, nullptr, nullptr, alg);
    out.md = EVP_get_digestbyobj(algOid);
    out.digest.assign(digest->data, digest->data + digest->length);
    X509_SIG_free(digestInfo);
    return out.md != nullptr;
}

// The image digest: the whole file but the checksum, the certificate-table
// entry and the table.
bool ImageDigest(const std::vector<BYTE>& image, const whplatform::PeSignatureLayout& layout, const EVP_MD* md,
                 std::vector<unsigned char>& digest) {
    struct Range {
        size_t from, to;
    };
    const Range ranges[] = {{0, layout.checksumOffset},
                            {layout.checksumOffset + 4, layout.certDirOffset},
                            {layout.certDirOffset + 8, layout.tableOffset},
                            {layout.tableOffset + layout.tableSize, image.size()}};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    for (const Range& r : ranges)
        if (ok && r.to > r.from) ok = EVP_DigestUpdate(ctx, image.data() + r.from, r.to - r.from) == 1;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, out, &size) == 1;
    EVP_MD_CTX_free(ctx);
    if (ok) digest.assign(out, out + size);
    return ok;
}

bool SignatureVerifies(PKCS7* p7, const IndirectData& data) {
    // The signature covers the content of the SpcIndirectDataContent
    // without its own tag and length.
    // Behind a buffer BIO: PKCS7_verify copies a memory BIO handed in
    // directly, and loses that copy when a digest it names is unknown.
    BIO* memory = BIO_new_mem_buf(data.der + data.headerSize, static_cast<int>(data.derSize - data.headerSize));
    BIO* buffer = BIO_new(BIO_f_buffer());
    if (memory == nullptr || buffer == nullptr) {
        BIO_free(memory);
        BIO_free(buffer);
        return false;
    }
    BIO* content = BIO_push(buffer, memory);
    int ok = PKCS7_verify(p7, nullptr, nullptr, content, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY);
    BIO_free_all(content);
    return ok == 1;
}

LONG ChainResult(PKCS7* p7) {
    STACK_OF(X509)* signers = PKCS7_get0_signers(p7, nullptr, 0);
    if (signers == nullptr || sk_X509_num(signers) < 1) {
        sk_X509_free(signers);
        return static_cast<LONG>(TRUST_E_NO_SIGNER_CERT);
    }
    X509* signer = sk_X509_value(signers, 0);
    LONG result = 0;
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (store == nullptr || ctx == nullptr || X509_STORE_set_default_paths(store) != 1 ||
        X509_STORE_CTX_init(ctx, store, signer, p7->d.sign->cert) != 1) {
        result = static_cast<LONG>(CERT_E_UNTRUSTEDROOT);
    } else {
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_ANY);
        if (X509_verify_cert(ctx) != 1) result = static_cast<LONG>(CERT_E_UNTRUSTEDROOT);
    }
    // Code signing: an extended key usage, when present, must name it.
    if (result == 0) {
        uint32_t usage = X509_get_extended_key_usage(signer);
        if ((usage & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0) result = static_cast<LONG>(CERT_E_WRONG_USAGE);
    }
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    sk_X509_free(signers);
    return result;
}

}  // namespace

LONG WhVerifyEmbeddedSignature(const char16_t* path, DWORD signatureIndex) {
    if (path == nullptr || signatureIndex > 1) return static_cast<LONG>(TRUST_E_NOSIGNATURE);
    std::vector<BYTE> image;
    if (!whplatform::ReadWholeFileUtf8(whplatform::Utf16ToUtf8(path), image))
        return static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN);
    whplatform::PeSignatureLayout layout;
    if (!whplatform::FindCertificateTable(image, layout)) return static_cast<LONG>(TRUST_E_NOSIGNATURE);
    Pkcs7Ptr outer(whplatform::DecodeEmbeddedSignature(image, layout));
    if (!outer) return static_cast<LONG>(TRUST_E_NOSIGNATURE);
    Pkcs7Ptr nested;
    PKCS7* p7 = outer.get();
    if (signatureIndex == 1) {
        nested.reset(whplatform::DecodeNestedSignature(outer.get()));
        if (!nested) return static_cast<LONG>(TRUST_E_NOSIGNATURE);
        p7 = nested.get();
    }
    IndirectData data;
    if (!ReadIndirectData(p7, data)) return static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN);
    std::vector<unsigned char> digest;
    if (!ImageDigest(image, layout, data.md, digest) || digest != data.digest)
        return static_cast<LONG>(TRUST_E_BAD_DIGEST);
    if (!SignatureVerifies(p7, data)) return static_cast<LONG>(NTE_BAD_SIGNATURE);
    return ChainResult(p7);
}
