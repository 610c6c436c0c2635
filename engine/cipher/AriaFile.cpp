#include "AriaFile.h"

#include <cerrno>
#include <memory>

#include "FileCrc32.h"

namespace {

const size_t kChunk = 1024;

void PutLe32(BYTE* out, DWORD value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD GetLe32(const BYTE* in) {
    DWORD value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<DWORD>(in[i]) << (8 * i);
    return value;
}

// The header's numbers are little-endian whatever the host.
void FormatHeader(const AriaFileHeader& header, BYTE* raw) {
    memcpy(raw, header.Magic, ARIA_FILE_MAGIC_SIZE);
    PutLe32(raw + 8, header.dwCrc32);
    PutLe32(raw + 12, header.dwPlainSize);
}

AriaFileHeader ParseHeader(const BYTE* raw) {
    AriaFileHeader header;
    memcpy(header.Magic, raw, ARIA_FILE_MAGIC_SIZE);
    header.dwCrc32 = GetLe32(raw + 8);
    header.dwPlainSize = GetLe32(raw + 12);
    return header;
}

// The one owner of each open stream: closed on every way out. A stream
// whose closing must be checked is released and closed by hand.
struct CloseStream {
    void operator()(FILE* file) const { fclose(file); }
};
typedef std::unique_ptr<FILE, CloseStream> Stream;

// The stream, or none after writing the routine's open message.
Stream OpenStream(const char* routine, const char* path, const char* mode, char* message) {
    FILE* file = nullptr;
    if (fopen_s(&file, path, mode) == 0 && file != nullptr) return Stream(file);
    sprintf_s(message, ARIA_MESSAGE_CHARS, "[%s] fail to open file %s (%d)", routine, path,
              static_cast<int>(GetLastError()));
    return Stream();
}

// A destination that must not exist yet, created without following a link
// and readable by its owner alone.
Stream CreateNewStream(const char* routine, const char* path, char* message) {
    int fd = -1;
    if (_sopen_s(&fd, path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE) == 0) {
        if (FILE* file = _fdopen(fd, "wb")) return Stream(file);
        _close(fd);
    }
    sprintf_s(message, ARIA_MESSAGE_CHARS, "[%s] fail to create file %s (%d)", routine, path,
              static_cast<int>(GetLastError()));
    return Stream();
}

}  // namespace

int AriaEnCryptFile(const char* source, const char* destination, char* message) {
    if (source == nullptr || destination == nullptr) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaEnCryptFile] invalid input data");
        return 0;
    }

    HANDLE h =
        CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaEnCryptFile] fail to create file (%s) (%d)", source,
                  static_cast<int>(GetLastError()));
        return 0;
    }
    DWORD sizeHigh = 0;
    const DWORD plainSize = GetFileSize(h, &sizeHigh);
    CloseHandle(h);
    // The header holds 32 bits of size: a larger file would give a
    // container that never opens.
    if (sizeHigh != 0) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaEnCryptFile] file too large (%s)", source);
        return 0;
    }

    DWORD crc32 = 0;
    if (!GetFileCrc32(crc32, source)) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaEnCryptFile] fail to get crc32 code (%s) (%d)", source,
                  static_cast<int>(GetLastError()));
        return 0;
    }

    Stream in = OpenStream("AriaEnCryptFile", source, "rb", message);
    if (!in) return 0;
    Stream out = OpenStream("AriaEnCryptFile", destination, "wb", message);
    if (!out) return 0;

    AriaFileHeader header;
    memcpy(header.Magic, ARIA_FILE_MAGIC, ARIA_FILE_MAGIC_SIZE);
    header.dwCrc32 = crc32;
    header.dwPlainSize = plainSize;
    BYTE raw[ARIA_FILE_HEADER_SIZE];
    FormatHeader(header, raw);
    bool written = fwrite(raw, 1, sizeof(raw), out.get()) == sizeof(raw);

    BYTE chunk[kChunk];
    BYTE cipher[kChunk];
    char streamMessage[ARIA_MESSAGE_CHARS] = {};
    size_t n;
    while (written && (n = fread(chunk, 1, sizeof(chunk), in.get())) > 0) {
        const int bytes = AriaEnCryptSteram(chunk, cipher, static_cast<int>(n), streamMessage);
        written = fwrite(cipher, 1, static_cast<size_t>(bytes), out.get()) == static_cast<size_t>(bytes);
    }
    // The stream functions report their cause in errno, not as a last error.
    int error = errno;
    const bool readFailed = ferror(in.get()) != 0;
    in.reset();
    // A lost write shows at the latest when the stream is flushed.
    if (fclose(out.release()) != 0) {
        if (written) error = errno;
        written = false;
    }

    // A container short of its plain file would be reported as written.
    if (!written) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaEnCryptFile] fail to write file %s (%d)", destination, error);
        return 0;
    }
    if (readFailed) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaEnCryptFile] fail to read file %s (%d)", source, error);
        return 0;
    }
    return 1;
}

namespace {

// The reader's steps, with the destination opened by openDestination once
// the header has passed. A destination this call created itself is
// removed on every failure after its creation.
template <typename OpenDestination>
int DeCryptFile(const char* source, const char* destination, char* message, bool created,
                OpenDestination openDestination) {
    if (source == nullptr || destination == nullptr) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaDeCryptFile] invalid input data");
        return 0;
    }

    Stream in = OpenStream("AriaDeCryptFile", source, "rb", message);
    if (!in) return 0;

    // Bytes missing at the end of a short file stay zero; the extra zero
    // byte ends the header's text in the message.
    BYTE raw[ARIA_FILE_HEADER_SIZE + 1] = {};
    const size_t headerBytes = fread(raw, 1, ARIA_FILE_HEADER_SIZE, in.get());
    static_cast<void>(headerBytes);
    const AriaFileHeader header = ParseHeader(raw);
    if (memcmp(header.Magic, ARIA_FILE_MAGIC, ARIA_FILE_MAGIC_SIZE) != 0) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaDeCryptFile] invalid header %s",
                  reinterpret_cast<const char*>(raw));
        return 0;
    }
    DWORD remaining = header.dwPlainSize;

    Stream out = openDestination();
    if (!out) return 0;

    BYTE chunk[kChunk];
    BYTE plain[kChunk];
    char streamMessage[ARIA_MESSAGE_CHARS] = {};
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), in.get())) > 0) {
        const int bytes = AriaDeCryptSteram(chunk, plain, static_cast<int>(n), streamMessage);
        if (bytes == 0) {
            sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaDeCryptFile] %s", streamMessage);
            if (created) {
                out.reset();
                DeleteFileA(destination);
            }
            return 0;
        }
        // Output is cut at the stored size; ciphertext beyond it is dropped.
        const DWORD keep = remaining < static_cast<DWORD>(bytes) ? remaining : static_cast<DWORD>(bytes);
        fwrite(plain, 1, keep, out.get());
        remaining -= keep;
    }
    in.reset();
    out.reset();

    // Read back no more than was written: a name that reads on without end
    // would otherwise never let the check finish.
    DWORD crc32 = 0;
    if (!GetFileCrc32(crc32, destination, header.dwPlainSize - remaining)) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaDeCryptFile] fail to get crc32 code (%s)", destination);
        DeleteFileA(destination);
        return 0;
    }
    if (crc32 != header.dwCrc32) {
        sprintf_s(message, ARIA_MESSAGE_CHARS, "[AriaDeCryptFile] invalid crc code (%x) (%x)", header.dwCrc32, crc32);
        DeleteFileA(destination);
        return 0;
    }
    return 1;
}

}  // namespace

int AriaDeCryptFile(const char* source, const char* destination, char* message) {
    return DeCryptFile(source, destination, message, false,
                       [&] { return OpenStream("AriaDeCryptFile", destination, "wb", message); });
}

int AriaDeCryptFileToNewFile(const char* source, const char* destination, char* message) {
    return DeCryptFile(source, destination, message, true,
                       [&] { return CreateNewStream("AriaDeCryptFile", destination, message); });
}
