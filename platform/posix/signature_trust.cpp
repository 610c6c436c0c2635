// Trust verification of a PE file's embedded code signature over OpenSSL.
// No revocation check: there is no network to ask. Timestamps are
// honoured: the chain is judged at the time a valid one states.
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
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

// The signature over the content, verified with signer (the certificate
// the check found) and no other: the message's own are not searched.
bool SignatureVerifies(PKCS7* p7, X509* signer, const unsigned char* content, long size) {
    // Behind a buffer BIO: PKCS7_verify copies a memory BIO handed in
    // directly, and loses that copy when a digest it names is unknown.
    STACK_OF(X509)* only = sk_X509_new_null();
    BIO* memory = content != nullptr ? BIO_new_mem_buf(content, static_cast<int>(size)) : nullptr;
    BIO* buffer = content != nullptr ? BIO_new(BIO_f_buffer()) : nullptr;
    bool ok = only != nullptr && sk_X509_push(only, signer) > 0 && (content == nullptr || (memory && buffer));
    BIO* bio = nullptr;
    if (ok && content != nullptr) {
        bio = BIO_push(buffer, memory);
        memory = buffer = nullptr;
    }
    ok = ok && PKCS7_verify(p7, only, nullptr, bio, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY | PKCS7_NOINTERN) == 1;
    BIO_free_all(bio);
    BIO_free(buffer);
    BIO_free(memory);
    sk_X509_free(only);
    return ok;
}

// A time carried as ASN1_TIME, as seconds since 1970.
bool ToSeconds(const ASN1_TIME* time, time_t& out) {
    struct tm tm {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return false;
    out = timegm(&tm);
    return true;
}

// The signer's certificate of a message's first signer, found as
// CertFindCertificateInStore finds it.
X509* SignerCertificate(PKCS7* p7) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return nullptr;
    return whplatform::FindSignerCertificate(p7->d.sign->cert,
                                             sk_PKCS7_SIGNER_INFO_value(signers, 0)->issuer_and_serial);
}

// Chains cert to a root of the system store at time at (now when 0), with
// extra as intermediates; every certificate of the chain, when it names
// extended key usages, must allow usage (or any use): a CA's restriction
// holds for everything below it. The store is loaded once per file.
LONG Chains(WhSignedFile& file, X509* cert, STACK_OF(X509) * extra, time_t at, uint32_t usage) {
    if (file.trustStore == nullptr) {
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr || X509_STORE_set_default_paths(store) != 1) {
            X509_STORE_free(store);
            return static_cast<LONG>(CERT_E_UNTRUSTEDROOT);
        }
        file.trustStore = store;
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    LONG result = static_cast<LONG>(CERT_E_UNTRUSTEDROOT);
    if (ctx != nullptr && X509_STORE_CTX_init(ctx, file.trustStore, cert, extra) == 1) {
        X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_ANY);
        if (at != 0) X509_STORE_CTX_set_time(ctx, 0, at);
        if (X509_verify_cert(ctx) == 1) {
            result = 0;
            STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
            for (int i = 0; i < sk_X509_num(chain); ++i)
                if ((X509_get_extended_key_usage(sk_X509_value(chain, i)) & (usage | XKU_ANYEKU)) == 0)
                    result = static_cast<LONG>(CERT_E_WRONG_USAGE);
        }
    }
    X509_STORE_CTX_free(ctx);
    return result;
}

const char kRfc3161Timestamp[] = "1.3.6.1.4.1.311.3.3.1";
const char kCountersignature[] = "1.2.840.113549.1.9.6";

// An RFC 3161 token over the signer's signature value: its time when the
// token verifies, its imprint is of that value and its signer chains (at
// that time) with timestamping allowed.
bool TokenTime(WhSignedFile& file, const ASN1_STRING* token, const ASN1_OCTET_STRING* signatureValue, time_t& at) {
    const unsigned char* p = token->data;
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, token->length));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) return false;
    TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(p7.get());
    time_t genTime = 0;
    bool ok = info != nullptr && ToSeconds(TS_TST_INFO_get_time(info), genTime);
    if (ok) {
        // The imprint: the digest of the signature value under the token's
        // algorithm.
        const TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
        const X509_ALGOR* alg = TS_MSG_IMPRINT_get_algo(const_cast<TS_MSG_IMPRINT*>(imprint));
        const ASN1_OBJECT* algOid = nullptr;
        X509_ALGOR_get0(&algOid, nullptr, nullptr, alg);
        const EVP_MD* md = EVP_get_digestbyobj(algOid);
        const ASN1_OCTET_STRING* want = TS_MSG_IMPRINT_get_msg(const_cast<TS_MSG_IMPRINT*>(imprint));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        ok = md != nullptr &&
             EVP_Digest(signatureValue->data, static_cast<size_t>(signatureValue->length), digest, &size, md,
                        nullptr) == 1 &&
             want != nullptr && static_cast<unsigned int>(want->length) == size &&
             std::memcmp(want->data, digest, size) == 0;
    }
    TS_TST_INFO_free(info);
    if (!ok) return false;
    // The token's own signature over its TSTInfo, by its one signer.
    X509* signer = SignerCertificate(p7.get());
    ok = signer != nullptr && SignatureVerifies(p7.get(), signer, nullptr, 0) &&
         Chains(file, signer, p7->d.sign->cert, genTime, XKU_TIMESTAMP) == 0;
    if (ok) at = genTime;
    return ok;
}

// A PKCS #9 countersignature (a SignerInfo over the signer's signature
// value, its certificate among the message's): its signing time when it
// verifies and its signer chains (at that time) with timestamping allowed.
bool CountersignatureTime(WhSignedFile& file, PKCS7* p7, const ASN1_STRING* value,
                          const ASN1_OCTET_STRING* signatureValue, time_t& at) {
    const unsigned char* p = value->data;
    PKCS7_SIGNER_INFO* counter = d2i_PKCS7_SIGNER_INFO(nullptr, &p, value->length);
    if (counter == nullptr) return false;
    X509* cert = whplatform::FindSignerCertificate(p7->d.sign->cert, counter->issuer_and_serial);
    time_t signingTime = 0;
    ASN1_TYPE* timeAttr = PKCS7_get_signed_attribute(counter, NID_pkcs9_signingTime);
    bool ok = cert != nullptr && timeAttr != nullptr &&
              (timeAttr->type == V_ASN1_UTCTIME || timeAttr->type == V_ASN1_GENERALIZEDTIME) &&
              ToSeconds(reinterpret_cast<const ASN1_TIME*>(timeAttr->value.asn1_string), signingTime);
    // The message digest attribute against the signature value, and the
    // signature over the attributes.
    const EVP_MD* md = ok ? EVP_get_digestbyobj(counter->digest_alg->algorithm) : nullptr;
    BIO* data = md != nullptr ? BIO_new_mem_buf(signatureValue->data, signatureValue->length) : nullptr;
    BIO* digest = data != nullptr ? BIO_new(BIO_f_md()) : nullptr;
    if (digest != nullptr && BIO_set_md(digest, md) == 1) {
        BIO* chain = BIO_push(digest, data);
        unsigned char sink[256];
        while (BIO_read(chain, sink, sizeof(sink)) > 0) {
        }
        ok = PKCS7_signatureVerify(chain, p7, counter, cert) == 1;
        data = nullptr;
        BIO_free_all(chain);
        digest = nullptr;
    } else {
        ok = false;
    }
    BIO_free(digest);
    BIO_free(data);
    ok = ok && Chains(file, cert, p7->d.sign->cert, signingTime, XKU_TIMESTAMP) == 0;
    PKCS7_SIGNER_INFO_free(counter);
    if (ok) at = signingTime;
    return ok;
}

// The time of the first valid timestamp of signer si, or 0: the chain is
// then judged now. Only the first RFC 3161 token and the first
// countersignature are judged, each by its first value: a signature that
// carries a thousand costs what one with two does.
time_t TimestampOf(WhSignedFile& file, PKCS7* p7, PKCS7_SIGNER_INFO* si) {
    bool tokenSeen = false, counterSeen = false;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr) && !(tokenSeen && counterSeen); ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
        const std::string oid = whplatform::ObjectIdText(X509_ATTRIBUTE_get0_object(attr));
        const bool token = oid == kRfc3161Timestamp && !tokenSeen, counter = oid == kCountersignature && !counterSeen;
        if (!token && !counter) continue;
        (token ? tokenSeen : counterSeen) = true;
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
        if (value == nullptr || value->type != V_ASN1_SEQUENCE) continue;
        time_t at = 0;
        if (token && TokenTime(file, value->value.sequence, si->enc_digest, at)) return at;
        if (counter && CountersignatureTime(file, p7, value->value.sequence, si->enc_digest, at)) return at;
    }
    return 0;
}

// The image digest under md, taken once per file for all the algorithms
// its signatures name.
const std::vector<unsigned char>* DigestOf(WhSignedFile& file, const EVP_MD* md) {
    for (const auto& known : file.digests)
        if (known.first == md) return &known.second;
    std::vector<const EVP_MD*> mds{md};
    IndirectData data;
    for (PKCS7* p7 : {whplatform::SignedMessage(file), whplatform::NestedMessage(file)})
        if (p7 != nullptr && ReadIndirectData(p7, data) && std::find(mds.begin(), mds.end(), data.md) == mds.end())
            mds.push_back(data.md);
    std::vector<std::vector<unsigned char>> digests;
    if (!whplatform::ImageDigests(file, mds, digests)) return nullptr;
    for (size_t i = 0; i < mds.size(); ++i) file.digests.emplace_back(mds[i], std::move(digests[i]));
    return DigestOf(file, md);
}

}  // namespace

LONG WhVerifyEmbeddedSignature(HWHSIGNEDFILE file, DWORD signatureIndex) {
    if (file == nullptr || signatureIndex > 1 || !whplatform::ParseSignedFile(*file))
        return static_cast<LONG>(TRUST_E_NOSIGNATURE);
    PKCS7* p7 = signatureIndex == 0 ? whplatform::SignedMessage(*file) : whplatform::NestedMessage(*file);
    if (p7 == nullptr) return static_cast<LONG>(TRUST_E_NOSIGNATURE);
    IndirectData data;
    if (!ReadIndirectData(p7, data)) return static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN);
    const std::vector<unsigned char>* digest = DigestOf(*file, data.md);
    if (digest == nullptr || *digest != data.digest) return static_cast<LONG>(TRUST_E_BAD_DIGEST);
    // One certificate for the signature, the chain and the usage: the one
    // whose organisation the caller reads.
    X509* signer = SignerCertificate(p7);
    if (signer == nullptr) return static_cast<LONG>(TRUST_E_NO_SIGNER_CERT);
    // The signature covers the content of the SpcIndirectDataContent
    // without its own tag and length.
    if (!SignatureVerifies(p7, signer, data.der + data.headerSize, data.derSize - data.headerSize))
        return static_cast<LONG>(NTE_BAD_SIGNATURE);
    const time_t at = TimestampOf(*file, p7, sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0));
    return Chains(*file, signer, p7->d.sign->cert, at, XKU_CODE_SIGN);
}
