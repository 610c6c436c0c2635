// Runs the model-file container reader on arbitrary bytes as the container.
// Whatever the bytes, the reader must answer 1 or 0, name itself in its
// message when it fails, leave no output behind a refused header or a
// failed CRC test, and, when it succeeds, leave an output of the size the
// header and the ciphertext allow that carries the header's CRC.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AriaFile.h"
#include "FuzzBodies.h"

namespace {

const size_t kChunk = 1024;

void Require(bool condition, const char* what, const char* message) {
    if (condition) return;
    fprintf(stderr, "container reader: %s (message: %s)\n", what, message);
    abort();
}

bool Starts(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

DWORD LittleEndian32(const uint8_t* data, size_t size, size_t offset) {
    DWORD value = 0;
    for (size_t i = 0; i < 4; ++i)
        if (offset + i < size) value |= static_cast<DWORD>(data[offset + i]) << (8 * i);
    return value;
}

// Bit by bit, apart from the reader's table.
DWORD Crc32OfFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) abort();
    DWORD crc = 0xFFFFFFFFu;
    int c;
    while ((c = fgetc(f)) != EOF) {
        crc ^= static_cast<DWORD>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    fclose(f);
    return ~crc;
}

// -1 when the file does not exist.
long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int FuzzContainerInput(const uint8_t* data, size_t size) {
    static const std::string source = FuzzScratchFile("input.whm");
    static const std::string destination = FuzzScratchFile("output.bin");
    FuzzWriteInput(source, data, size);
    remove(destination.c_str());

    char message[ARIA_MESSAGE_CHARS];
    memset(message, 'x', sizeof(message));
    const int result = AriaDeCryptFile(source.c_str(), destination.c_str(), message);
    Require(result == 0 || result == 1, "answer neither 0 nor 1", "");
    if (result == 0) {
        Require(memchr(message, '\0', sizeof(message)) != nullptr, "message not terminated", "");
        Require(Starts(message, "[AriaDeCryptFile] "), "message without the routine's name", message);
    } else {
        message[0] = '\0';
    }

    const bool magic = size >= ARIA_FILE_MAGIC_SIZE && memcmp(data, ARIA_FILE_MAGIC, ARIA_FILE_MAGIC_SIZE) == 0;
    if (!magic) {
        Require(result == 0 && Starts(message, "[AriaDeCryptFile] invalid header"), "foreign header accepted", message);
        Require(FileSize(destination) == -1, "output created behind a refused header", message);
        return 0;
    }

    // Whole chunks decrypt whole; a last short chunk of 1 to 15 bytes stops
    // the reader, a longer one loses the bytes behind its last whole block.
    const size_t ciphertext = size > ARIA_FILE_HEADER_SIZE ? size - ARIA_FILE_HEADER_SIZE : 0;
    const size_t tail = ciphertext % kChunk;
    const DWORD plainSize = LittleEndian32(data, size, 12);
    const DWORD crc32 = LittleEndian32(data, size, 8);
    const unsigned long long whole = ciphertext - tail;
    if (tail > 0 && tail < 16) {
        char expected[80];
        snprintf(expected, sizeof(expected), "[AriaDeCryptFile] [AriaDeCryptSteram] invalid input length (%d)",
                 static_cast<int>(tail));
        Require(result == 0 && strcmp(message, expected) == 0, "short last chunk not refused", message);
        const unsigned long long kept = plainSize < whole ? plainSize : whole;
        Require(FileSize(destination) == static_cast<long long>(kept), "output before the short chunk lost", message);
        return 0;
    }
    if (result == 0) {
        Require(Starts(message, "[AriaDeCryptFile] invalid crc code"), "unexpected failure", message);
        Require(FileSize(destination) == -1, "output kept after a failed CRC test", message);
        return 0;
    }
    const unsigned long long decrypted = whole + (tail & ~static_cast<size_t>(15));
    const unsigned long long kept = plainSize < decrypted ? plainSize : decrypted;
    Require(FileSize(destination) == static_cast<long long>(kept), "output of the wrong size", "");
    Require(Crc32OfFile(destination) == crc32, "output without the header's CRC", "");
    return 0;
}
