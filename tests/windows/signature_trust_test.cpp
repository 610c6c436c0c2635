// The signer check on Windows: the engine's CWHDigitalSignInfo over the
// Windows signer-check file (platform/win32/signature_trust.cpp) and the
// platform's own crypt32 and WinVerifyTrust. The signed files come from
// make_sign_fixtures.sh (openssl and osslsigncode on the Linux side), whose
// CA add_test_root has made a root of the prefix.
//
// Each case says what Windows answers and what Wine answers where the two
// differ; the test checks the one of the platform it runs on. Wine 8's
// trust check, read from its source and confirmed here:
// - the image digest is checked (only up to the certificate table, which
//   must end the file);
// - the chain is judged only when the signer's certificate is signed with
//   SHA-1 (its policy step reads the certificate's signature hash into 20
//   bytes; a longer one fails the step without an error code, which then
//   counts as a pass); the fixtures' certificates are SHA-1 for that;
// - the chain must not end in an untrusted root, but may end at an issuer
//   that cannot be found (a partial chain); expiry is judged at
//   the file's creation time (GetFileTime of the handle given), or at the
//   signing time of a PKCS #9 countersignature, which is never verified
//   (made by countersign_fixture.py);
// - RFC 3161 timestamps are not read;
// - no extended key usage is asked for: a server-only certificate passes;
// - an ECDSA signer is not verified (the signature check goes through the
//   legacy RSA provider);
// - the signature settings' index is not honoured: the file's own
//   signature is judged and dwVerifiedSigIndex is never written, so the
//   layer refuses every nested verdict under Wine.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DebugCapture.h"
#include "PeFields.h"
#include "SignFixtures.h"
#include "WHDigitalSignInfo.h"
#include "whplatform.h"
#include "whplatform/signed_file.h"

// The check's log lines, as the debugger sees them.
namespace {
DebugCapture& Capture() {
    static DebugCapture capture;
    return capture;
}
}  // namespace

namespace {

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring Wide(const std::string& s) { return AsciiWide(s); }

std::string Fixtures() { return SignFixtures(); }

std::string Fixture(const std::string& name) { return Fixtures() + "\\" + name; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int CheckWide(const std::wstring& path) {
    Capture().Clear();
    CWHDigitalSignInfo info;
    return info.GetDigitalSignInfoByPath(reinterpret_cast<const SMA_WCHAR*>(path.c_str()));
}

int Check(const std::string& path) { return CheckWide(Wide(path)); }

bool Logged(const std::string& text) {
    for (const std::string& line : Capture().Lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

bool AnyLine() { return !Capture().Lines().empty(); }

// One file's answer on each platform.
struct Case {
    const char* file;
    int windows;
    int wine;
    const char* why;  // why Wine differs; NULL when it does not
};

void CheckCases(const std::vector<Case>& cases) {
    const bool wine = UnderWine();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (wine && c.why != nullptr ? std::string(" (Wine: ") + c.why + ")" : ""));
        EXPECT_EQ(wine ? c.wine : c.windows, Check(Fixture(c.file)));
    }
}

class SignerCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Fixtures().empty()) << "WH_SIGN_FIXTURES is not set"; }
};

}  // namespace

TEST_F(SignerCheck, OrganisationOfTheVerifiedSigner) {
    CheckCases({
        {"ms64.exe", 1, 1, nullptr},
        {"ms32.exe", 1, 1, nullptr},
        {"orv.dll", 1, 1, nullptr},
        {"other.exe", 0, 0, nullptr},
        {"upper.exe", 0, 0, nullptr},  // the search is case-sensitive
        {"noorg.exe", 0, 0, nullptr},  // no organisation: an empty name
        {"rogue.exe", -1, 1, "an issuer it cannot find (a partial chain) is not an error"},
        {"rogue_chain.exe", -1, -1, nullptr},  // the untrusted root in the message
        {"future.exe", -1, -1, nullptr},
        {"expired.exe", -1, -1, nullptr},
        {"server.exe", -1, 1, "no extended key usage is asked for"},
        {"ec_ms.exe", 1, -1, "an ECDSA signer is not verified"},
        {"ms_sha256.exe", 1, 1, nullptr},
        {"rogue_sha256.exe", -1, 1, "the chain is not judged when the signer certificate is signed with SHA-256"},
    });
}

TEST_F(SignerCheck, NestedSignatureOnlyWithTwoUnauthenticatedAttributes) {
    CheckCases({
        {"outer_blob.exe", 0, 0, nullptr},     // a blob alone is one attribute
        {"nest_one_attr.exe", 0, 0, nullptr},  // the nested signature alone too
        {"nest_ms.exe", 1, -1, "the nested index is not honoured, so its verdict is refused"},
        {"nest_other.exe", 0, -1, "the nested index is not honoured, so its verdict is refused"},
        {"nest_rogue.exe", -1, -1, nullptr},
        {"nest_under_rogue.exe", -1, -1, nullptr},
    });
}

// Evil Inc signs; a copy of its certificate, signed by nobody, names the
// trusted publisher (spoof_fixture.py). Windows finds the signer's
// certificate by the issuer's bytes and the serial as a signed integer,
// for the trust check and the name alike: the copy in capitals is the one
// found and fails its chain (-1); the negated serial is not the signer's
// (0, Evil Inc). Wine finds them the same way, but whether it counts the
// copy's issuer, which names no certificate, against the chain varies with
// the prefix: -1 in a freshly made one, 1 (the spoof passes) in one an
// earlier run has used (Wine 8, six runs). Under Wine either is taken;
// never 0.
TEST_F(SignerCheck, ImpostorCertificateNeverLendsItsOrganisation) {
    CheckCases({
        {"evil.exe", 0, 0, nullptr},
        {"spoof_negated.exe", 0, 0, nullptr},
        {"spoof_negated_after.exe", 0, 0, nullptr},
    });
    for (const char* file : {"spoof_upper.exe", "spoof_upper_first.exe"}) {
        SCOPED_TRACE(file);
        const int answer = Check(Fixture(file));
        if (UnderWine())
            EXPECT_TRUE(answer == -1 || answer == 1) << answer;
        else
            EXPECT_EQ(-1, answer);
    }
}

// A CA's extended key usage holds for everything below it.
TEST_F(SignerCheck, ExtendedKeyUsageHoldsAlongTheChain) {
    CheckCases({
        {"under_server.exe", -1, 1, "no extended key usage is asked for"},
    });
}

// Refused by the layer before the trust check, on both: a first entry
// over kWhMaxSignatureEntry, a table among the headers (Windows digests
// SizeOfHeaders bytes whole, so such a table never matches), and an
// optional header of four data directories (no table entry: unsigned).
TEST_F(SignerCheck, EntryLimitAndTableLayout) {
    EXPECT_EQ(1, Check(Fixture("blob_under.exe")));
    std::string bytes = ReadAll(Fixture("ms64.exe"));
    PutLe32(bytes, Le32(bytes, 0x3C) + 24 + 108, 4);
    WriteAll(Fixture("four_dirs.exe"), bytes);
    struct Refused {
        const char* file;
        const char* error;
    } refused[] = {
        {"blob_over.exe", "LastErr : df"},
        {"headers_overlap.exe", "LastErr : "},
        {"four_dirs.exe", "LastErr : "},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(-1, Check(Fixture(r.file)));
        EXPECT_TRUE(
            Logged(std::string("Fail to CryptQueryObject == FALSE, Path : ") + Fixture(r.file) + ", " + r.error));
    }
}

TEST_F(SignerCheck, TimestampedSignatures) {
    CheckCases({
        {"stamped_2020.exe", 1, -1, "RFC 3161 timestamps are not read: the expired signer is judged now"},
        {"stamped_2021.exe", -1, -1, nullptr},
        {"stamped_now.exe", 1, 1, nullptr},
        // PKCS #9 countersignatures of the expired signer.
        {"counter_2020.exe", 1, 1, nullptr},
        {"counter_2021.exe", -1, -1, nullptr},
        {"counter_rogue.exe", -1, 1, "a countersignature is not verified: its signing time is taken as it is"},
        {"counter_other.exe", -1, 1, "a countersignature is not verified: its signing time is taken as it is"},
    });
}

// Without a timestamp Windows judges the chain now; Wine at the creation
// time of the file it is given (here the file's Unix times, all set).
TEST_F(SignerCheck, ExpiredSignerOfAFileMadeWhileItWasValid) {
    const std::string path = Fixture("expired_2020.exe");
    WriteAll(path, ReadAll(Fixture("expired.exe")));
    const std::wstring wide = Wide(path);
    HANDLE file = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    SYSTEMTIME mid2020 = {2020, 6, 1, 1, 0, 0, 0, 0};
    FILETIME created;
    ASSERT_TRUE(SystemTimeToFileTime(&mid2020, &created));
    ASSERT_TRUE(SetFileTime(file, &created, &created, &created));
    CloseHandle(file);
    CheckCases({
        {"expired.exe", -1, -1, nullptr},
        {"expired_2020.exe", -1, 1, "the chain is judged at the file's creation time"},
    });
}

TEST_F(SignerCheck, ChangedBytesAndCertificateTables) {
    const std::string good = ReadAll(Fixture("ms64.exe"));
    ASSERT_FALSE(good.empty());
    const PeFields f = FieldsOf(good);
    const uint32_t table = Le32(good, f.certDir), size = Le32(good, f.certDir + 4);
    ASSERT_EQ(table + size, good.size());
    struct Edit {
        const char* name;
        void (*change)(std::string& b, const PeFields& f, uint32_t table, uint32_t size);
        int expected;
        bool queryFails;  // the layer finds no signature: the query's line
    } edits[] = {
        {"byte in the first section", [](std::string& b, const PeFields&, uint32_t, uint32_t) { b[0x400] ^= 1; }, -1,
         false},
        {"byte after the table entry",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) { b[f.certDir + 8] ^= 1; }, -1, false},
        {"byte after the table", [](std::string& b, const PeFields&, uint32_t, uint32_t) { b += '\x01'; }, -1, false},
        {"checksum changed", [](std::string& b, const PeFields& f, uint32_t, uint32_t) { b[f.checksum] ^= 0x5A; }, 1,
         false},
        {"padding inside the table",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t size) {
             b += std::string(8, '\0');
             PutLe32(b, f.certDir + 4, size + 8);
         },
         1, false},
        {"table past the file",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) {
             PutLe32(b, f.certDir, static_cast<uint32_t>(b.size()) + 8);
         },
         -1, true},
        {"table in the headers",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) { PutLe32(b, f.certDir, 0x40); }, -1, true},
        {"dwLength past the table",
         [](std::string& b, const PeFields&, uint32_t table, uint32_t size) { PutLe32(b, table, size + 8); }, -1, true},
        {"dwLength 0xFFFFFFFF",
         [](std::string& b, const PeFields&, uint32_t table, uint32_t) { PutLe32(b, table, 0xFFFFFFFFu); }, -1, true},
        {"not PKCS #7", [](std::string& b, const PeFields&, uint32_t table, uint32_t) { b[table + 6] = 1; }, -1, true},
    };
    int n = 0;
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        std::string bytes = good;
        e.change(bytes, f, table, size);
        const std::string path = Fixture("edited" + std::to_string(n++) + ".exe");
        WriteAll(path, bytes);
        EXPECT_EQ(e.expected, Check(path));
        EXPECT_EQ(e.queryFails, Logged("Fail to CryptQueryObject == FALSE"));
        // A trust check that fails writes no line.
        if (!e.queryFails) {
            EXPECT_FALSE(AnyLine());
        }
    }
}

TEST_F(SignerCheck, WhatIsNoSignedRegularFileFailsAtTheQuery) {
    const std::string empty = Fixture("empty.exe"), text = Fixture("text.exe");
    WriteAll(empty, "");
    WriteAll(text, "MZ is not enough\n");
    struct Path {
        std::wstring path;
        std::string logged;
    } paths[] = {
        {Wide(Fixture("unsigned.exe")), Fixture("unsigned.exe") + ", LastErr : "},
        {Wide(Fixture("absent.exe")), Fixture("absent.exe") + ", LastErr : 2"},
        {Wide(Fixtures()), Fixtures() + ", LastErr : "},  // a folder
        {L"NUL", "NUL, LastErr : de"},                    // ERROR_BAD_FILE_TYPE
        {Wide(empty), empty + ", LastErr : "},
        {Wide(text), text + ", LastErr : "},
        {L"", ", LastErr : "},
        // A lone surrogate answers as a missing file.
        {Wide(Fixture("x")) + L"\xD800.exe", ", LastErr : 2"},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.logged);
        EXPECT_EQ(-1, CheckWide(p.path));
        EXPECT_TRUE(
            Logged("[CWHDigitalSignInfo::GetDigitalSignInfoByPath] Fail to CryptQueryObject == FALSE, Path : "));
        EXPECT_TRUE(Logged(p.logged));
    }
    EXPECT_EQ(-1, CWHDigitalSignInfo().GetDigitalSignInfoByPath(nullptr));
}

TEST(SignedFile, DeniesWritersWhileOpen) {
    const std::string path = Fixture("held.exe");
    WriteAll(path, ReadAll(Fixture("ms64.exe")));
    const std::wstring wide = Wide(path);
    HWHSIGNEDFILE file = WhOpenSignedFile(reinterpret_cast<const char16_t*>(wide.c_str()));
    ASSERT_NE(nullptr, file);
    HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Another reader is welcome.
    HANDLE reader = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    WhCloseSignedFile(file);

    // A file someone holds open for writing is not checked at all.
    writer = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(nullptr, WhOpenSignedFile(reinterpret_cast<const char16_t*>(wide.c_str())));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_EQ(-1, Check(path));
    EXPECT_TRUE(Logged("Fail to CryptQueryObject == FALSE, Path : " + path + ", LastErr : 20"));  // 0x20
    CloseHandle(writer);
    EXPECT_EQ(1, Check(path));
}

TEST(SignedFile, SignatureIsTheMessageWithoutTheTablePadding) {
    for (const char* name : {"ms64.exe", "ms32.exe", "nest_ms.exe"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadAll(Fixture(name));
        const uint32_t table = Le32(bytes, FieldsOf(bytes).certDir);
        const uint32_t entry = Le32(bytes, table);
        // SEQUENCE with a long-form length, as any signature of this size.
        ASSERT_EQ(0x30, static_cast<unsigned char>(bytes[table + 8]));
        const unsigned count = static_cast<unsigned char>(bytes[table + 9]) & 0x7F;
        size_t der = 0;
        for (unsigned i = 0; i < count; ++i) der = (der << 8) | static_cast<unsigned char>(bytes[table + 10 + i]);
        der += 2 + count;
        ASSERT_LE(der, entry - 8u);
        const std::wstring wide = Wide(Fixture(name));
        HWHSIGNEDFILE file = WhOpenSignedFile(reinterpret_cast<const char16_t*>(wide.c_str()));
        ASSERT_NE(nullptr, file);
        CRYPT_DATA_BLOB blob = {0, nullptr};
        ASSERT_TRUE(WhGetEmbeddedSignature(file, &blob));
        EXPECT_EQ(der, blob.cbData);
        EXPECT_EQ(0, std::memcmp(blob.pbData, bytes.data() + table + 8, der));
        EXPECT_EQ(0, WhVerifyEmbeddedSignature(file, 0));
        WhCloseSignedFile(file);
    }
}

// What the layer's refusal of nested verdicts under Wine rests on: asked
// for the nested signature, Wine's WinVerifyTrust answers for the file's
// own signature and leaves dwVerifiedSigIndex unwritten. Had it judged the
// nested one of nest_rogue.exe, the answer would be CERT_E_UNTRUSTEDROOT,
// not the layer's TRUST_E_NOSIGNATURE for a verdict on the wrong signature.
TEST(WineTrust, NestedIndexIsNotHonoured) {
    if (!UnderWine()) {
        // Windows judges the nested signature: the untrusted root shows.
        const std::wstring wide = Wide(Fixture("nest_rogue.exe"));
        HWHSIGNEDFILE file = WhOpenSignedFile(reinterpret_cast<const char16_t*>(wide.c_str()));
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(0, WhVerifyEmbeddedSignature(file, 0));
        EXPECT_NE(0, WhVerifyEmbeddedSignature(file, 1));
        WhCloseSignedFile(file);
        return;
    }
    for (const char* name : {"nest_rogue.exe", "nest_ms.exe"}) {
        SCOPED_TRACE(name);
        const std::wstring wide = Wide(Fixture(name));
        HWHSIGNEDFILE file = WhOpenSignedFile(reinterpret_cast<const char16_t*>(wide.c_str()));
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(0, WhVerifyEmbeddedSignature(file, 0));
        EXPECT_EQ(static_cast<LONG>(TRUST_E_NOSIGNATURE), WhVerifyEmbeddedSignature(file, 1));
        WhCloseSignedFile(file);
    }
}
