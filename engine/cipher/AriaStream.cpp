#include "AriaStream.h"

#include <mutex>

// The passphrase is a build-time setting (WHMLSCAN_MODEL_PASSPHRASE): its
// 12 bytes, given as a list of byte values.
#ifndef WH_MODEL_PASSPHRASE_BYTES
#error "WH_MODEL_PASSPHRASE_BYTES must be set by the build"
#endif

AriaKeyScheduleCache g_AriaEncKeyCache = {};
AriaKeyScheduleCache g_AriaDecKeyCache = {};

namespace {

const BYTE kPassphrase[] = {WH_MODEL_PASSPHRASE_BYTES};
static_assert(sizeof(kPassphrase) == 12, "the model-file passphrase has 12 characters");

// One lock per cache: a call never sees a schedule that another thread is
// still building.
std::mutex g_encKeyCacheLock;
std::mutex g_decKeyCacheLock;

// The passphrase followed by zero bytes up to 32.
void FormModelFileKey(BYTE* key) {
    memset(key, 0, ARIA_KEY_SIZE);
    memcpy(key, kPassphrase, sizeof(kPassphrase));
}

typedef int (*KeySetup)(const BYTE* key, AriaRoundKeys roundKeys);

// The steps both directions start with: the argument test, the key and the
// direction's schedule, copied out of its cache (built first when the cache
// is not valid for this key). Returns the round count, or 0 after writing
// the routine's invalid-data message.
int BeginCall(const char* routine, const BYTE* input, const BYTE* output, int length, char* message,
              AriaKeyScheduleCache& cache, std::mutex& lock, KeySetup keySetup, AriaRoundKeys roundKeys) {
    if (input == nullptr || output == nullptr || length < 1) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[%s] invalid input data", routine);
        return 0;
    }
    BYTE key[ARIA_KEY_SIZE];
    FormModelFileKey(key);
    std::lock_guard<std::mutex> guard(lock);
    if (cache.Valid == 0 || memcmp(cache.Key, key, ARIA_KEY_SIZE) != 0) {
        memcpy(cache.Key, key, ARIA_KEY_SIZE);
        cache.Rounds = keySetup(cache.Key, cache.RoundKeys);
        cache.Valid = 1;
    }
    memcpy(roundKeys, cache.RoundKeys, sizeof(AriaRoundKeys));
    return cache.Rounds;
}

void CryptBlocks(const BYTE* input, BYTE* output, int blocks, int rounds, const AriaRoundKeys roundKeys) {
    for (int i = 0; i < blocks; ++i)
        AriaCryptBlock(input + i * ARIA_BLOCK_SIZE, rounds, roundKeys, output + i * ARIA_BLOCK_SIZE);
}

}  // namespace

int AriaEnCryptSteram(const BYTE* input, BYTE* output, int length, char* message) {
    AriaRoundKeys roundKeys;
    const int rounds = BeginCall("AriaEnCryptSteram", input, output, length, message, g_AriaEncKeyCache,
                                 g_encKeyCacheLock, AriaEncKeySetup, roundKeys);
    if (rounds == 0) return 0;

    const int whole = length / ARIA_BLOCK_SIZE;
    const int rest = length % ARIA_BLOCK_SIZE;
    CryptBlocks(input, output, whole, rounds, roundKeys);
    if (rest != 0) {
        // The last block is formed here so that no byte at or beyond length
        // is read.
        BYTE last[ARIA_BLOCK_SIZE] = {};
        memcpy(last, input + whole * ARIA_BLOCK_SIZE, rest);
        AriaCryptBlock(last, rounds, roundKeys, output + whole * ARIA_BLOCK_SIZE);
    }
    return (whole + (rest != 0 ? 1 : 0)) * ARIA_BLOCK_SIZE;
}

int AriaDeCryptSteram(const BYTE* input, BYTE* output, int length, char* message) {
    AriaRoundKeys roundKeys;
    const int rounds = BeginCall("AriaDeCryptSteram", input, output, length, message, g_AriaDecKeyCache,
                                 g_decKeyCacheLock, AriaDecKeySetup, roundKeys);
    if (rounds == 0) return 0;

    const int blocks = length / ARIA_BLOCK_SIZE;
    if (blocks == 0) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaDeCryptSteram] invalid input length (%d)", length);
        return 0;
    }
    CryptBlocks(input, output, blocks, rounds, roundKeys);
    return blocks * ARIA_BLOCK_SIZE;
}
