#ifndef WH_PATH_TYPE_H
#define WH_PATH_TYPE_H

#define PATH_TYPE_NONE 0
#define PATH_TYPE_FILE 1
#define PATH_TYPE_DIRECTORY 2
#define PATH_TYPE_OTHER 3

// What a path names, through links: 0 when the path is null, empty or
// nothing is there; 1 a regular file; 2 a directory; 3 anything else (a
// device, FIFO or socket), which no conversion may write or delete.
int GetPathType(const char* path);

#endif
