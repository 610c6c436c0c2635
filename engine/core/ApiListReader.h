#ifndef WH_API_LIST_READER_H
#define WH_API_LIST_READER_H

#include <cstdio>

// Reads the next name of an API-list text stream into a buffer of
// API_NAME_CHARS bytes: a line (or a 99-byte piece of a longer one) without
// its line end and surrounding white space; blank lines and lines starting
// with '#' are skipped. 1 when a name is in the buffer, 0 at end of file or
// on a read error.
int ReadListLine(char* buffer, FILE* stream);

// Copies source without its trailing white space (TAB, LF, VT, FF, CR,
// SPACE) into destination, which may be the same buffer.
void TrimRightCopy(const char* source, char* destination);

#endif
