#ifndef WH_PATH_TYPE_H
#define WH_PATH_TYPE_H

#define PATH_TYPE_NONE 0
#define PATH_TYPE_FILE 1
#define PATH_TYPE_DIRECTORY 2

// 0 when the path is null, empty or nothing is there; 2 a directory; 1
// anything else (a file). Decides what a failed conversion may delete.
int GetPathType(const char* path);

#endif
