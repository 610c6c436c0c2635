// CryptoAPI calls of the signer check.
// POSIX substitutes; included through whplatform.h only.
#ifndef WH_PLATFORM_POSIX_CRYPT_H
#define WH_PLATFORM_POSIX_CRYPT_H

// -------------------------------------- cryptographic messages and certificates
// The calls the signer check makes, over OpenSSL. A message is a PKCS #7
// signed message, a store the certificates a message carries.
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_MORE_DATA 234u
#define ERROR_BAD_FILE_TYPE 222u
#define ERROR_FILE_TOO_LARGE 223u
#define CRYPT_E_NOT_FOUND 0x80092004u
#define CRYPT_E_NO_MATCH 0x80092009u
#define CRYPT_E_BAD_ENCODE 0x80092002u
#define CRYPT_E_INVALID_INDEX 0x80091008u
#define TRUST_E_NOSIGNATURE 0x800B0100u
#define TRUST_E_BAD_DIGEST 0x80096010u
#define TRUST_E_SUBJECT_FORM_UNKNOWN 0x800B0003u
#define TRUST_E_NO_SIGNER_CERT 0x80096002u
#define CERT_E_UNTRUSTEDROOT 0x800B0109u
#define CERT_E_WRONG_USAGE 0x800B0110u
#define NTE_BAD_SIGNATURE 0x80090006u

#define X509_ASN_ENCODING 0x00000001u
#define PKCS_7_ASN_ENCODING 0x00010000u
#define CERT_QUERY_OBJECT_BLOB 0x2u
#define CERT_QUERY_CONTENT_PKCS7_SIGNED 8u
#define CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED (1u << CERT_QUERY_CONTENT_PKCS7_SIGNED)
#define CERT_QUERY_FORMAT_BINARY 1u
#define CERT_QUERY_FORMAT_FLAG_BINARY (1u << CERT_QUERY_FORMAT_BINARY)
#define CMSG_SIGNER_INFO_PARAM 6u
#define CERT_FIND_SUBJECT_CERT 0x000B0000u
#define CERT_NAME_ATTR_TYPE 3u
#define CERT_STORE_PROV_PKCS7 (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(5)))
#define szOID_ORGANIZATION_NAME "2.5.4.10"
#define szOID_NESTED_SIGNATURE "1.3.6.1.4.1.311.2.4.1"

typedef void* HCERTSTORE;
typedef void* HCRYPTMSG;
typedef uintptr_t HCRYPTPROV_LEGACY;

typedef struct _CRYPTOAPI_BLOB {
    DWORD cbData;
    BYTE* pbData;
} CRYPT_INTEGER_BLOB, CRYPT_DATA_BLOB, CRYPT_ATTR_BLOB, CERT_NAME_BLOB, CRYPT_OBJID_BLOB, CRYPT_HASH_BLOB,
    *PCRYPT_DATA_BLOB;

typedef struct _CRYPT_ALGORITHM_IDENTIFIER {
    LPSTR pszObjId;
    CRYPT_OBJID_BLOB Parameters;
} CRYPT_ALGORITHM_IDENTIFIER;

typedef struct _CRYPT_ATTRIBUTE {
    LPSTR pszObjId;
    DWORD cValue;
    CRYPT_ATTR_BLOB* rgValue;  // each value DER-encoded
} CRYPT_ATTRIBUTE, *PCRYPT_ATTRIBUTE;

typedef struct _CRYPT_ATTRIBUTES {
    DWORD cAttr;
    PCRYPT_ATTRIBUTE rgAttr;
} CRYPT_ATTRIBUTES;

// One buffer: the record, then the bytes its blobs and strings point to.
// Issuer is the DER of the name, SerialNumber little-endian as on Windows.
typedef struct _CMSG_SIGNER_INFO {
    DWORD dwVersion;
    CERT_NAME_BLOB Issuer;
    CRYPT_INTEGER_BLOB SerialNumber;
    CRYPT_ALGORITHM_IDENTIFIER HashAlgorithm;
    CRYPT_ALGORITHM_IDENTIFIER HashEncryptionAlgorithm;
    CRYPT_DATA_BLOB EncryptedHash;
    CRYPT_ATTRIBUTES AuthAttrs;
    CRYPT_ATTRIBUTES UnauthAttrs;
} CMSG_SIGNER_INFO, *PCMSG_SIGNER_INFO;

// Only Issuer and SerialNumber are read (CERT_FIND_SUBJECT_CERT).
typedef struct _CERT_INFO {
    DWORD dwVersion;
    CRYPT_INTEGER_BLOB SerialNumber;
    CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
    CERT_NAME_BLOB Issuer;
    CERT_NAME_BLOB Subject;
} CERT_INFO, *PCERT_INFO;

// pCertInfo is not filled: the check reads names through CertGetNameStringA.
typedef struct _CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    PCERT_INFO pCertInfo;
    HCERTSTORE hCertStore;
} CERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

// CERT_QUERY_OBJECT_BLOB of a PKCS #7 signed message (DER) only, the
// signature WhGetEmbeddedSignature gives. The store holds the message's
// certificates.
BOOL CryptQueryObject(DWORD dwObjectType, const void* pvObject, DWORD dwExpectedContentTypeFlags,
                      DWORD dwExpectedFormatTypeFlags, DWORD dwFlags, DWORD* pdwMsgAndCertEncodingType,
                      DWORD* pdwContentType, DWORD* pdwFormatType, HCERTSTORE* phCertStore, HCRYPTMSG* phMsg,
                      const void** ppvContext);
// CMSG_SIGNER_INFO_PARAM only. pvData NULL asks for the size.
BOOL CryptMsgGetParam(HCRYPTMSG hCryptMsg, DWORD dwParamType, DWORD dwIndex, void* pvData, DWORD* pcbData);
// Decoding of a signed message whose bytes come through CryptMsgUpdate;
// only one final update is offered.
HCRYPTMSG CryptMsgOpenToDecode(DWORD dwMsgEncodingType, DWORD dwFlags, DWORD dwMsgType, HCRYPTPROV_LEGACY hCryptProv,
                               void* pRecipientInfo, void* pStreamInfo);
BOOL CryptMsgUpdate(HCRYPTMSG hCryptMsg, const BYTE* pbData, DWORD cbData, BOOL fFinal);
BOOL CryptMsgClose(HCRYPTMSG hCryptMsg);
// CERT_STORE_PROV_PKCS7 with a CRYPT_DATA_BLOB of a signed message only.
HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv, DWORD dwFlags,
                         const void* pvPara);
// CERT_FIND_SUBJECT_CERT only: issuer and serial number of a CERT_INFO.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, DWORD dwFindFlags,
                                          DWORD dwFindType, const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext);
// CERT_NAME_ATTR_TYPE only: the first subject attribute with the OID in
// pvTypePara, as UTF-8. The result counts the terminator; a missing
// attribute gives 1 and an empty string, as on Windows.
DWORD CertGetNameStringA(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags, void* pvTypePara,
                         LPSTR pszNameString, DWORD cchNameString);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);
BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);

#endif
