#ifndef WH_ARIA_BLOCK_CIPHER_H
#define WH_ARIA_BLOCK_CIPHER_H

#include "whplatform.h"

// ARIA with a 256-bit key only: 16 rounds, 17 round keys. Every value is a
// byte array with byte 0 the most significant, so no byte order arises.
#define ARIA_BLOCK_SIZE 16
#define ARIA_KEY_SIZE 32
#define ARIA_ROUNDS 16
#define ARIA_ROUND_KEY_COUNT (ARIA_ROUNDS + 1)

// Round keys in order of use, contiguous (272 bytes).
typedef BYTE AriaRoundKeys[ARIA_ROUND_KEY_COUNT][ARIA_BLOCK_SIZE];

// Rows SB1, SB2, SB3, SB4, each indexed by the input byte.
extern const BYTE AriaSBox[4][256];
// C1, C2, C3.
extern const BYTE AriaKeyConst[3][ARIA_BLOCK_SIZE];

// output = A(input); the two buffers must not overlap.
void AriaDiffusionLayer(const BYTE* input, BYTE* output);

// Fill the table with ek1..ek17 (or dk1..dk17) of the 32-byte key and
// return the round count, 16. Key and table must not overlap.
int AriaEncKeySetup(const BYTE* key, AriaRoundKeys roundKeys);
int AriaDecKeySetup(const BYTE* key, AriaRoundKeys roundKeys);

// One block under rounds + 1 round keys; input and output may be the same
// buffer.
void AriaCryptBlock(const BYTE* input, int rounds, const AriaRoundKeys roundKeys, BYTE* output);

#endif
