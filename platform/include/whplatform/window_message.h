// The window message on the wire between the launcher's SendMessageW and
// the tray that owns the window, on POSIX.
#ifndef WH_PLATFORM_WINDOW_MESSAGE_H
#define WH_PLATFORM_WINDOW_MESSAGE_H

#include "whplatform.h"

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
