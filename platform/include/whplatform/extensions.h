// The layer's own calls, beyond the Windows API, on every target, that any
// layer may use; included through whplatform.h only. The others have a
// header of their own, included by the layer that uses them:
// exception_guard.h (the parser), window_message.h (the tray),
// diagnostics.h (tests) and, in the signer's include folder, signed_file.h.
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

#endif
