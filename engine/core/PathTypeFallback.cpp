/*
 * Two-way form: whatever exists and is not a directory counts as 1.
 */
#include "WHAvStaticMLAnalysisCore.h"

int GetPathType(const char* path) {
    struct _stat st {};
    if (path == nullptr || path[0] == '\0' || _stat(path, &st) != 0) return 0;
    return (st.st_mode & _S_IFDIR) ? 2 : 1;
}
