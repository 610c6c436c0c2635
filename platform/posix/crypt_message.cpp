// CryptQueryObject and the cryptographic-message calls over OpenSSL.
#include <algorithm>
#include <cstring>

#include "crypt_internal.h"

using whplatform::CryptMessage;

namespace {

// Lays the signer information out in one buffer: run once without a base
// to measure, once with it to write.
class SignerInfoWriter {
public:
    // A null base makes every Take return null and only advance m_used: that is the measuring
    // pass.
    explicit SignerInfoWriter(BYTE* base) : m_base(base) {}
    size_t Size() const { return m_used; }

    BYTE* Take(size_t size, size_t align) {
        // Rounds the offset up to the alignment before reserving; with 5 bytes used and an
        // alignment of 4, the block starts at 8 and m_used becomes 8 + size.
        m_used = (m_used + align - 1) / align * align;
        BYTE* at = m_base != nullptr ? m_base + m_used : nullptr;
        m_used += size;
        return at;
    }
    void Blob(CRYPT_DATA_BLOB* blob, const unsigned char* data, size_t size) {
        BYTE* at = Take(size, 1);
        // In the measuring pass the blob is left untouched, which is why callers may hand it a
        // scratch structure.
        if (at == nullptr) return;
        if (size > 0) std::memcpy(at, data, size);
        blob->cbData = static_cast<DWORD>(size);
        blob->pbData = size > 0 ? at : nullptr;
    }
    LPSTR Text(const std::string& text) {
        BYTE* at = Take(text.size() + 1, 1);
        if (at == nullptr) return nullptr;
        std::memcpy(at, text.c_str(), text.size() + 1);
        return reinterpret_cast<LPSTR>(at);
    }
    // DER of an object written by an i2d function.
    template <typename T>
    void Der(CRYPT_DATA_BLOB* blob, const T* object, int (*encode)(const T*, unsigned char**)) {
        unsigned char* der = nullptr;
        int n = encode(object, &der);
        // A failed encoding counts as empty, so both passes reserve the same zero bytes.
        if (n < 0) n = 0;
        Blob(blob, der, static_cast<size_t>(n));
        OPENSSL_free(der);
    }

private:
    BYTE* m_base;
    size_t m_used = 0;
};

// Adapters that give the i2d functions the const-pointer signature Der expects.
int EncodeName(const X509_NAME* name, unsigned char** out) { return i2d_X509_NAME(name, out); }
int EncodeType(const ASN1_TYPE* type, unsigned char** out) { return i2d_ASN1_TYPE(type, out); }

// Only the object identifier text is written; the parameters stay as the zeroed buffer left them.
void WriteAlgorithm(SignerInfoWriter& w, CRYPT_ALGORITHM_IDENTIFIER* out, const X509_ALGOR* alg) {
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, alg);
    LPSTR text = w.Text(whplatform::ObjectIdText(object));
    if (out != nullptr) out->pszObjId = text;
}

// Lays out the CRYPT_ATTRIBUTE array first, then for each attribute its identifier text, its
// value-blob array and the DER of each value. A stack count below zero is treated as no
// attributes.
void WriteAttributes(SignerInfoWriter& w, CRYPT_ATTRIBUTES* out, STACK_OF(X509_ATTRIBUTE) * attrs) {
    int count = sk_X509_ATTRIBUTE_num(attrs);
    if (count < 0) count = 0;
    auto* array = reinterpret_cast<CRYPT_ATTRIBUTE*>(
        w.Take(sizeof(CRYPT_ATTRIBUTE) * static_cast<size_t>(count), alignof(CRYPT_ATTRIBUTE)));
    if (out != nullptr) {
        out->cAttr = static_cast<DWORD>(count);
        out->rgAttr = count > 0 ? array : nullptr;
    }
    for (int i = 0; i < count; ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(attrs, i);
        CRYPT_ATTRIBUTE* slot = array != nullptr ? &array[i] : nullptr;
        LPSTR oid = w.Text(whplatform::ObjectIdText(X509_ATTRIBUTE_get0_object(attr)));
        int values = X509_ATTRIBUTE_count(attr);
        auto* blobs = reinterpret_cast<CRYPT_ATTR_BLOB*>(
            w.Take(sizeof(CRYPT_ATTR_BLOB) * static_cast<size_t>(values), alignof(CRYPT_ATTR_BLOB)));
        if (slot != nullptr) {
            slot->pszObjId = oid;
            slot->cValue = static_cast<DWORD>(values);
            slot->rgValue = blobs;
        }
        // Used only when blobs is null, in the measuring pass, where Der writes nothing anyway.
        CRYPT_ATTR_BLOB scratch;
        for (int v = 0; v < values; ++v)
            w.Der(blobs != nullptr ? &blobs[v] : &scratch, X509_ATTRIBUTE_get0_type(attr, v), EncodeType);
    }
}

// Both passes make exactly the same sequence of Take calls, so the offsets measured with a null
// base are the ones written with a real one; returns the total byte count.
size_t WriteSignerInfo(BYTE* base, PKCS7_SIGNER_INFO* si) {
    SignerInfoWriter w(base);
    auto* info = reinterpret_cast<CMSG_SIGNER_INFO*>(w.Take(sizeof(CMSG_SIGNER_INFO), alignof(CMSG_SIGNER_INFO)));
    // In the measuring pass, writes to the fields (such as dwVersion) land in this scratch copy
    // rather than at a null address.
    CMSG_SIGNER_INFO scratch;
    CMSG_SIGNER_INFO* at = info != nullptr ? info : &scratch;
    at->dwVersion = static_cast<DWORD>(ASN1_INTEGER_get(si->version));
    w.Der(&at->Issuer, si->issuer_and_serial->issuer, EncodeName);
    // Serial numbers are little-endian two's complement in CryptoAPI.
    const std::vector<unsigned char> le = whplatform::SerialLittleEndian(si->issuer_and_serial->serial);
    w.Blob(&at->SerialNumber, le.data(), le.size());
    // The real field is passed only in the writing pass; a null out makes WriteAlgorithm just
    // reserve the text.
    WriteAlgorithm(w, info != nullptr ? &info->HashAlgorithm : nullptr, si->digest_alg);
    WriteAlgorithm(w, info != nullptr ? &info->HashEncryptionAlgorithm : nullptr, si->digest_enc_alg);
    w.Blob(&at->EncryptedHash, si->enc_digest->data, static_cast<size_t>(si->enc_digest->length));
    WriteAttributes(w, info != nullptr ? &info->AuthAttrs : nullptr, si->auth_attr);
    WriteAttributes(w, info != nullptr ? &info->UnauthAttrs : nullptr, si->unauth_attr);
    return w.Size();
}

}  // namespace

// Accepts only an in-memory blob that holds a binary PKCS #7 signed message, with no flags set;
// any other request fails with ERROR_INVALID_PARAMETER.
BOOL CryptQueryObject(DWORD dwObjectType, const void* pvObject, DWORD dwExpectedContentTypeFlags,
                      DWORD dwExpectedFormatTypeFlags, DWORD dwFlags, DWORD* pdwMsgAndCertEncodingType,
                      DWORD* pdwContentType, DWORD* pdwFormatType, HCERTSTORE* phCertStore, HCRYPTMSG* phMsg,
                      const void** ppvContext) {
    const auto* blob = static_cast<const CRYPT_DATA_BLOB*>(pvObject);
    if (dwObjectType != CERT_QUERY_OBJECT_BLOB || blob == nullptr || (blob->pbData == nullptr && blob->cbData > 0) ||
        (dwExpectedContentTypeFlags & CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED) == 0 ||
        (dwExpectedFormatTypeFlags & CERT_QUERY_FORMAT_FLAG_BINARY) == 0 || dwFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned char* p = blob->pbData;
    // cbData is passed as the decoding limit, so the parse never reads past the blob.
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(blob->cbData));
    if (p7 == nullptr || !PKCS7_type_is_signed(p7)) {
        PKCS7_free(p7);
        SetLastError(CRYPT_E_NO_MATCH);
        return FALSE;
    }
    if (pdwMsgAndCertEncodingType != nullptr) *pdwMsgAndCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    if (pdwContentType != nullptr) *pdwContentType = CERT_QUERY_CONTENT_PKCS7_SIGNED;
    if (pdwFormatType != nullptr) *pdwFormatType = CERT_QUERY_FORMAT_BINARY;
    if (ppvContext != nullptr) *ppvContext = nullptr;
    if (phCertStore != nullptr) *phCertStore = whplatform::OpenMessageStore(p7);
    // When a message handle is asked for, it owns p7 until CryptMsgClose; otherwise the decoded
    // message is freed here.
    if (phMsg != nullptr) {
        auto* msg = new CryptMessage;
        msg->p7 = p7;
        *phMsg = msg;
    } else {
        PKCS7_free(p7);
    }
    return TRUE;
}

// Follows the two-call size protocol: a null pvData returns the needed size, and a buffer that is
// too small gets the size back together with ERROR_MORE_DATA.
BOOL CryptMsgGetParam(HCRYPTMSG hCryptMsg, DWORD dwParamType, DWORD dwIndex, void* pvData, DWORD* pcbData) {
    auto* msg = static_cast<CryptMessage*>(hCryptMsg);
    if (msg == nullptr || pcbData == nullptr || dwParamType != CMSG_SIGNER_INFO_PARAM) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (msg->p7 == nullptr) {
        SetLastError(CRYPT_E_BAD_ENCODE);
        return FALSE;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(msg->p7);
    // A stack count of -1 becomes 0 here, so every index then fails as invalid.
    if (signers == nullptr || dwIndex >= static_cast<DWORD>(std::max(0, sk_PKCS7_SIGNER_INFO_num(signers)))) {
        SetLastError(CRYPT_E_INVALID_INDEX);
        return FALSE;
    }
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, static_cast<int>(dwIndex));
    // The measuring pass runs on every call, so the size check below always compares against the
    // exact layout.
    size_t size = WriteSignerInfo(nullptr, si);
    if (pvData == nullptr) {
        *pcbData = static_cast<DWORD>(size);
        return TRUE;
    }
    if (*pcbData < size) {
        *pcbData = static_cast<DWORD>(size);
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    // Zeroing fills alignment gaps and the fields the writer never sets, such as algorithm
    // parameters.
    std::memset(pvData, 0, size);
    WriteSignerInfo(static_cast<BYTE*>(pvData), si);
    *pcbData = static_cast<DWORD>(size);
    return TRUE;
}

// Opens an empty message; its whole content must then arrive in a single final CryptMsgUpdate.
HCRYPTMSG CryptMsgOpenToDecode(DWORD dwMsgEncodingType, DWORD dwFlags, DWORD dwMsgType, HCRYPTPROV_LEGACY hCryptProv,
                               void* pRecipientInfo, void* pStreamInfo) {
    if ((dwMsgEncodingType & PKCS_7_ASN_ENCODING) == 0 || dwFlags != 0 || dwMsgType != 0 || hCryptProv != 0 ||
        pRecipientInfo != nullptr || pStreamInfo != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new CryptMessage;
}

BOOL CryptMsgUpdate(HCRYPTMSG hCryptMsg, const BYTE* pbData, DWORD cbData, BOOL fFinal) {
    auto* msg = static_cast<CryptMessage*>(hCryptMsg);
    // Only one final update is accepted: a message that already holds a decoded p7 rejects any
    // further data.
    if (msg == nullptr || msg->p7 != nullptr || !fFinal || (pbData == nullptr && cbData > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned char* p = pbData;
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(cbData));
    if (p7 == nullptr || !PKCS7_type_is_signed(p7)) {
        PKCS7_free(p7);
        SetLastError(CRYPT_E_BAD_ENCODE);
        return FALSE;
    }
    msg->p7 = p7;
    return TRUE;
}

BOOL CryptMsgClose(HCRYPTMSG hCryptMsg) {
    auto* msg = static_cast<CryptMessage*>(hCryptMsg);
    // Closing a null handle succeeds and does nothing.
    if (msg == nullptr) return TRUE;
    PKCS7_free(msg->p7);
    delete msg;
    return TRUE;
}
