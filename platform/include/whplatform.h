// The one header engine code includes for operating-system services.
//
// The engine is written against the Windows API names and types it was
// designed for. On Windows this header is the platform's own headers; on
// POSIX it declares the small set of substitutes in platform/posix, each
// with the behaviour the engine relies on (see shared design notes).
#ifndef WH_PLATFORM_H
#define WH_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <clocale>
#include <cstring>
#include <cwchar>

// Hints for hot inner code: inline whatever the optimisation level, and
// pointers that do not alias.
#if defined(_MSC_VER)
#define WH_FORCE_INLINE __forceinline
#define WH_RESTRICT __restrict
#else
#define WH_FORCE_INLINE __attribute__((always_inline)) inline
#define WH_RESTRICT __restrict__
#endif

#if defined(_WIN32)

#include <windows.h>
#include <io.h>
#include <mbstring.h>
#include <process.h>
#include <shlobj.h>
#include <sys/stat.h>

#define WH_PATH_SEP '\\'
#define WH_PATH_SEP_STR "\\"

// Wide formatting cut at the bound instead of failing (platform/win32).
int WhVswprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, va_list args);
int WhSwprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...);
#define vswprintf_s WhVswprintfCut
#define swprintf_s WhSwprintfCut

#else  // POSIX substitutes

// ---------------------------------------------------------------- types
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint64_t ULONGLONG;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef int errno_t;
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WH_PATH_SEP '/'
#define WH_PATH_SEP_STR "/"

#define MAX_PATH 260
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_FAILED 0xFFFFFFFFu

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x80u

#define _S_IFDIR 0040000
#define _S_IFREG 0100000

// ------------------------------------------------- errors and handles
// GetLastError is the errno of the failed call; Windows codes are not
// invented.
DWORD GetLastError();
void SetLastError(DWORD code);
BOOL CloseHandle(HANDLE h);

// A file HANDLE is a descriptor carried in the pointer; these convert.
inline HANDLE WhHandleFromFd(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}
inline int WhFdFromHandle(HANDLE h) {
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

// ------------------------------------------------------------- modules
// hModule NULL: the executable's path. Otherwise hModule is an address
// inside a loaded shared object, whose own path is returned. The text is
// cut to nSize - 1 characters; the result is the count copied, 0 on
// failure, nSize when the path was cut.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// ------------------------------------------------ process and thread ids
DWORD GetCurrentThreadId();
int _getpid();
BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId);

// -------------------------------------------------------- time, sleeping
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void Sleep(DWORD dwMilliseconds);

// ------------------------------------------------------- debugger output
// There is no debugger channel on POSIX. The text goes to the attached
// listener (tests play the debugger) and to standard error when the
// environment variable WH_DEBUG_OUTPUT is "1"; otherwise nowhere.
void OutputDebugStringA(LPCSTR lpOutputString);
typedef void (*WhDebugListener)(const char* text, void* context);
void WhSetDebugOutputListener(WhDebugListener listener, void* context);

// --------------------------------------------------------- named mutexes
// A named mutex is a lock file in /tmp named after the mutex (backslashes
// become underscores), locked with flock, plus an in-process mutex so
// threads of one process exclude each other too. A holder that dies
// releases the lock, as an abandoned Windows mutex counts as acquired.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL ReleaseMutex(HANDLE hMutex);
// The lock file a mutex name maps to (for tests and diagnostics).
void WhMutexLockFilePath(LPCSTR lpName, char* out, size_t outSize);

// ------------------------------------------------------ files and folders
// One level only, as on Windows; the umask applies.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL DeleteFileA(LPCSTR lpFileName);

// Descriptor-backed files. Share modes do not exist on POSIX. A folder
// cannot be opened as a file, as on Windows.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Low 32 bits of the size; the high part when asked for.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// The identity of an open file: the volume is the device (st_dev), the file
// id the inode number (st_ino) in its first 8 bytes, the rest zero. Only
// FileIdInfo is supported.
typedef enum _FILE_INFO_BY_HANDLE_CLASS { FileIdInfo = 18 } FILE_INFO_BY_HANDLE_CLASS;
typedef struct _FILE_ID_128 {
    BYTE Identifier[16];
} FILE_ID_128;
typedef struct _FILE_ID_INFO {
    ULONGLONG VolumeSerialNumber;
    FILE_ID_128 FileId;
} FILE_ID_INFO;
BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS fileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize);

struct _stat {
    uint32_t st_mode;
    int64_t st_size;
};
// A folder reports size 0, as on Windows.
int _stat(const char* path, struct _stat* buffer);
// Mode 0 existence, 2 write, 4 read, 6 both. Read access is granted to
// every existing file, as on Windows. Returns 0 or an errno value.
errno_t _access_s(const char* path, int mode);
int _unlink(const char* path);

// A rename that fails when the destination exists, as Windows' does. The
// log rotation depends on it: a plain POSIX rename would overwrite.
int WhRenameNoReplace(const char* oldName, const char* newName);
#define rename WhRenameNoReplace

// "b" and "t" make no difference to bytes written. Reading in text mode
// ("r" or "rt") folds CR LF into LF and ends the text at a 0x1A byte. A
// failed open also sets the last error.
errno_t fopen_s(FILE** pFile, const char* filename, const char* mode);

// ---------------------------------------------- file mappings and views
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define FILE_MAP_READ 0x0004u

// A mapping handle is a descriptor of the file, like the one a host that
// analyses "by handle" passes in; CloseHandle closes it. Only read-only
// mappings are offered. Maximum size 0 is the file's size; an empty file
// cannot be mapped, as on Windows.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);
// mmap(PROT_READ, MAP_SHARED) of dwNumberOfBytesToMap bytes, or of the
// whole file when it is 0. The layer remembers each view's length. Pages
// of a view that lie wholly past the end of the file raise the in-page
// error when read.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

// ------------------------------------------------------- virtual memory
#define MEM_COMMIT 0x1000u
#define MEM_RESERVE 0x2000u
#define MEM_FREE 0x10000u
#define MEM_PRIVATE 0x20000u
#define MEM_MAPPED 0x40000u

typedef struct _MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    WORD PartitionId;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

// The region holding the address, from /proc/self/maps: a mapping with any
// access is MEM_COMMIT, a PROT_NONE one MEM_RESERVE (Protect 0), no mapping
// MEM_FREE (PAGE_NOACCESS). An address outside the user address space
// gives 0. Returns the bytes written to lpBuffer, 0 on failure.
SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength);

// ----------------------------------------- structured-exception guard
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u

// The __try/__except(EXCEPTION_EXECUTE_HANDLER) block: runs body(context)
// and returns TRUE when it returns. When body faults, SIGSEGV as
// EXCEPTION_ACCESS_VIOLATION and SIGBUS as EXCEPTION_IN_PAGE_ERROR, control
// comes back here (the rest of body is skipped, so body must hold nothing
// that needs a destructor) and the result is FALSE with the code in
// *exceptionCode. The guard is per thread and nests. Faults outside a guard
// go to the handler installed before the layer's, or the default action.
typedef void (*WhGuardedBody)(void* context);
BOOL WhTryExcept(WhGuardedBody body, void* context, DWORD* exceptionCode);

// --------------------------------------------------- PE/COFF structures
// The image structures of the PE/COFF format (little-endian), written from
// the published format; the parser copies them out of the file with memcpy.
#define IMAGE_DOS_SIGNATURE 0x5A4Du
#define IMAGE_NT_SIGNATURE 0x00004550u
#define IMAGE_NT_OPTIONAL_HDR32_MAGIC 0x10bu
#define IMAGE_NT_OPTIONAL_HDR64_MAGIC 0x20bu
#define IMAGE_FILE_MACHINE_I386 0x014cu
#define IMAGE_FILE_MACHINE_IA64 0x0200u
#define IMAGE_FILE_MACHINE_AMD64 0x8664u
#define IMAGE_FILE_EXECUTABLE_IMAGE 0x0002u
#define IMAGE_FILE_DLL 0x2000u
#define IMAGE_SUBSYSTEM_NATIVE 1u
#define IMAGE_SUBSYSTEM_NATIVE_WINDOWS 8u
#define IMAGE_NUMBEROF_DIRECTORY_ENTRIES 16
#define IMAGE_SIZEOF_SHORT_NAME 8
#define IMAGE_DIRECTORY_ENTRY_IMPORT 1
#define IMAGE_DIRECTORY_ENTRY_RESOURCE 2
#define IMAGE_DIRECTORY_ENTRY_SECURITY 4
#define IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR 14
#define IMAGE_ORDINAL_FLAG32 0x80000000u
#define IMAGE_ORDINAL_FLAG64 0x8000000000000000ull
#define IMAGE_RESOURCE_NAME_IS_STRING 0x80000000u
#define IMAGE_RESOURCE_DATA_IS_DIRECTORY 0x80000000u

typedef struct _IMAGE_DOS_HEADER {
    WORD e_magic;
    WORD e_cblp;
    WORD e_cp;
    WORD e_crlc;
    WORD e_cparhdr;
    WORD e_minalloc;
    WORD e_maxalloc;
    WORD e_ss;
    WORD e_sp;
    WORD e_csum;
    WORD e_ip;
    WORD e_cs;
    WORD e_lfarlc;
    WORD e_ovno;
    WORD e_res[4];
    WORD e_oemid;
    WORD e_oeminfo;
    WORD e_res2[10];
    LONG e_lfanew;
} IMAGE_DOS_HEADER, *PIMAGE_DOS_HEADER;

typedef struct _IMAGE_FILE_HEADER {
    WORD Machine;
    WORD NumberOfSections;
    DWORD TimeDateStamp;
    DWORD PointerToSymbolTable;
    DWORD NumberOfSymbols;
    WORD SizeOfOptionalHeader;
    WORD Characteristics;
} IMAGE_FILE_HEADER, *PIMAGE_FILE_HEADER;

typedef struct _IMAGE_DATA_DIRECTORY {
    DWORD VirtualAddress;
    DWORD Size;
} IMAGE_DATA_DIRECTORY, *PIMAGE_DATA_DIRECTORY;

typedef struct _IMAGE_OPTIONAL_HEADER32 {
    WORD Magic;
    BYTE MajorLinkerVersion;
    BYTE MinorLinkerVersion;
    DWORD SizeOfCode;
    DWORD SizeOfInitializedData;
    DWORD SizeOfUninitializedData;
    DWORD AddressOfEntryPoint;
    DWORD BaseOfCode;
    DWORD BaseOfData;
    DWORD ImageBase;
    DWORD SectionAlignment;
    DWORD FileAlignment;
    WORD MajorOperatingSystemVersion;
    WORD MinorOperatingSystemVersion;
    WORD MajorImageVersion;
    WORD MinorImageVersion;
    WORD MajorSubsystemVersion;
    WORD MinorSubsystemVersion;
    DWORD Win32VersionValue;
    DWORD SizeOfImage;
    DWORD SizeOfHeaders;
    DWORD CheckSum;
    WORD Subsystem;
    WORD DllCharacteristics;
    DWORD SizeOfStackReserve;
    DWORD SizeOfStackCommit;
    DWORD SizeOfHeapReserve;
    DWORD SizeOfHeapCommit;
    DWORD LoaderFlags;
    DWORD NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
} IMAGE_OPTIONAL_HEADER32, *PIMAGE_OPTIONAL_HEADER32;

typedef struct _IMAGE_OPTIONAL_HEADER64 {
    WORD Magic;
    BYTE MajorLinkerVersion;
    BYTE MinorLinkerVersion;
    DWORD SizeOfCode;
    DWORD SizeOfInitializedData;
    DWORD SizeOfUninitializedData;
    DWORD AddressOfEntryPoint;
    DWORD BaseOfCode;
    ULONGLONG ImageBase;
    DWORD SectionAlignment;
    DWORD FileAlignment;
    WORD MajorOperatingSystemVersion;
    WORD MinorOperatingSystemVersion;
    WORD MajorImageVersion;
    WORD MinorImageVersion;
    WORD MajorSubsystemVersion;
    WORD MinorSubsystemVersion;
    DWORD Win32VersionValue;
    DWORD SizeOfImage;
    DWORD SizeOfHeaders;
    DWORD CheckSum;
    WORD Subsystem;
    WORD DllCharacteristics;
    ULONGLONG SizeOfStackReserve;
    ULONGLONG SizeOfStackCommit;
    ULONGLONG SizeOfHeapReserve;
    ULONGLONG SizeOfHeapCommit;
    DWORD LoaderFlags;
    DWORD NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
} IMAGE_OPTIONAL_HEADER64, *PIMAGE_OPTIONAL_HEADER64;

typedef struct _IMAGE_NT_HEADERS64 {
    DWORD Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER64 OptionalHeader;
} IMAGE_NT_HEADERS64, *PIMAGE_NT_HEADERS64;

typedef struct _IMAGE_NT_HEADERS32 {
    DWORD Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER32 OptionalHeader;
} IMAGE_NT_HEADERS32, *PIMAGE_NT_HEADERS32;

typedef struct _IMAGE_SECTION_HEADER {
    BYTE Name[IMAGE_SIZEOF_SHORT_NAME];
    union {
        DWORD PhysicalAddress;
        DWORD VirtualSize;
    } Misc;
    DWORD VirtualAddress;
    DWORD SizeOfRawData;
    DWORD PointerToRawData;
    DWORD PointerToRelocations;
    DWORD PointerToLinenumbers;
    WORD NumberOfRelocations;
    WORD NumberOfLinenumbers;
    DWORD Characteristics;
} IMAGE_SECTION_HEADER, *PIMAGE_SECTION_HEADER;

typedef struct _IMAGE_IMPORT_DESCRIPTOR {
    DWORD OriginalFirstThunk;
    DWORD TimeDateStamp;
    DWORD ForwarderChain;
    DWORD Name;
    DWORD FirstThunk;
} IMAGE_IMPORT_DESCRIPTOR, *PIMAGE_IMPORT_DESCRIPTOR;

typedef struct _IMAGE_RESOURCE_DIRECTORY {
    DWORD Characteristics;
    DWORD TimeDateStamp;
    WORD MajorVersion;
    WORD MinorVersion;
    WORD NumberOfNamedEntries;
    WORD NumberOfIdEntries;
} IMAGE_RESOURCE_DIRECTORY, *PIMAGE_RESOURCE_DIRECTORY;

typedef struct _IMAGE_RESOURCE_DIRECTORY_ENTRY {
    DWORD Name;
    DWORD OffsetToData;
} IMAGE_RESOURCE_DIRECTORY_ENTRY, *PIMAGE_RESOURCE_DIRECTORY_ENTRY;

static_assert(sizeof(IMAGE_DOS_HEADER) == 64, "IMAGE_DOS_HEADER");
static_assert(sizeof(IMAGE_NT_HEADERS32) == 248, "IMAGE_NT_HEADERS32");
static_assert(sizeof(IMAGE_NT_HEADERS64) == 264, "IMAGE_NT_HEADERS64");
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40, "IMAGE_SECTION_HEADER");
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20, "IMAGE_IMPORT_DESCRIPTOR");
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16, "IMAGE_RESOURCE_DIRECTORY");

// ------------------------------------------------------ bounded formatting
// Where Windows would fail on overflow and empty the buffer, these cut the
// text at sizeOfBuffer - 1 characters and return the length kept (-1 only
// for a null or empty buffer).
int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args);
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// As on Windows: a null source or one that does not fit leaves dest empty
// and returns EINVAL or ERANGE; otherwise copies it and returns 0.
errno_t strcpy_s(char* dest, size_t sizeOfBuffer, const char* src);

// ------------------------------------------------------ multibyte strings
// Multibyte-aware in the encoding of the current C locale.
unsigned char* _mbsrchr(const unsigned char* str, unsigned int c);
// Number of characters (a multibyte character counts once).
size_t _mbslen(const unsigned char* str);
// Copies at most count bytes and pads with NULs up to count when the source
// is shorter; never ends on the first byte of a character that the count
// cuts (that byte becomes NUL). dest may equal src.
unsigned char* _mbsnbcpy(unsigned char* dest, const unsigned char* src, size_t count);
// First occurrence of sub in str that begins on a character boundary of str.
unsigned char* _mbsstr(const unsigned char* str, const unsigned char* sub);
// First character c of str (never a trail byte); c 0 gives the terminator.
unsigned char* _mbschr(const unsigned char* str, unsigned int c);
// Compares ignoring case; only single-byte characters are folded (tolower
// of the current C locale). <0, 0 or >0.
int _mbsicmp(const unsigned char* a, const unsigned char* b);

// ------------------------------------------------ wide-character services
// Inside the launcher WCHAR is the platform's wchar_t with the C library's
// wide functions. Wide paths and names are UTF-8 on the file system; a byte
// that is not UTF-8 travels as U+DC80..U+DCFF, so every file name survives
// the round trip.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef unsigned int UINT;

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
void OutputDebugStringW(LPCWSTR lpOutputString);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// The name is handed to setlocale unchanged; the result is the locale's
// name in a thread-local buffer, or null when the locale does not exist.
wchar_t* _wsetlocale(int category, const wchar_t* locale);

struct _stat64i32 {
    uint32_t st_mode;
    int32_t st_size;
};
// As _stat; a file too large for the 32-bit size fails with EOVERFLOW, as
// on Windows.
int _wstat64i32(const wchar_t* path, struct _stat64i32* buffer);
errno_t _waccess_s(const wchar_t* path, int mode);
int _wunlink(const wchar_t* path);
// Never replaces, like rename.
int _wrename(const wchar_t* oldName, const wchar_t* newName);
errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode);
int _wcsicmp(const wchar_t* a, const wchar_t* b);

// Bounded wide formatting with the Windows meaning of the conversions: %s
// and %c take wide arguments, %hs and %hc narrow ones. Cut at
// sizeOfBuffer - 1 code units; the length kept is returned.
int vswprintf_s(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, va_list args);
int swprintf_s(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...);

// ------------------------------------------------------ local memory
#define LMEM_ZEROINIT 0x0040u
#define LPTR LMEM_ZEROINIT
typedef void* HLOCAL;
// calloc / free; flags other than LPTR are not offered.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL LocalFree(HLOCAL hMem);

// -------------------------------------------------- code-page conversion
#define CP_ACP 0u
// UTF-16 (the library's wide strings) to UTF-8, the ANSI code page of file
// names here. cchWideChar -1 includes the terminator. cbMultiByte 0 asks
// for the size. A result that does not fit gives 0 (ERROR_INSUFFICIENT_BUFFER)
// with the bytes that fit written, as on Windows. Lone surrogates become
// U+FFFD. lpDefaultChar must be NULL.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const char16_t* lpWideCharStr,
                        int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                        LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

// -------------------------------------- cryptographic messages and certificates
// The calls the signer check makes, over OpenSSL. A message is a PKCS #7
// signed message, a store the certificates a message carries.
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_MORE_DATA 234u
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
#define CERT_QUERY_OBJECT_FILE 0x1u
#define CERT_QUERY_CONTENT_PKCS7_SIGNED_EMBED 10u
#define CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED (1u << CERT_QUERY_CONTENT_PKCS7_SIGNED_EMBED)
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
} CRYPT_INTEGER_BLOB, CRYPT_DATA_BLOB, CRYPT_ATTR_BLOB, CERT_NAME_BLOB, CRYPT_OBJID_BLOB,
    CRYPT_HASH_BLOB, *PCRYPT_DATA_BLOB;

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

// CERT_QUERY_OBJECT_FILE with a UTF-16 path and the embedded signature of a
// PE file only: the first WIN_CERTIFICATE of its certificate table. The
// store holds the message's certificates.
BOOL CryptQueryObject(DWORD dwObjectType, const void* pvObject, DWORD dwExpectedContentTypeFlags,
                      DWORD dwExpectedFormatTypeFlags, DWORD dwFlags, DWORD* pdwMsgAndCertEncodingType,
                      DWORD* pdwContentType, DWORD* pdwFormatType, HCERTSTORE* phCertStore,
                      HCRYPTMSG* phMsg, const void** ppvContext);
// CMSG_SIGNER_INFO_PARAM only. pvData NULL asks for the size.
BOOL CryptMsgGetParam(HCRYPTMSG hCryptMsg, DWORD dwParamType, DWORD dwIndex, void* pvData,
                      DWORD* pcbData);
// Decoding of a signed message whose bytes come through CryptMsgUpdate;
// only one final update is offered.
HCRYPTMSG CryptMsgOpenToDecode(DWORD dwMsgEncodingType, DWORD dwFlags, DWORD dwMsgType,
                               HCRYPTPROV_LEGACY hCryptProv, void* pRecipientInfo,
                               void* pStreamInfo);
BOOL CryptMsgUpdate(HCRYPTMSG hCryptMsg, const BYTE* pbData, DWORD cbData, BOOL fFinal);
BOOL CryptMsgClose(HCRYPTMSG hCryptMsg);
// CERT_STORE_PROV_PKCS7 with a CRYPT_DATA_BLOB of a signed message only.
HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType,
                         HCRYPTPROV_LEGACY hCryptProv, DWORD dwFlags, const void* pvPara);
// CERT_FIND_SUBJECT_CERT only: issuer and serial number of a CERT_INFO.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                          DWORD dwFindFlags, DWORD dwFindType,
                                          const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext);
// CERT_NAME_ATTR_TYPE only: the first subject attribute with the OID in
// pvTypePara, as UTF-8. The result counts the terminator; a missing
// attribute gives 1 and an empty string, as on Windows.
DWORD CertGetNameStringA(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags,
                         void* pvTypePara, LPSTR pszNameString, DWORD cchNameString);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);
BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);

// ------------------------------------------- code-signature trust check
// The platform's trust verification of a PE file's embedded signature,
// without user interface and without revocation checks: 0 when it passes,
// else a TRUST_E_ / CERT_E_ code. signatureIndex 0 is the file's signature,
// 1 the nested second one (first value of the first signer's
// szOID_NESTED_SIGNATURE attribute). Passing means: the image digest
// (without the checksum, the certificate-table entry and the table) equals
// the signed one, the signature verifies with the signer's certificate,
// which chains to a root of the system store (SSL_CERT_FILE, SSL_CERT_DIR)
// and allows code signing.
LONG WhVerifyEmbeddedSignature(const char16_t* path, DWORD signatureIndex);

// ------------------------------------------------------- shell folders
#define CSIDL_APPDATA 0x001a
// CSIDL_APPDATA only: $XDG_CONFIG_HOME, else $HOME/.config. With no such
// folder the buffer is left as it is and the result is FALSE.
typedef void* HWND;
BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate);

// ------------------------------------------------------------- windows
// A window of a class is a Unix-domain stream socket named after the class
// in the user's runtime folder ($XDG_RUNTIME_DIR, else /tmp/wh-runtime-<uid>,
// mode 0700). One connection carries one message and its answer.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_APP 0x8000u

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
// The window whose owner is listening on the class's socket, else NULL.
// Only class look-ups: a window name must be NULL.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// Sends one message and blocks for the window's answer. 0 with the last
// error set when the window cannot be reached; otherwise the last error
// is left as it was, as on Windows.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// A stable identifier in 0xC000..0xFFFF for each name; 0 for a null or
// empty name.
UINT RegisterWindowMessageW(LPCWSTR lpString);

// ------------------------------------------------------ program entry
// A program's wWinMain, which the layer's main (winmain_entry.cpp, linked
// into such programs only) calls after the static initialisers; its result
// is the exit code. The command line is empty.
#define WINAPI
int wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

#endif  // POSIX

#endif  // WH_PLATFORM_H
