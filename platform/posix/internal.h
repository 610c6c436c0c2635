// Shared pieces of the POSIX layer; not seen by engine code.
#ifndef WH_PLATFORM_POSIX_INTERNAL_H
#define WH_PLATFORM_POSIX_INTERNAL_H

#include <string>

#include "whplatform.h"
#include "whplatform/diagnostics.h"
#include "whplatform/exception_guard.h"
#include "whplatform/window_message.h"

namespace whplatform {

// Records errno of a failed call as the thread's last error.
void SetLastErrorFromErrno();

// fd itself, or, when it is one of the standard streams' descriptors 0, 1
// and 2 (closed by the process, as a daemon closes standard input), a copy
// above them with close-on-exec, and fd closed again: a handle of 0 reads as
// NULL, and output written to a closed standard stream must fail, not land
// in the file. fd < 0 is passed on; -1 with errno when no copy can be made.
int AboveStandardStreams(int fd);

// Closes h when it is a mutex handle of this layer; false otherwise.
bool CloseMutexHandle(HANDLE h);

// The user's runtime folder, for its lock files and window sockets:
// $XDG_RUNTIME_DIR when it is the user's own with mode 0700, else
// /tmp/wh-runtime-<uid>, created so and refused unless it is. False with
// errno set when there is none.
bool UserRuntimeFolder(std::string* out);

// A read-only text-mode stream: CR LF reads as LF, 0x1A ends the text.
FILE* OpenTextForReading(const char* path);

// A view of this layer: the bytes asked for, the readable pages that hold
// them, and the whole range reserved for it (the rest has no access).
struct ViewRange {
    size_t length;
    size_t readable;
    size_t reserved;
};

// The view of this layer whose reserved range holds address.
bool FindView(const void* address, const void** base, ViewRange* range);

// Wide text to UTF-8 and back; a byte that is not UTF-8 travels as
// U+DC80..U+DCFF. A null source gives an empty string.
std::string WideToUtf8(const wchar_t* text);
std::wstring Utf8ToWide(const char* text);

// One code point below 0x110000 as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);

// UTF-16 to UTF-8; a lone U+DC80..U+DCFF is the byte it carries, any
// other lone surrogate U+FFFD. A null source gives an empty string.
std::string Utf16ToUtf8(const char16_t* text, size_t count);
std::string Utf16ToUtf8(const char16_t* text);

}  // namespace whplatform

#endif
