// The embedded signature of a PE file: its certificate table and the
// signed messages in it.
#include <cstdio>
#include <cstring>

#include "crypt_internal.h"

namespace whplatform {

namespace {
const uint16_t kWinCertRevision2 = 0x0200;
const uint16_t kWinCertTypePkcsSignedData = 0x0002;
const size_t kWinCertHeader = 8;

template <typename T>
bool ReadAt(const std::vector<BYTE>& image, size_t offset, T& value) {
    if (offset > image.size() || sizeof(T) > image.size() - offset) return false;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}
}  // namespace

bool ReadWholeFileUtf8(const std::string& path, std::vector<BYTE>& bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        SetLastErrorFromErrno();
        return false;
    }
    bytes.clear();
    BYTE chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    bool ok = std::ferror(file) == 0;
    if (!ok) SetLastErrorFromErrno();
    std::fclose(file);
    return ok;
}

bool FindCertificateTable(const std::vector<BYTE>& image, PeSignatureLayout& layout) {
    IMAGE_DOS_HEADER dos;
    if (!ReadAt(image, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
    size_t nt = static_cast<size_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER fileHeader;
    WORD magic = 0;
    if (!ReadAt(image, nt, signature) || signature != IMAGE_NT_SIGNATURE ||
        !ReadAt(image, nt + 4, fileHeader) || !ReadAt(image, nt + 24, magic))
        return false;
    size_t optional = nt + 24;
    size_t dirs;
    DWORD dirCount = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        dirs = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
        if (!ReadAt(image, optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), dirCount)) return false;
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        dirs = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
        if (!ReadAt(image, optional + offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), dirCount)) return false;
    } else {
        return false;
    }
    layout.checksumOffset = optional + offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum);
    layout.certDirOffset = dirs + IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
    IMAGE_DATA_DIRECTORY table;
    if (dirCount <= IMAGE_DIRECTORY_ENTRY_SECURITY || !ReadAt(image, layout.certDirOffset, table)) return false;
    // The certificate table's address is a file offset, and it must lie
    // after the headers the digest reads and within the file.
    layout.tableOffset = table.VirtualAddress;
    layout.tableSize = table.Size;
    if (layout.tableSize < kWinCertHeader || layout.tableOffset < layout.certDirOffset + 8 ||
        layout.tableOffset > image.size() || layout.tableSize > image.size() - layout.tableOffset)
        return false;
    return true;
}

PKCS7* DecodeEmbeddedSignature(const std::vector<BYTE>& image, const PeSignatureLayout& layout) {
    DWORD length = 0;
    WORD revision = 0, type = 0;
    ReadAt(image, layout.tableOffset, length);
    ReadAt(image, layout.tableOffset + 4, revision);
    ReadAt(image, layout.tableOffset + 6, type);
    if (length < kWinCertHeader || length > layout.tableSize || revision != kWinCertRevision2 ||
        type != kWinCertTypePkcsSignedData)
        return nullptr;
    const unsigned char* p = image.data() + layout.tableOffset + kWinCertHeader;
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(length - kWinCertHeader));
    if (p7 != nullptr && !PKCS7_type_is_signed(p7)) {
        PKCS7_free(p7);
        return nullptr;
    }
    return p7;
}

PKCS7* DecodeNestedSignature(PKCS7* outer) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(outer);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return nullptr;
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
        if (ObjectIdText(X509_ATTRIBUTE_get0_object(attr)) != szOID_NESTED_SIGNATURE) continue;
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
        if (value == nullptr || value->type != V_ASN1_SEQUENCE) return nullptr;
        const unsigned char* p = value->value.sequence->data;
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, value->value.sequence->length);
        if (p7 != nullptr && !PKCS7_type_is_signed(p7)) {
            PKCS7_free(p7);
            return nullptr;
        }
        return p7;
    }
    return nullptr;
}

std::string ObjectIdText(const ASN1_OBJECT* object) {
    char text[128];
    int n = OBJ_obj2txt(text, sizeof(text), object, 1);
    if (n <= 0 || n >= static_cast<int>(sizeof(text))) return std::string();
    return std::string(text, static_cast<size_t>(n));
}

}  // namespace whplatform
