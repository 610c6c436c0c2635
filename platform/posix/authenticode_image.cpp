// The embedded signature of a PE file: the one open copy a signer check
// reads, its certificate table and the signed messages in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypt_internal.h"

using whplatform::FileCopy;

namespace {
const uint16_t kWinCertRevision2 = 0x0200;
const uint16_t kWinCertTypePkcsSignedData = 0x0002;
const uint64_t kWinCertHeader = 8;
// The first read of a file: the DOS header and, in any ordinary file, the
// NT headers behind it.
const uint64_t kHeadBytes = 4096;
// The NT headers up to the end of the data directories.
const uint64_t kNtBytes = 24 + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                          IMAGE_NUMBEROF_DIRECTORY_ENTRIES * sizeof(IMAGE_DATA_DIRECTORY);
// The image digest reads the file in pieces of this size.
const size_t kDigestChunk = 1 << 20;

// All of [offset, offset + length); a short file is an error.
bool ReadFully(int fd, uint64_t offset, BYTE* out, uint64_t length) {
    while (length > 0) {
        ssize_t got =
            pread(fd, out, static_cast<size_t>(std::min<uint64_t>(length, kDigestChunk)), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the file shrank after the open
            whplatform::SetLastErrorFromErrno();
            return false;
        }
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// Copies [offset, offset + length) of the file, clipped to its size.
bool CopyOnce(const WhSignedFile& file, uint64_t offset, uint64_t length, FileCopy& copy) {
    copy.offset = offset;
    copy.bytes.clear();
    if (offset >= file.size) return true;
    copy.bytes.resize(static_cast<size_t>(std::min(length, file.size - offset)));
    return ReadFully(file.fd, offset, copy.bytes.data(), copy.bytes.size());
}

// A structure from the header copies.
template <typename T>
bool ReadHeader(const WhSignedFile& file, uint64_t offset, T& value) {
    for (const FileCopy* copy : {&file.dosHeader, &file.ntHeaders}) {
        if (!copy->Holds(offset, sizeof(T))) continue;
        std::memcpy(&value, copy->bytes.data() + (offset - copy->offset), sizeof(T));
        return true;
    }
    return false;
}

bool FindCertificateTable(WhSignedFile& file) {
    whplatform::PeSignatureLayout& layout = file.layout;
    IMAGE_DOS_HEADER dos;
    if (!ReadHeader(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
    const uint64_t nt = static_cast<uint64_t>(dos.e_lfanew);
    // The NT headers: the rest of the head copy, grown or apart from it, so
    // that no byte is read twice.
    FileCopy& head = file.dosHeader;
    const uint64_t headEnd = head.offset + head.bytes.size();
    if (!head.Holds(nt, std::min(kNtBytes, file.size > nt ? file.size - nt : 0))) {
        if (nt <= headEnd) {
            FileCopy more;
            if (!CopyOnce(file, headEnd, nt + kNtBytes - headEnd, more)) return false;
            head.bytes.insert(head.bytes.end(), more.bytes.begin(), more.bytes.end());
        } else if (!CopyOnce(file, nt, kNtBytes, file.ntHeaders)) {
            return false;
        }
    }
    DWORD signature = 0;
    WORD magic = 0;
    if (!ReadHeader(file, nt, signature) || signature != IMAGE_NT_SIGNATURE || !ReadHeader(file, nt + 24, magic))
        return false;
    const uint64_t optional = nt + 24;
    uint64_t dirs;
    DWORD dirCount = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        dirs = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
        if (!ReadHeader(file, optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), dirCount))
            return false;
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        dirs = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
        if (!ReadHeader(file, optional + offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), dirCount))
            return false;
    } else {
        return false;
    }
    layout.checksumOffset = optional + offsetof(IMAGE_OPTIONAL_HEADER32, CheckSum);
    layout.certDirOffset = dirs + IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
    IMAGE_DATA_DIRECTORY table;
    DWORD headersSize = 0;
    if (dirCount <= IMAGE_DIRECTORY_ENTRY_SECURITY || !ReadHeader(file, layout.certDirOffset, table) ||
        !ReadHeader(file, optional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders), headersSize))
        return false;
    // The certificate table's address is a file offset, and it must lie
    // after the headers and within the file. Windows digests the headers
    // whole (SizeOfHeaders bytes): a table among them could never match.
    layout.tableOffset = table.VirtualAddress;
    layout.tableSize = table.Size;
    return layout.tableSize >= kWinCertHeader && layout.tableOffset >= layout.certDirOffset + 8 &&
           layout.tableOffset >= headersSize && WhFits(file.size, layout.tableOffset, layout.tableSize);
}

// The first WIN_CERTIFICATE's message, taken from the head copy when it
// lies there (a small file), else read.
bool CopySignature(WhSignedFile& file) {
    const whplatform::PeSignatureLayout& layout = file.layout;
    BYTE header[kWinCertHeader];
    if (file.dosHeader.Holds(layout.tableOffset, kWinCertHeader)) {
        std::memcpy(header, file.dosHeader.bytes.data() + (layout.tableOffset - file.dosHeader.offset), sizeof(header));
    } else if (!ReadFully(file.fd, layout.tableOffset, header, sizeof(header))) {
        return false;
    }
    DWORD length;
    WORD revision, type;
    std::memcpy(&length, header, 4);
    std::memcpy(&revision, header + 4, 2);
    std::memcpy(&type, header + 6, 2);
    if (length < kWinCertHeader || length > layout.tableSize || revision != kWinCertRevision2 ||
        type != kWinCertTypePkcsSignedData) {
        SetLastError(CRYPT_E_NO_MATCH);
        return false;
    }
    // Refused before anything of it is read: each copy and decoding of the
    // message grows with it.
    if (length > kWhMaxSignatureEntry) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    const uint64_t at = layout.tableOffset + kWinCertHeader, size = length - kWinCertHeader;
    if (file.dosHeader.Holds(at, size)) {
        const BYTE* from = file.dosHeader.bytes.data() + (at - file.dosHeader.offset);
        file.signature.offset = at;
        file.signature.bytes.assign(from, from + size);
        return true;
    }
    return CopyOnce(file, at, size, file.signature);
}

// Feeds [from, to) of the file to every digest: from the header copies
// where they hold the bytes, else read in bounded pieces.
bool Feed(const WhSignedFile& file, const std::vector<EVP_MD_CTX*>& ctxs, uint64_t from, uint64_t to,
          std::vector<BYTE>& buffer) {
    while (from < to) {
        uint64_t end = to;
        const BYTE* data = nullptr;
        for (const FileCopy* copy : {&file.dosHeader, &file.ntHeaders}) {
            const uint64_t copyEnd = copy->offset + copy->bytes.size();
            if (from >= copy->offset && from < copyEnd) {
                data = copy->bytes.data() + (from - copy->offset);
                end = std::min(end, copyEnd);
            } else if (copy->offset > from && !copy->bytes.empty()) {
                end = std::min(end, copy->offset);
            }
        }
        if (data == nullptr) {
            end = std::min<uint64_t>(end, from + buffer.size());
            if (!ReadFully(file.fd, from, buffer.data(), end - from)) return false;
            data = buffer.data();
        }
        for (EVP_MD_CTX* ctx : ctxs)
            if (EVP_DigestUpdate(ctx, data, static_cast<size_t>(end - from)) != 1) return false;
        from = end;
    }
    return true;
}

}  // namespace

HWHSIGNEDFILE WhOpenSignedFile(const char16_t* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A lone surrogate (other than the layer's escape of a file-name byte)
    // names no file here; replaced, it would name another one.
    for (size_t i = 0; path[i] != 0; ++i) {
        const char16_t unit = path[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            ++i;
        } else if ((high || low) && !(unit >= 0xDC80 && unit <= 0xDCFF)) {
            errno = ENOENT;
            whplatform::SetLastErrorFromErrno();
            return nullptr;
        }
    }
    // Without blocking: a FIFO would wait for a writer.
    const int fd = open(whplatform::Utf16ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return nullptr;
    }
    auto* file = new WhSignedFile;
    file->fd = fd;
    file->size = static_cast<uint64_t>(st.st_size);
    return file;
}

void WhCloseSignedFile(HWHSIGNEDFILE file) {
    if (file == nullptr) return;
    PKCS7_free(file->outer);
    PKCS7_free(file->nested);
    X509_STORE_free(file->trustStore);
    close(file->fd);
    delete file;
}

BOOL WhGetEmbeddedSignature(HWHSIGNEDFILE file, CRYPT_DATA_BLOB* signature) {
    if (file == nullptr || signature == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!whplatform::ParseSignedFile(*file)) return FALSE;
    signature->cbData = static_cast<DWORD>(file->signature.bytes.size());
    signature->pbData = file->signature.bytes.data();
    return TRUE;
}

namespace whplatform {

bool ParseSignedFile(WhSignedFile& file) {
    if (!file.parsed) {
        file.parsed = true;
        SetLastError(CRYPT_E_NO_MATCH);
        file.signedImage =
            CopyOnce(file, 0, kHeadBytes, file.dosHeader) && FindCertificateTable(file) && CopySignature(file);
        file.parseError = GetLastError();
    } else if (!file.signedImage) {
        SetLastError(file.parseError);
    }
    return file.signedImage;
}

bool ImageDigests(const WhSignedFile& file, const std::vector<const EVP_MD*>& mds,
                  std::vector<std::vector<unsigned char>>& digests) {
    const PeSignatureLayout& layout = file.layout;
    struct Range {
        uint64_t from, to;
    };
    const Range ranges[] = {{0, layout.checksumOffset},
                            {layout.checksumOffset + 4, layout.certDirOffset},
                            {layout.certDirOffset + 8, layout.tableOffset},
                            {layout.tableOffset + layout.tableSize, file.size}};
    std::vector<EVP_MD_CTX*> ctxs;
    bool ok = true;
    for (const EVP_MD* md : mds) {
        ctxs.push_back(EVP_MD_CTX_new());
        ok = ok && ctxs.back() != nullptr && EVP_DigestInit_ex(ctxs.back(), md, nullptr) == 1;
    }
    std::vector<BYTE> buffer(kDigestChunk);
    for (const Range& r : ranges)
        if (ok && r.to > r.from) ok = Feed(file, ctxs, r.from, r.to, buffer);
    digests.clear();
    for (EVP_MD_CTX* ctx : ctxs) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        ok = ok && EVP_DigestFinal_ex(ctx, out, &size) == 1;
        if (ok) digests.emplace_back(out, out + size);
        EVP_MD_CTX_free(ctx);
    }
    return ok;
}

PKCS7* SignedMessage(WhSignedFile& file) {
    if (file.outer != nullptr || !ParseSignedFile(file)) return file.outer;
    const unsigned char* p = file.signature.bytes.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(file.signature.bytes.size()));
    if (p7 != nullptr && !PKCS7_type_is_signed(p7)) {
        PKCS7_free(p7);
        p7 = nullptr;
    }
    file.outer = p7;
    return p7;
}

PKCS7* NestedMessage(WhSignedFile& file) {
    if (file.nestedDecoded) return file.nested;
    PKCS7* outer = SignedMessage(file);
    if (outer == nullptr) return nullptr;
    file.nestedDecoded = true;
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
            p7 = nullptr;
        }
        file.nested = p7;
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
