// Runs the API-list reader on arbitrary bytes as a list file and compares
// the names it keeps with a second reading of the same bytes done here in
// the plainest way: text mode (CR LF as LF, 0x1A ends the text), pieces of
// at most 99 bytes up to and with a line feed, each cut at a zero byte,
// trimmed of the six white-space characters, and dropped when empty or a
// comment.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzBodies.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

const size_t kPiece = API_NAME_CHARS - 1;

bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

std::vector<std::string> ExpectedNames(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        text += static_cast<char>(data[i]);
    }
    std::vector<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && end - at < kPiece && text[end] != '\n') ++end;
        if (end < text.size() && end - at < kPiece) ++end;  // the line feed belongs to its piece
        std::string piece = text.substr(at, end - at);
        at = end;
        piece = piece.substr(0, piece.find('\0'));
        size_t first = 0, last = piece.size();
        while (first < last && IsWhiteSpace(piece[first])) ++first;
        while (last > first && IsWhiteSpace(piece[last - 1])) --last;
        piece = piece.substr(first, last - first);
        if (!piece.empty() && piece[0] != '#') names.push_back(piece);
    }
    return names;
}

void Require(bool condition, const char* what, size_t index) {
    if (condition) return;
    fprintf(stderr, "API-list reader: %s (name %zu)\n", what, index);
    abort();
}

}  // namespace

int FuzzApiListInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzScratchFile("input.whm");
    FuzzWriteInput(path, data, size);

    CWHAvStaticMLAnalysisCore core;
    std::vector<API_NAME> list;
    Require(core.LoadApiList(path.c_str(), list) == 1, "a readable file not read", 0);

    const std::vector<std::string> expected = ExpectedNames(data, size);
    Require(list.size() == expected.size(), "another number of names", list.size());
    size_t longest = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const char* name = list[i].szName;
        Require(memchr(name, '\0', API_NAME_CHARS) != nullptr, "name not terminated", i);
        Require(expected[i] == name, "another name", i);
        // The stored name is zero-filled behind its end.
        for (size_t j = strlen(name); j < API_NAME_CHARS; ++j) Require(name[j] == '\0', "bytes behind the name", i);
        if (strlen(name) > longest) longest = strlen(name);
    }
    // Characters, not bytes: in a single-byte locale each byte is one.
    if (MB_CUR_MAX == 1)
        Require(core.MaxFuncNameLen == longest, "longest name miscounted", longest);
    else
        Require(core.MaxFuncNameLen <= longest, "longest name overcounted", longest);
    return 0;
}
