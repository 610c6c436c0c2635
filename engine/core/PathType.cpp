#include "PathType.h"

#include "whplatform.h"

int GetPathType(const char* path) {
    if (path == nullptr || path[0] == '\0') return PATH_TYPE_NONE;
    struct _stat st {};
    if (_stat(path, &st) != 0) return PATH_TYPE_NONE;
    return (st.st_mode & _S_IFDIR) ? PATH_TYPE_DIRECTORY : PATH_TYPE_FILE;
}
