// Kernel calls: errors, modules, processes, time, debugger output, mutexes,
// files, mappings, memory and code pages.
// POSIX substitutes; included through whplatform.h only.
#ifndef WH_PLATFORM_POSIX_KERNEL_H
#define WH_PLATFORM_POSIX_KERNEL_H

// ------------------------------------------------- errors and handles
// GetLastError is the errno of the failed call; Windows codes are not
// invented.
DWORD GetLastError();
void SetLastError(DWORD code);
BOOL CloseHandle(HANDLE h);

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

// --------------------------------------------------------- named mutexes
// A named mutex is a lock file in /tmp named after the mutex (backslashes
// become underscores), locked with flock, plus an in-process mutex so
// threads of one process exclude each other too. A holder that dies
// releases the lock, as an abandoned Windows mutex counts as acquired.
// A wait of INFINITE blocks; any other is bounded and may answer
// WAIT_TIMEOUT.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL ReleaseMutex(HANDLE hMutex);

// ------------------------------------------------------ files and folders
// One level only, as on Windows; the umask applies.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Only what Windows could delete as a file: a regular file, or a link
// itself (never its target). A folder fails with EISDIR, a device, FIFO
// or socket with EACCES, and stays.
BOOL DeleteFileA(LPCSTR lpFileName);

// Descriptor-backed files. Share modes do not exist on POSIX. A folder
// cannot be opened as a file, as on Windows.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);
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
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCSTR lpName);
// mmap(PROT_READ, MAP_SHARED) of dwNumberOfBytesToMap bytes, or of the
// whole file when it is 0. The layer remembers each view's length. Pages
// of a view that lie wholly past the end of the file raise the in-page
// error when read.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap);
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

// ------------------------------------------------ wide-character services
// Inside the launcher WCHAR is the platform's wchar_t with the C library's
// wide functions. Wide paths and names are UTF-8 on the file system; a byte
// that is not UTF-8 travels as U+DC80..U+DCFF, so every file name survives
// the round trip.

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
void OutputDebugStringW(LPCWSTR lpOutputString);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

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
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WhUtf16Char* lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

#endif
