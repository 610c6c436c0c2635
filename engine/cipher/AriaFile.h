#ifndef WH_ARIA_FILE_H
#define WH_ARIA_FILE_H

#include "AriaStream.h"

// The first 16 bytes of a container, all numbers little-endian; the
// ARIA-256 ECB ciphertext of the plain file follows.
#define ARIA_FILE_MAGIC "ORV!ARIA"
#define ARIA_FILE_MAGIC_SIZE 8
#define ARIA_FILE_HEADER_SIZE 16

struct AriaFileHeader {
    BYTE Magic[ARIA_FILE_MAGIC_SIZE];
    DWORD dwCrc32;      // CRC-32 of the whole plain file
    DWORD dwPlainSize;  // size of the plain file in bytes
};

// Plain file to container and back, in chunks of 1024 bytes. 1 on success;
// 0 with a message in the caller's 1024-character buffer. The reader
// checks the CRC over the bytes it wrote, read back from the destination,
// and deletes its output when that test fails; after a failed chunk it
// leaves what it wrote for the caller to remove.
int AriaEnCryptFile(const char* source, const char* destination, char* message);
int AriaDeCryptFile(const char* source, const char* destination, char* message);
// The same for a decrypted copy that must stay out of other accounts'
// reach: the destination is created anew, readable by its owner alone,
// and a file or link already of that name fails the call untouched. What
// the call created is removed on every failure, so the caller never
// needs to remove anything under that name.
int AriaDeCryptFileToNewFile(const char* source, const char* destination, char* message);

#endif
