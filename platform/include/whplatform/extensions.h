// The layer's own calls, beyond the Windows API, on every target; included
// through whplatform.h only.
#ifndef WH_PLATFORM_EXTENSIONS_H
#define WH_PLATFORM_EXTENSIONS_H

// The library's UTF-16 text as the code-page calls take it.
static_assert(sizeof(WhUtf16Char) == sizeof(char16_t), "UTF-16 code unit");
inline const WhUtf16Char* WhUtf16(const char16_t* text) { return reinterpret_cast<const WhUtf16Char*>(text); }

#if defined(_WIN32)
// The run time's descriptor over its kernel handle: the handle stays the
// descriptor's (close the descriptor, not the handle); INVALID_HANDLE_VALUE
// for a descriptor that is not open. The other way the descriptor takes
// the handle over (read-only); -1 on failure.
inline HANDLE WhHandleFromFd(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
inline int WhFdFromHandle(HANDLE h) { return _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY); }
#else
// A file HANDLE is a descriptor carried in the pointer; these convert.
inline HANDLE WhHandleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
inline int WhFdFromHandle(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
#endif

// The debugger output as a test sees it: every text passed to
// OutputDebugStringA/W (as UTF-8) also goes to the listener. On Windows the
// real OutputDebugStringA runs first (a debugger shows the text), then the
// listener; the wide form is the real one only.
typedef void (*WhDebugListener)(const char* text, void* context);
void WhSetDebugOutputListener(WhDebugListener listener, void* context);
// The lock file a mutex name maps to (for tests and diagnostics); false
// when the user has no runtime folder of its own or the path does not fit.
// Always false on Windows, where the mutex is the kernel's and has no file.
bool WhMutexLockFilePath(LPCSTR lpName, char* out, size_t outSize);
// A rename that fails when the destination exists, as Windows' does. The
// log rotation depends on it: a plain POSIX rename would overwrite.
int WhRenameNoReplace(const char* oldName, const char* newName);
// Opens a log file for appending in text mode, as fopen_s with "a+t" does,
// but only a plain file of this user's: never through a final symbolic link
// and without blocking (a FIFO), and kept only when it is a regular file
// owned by the effective user or by root. On Windows: never through a
// reparse point, and a disk file only. 0 with *file set, else an errno code
// with *file NULL and the last error set, as a failed fopen_s.
errno_t WhOpenLogFile(FILE** file, const char* path);
errno_t WhOpenLogFile(FILE** file, const wchar_t* path);

// The __try/__except(EXCEPTION_EXECUTE_HANDLER) block: runs body(context)
// and returns TRUE when it returns. When body faults, SIGSEGV as
// EXCEPTION_ACCESS_VIOLATION and SIGBUS as EXCEPTION_IN_PAGE_ERROR, control
// comes back here (the rest of body is skipped, so body must hold nothing
// that needs a destructor) and the result is FALSE with the code in
// *exceptionCode. The guard is per thread and nests. Faults outside a guard
// go to the handler installed before the layer's, or the default action.
typedef void (*WhGuardedBody)(void* context);
BOOL WhTryExcept(WhGuardedBody body, void* context, DWORD* exceptionCode);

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

// What a sender writes on the connection; the window answers with one
// int64_t in the byte order of the host.
struct WhWindowMessage {
    uint32_t message;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(WhWindowMessage) == 24, "WhWindowMessage");

// The socket path of a class (created if need be: the runtime folder).
// False when the path does not fit or the folder is not the user's own.
bool WhWindowSocketPath(LPCWSTR lpClassName, char* out, size_t outSize);

#endif
