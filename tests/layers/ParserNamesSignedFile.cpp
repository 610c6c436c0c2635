// A file of the parser that names the signer's file calls. The layering
// tests compile it with the parser's view, where it must fail, and with
// the signer's, where it must build.
#if defined(WH_PROBE_INCLUDE)
#include "whplatform/signed_file.h"
#else
#include "PE_Infomation.h"
#endif

int ParserOpensSignedFile() {
    auto file = WhOpenSignedFile(u"probe.exe");
    if (file == nullptr) return -1;
    WhCloseSignedFile(file);
    return 0;
}
