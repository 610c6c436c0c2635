// The user's runtime folder, which holds the named mutexes' lock files and
// the window sockets.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal.h"

namespace {

// A folder of this user's alone: owned by it, a real folder, and no
// access for anyone else.
bool IsOwnPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool whplatform::UserRuntimeFolder(std::string* out) {
    // The user's session sets this folder up for it alone; one that is not
    // (a setting inherited from another account, or a link, which could be
    // turned elsewhere between this test and the use) is passed over.
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (xdg != nullptr && xdg[0] == '/' && lstat(xdg, &st) == 0 && IsOwnPrivateFolder(st)) {
        *out = xdg;
        return true;
    }
    // Anyone may create names in /tmp: a folder or link planted there under
    // this name by another account is refused, never used.
    const std::string folder = "/tmp/wh-runtime-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (lstat(folder.c_str(), &st) != 0 || !IsOwnPrivateFolder(st)) {
        errno = EACCES;
        return false;
    }
    *out = folder;
    return true;
}
