// Where the signer tests find the files make_sign_fixtures.sh signed.
#pragma once

#include <cstdlib>
#include <string>

// The fixtures folder, as Wine's Z: drive names the Linux one.
inline std::string SignFixtures() {
    const char* dir = std::getenv("WH_SIGN_FIXTURES");
    std::string path = dir != nullptr ? dir : "";
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// ASCII paths only (a byte becomes the character of that number).
inline std::wstring AsciiWide(const std::string& s) {
    std::wstring out;
    for (unsigned char c : s) out += static_cast<wchar_t>(c);
    return out;
}
