// Text-mode reading as the Windows C runtime does it: CR LF reads as LF and
// a 0x1A byte ends the text. The file is read whole into the stream's own
// buffer, which suits the small text files the engine reads this way.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "internal.h"

namespace {

struct TextCookie {
    std::string text;
    size_t pos = 0;
};

ssize_t TextRead(void* cookie, char* buf, size_t size) {
    TextCookie* c = static_cast<TextCookie*>(cookie);
    const size_t n = std::min(size, c->text.size() - c->pos);
    memcpy(buf, c->text.data() + c->pos, n);
    c->pos += n;
    return static_cast<ssize_t>(n);
}

int TextClose(void* cookie) {
    delete static_cast<TextCookie*>(cookie);
    return 0;
}

}  // namespace

namespace whplatform {

FILE* OpenTextForReading(const char* path) {
    FILE* raw = fopen(path, "rb");
    if (raw == nullptr) return nullptr;
    TextCookie* c = new (std::nothrow) TextCookie;
    if (c == nullptr) {
        fclose(raw);
        errno = ENOMEM;
        return nullptr;
    }
    std::string bytes;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, raw)) > 0) bytes.append(chunk, got);
    const bool failed = ferror(raw) != 0;
    fclose(raw);
    if (failed) {
        delete c;
        errno = EIO;
        return nullptr;
    }
    c->text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (b == '\x1A') break;
        if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        c->text += b;
    }
    cookie_io_functions_t io{};
    io.read = TextRead;
    io.close = TextClose;
    FILE* f = fopencookie(c, "r", io);
    if (f == nullptr) delete c;
    return f;
}

}  // namespace whplatform
