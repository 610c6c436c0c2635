#ifndef WH_ARIA_STREAM_H
#define WH_ARIA_STREAM_H

#include "AriaBlockCipher.h"

// Size of the caller's message buffer of the cipher routines.
#define ARIA_MESSAGE_CHARS 1024

// The key schedule of one direction, built on first use and kept for the
// process.
struct AriaKeyScheduleCache {
    BYTE Key[ARIA_KEY_SIZE];
    AriaRoundKeys RoundKeys;
    int Rounds;
    DWORD Valid;
};

extern AriaKeyScheduleCache g_AriaEncKeyCache;
extern AriaKeyScheduleCache g_AriaDecKeyCache;

// ARIA-256 ECB over a buffer under the model-file key. Return the bytes
// written to output (a multiple of 16), or 0 with a message. Encryption
// completes a last partial block with zero bytes; decryption drops the
// bytes behind the last whole block. Input and output may be the same.
int AriaEnCryptSteram(const BYTE* input, BYTE* output, int length, char* message);
int AriaDeCryptSteram(const BYTE* input, BYTE* output, int length, char* message);

#endif
