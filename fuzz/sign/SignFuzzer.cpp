// Runs the signer check on arbitrary bytes: the certificate table, the
// signed messages, the signer information and the nested signature all
// come from the input.
#include <cstdlib>
#include <string>

#include "FuzzBodies.h"
#include "WHDigitalSignInfo.h"

int FuzzSignInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzScratchFile("input.exe");
    static const std::u16string widePath(path.begin(), path.end());
    FuzzWriteInput(path, data, size);
    CWHDigitalSignInfo info;
    int answer = info.GetDigitalSignInfoByPath(widePath.c_str());
    if (answer < -1 || answer > 1) abort();
    return 0;
}
