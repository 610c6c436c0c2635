/*
 * Reads API-list text one name at a time: ReadListLine takes each piece with fgets, strips line
 * end and leading white space, then uses TrimRightCopy in place for the trailing side and skips
 * what is left empty or commented.
 */
#include "ApiListReader.h"

#include "ApiName.h"
#include "whplatform.h"

namespace {

// The C white-space set; bytes of 0x80 and above never count, whatever the
// locale says.
bool IsListSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void TrimRightCopy(const char* source, char* destination) {
    size_t end = strlen(source);
    while (end > 0 && IsListSpace(static_cast<unsigned char>(source[end - 1]))) --end;
    if (end == 0) {
        destination[0] = '\0';
        return;
    }
    // The copy stops after end bytes without adding a terminator, so one is set at end; for "abc
    // \t", end is 3 and the result is "abc".
    _mbsnbcpy(reinterpret_cast<unsigned char*>(destination), reinterpret_cast<const unsigned char*>(source), end);
    destination[end] = '\0';
}

int ReadListLine(char* buffer, FILE* stream) {
    for (;;) {
        // At most 99 bytes plus the terminator are read, so the rest of a longer line comes back
        // as the next piece.
        if (fgets(buffer, API_NAME_CHARS, stream) == nullptr) return 0;
        size_t len = strlen(buffer);
        while (len > 0 && (buffer[len - 1] == '\r' || buffer[len - 1] == '\n')) buffer[--len] = '\0';
        size_t start = 0;
        while (start < len && IsListSpace(static_cast<unsigned char>(buffer[start]))) ++start;
        // The shift includes the terminator, so the buffer stays a string.
        if (start > 0) memmove(buffer, buffer + start, len - start + 1);
        TrimRightCopy(buffer, buffer);
        // The '#' test comes after leading white space is removed, so an indented "  # note" is
        // skipped too.
        if (buffer[0] != '\0' && buffer[0] != '#') return 1;
    }
}
