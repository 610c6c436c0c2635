// Runs the signer check on arbitrary bytes: the certificate table, the
// signed messages, the signer information and the nested signature all
// come from the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LogEx.h"
#include "WHDigitalSignInfo.h"

namespace {

std::u16string g_path;

void Setup() {
    InitGlobalLogEx();
    char dir[] = "/tmp/whfuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir);
    strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "fuzz");
    for (const char* c = dir; *c != 0; ++c) g_path += static_cast<char16_t>(*c);
    g_path += u"/input.exe";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    std::string path;
    for (char16_t c : g_path) path += static_cast<char>(c);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    CWHDigitalSignInfo info;
    int answer = info.GetDigitalSignInfoByPath(g_path.c_str());
    if (answer < -1 || answer > 1) abort();
    return 0;
}
