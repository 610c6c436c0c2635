#ifndef WH_FILE_CRC32_H
#define WH_FILE_CRC32_H

#include "whplatform.h"

// The standard CRC-32 (reflected, polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF) of a whole file. False when the file cannot be
// opened for reading (crc32 is then not written) or a read fails.
bool GetFileCrc32(DWORD& crc32, const char* path);
// The same over the file's first `limit` bytes at most, so that a name
// that reads on without end (a device) is read no further.
bool GetFileCrc32(DWORD& crc32, const char* path, DWORD limit);

#endif
