/*
 * Decides whether a file's embedded code signature comes from a listed organisation.
 * GetDigitalSignInfoByPath opens the file once and decodes its embedded PKCS #7 signature into a
 * message and a certificate store. It has the platform verify that signature, then reads the first
 * signer's info and certificate and matches the certificate's organisation name against a fixed
 * list. When that match fails and the signer carries two or more unauthenticated attributes,
 * GetDualDigitalSignInfo decodes the nested signature attribute as a second message, reads its
 * signer the same way and verifies signature index 1 of the same open file. Every handle lives in
 * SignCheckResources or SignedFileHolder, whose destructors release it on each return.
 */
#include "WHDigitalSignInfo.h"

#include "LogEx.h"

namespace {

const char kOrganizationOid[] = "2.5.4.10";
const char kNestedSignatureOid[] = "1.3.6.1.4.1.311.2.4.1";
// Entries are matched as substrings, so an organisation name that merely contains an entry also
// passes.
const char* const kTrustedOrganizations[] = {"Microsoft Corporation", "ORV Solutions"};
// Certificate and message encodings together, as both the store lookup and the message decoding
// need.
const DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The function returns true at the first entry found anywhere in name. Callers reach it only after
// ReadSignerOrganization has succeeded, so name is set.
bool IsTrustedOrganization(const char* name) {
    for (const char* trusted : kTrustedOrganizations)
        if (_mbsstr(reinterpret_cast<const unsigned char*>(name), reinterpret_cast<const unsigned char*>(trusted)) !=
            nullptr)
            return true;
    return false;
}

// What one check has acquired, released in the order the check gives on
// every way out.
struct SignCheckResources {
    char* name = nullptr;
    PCMSG_SIGNER_INFO signerInfo = nullptr;
    PCCERT_CONTEXT cert = nullptr;
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;

    // Name and signer info come from LocalAlloc. The certificate is freed before the store it was
    // found in, and the message goes last. A member still null was never acquired, so it is
    // skipped.
    ~SignCheckResources() {
        if (name != nullptr) LocalFree(name);
        if (signerInfo != nullptr) LocalFree(signerInfo);
        if (cert != nullptr) CertFreeCertificateContext(cert);
        if (store != nullptr) CertCloseStore(store, 0);
        if (msg != nullptr) CryptMsgClose(msg);
    }
};

// Signer information of a message's first signer, in a zero-filled
// buffer; the failure is logged under the caller's name.
bool ReadSignerInfo(const char* func, const char* msgPath, HCRYPTMSG msg, PCMSG_SIGNER_INFO* out) {
    // The call is made twice: the first time, with no buffer, it only reports the size the second
    // call needs.
    DWORD size = 0;
    if (!CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) {
        CLogEx::Log(func, LOG_OUT_BOTH, LOG_ERROR, "Fail to CryptMsgGetParam == FALSE, Path : %s, LastErr : %x",
                    msgPath, static_cast<unsigned int>(GetLastError()));
        return false;
    }
    *out = static_cast<PCMSG_SIGNER_INFO>(LocalAlloc(LPTR, size));
    if (*out == nullptr) {
        CLogEx::Log(func, LOG_OUT_BOTH, LOG_ERROR, "Fail to allocate memory for Signer Info, Path : %s", msgPath);
        return false;
    }
    if (!CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, *out, &size)) {
        CLogEx::Log(func, LOG_OUT_BOTH, LOG_ERROR, "Fail to CryptMsgGetParam == FALSE, Path : %s, LastErr : %x",
                    msgPath, static_cast<unsigned int>(GetLastError()));
        return false;
    }
    return true;
}

// The signer's certificate and its organisation name.
bool ReadSignerOrganization(const char* func, const char* msgPath, SignCheckResources& res) {
    // Only Issuer and SerialNumber are set, because CERT_FIND_SUBJECT_CERT matches a certificate
    // on those two fields and the rest stays zero.
    CERT_INFO certInfo;
    memset(&certInfo, 0, sizeof(certInfo));
    certInfo.Issuer = res.signerInfo->Issuer;
    certInfo.SerialNumber = res.signerInfo->SerialNumber;
    res.cert = CertFindCertificateInStore(res.store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, &certInfo, nullptr);
    if (res.cert == nullptr) {
        CLogEx::Log(func, LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to CertFindCertificateInStore == NULL, Path : %s, LastErr : %x", msgPath,
                    static_cast<unsigned int>(GetLastError()));
        return false;
    }
    // The attribute's OID is passed through the untyped parameter, which takes a non-const
    // pointer.
    void* oid = const_cast<char*>(kOrganizationOid);
    // With no buffer, the call returns the length in characters, terminator included. A
    // certificate lacking the attribute gives an empty name, which matches no listed entry.
    DWORD size = CertGetNameStringA(res.cert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
    if (size == 0) {
        CLogEx::Log(func, LOG_OUT_BOTH, LOG_ERROR, "Fail to CertGetNameString == FALSE, Path : %s", msgPath);
        return false;
    }
    // These are ANSI characters, so the character count is also the byte count.
    res.name = static_cast<char*>(LocalAlloc(LPTR, size));
    if (res.name == nullptr) {
        CLogEx::Log(func, LOG_OUT_BOTH, LOG_ERROR, "Fail to allocate memory for subject name, Path : %s", msgPath);
        return false;
    }
    if (CertGetNameStringA(res.cert, CERT_NAME_ATTR_TYPE, 0, oid, res.name, size) == 0) {
        CLogEx::Log(func, LOG_OUT_BOTH, LOG_ERROR, "Fail to CertGetNameString == FALSE, Path : %s", msgPath);
        return false;
    }
    return true;
}

// The file every step reads, closed on every way out.
struct SignedFileHolder {
    HWHSIGNEDFILE file = nullptr;
    ~SignedFileHolder() {
        if (file != nullptr) WhCloseSignedFile(file);
    }
};

}  // namespace

int CWHDigitalSignInfo::GetDigitalSignInfoByPath(const SMA_WCHAR* path) {
    static const char kFunc[] = "CWHDigitalSignInfo::GetDigitalSignInfoByPath";
    // A null path is refused before anything is converted, opened or logged.
    if (path == nullptr) return -1;

    // The path in the ANSI code page, for the log lines only. A form that
    // fills the buffer or does not fit keeps 259 bytes, cut back to a whole
    // character, so the copy always ends in a terminator.
    char msgPath[MAX_PATH];
    // A conversion with an explicit length writes no terminator, so this zero fill supplies it
    // whenever the converted form is shorter than MAX_PATH.
    memset(msgPath, 0, sizeof(msgPath));
    int length = 0;
    while (path[length] != 0) ++length;
    int written =
        length > 0 ? WideCharToMultiByte(CP_ACP, 0, WhUtf16(path), length, msgPath, MAX_PATH, nullptr, nullptr) : 0;
    // For example, a 300-character ASCII path overflows the buffer and gives 0, while a form of
    // exactly 260 bytes returns 260. Both cases take this path.
    if (length > 0 && (written == 0 || written >= MAX_PATH)) {
        msgPath[MAX_PATH - 1] = '\0';
        _mbsnbcpy(reinterpret_cast<unsigned char*>(msgPath), reinterpret_cast<const unsigned char*>(msgPath),
                  MAX_PATH - 1);
    }

    // One open file for the query and both trust checks, so that the signer
    // named and the verdict come from the same bytes; opening it and taking
    // its signature are part of the query.
    SignedFileHolder file;
    SignCheckResources res;
    DWORD encoding = 0, contentType = 0, formatType = 0;
    CRYPT_DATA_BLOB signature = {0, nullptr};
    file.file = WhOpenSignedFile(path);
    // The steps run in short-circuit order: the signature is taken only from an open file and
    // decoded only once taken. A successful query hands res.store and res.msg to res's destructor.
    if (file.file == nullptr || !WhGetEmbeddedSignature(file.file, &signature) ||
        !CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &signature, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &res.store, &res.msg,
                          nullptr)) {
        CLogEx::Log(kFunc, LOG_OUT_BOTH, LOG_ERROR, "Fail to CryptQueryObject == FALSE, Path : %s, LastErr : %x",
                    msgPath, static_cast<unsigned int>(GetLastError()));
        return -1;
    }
    // Signature index 0 is the outer one. Any nonzero answer from the platform check means no
    // usable signature.
    if (WhVerifyEmbeddedSignature(file.file, 0) != 0) return -1;
    if (!ReadSignerInfo(kFunc, msgPath, res.msg, &res.signerInfo)) return -1;
    if (!ReadSignerOrganization(kFunc, msgPath, res)) return -1;

    int answer = 0;
    // A listed organisation on the outer signer answers 1 at once. A signer with fewer than two
    // unauthenticated attributes answers 0 without any nested lookup.
    if (IsTrustedOrganization(res.name))
        answer = 1;
    else if (res.signerInfo->UnauthAttrs.cAttr >= 2)
        answer = GetDualDigitalSignInfo(msgPath, res.signerInfo, file.file);
    return answer;
}

int CWHDigitalSignInfo::GetDualDigitalSignInfo(const char* msgPath, const CMSG_SIGNER_INFO* signerInfo,
                                               HWHSIGNEDFILE file) {
    static const char kFunc[] = "CWHDigitalSignInfo::GetDualDigitalSignInfo";
    const CRYPT_ATTRIBUTE* nested = nullptr;
    // Takes the first unauthenticated attribute whose OID equals kNestedSignatureOid, compared
    // without regard to case; any later match is ignored.
    for (DWORD i = 0; i < signerInfo->UnauthAttrs.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attr = signerInfo->UnauthAttrs.rgAttr[i];
        if (attr.pszObjId != nullptr && _mbsicmp(reinterpret_cast<const unsigned char*>(attr.pszObjId),
                                                 reinterpret_cast<const unsigned char*>(kNestedSignatureOid)) == 0) {
            nested = &attr;
            break;
        }
    }
    // The answer here is -1, not 0. So an outer signer outside the list that carries two unrelated
    // attributes makes the whole query answer -1.
    if (nested == nullptr || nested->cValue == 0) return -1;
    // Only the first value is decoded. It points into the caller's signer info, which stays
    // allocated until GetDigitalSignInfoByPath returns.
    const CRYPT_ATTR_BLOB& blob = nested->rgValue[0];

    SignCheckResources res;
    // No message type is given, so decoding takes the type from the bytes themselves.
    res.msg = CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr);
    if (res.msg == nullptr) {
        CLogEx::Log(kFunc, LOG_OUT_BOTH, LOG_ERROR, "Fail to CryptMsgOpenToDecode == FALSE, Path : %s, LastErr : %x",
                    msgPath, static_cast<unsigned int>(GetLastError()));
        return -1;
    }
    // TRUE marks the blob as the final and only piece of the message.
    if (!CryptMsgUpdate(res.msg, blob.pbData, blob.cbData, TRUE)) return -1;
    if (!ReadSignerInfo(kFunc, msgPath, res.msg, &res.signerInfo)) return -1;
    // This copies only the descriptor, not the bytes; the copy points at the same bytes, as
    // CertOpenStore's non-const parameter needs.
    CRYPT_DATA_BLOB storeData = blob;
    // The nested blob also carries the certificates, so the store is opened over the same bytes
    // the message decoded.
    res.store = CertOpenStore(CERT_STORE_PROV_PKCS7, kEncoding, 0, 0, &storeData);
    if (res.store == nullptr) {
        CLogEx::Log(kFunc, LOG_OUT_BOTH, LOG_ERROR, "Fail to CertOpenStore == FALSE, Path : %s, LastErr : %x", msgPath,
                    static_cast<unsigned int>(GetLastError()));
        return -1;
    }
    if (!ReadSignerOrganization(kFunc, msgPath, res)) return -1;
    // Signature index 1 of the same open file is checked only after the nested signer's
    // organisation has been read.
    if (WhVerifyEmbeddedSignature(file, 1) != 0) return -1;
    // Failures give -1; a verified nested signer outside the list gives 0.
    return IsTrustedOrganization(res.name) ? 1 : 0;
}
