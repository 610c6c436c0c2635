// The signer check's file and trust calls (target wh_platform_crypt): no
// layer but the signer's has this folder on its include path.
#ifndef WH_PLATFORM_SIGNED_FILE_H
#define WH_PLATFORM_SIGNED_FILE_H

#include "whplatform.h"

// The one copy of a file that every step of a signer check reads, so that
// the signer named and the verdict come from the same bytes. Opened without
// blocking and a regular file only; the PE headers and the first
// WIN_CERTIFICATE are copied once, the rest is read once, in bounded
// pieces, by the image digest. On Windows: a handle that denies writers
// (FILE_SHARE_READ) of type FILE_TYPE_DISK, and its view.
typedef struct WhSignedFile* HWHSIGNEDFILE;
// NULL with the last error set: ERROR_FILE_NOT_FOUND also for a path that
// has no form in file-name bytes (a lone surrogate), ERROR_BAD_FILE_TYPE
// for anything but a regular file.
HWHSIGNEDFILE WhOpenSignedFile(const char16_t* path);
void WhCloseSignedFile(HWHSIGNEDFILE file);
// The PKCS #7 signed message of the certificate table's first entry
// (revision 2, PKCS_SIGNED_DATA), pointing into the file's copy. FALSE with
// CRYPT_E_NO_MATCH when the file is not PE or has no such table, and with
// ERROR_FILE_TOO_LARGE for an entry longer than kWhMaxSignatureEntry.
BOOL WhGetEmbeddedSignature(HWHSIGNEDFILE file, CRYPT_DATA_BLOB* signature);
// The longest first certificate-table entry (its dwLength) a check takes:
// it bounds the memory of one check. Real signatures take some KiB, page
// hashes of a large driver some MiB.
const uint32_t kWhMaxSignatureEntry = 8u << 20;
// The platform's trust verification of the file's embedded signature,
// without user interface and without revocation checks: 0 when it passes,
// else a TRUST_E_ / CERT_E_ code. signatureIndex 0 is the file's signature,
// 1 the nested second one (first value of the first signer's
// szOID_NESTED_SIGNATURE attribute). Passing means: the image digest
// (without the checksum, the certificate-table entry and the table) equals
// the signed one, the signature verifies with the signer's certificate,
// which chains to a root of the system store (SSL_CERT_FILE, SSL_CERT_DIR)
// and, with every certificate of its chain, allows code signing. The
// signer's certificate is the one CertFindCertificateInStore finds for the
// signer (issuer bytes equal, serial equal as a signed integer), so the
// organisation read is of the certificate judged. The chain is judged at
// the time of a valid timestamp of the signature (the first RFC 3161 token
// or the first PKCS #9 countersignature, itself chaining to that store),
// else now. The store is loaded once per open file.
LONG WhVerifyEmbeddedSignature(HWHSIGNEDFILE file, DWORD signatureIndex);

#endif
