// Makes the signer tests' CA a trusted root of the Wine prefix: adds the
// DER certificate given to the machine's "Root" system store, after
// removing the roots of earlier runs (same name up to the run's tag).
//   add_test_root <ca.der> <name prefix>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A Linux absolute path as Wine's Z: drive names it.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("wh-wine-started\n");
    std::fflush(stdout);
    if (argc != 3) {
        std::fprintf(stderr, "usage: add_test_root <ca.der> <name prefix>\n");
        return 2;
    }
    std::ifstream in(WindowsPath(argv[1]), std::ios::binary);
    std::vector<BYTE> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) {
        std::fprintf(stderr, "add_test_root: cannot read %s\n", argv[1]);
        return 1;
    }
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (root == nullptr) {
        std::fprintf(stderr, "add_test_root: no Root store (%lu)\n", GetLastError());
        return 1;
    }
    const std::string prefix = argv[2];
    // Found first and deleted after: a deletion inside the walk restarts it.
    std::vector<PCCERT_CONTEXT> earlier;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(root, cert)) != nullptr) {
        char name[256] = {};
        CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof(name));
        if (std::string(name).compare(0, prefix.size(), prefix) == 0)
            earlier.push_back(CertDuplicateCertificateContext(cert));
    }
    int removed = 0;
    for (PCCERT_CONTEXT old : earlier) removed += CertDeleteCertificateFromStore(old) ? 1 : 0;
    BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = GetLastError();
    CertCloseStore(root, 0);
    if (!added) {
        std::fprintf(stderr, "add_test_root: CertAddEncodedCertificateToStore failed (%lx)\n", error);
        return 1;
    }
    std::printf("test root added, %d of earlier runs removed\n", removed);
    return 0;
}
