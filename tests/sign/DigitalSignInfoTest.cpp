#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DebugCapture.h"
#include "LogEx.h"
#include "SigningKit.h"
#include "WHDigitalSignInfo.h"
#include "whmlscan.h"

namespace {

// UTF-8 to UTF-16, written apart from the library's conversion.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

int Check(const std::string& path) { return SMAGetDigitalSignInfoByPath(Utf16(path).c_str()); }

void FailTest(const std::string& command) { ADD_FAILURE() << "command failed: " << command; }

class DigitalSignInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_onCommandFailure = &FailTest; }
    void SetUp() override {
        if (!SigningKit::Available()) GTEST_SKIP() << "osslsigncode, openssl or the PE samples are missing";
        SMASetLogInfo(kit.File("").c_str(), "sign", "signmod", 0, 0);
    }
    void TearDown() override { SMAReleaseInstance(); }

    bool Logged(const std::string& text) const {
        for (const std::string& line : capture.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    SigningKit kit;
    DebugCapture capture;
};

}  // namespace

namespace {
// Whether the installed signing tool makes countersignatures locally.
bool SigningToolCanCountersign() {
    FILE* p = popen("osslsigncode --help 2>&1", "r");
    if (p == nullptr) return false;
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    return text.find("-TSA-certs") != std::string::npos;
}
}  // namespace

TEST_F(DigitalSignInfo, OrganisationOfTheVerifiedSigner) {
    struct Case {
        const char* org;
        bool trustedCa;
        const char* usage;
        const char* sample;
        int expected;
    } cases[] = {
        {"Microsoft Corporation", true, "codeSigning", "app64.exe", 1},
        {"Microsoft Corporation", true, "codeSigning", "app32.exe", 1},
        {"Test ORV Solutions Ltd", true, "codeSigning", "sample64.dll", 1},
        {"Other Works", true, "codeSigning", "app64.exe", 0},
        {"MICROSOFT CORPORATION", true, "codeSigning", "gui32.exe", 0},
        {"", true, "codeSigning", "app64.exe", 0},                        // no organisation attribute
        {"Microsoft Corporation", false, "codeSigning", "app64.exe", -1},  // untrusted root
        {"Microsoft Corporation", true, "serverAuth", "app64.exe", -1},    // not for code signing
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.org) + " " + c.usage + " " + c.sample + (c.trustedCa ? "" : " rogue"));
        std::string cert = kit.Cert("leaf" + std::to_string(n), c.org, c.trustedCa, c.usage);
        std::string out = kit.File("signed" + std::to_string(n++) + ".exe");
        kit.Sign(SigningKit::Sample(c.sample), out, cert);
        EXPECT_EQ(c.expected, Check(out));
    }
}

TEST_F(DigitalSignInfo, FileChangedAfterSigningIsRefused) {
    std::string cert = kit.Cert("ms", "Microsoft Corporation");
    std::string out = kit.File("signed.exe");
    kit.Sign(SigningKit::Sample("app64.exe"), out, cert);
    ASSERT_EQ(1, Check(out));
    std::string bytes = ReadWholeFile(out);
    bytes[0x400] = static_cast<char>(bytes[0x400] ^ 0x01);  // inside the first section
    WriteWholeFile(out, bytes);
    capture.Clear();
    EXPECT_EQ(-1, Check(out));
    // A failed trust check answers -1 without a line.
    EXPECT_FALSE(Logged("[ERROR]"));
}

TEST_F(DigitalSignInfo, UnsignedOrMissingFileFailsAtTheQuery) {
    const std::string paths[] = {SigningKit::Sample("app64.exe"), kit.File("absent.exe")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        capture.Clear();
        EXPECT_EQ(-1, Check(path));
        EXPECT_TRUE(Logged("[ERROR] [CWHDigitalSignInfo::GetDigitalSignInfoByPath] "
                           "Fail to CryptQueryObject == FALSE, Path : " + path + ", LastErr : "));
    }
    // A path longer than the log copy: the line holds its first 259 bytes.
    std::string longPath = kit.File(std::string(300, 'a') + ".exe");
    capture.Clear();
    EXPECT_EQ(-1, Check(longPath));
    EXPECT_TRUE(Logged("Path : " + longPath.substr(0, 259) + ", LastErr : "));
    CWHDigitalSignInfo info;
    EXPECT_EQ(-1, info.GetDigitalSignInfoByPath(nullptr));
}

TEST_F(DigitalSignInfo, NonAsciiPathIsOpenedAndLoggedInUtf8) {
    std::string cert = kit.Cert("ms", "Microsoft Corporation");
    std::string out = kit.File("\xEC\x84\x9C\xEB\xAA\x85 \xC3\xA9\xF0\x9F\x98\x80.exe");
    kit.Sign(SigningKit::Sample("app64.exe"), out, cert);
    EXPECT_EQ(1, Check(out));
    std::string unsignedCopy = kit.File("\xEC\x84\x9C\xEB\xAA\x85 unsigned.exe");
    WriteWholeFile(unsignedCopy, ReadWholeFile(SigningKit::Sample("app64.exe")));
    EXPECT_EQ(-1, Check(unsignedCopy));
    EXPECT_TRUE(Logged("Path : " + unsignedCopy + ", LastErr : "));
}

TEST_F(DigitalSignInfo, NestedSignatureIsTakenOnlyWithTwoUnauthenticatedAttributes) {
    std::string other = kit.Cert("other", "Other Works");
    std::string ms = kit.Cert("ms", "Microsoft Corporation");
    std::string otherTwo = kit.Cert("other2", "Another Works");
    std::string rogueMs = kit.Cert("roguems", "Microsoft Corporation", false);
    std::string app = SigningKit::Sample("app64.exe");
    std::string outerWithBlob = kit.File("outer_blob.exe");
    std::string outerPlain = kit.File("outer.exe");
    std::string outerStamped = kit.File("outer_stamped.exe");
    kit.Sign(app, outerWithBlob, other, false, true);
    kit.Sign(app, outerPlain, other);
    // Local countersignatures need a signing tool of 2.6 or later.
    const bool stamps = SigningToolCanCountersign();
    if (stamps) kit.Sign(app, outerStamped, other, false, true, true);
    struct Case {
        const char* name;
        const std::string* outer;
        const std::string* nested;
        int expected;
    } cases[] = {
        {"blob and trusted nested", &outerWithBlob, &ms, 1},
        {"countersignature, blob and trusted nested", &outerStamped, &ms, 1},
        {"only the nested attribute", &outerPlain, &ms, 0},
        {"nested of another organisation", &outerWithBlob, &otherTwo, 0},
        {"nested under an untrusted root", &outerWithBlob, &rogueMs, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.outer == &outerStamped && !stamps) continue;
        SCOPED_TRACE(c.name);
        std::string out = kit.File("nested" + std::to_string(n++) + ".exe");
        kit.Sign(*c.outer, out, *c.nested, true);
        EXPECT_EQ(c.expected, Check(out));
    }
    // A blob alone is one attribute: the signer's own answer.
    EXPECT_EQ(0, Check(outerWithBlob));
    // A countersignature and a blob, but no nested signature: -1, no line.
    if (stamps) {
        capture.Clear();
        EXPECT_EQ(-1, Check(outerStamped));
        EXPECT_FALSE(Logged("[ERROR]"));
    }
}

// A signer whose digest algorithm is unknown: the signature check fails
// and, under the leak checker, leaves nothing behind.
TEST(DigitalSignInfoFiles, UnknownDigestOfTheSignerIsRefusedWithoutALeak) {
    EXPECT_EQ(-1, Check(std::string(WH_SIGN_CORPUS_DIR) + "/leak-unknown-digest-in-verify.exe"));
}
