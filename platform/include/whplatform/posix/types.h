// Windows base types, handles and constants.
// POSIX substitutes; included through whplatform.h only.
#ifndef WH_PLATFORM_POSIX_TYPES_H
#define WH_PLATFORM_POSIX_TYPES_H

// ---------------------------------------------------------------- types
typedef uint32_t DWORD;
typedef int32_t LONG;
// BOOL is an int, not a C++ bool, so any nonzero value counts as true; only TRUE and FALSE below
// are its canonical values.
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
// WCHAR follows the platform's wchar_t, not char16_t, so LPCWSTR text and the char16_t strings
// taken by the conversion calls are distinct types.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef unsigned int UINT;
typedef void* HWND;
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
// The all-ones pointer, distinct from nullptr; CloseHandle tests for it before it takes a
// descriptor out of a handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 0x102u
// It has the same bits as INFINITE; one is a wait result and the other a timeout argument, so they
// never meet in one place.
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

// These are octal, like the POSIX mode bits: mask a mode with _S_IFMT, then compare it with
// _S_IFDIR or _S_IFREG.
#define _S_IFMT 0170000
#define _S_IFDIR 0040000
#define _S_IFREG 0100000

#endif
