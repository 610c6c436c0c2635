// C run-time calls of Windows: file status and access, bounded formatting,
// multibyte and wide strings.
// POSIX substitutes; included through whplatform.h only.
#ifndef WH_PLATFORM_POSIX_CRT_H
#define WH_PLATFORM_POSIX_CRT_H

// ------------------------------------------------------ files
struct _stat {
    uint32_t st_mode;
    int64_t st_size;
};
// A folder reports size 0, as on Windows. The function shares the struct's
// name, as the C run time has it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
int _stat(const char* path, struct _stat* buffer);
#pragma GCC diagnostic pop
// Mode 0 existence, 2 write, 4 read, 6 both. Read access is granted to
// every existing file, as on Windows. Returns 0 or an errno value.
errno_t _access_s(const char* path, int mode);
// As DeleteFileA: a regular file or a link itself, nothing else.
int _unlink(const char* path);

// "b" and "t" make no difference to bytes written. Reading in text mode
// ("r" or "rt") folds CR LF into LF and ends the text at a 0x1A byte. A
// failed open also sets the last error.
errno_t fopen_s(FILE** pFile, const char* filename, const char* mode);

// Creating a file anew: with _O_CREAT | _O_EXCL the open fails when the
// name exists, also as a link, which is never followed; the permission
// _S_IREAD | _S_IWRITE is read and write for the owner alone (the umask
// applies). Share modes do not exist here. _fdopen gives a stream over the
// descriptor, which the stream then owns.
#define _O_WRONLY 0x0001
#define _O_CREAT 0x0100
#define _O_EXCL 0x0400
#define _O_BINARY 0x8000
#define _SH_DENYRW 0x10
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
errno_t _sopen_s(int* pfh, const char* filename, int oflag, int shflag, int pmode);
FILE* _fdopen(int fd, const char* mode);
int _close(int fd);

// ------------------------------------------------------ bounded formatting
// Where Windows would fail on overflow and empty the buffer, these cut the
// text at sizeOfBuffer - 1 characters and return the length kept (-1 only
// for a null or empty buffer).
int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args);
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...) WH_PRINTF_FORMAT(3, 4);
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

// ---------------------------------------------- wide C run time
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

#endif
