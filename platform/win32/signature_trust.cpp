// The signer check's file on Windows: one handle that denies writers, a
// read-only view of it for the signature, and the platform's trust check
// given that same handle, so the signer named and the verdict come from
// the bytes of one file.
#include "whplatform.h"
#include "whplatform/signed_file.h"

#include <softpub.h>

#include <cstring>
#include <string>
#include <vector>

#include "whbounds.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

// What the published API has and mingw's headers lack: the signature
// settings of WinVerifyTrust (Windows 8 and later) and the data record's
// member that carries them. Our own names, so a header that grows them
// cannot clash.
namespace whtrust {

const DWORD kVerifySpecific = 0x00000001;     // WSS_VERIFY_SPECIFIC
const DWORD kGetSecondaryCount = 0x00000002;  // WSS_GET_SECONDARY_SIG_COUNT

#pragma pack(push, 8)
struct SignatureSettings {  // WINTRUST_SIGNATURE_SETTINGS
    DWORD cbStruct;
    DWORD dwIndex;
    DWORD dwFlags;
    DWORD cSecondarySigs;
    DWORD dwVerifiedSigIndex;
    PCERT_STRONG_SIGN_PARA pCryptoPolicy;
};

struct Data {  // WINTRUST_DATA with its last member, pSignatureSettings
    WINTRUST_DATA base;
    SignatureSettings* pSignatureSettings;
};
#pragma pack(pop)

// Where the published layout has it; fails should mingw's record grow.
static_assert(offsetof(Data, pSignatureSettings) == (sizeof(void*) == 8 ? 80 : 48), "pSignatureSettings");

}  // namespace whtrust

struct WhSignedFile {
    std::wstring path;  // the trust check wants the path beside the handle
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const BYTE* view = nullptr;  // NULL for an empty file
    uint64_t size = 0;
    bool parsed = false, signedImage = false;
    DWORD error = CRYPT_E_NO_MATCH;  // why there is no signature
    std::vector<BYTE> signature;     // the first WIN_CERTIFICATE's message
};

namespace {

const WORD kWinCertRevision2 = 0x0200;
const WORD kWinCertTypePkcsSignedData = 0x0002;
const uint64_t kWinCertHeader = 8;

template <typename T>
bool Read(const WhSignedFile& file, uint64_t offset, T& value) {
    if (file.view == nullptr || !WhFits(file.size, offset, sizeof(T))) return false;
    std::memcpy(&value, file.view + offset, sizeof(T));
    return true;
}

// The length of the DER element at data (tag and length included), or 0
// when it has no definite length that fits in size. The table entry is
// padded to 8 bytes; the message is what its own length says.
uint64_t DerLength(const BYTE* data, uint64_t size) {
    if (size < 2) return 0;
    const BYTE first = data[1];
    if (first < 0x80) return WhFits(size, 2, first) ? 2 + first : 0;
    const unsigned count = first & 0x7F;
    if (count == 0 || count > 4 || !WhFits(size, 2, count)) return 0;  // indefinite, or too long
    uint64_t length = 0;
    for (unsigned i = 0; i < count; ++i) length = (length << 8) | data[2 + i];
    return WhFits(size, 2 + count, length) ? 2 + count + length : 0;
}

bool FindSignature(WhSignedFile& file) {
    IMAGE_DOS_HEADER dos;
    if (!Read(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
    const uint64_t nt = static_cast<uint64_t>(dos.e_lfanew), optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
    DWORD signature = 0;
    WORD magic = 0;
    if (!Read(file, nt, signature) || signature != IMAGE_NT_SIGNATURE || !Read(file, optional, magic)) return false;
    uint64_t dirs;
    DWORD dirCount = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        dirs = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
        if (!Read(file, optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), dirCount)) return false;
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        dirs = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
        if (!Read(file, optional + offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), dirCount)) return false;
    } else {
        return false;
    }
    const uint64_t certDir = dirs + IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
    IMAGE_DATA_DIRECTORY table;
    DWORD headersSize = 0;
    if (dirCount <= IMAGE_DIRECTORY_ENTRY_SECURITY || !Read(file, certDir, table) ||
        !Read(file, optional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders), headersSize))
        return false;
    // A file offset, after the headers (SizeOfHeaders, which the image
    // digest takes whole), within the file.
    const uint64_t tableOffset = table.VirtualAddress, tableSize = table.Size;
    if (tableSize < kWinCertHeader || tableOffset < certDir + sizeof(table) || tableOffset < headersSize ||
        !WhFits(file.size, tableOffset, tableSize))
        return false;
    DWORD length = 0;
    WORD revision = 0, type = 0;
    if (!Read(file, tableOffset, length) || !Read(file, tableOffset + 4, revision) ||
        !Read(file, tableOffset + 6, type))
        return false;
    if (length < kWinCertHeader || length > tableSize || revision != kWinCertRevision2 ||
        type != kWinCertTypePkcsSignedData)
        return false;
    // As on POSIX: the memory of a check does not grow with the entry.
    if (length > kWhMaxSignatureEntry) {
        file.error = ERROR_FILE_TOO_LARGE;
        return false;
    }
    const BYTE* message = file.view + tableOffset + kWinCertHeader;
    uint64_t size = length - kWinCertHeader;
    const uint64_t der = DerLength(message, size);
    if (der != 0) size = der;
    // A copy: the queries then read memory of ours, not the file's pages.
    file.signature.assign(message, message + size);
    return true;
}

// A lone surrogate: the path has no form as a file name of this layer.
bool HasLoneSurrogate(const char16_t* path) {
    for (size_t i = 0; path[i] != 0; ++i) {
        const char16_t unit = path[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            return true;
    }
    return false;
}

}  // namespace

HWHSIGNEDFILE WhOpenSignedFile(const char16_t* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // As on POSIX, where such a path names no file.
    if (HasLoneSurrogate(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto* file = new WhSignedFile;
    file->path.assign(reinterpret_cast<const wchar_t*>(path));
    // Readers may share; a writer can neither open the file while we hold
    // it nor hold it open when we come.
    file->file = CreateFileW(file->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        delete file;
        SetLastError(error);
        return nullptr;
    }
    LARGE_INTEGER size;
    if (GetFileType(file->file) != FILE_TYPE_DISK) {
        WhCloseSignedFile(file);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return nullptr;
    }
    if (!GetFileSizeEx(file->file, &size)) {
        const DWORD error = GetLastError();
        WhCloseSignedFile(file);
        SetLastError(error);
        return nullptr;
    }
    file->size = static_cast<uint64_t>(size.QuadPart);
    // An empty file has no mapping; it is simply not signed.
    if (file->size > 0) {
        file->mapping = CreateFileMappingW(file->file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (file->mapping != nullptr)
            file->view = static_cast<const BYTE*>(MapViewOfFile(file->mapping, FILE_MAP_READ, 0, 0, 0));
        if (file->view == nullptr) {
            const DWORD error = GetLastError();
            WhCloseSignedFile(file);
            SetLastError(error);
            return nullptr;
        }
    }
    return file;
}

void WhCloseSignedFile(HWHSIGNEDFILE file) {
    if (file == nullptr) return;
    if (file->view != nullptr) UnmapViewOfFile(file->view);
    if (file->mapping != nullptr) CloseHandle(file->mapping);
    if (file->file != INVALID_HANDLE_VALUE) CloseHandle(file->file);
    delete file;
}

BOOL WhGetEmbeddedSignature(HWHSIGNEDFILE file, CRYPT_DATA_BLOB* signature) {
    if (file == nullptr || signature == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->parsed) {
        file->parsed = true;
        file->signedImage = FindSignature(*file);
    }
    if (!file->signedImage) {
        SetLastError(file->error);
        return FALSE;
    }
    signature->cbData = static_cast<DWORD>(file->signature.size());
    signature->pbData = file->signature.data();
    return TRUE;
}

LONG WhVerifyEmbeddedSignature(HWHSIGNEDFILE file, DWORD signatureIndex) {
    if (file == nullptr || signatureIndex > 1) return TRUST_E_NOSIGNATURE;
    WINTRUST_FILE_INFO fileInfo;
    std::memset(&fileInfo, 0, sizeof(fileInfo));
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file->path.c_str();
    fileInfo.hFile = file->file;

    whtrust::SignatureSettings settings;
    std::memset(&settings, 0, sizeof(settings));
    settings.cbStruct = sizeof(settings);
    settings.dwIndex = signatureIndex;
    settings.dwFlags = whtrust::kVerifySpecific | whtrust::kGetSecondaryCount;

    whtrust::Data data;
    std::memset(&data, 0, sizeof(data));
    data.base.cbStruct = sizeof(data);
    data.base.dwUIChoice = WTD_UI_NONE;
    data.base.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.base.dwUnionChoice = WTD_CHOICE_FILE;
    data.base.pFile = &fileInfo;
    data.base.dwStateAction = WTD_STATEACTION_IGNORE;
    data.base.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    // The file's own signature is the default one; the nested one is asked
    // for by index.
    data.pSignatureSettings = signatureIndex == 0 ? nullptr : &settings;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);
    if (result != 0) return result;
    // The check must have judged the signature asked for: a trust provider
    // that ignores the index judges the file's own and would lend the
    // nested signer its verdict.
    if (signatureIndex != 0 && settings.dwVerifiedSigIndex != signatureIndex) return TRUST_E_NOSIGNATURE;
    return 0;
}
