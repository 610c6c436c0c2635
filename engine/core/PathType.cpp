/*
 * Classifies a path by the file-type bits of its _stat mode into one of the four PATH_TYPE codes.
 */
#include "PathType.h"

#include "whplatform.h"

int GetPathType(const char* path) {
    if (path == nullptr || path[0] == '\0') return PATH_TYPE_NONE;
    struct _stat st {};
    if (_stat(path, &st) != 0) return PATH_TYPE_NONE;
    switch (st.st_mode & _S_IFMT) {
        case _S_IFREG: return PATH_TYPE_FILE;
        case _S_IFDIR: return PATH_TYPE_DIRECTORY;
        default: return PATH_TYPE_OTHER;
    }
}
