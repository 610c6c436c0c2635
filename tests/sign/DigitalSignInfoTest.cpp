/*
 * Calls SMAGetDigitalSignInfoByPath, through a UTF-16 path built by Utf16, on executables that are
 * signed, altered or served in many ways, and checks the answer. The answer is 1 when the verified
 * signer's organisation matches the expected publisher exactly, 0 when a valid signer has another
 * organisation, and -1 when the file, the signature, the chain or a timestamp fails. Most tests
 * use the SignerFixture's kit to make certificates and sign sample binaries, then change bytes or
 * edit the PKCS #7 signature with OpenSSL. The log capture is cleared before a check whose lines
 * are then searched for with Logged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "DebugCapture.h"
#include "LogEx.h"
#include "SignerFixture.h"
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
        // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
        // and four otherwise. The input is expected to be well-formed UTF-8.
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
        // A code point above 0xFFFF becomes a surrogate pair. For U+1F600, cp - 0x10000 = 0xF600,
        // so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Returns the library's answer for a UTF-8 path: 1, 0 or -1, as the cases expect.
int Check(const std::string& path) { return SMAGetDigitalSignInfoByPath(Utf16(path).c_str()); }

using DigitalSignInfo = SignerFixture;

}  // namespace

namespace {
// Whether the installed signing tool makes countersignatures locally.
bool SigningToolCanCountersign() {
    // Reads the tool's whole help text, stderr included, and takes the -TSA-certs option as
    // support for local countersigning. If the tool cannot be started, that counts as no support.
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
        const char* notBefore;  // with notAfter; none: valid from now
        const char* notAfter;
    } cases[] = {
        {"Microsoft Corporation", true, "codeSigning", "app64.exe", 1, nullptr, nullptr},
        {"Microsoft Corporation", true, "codeSigning", "app32.exe", 1, nullptr, nullptr},
        {"Test ORV Solutions Ltd", true, "codeSigning", "sample64.dll", 1, nullptr, nullptr},
        {"Other Works", true, "codeSigning", "app64.exe", 0, nullptr, nullptr},
        {"MICROSOFT CORPORATION", true, "codeSigning", "gui32.exe", 0, nullptr, nullptr},
        {"", true, "codeSigning", "app64.exe", 0, nullptr, nullptr},  // no organisation attribute
        {"Microsoft Corporation", false, "codeSigning", "app64.exe", -1, nullptr, nullptr},  // untrusted root
        {"Microsoft Corporation", true, "serverAuth", "app64.exe", -1, nullptr, nullptr},    // not for code signing
        {"Microsoft Corp", true, "codeSigning", "app64.exe", 0, nullptr, nullptr},           // a near miss
        {"Microsoft Corporation", true, "codeSigning", "app64.exe", -1, "20980101000000Z", "20990101000000Z"},
    };
    // n numbers both the certificate and the output file, so each case signs with its own leaf and
    // writes its own file.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.org) + " " + c.usage + " " + c.sample + (c.trustedCa ? "" : " rogue"));
        // Empty dates ask the kit for its default validity. Only an exact organisation match,
        // under a trusted root, with code-signing usage and valid now, gives 1.
        std::string cert = kit.Cert("leaf" + std::to_string(n), c.org, c.trustedCa, c.usage,
                                    c.notBefore != nullptr ? c.notBefore : "", c.notAfter != nullptr ? c.notAfter : "");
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
    // Flipping one bit of the digested bytes breaks the match with the signed digest, so
    // verification must fail.
    bytes[0x400] = static_cast<char>(bytes[0x400] ^ 0x01);  // inside the first section
    WriteWholeFile(out, bytes);
    // Clearing the capture first means the later check sees only the lines from this call.
    capture.Clear();
    EXPECT_EQ(-1, Check(out));
    // A failed trust check answers -1 without a line.
    EXPECT_FALSE(Logged("[ERROR]"));
}

TEST_F(DigitalSignInfo, UnsignedOrMissingFileFailsAtTheQuery) {
    // An unsigned sample and a path that does not exist both fail at the first step, with the same
    // line naming the path.
    const std::string paths[] = {SigningKit::Sample("app64.exe"), kit.File("absent.exe")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        capture.Clear();
        EXPECT_EQ(-1, Check(path));
        EXPECT_TRUE(
            Logged("[ERROR] [CWHDigitalSignInfo::GetDigitalSignInfoByPath] "
                   "Fail to CryptQueryObject == FALSE, Path : " +
                   path + ", LastErr : "));
    }
    // A path longer than the log copy: the line holds its first 259 bytes.
    std::string longPath = kit.File(std::string(300, 'a') + ".exe");
    capture.Clear();
    EXPECT_EQ(-1, Check(longPath));
    EXPECT_TRUE(Logged("Path : " + longPath.substr(0, 259) + ", LastErr : "));
    CWHDigitalSignInfo info;
    // A null path is answered with -1.
    EXPECT_EQ(-1, info.GetDigitalSignInfoByPath(nullptr));
}

TEST_F(DigitalSignInfo, NonAsciiPathIsOpenedAndLoggedInUtf8) {
    std::string cert = kit.Cert("ms", "Microsoft Corporation");
    // The name must arrive byte for byte, both when the file is opened and in the failure line
    // below.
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
    std::string serverMs = kit.Cert("serverms", "Microsoft Corporation", true, "serverAuth");
    std::string expiredMs =
        kit.Cert("expiredms", "Microsoft Corporation", true, "codeSigning", "20200101000000Z", "20201231235959Z");
    std::string app = SigningKit::Sample("app64.exe");
    std::string outer32 = kit.File("outer32.exe"), outerRogue = kit.File("outer_rogue.exe");
    std::string outerMs = kit.File("outer_ms.exe");
    // Outer files signed with the fifth argument true carry the extra attribute the cases call a
    // blob. outerPlain has none.
    kit.Sign(SigningKit::Sample("app32.exe"), outer32, other, false, true);
    kit.Sign(app, outerRogue, kit.Cert("rogueother", "Other Works", false), false, true);
    kit.Sign(app, outerMs, ms, false, true);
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
        {"nested for server authentication only", &outerWithBlob, &serverMs, -1},
        {"nested signer expired", &outerWithBlob, &expiredMs, -1},
        {"PE32 file", &outer32, &ms, 1},
        {"untrusted outer with a trusted nested", &outerRogue, &ms, -1},
        {"trusted publisher outside, untrusted nested", &outerMs, &rogueMs, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Stamped cases are skipped when the tool cannot countersign, because outerStamped was
        // never written.
        if (c.outer == &outerStamped && !stamps) continue;
        SCOPED_TRACE(c.name);
        std::string out = kit.File("nested" + std::to_string(n++) + ".exe");
        // The fourth argument true adds c.nested's signature to a copy of the outer file. The rows
        // show that an outer answer of 1 or -1 stands, and that an outer 0 is replaced by the
        // nested signer's answer only when the blob is also present.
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
    // The file comes from the corpus directory, not from the kit, so this test needs no fixture.
    EXPECT_EQ(-1, Check(std::string(WH_SIGN_CORPUS_DIR) + "/leak-unknown-digest-in-verify.exe"));
}

TEST_F(DigitalSignInfo, CertificateTableAndDigestedBytes) {
    std::string cert = kit.Cert("ms", "Microsoft Corporation");
    std::string base = kit.File("base.exe");
    kit.Sign(SigningKit::Sample("app64.exe"), base, cert);
    const std::string good = ReadWholeFile(base);
    const PeFields f = FieldsOf(good);
    // The certificate directory entry holds the table's file offset and its size. The assertion
    // checks that the table ends the file, so cases can append bytes right after it.
    const uint32_t table = Le32(good, f.certDir), size = Le32(good, f.certDir + 4);
    ASSERT_EQ(table + size, good.size());
    struct Case {
        const char* name;
        void (*change)(std::string& b, const PeFields& f, uint32_t table, uint32_t size);
        int expected;
    } cases[] = {
        {"table past the file",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) {
             // Eight bytes past the end, so the offset points outside the file.
             PutLe32(b, f.certDir, static_cast<uint32_t>(b.size()) + 8);
         },
         -1},
        {"table in the headers",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) { PutLe32(b, f.certDir, 0x40); }, -1},
        {"table at 0", [](std::string& b, const PeFields& f, uint32_t, uint32_t) { PutLe32(b, f.certDir, 0); }, -1},
        {"table of size 0", [](std::string& b, const PeFields& f, uint32_t, uint32_t) { PutLe32(b, f.certDir + 4, 0); },
         -1},
        {"table past the end",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t size) { PutLe32(b, f.certDir + 4, size + 1); }, -1},
        {"table smaller than its entry",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t size) { PutLe32(b, f.certDir + 4, size - 8); }, -1},
        {"dwLength 0", [](std::string& b, const PeFields&, uint32_t table, uint32_t) { PutLe32(b, table, 0); }, -1},
        {"dwLength too small", [](std::string& b, const PeFields&, uint32_t table, uint32_t) { PutLe32(b, table, 4); },
         -1},
        {"dwLength too large",
         [](std::string& b, const PeFields&, uint32_t table, uint32_t size) { PutLe32(b, table, size + 8); }, -1},
        {"dwLength 0xFFFFFFFF",
         [](std::string& b, const PeFields&, uint32_t table, uint32_t) { PutLe32(b, table, 0xFFFFFFFFu); }, -1},
        {"not PKCS #7", [](std::string& b, const PeFields&, uint32_t table, uint32_t) { b[table + 6] = 1; }, -1},
        {"byte before the checksum",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) { b[f.checksum - 1] ^= 1; }, -1},
        {"byte after the checksum",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) { b[f.checksum + 4] ^= 1; }, -1},
        {"byte before the table entry",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) { b[f.certDir - 1] ^= 1; }, -1},
        {"byte after the table entry",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t) { b[f.certDir + 8] ^= 1; }, -1},
        {"byte after the table", [](std::string& b, const PeFields&, uint32_t, uint32_t) { b += '\x01'; }, -1},
        // Outside the digest: still the signer's answer.
        {"checksum changed", [](std::string& b, const PeFields& f, uint32_t, uint32_t) { b[f.checksum] ^= 0x5A; }, 1},
        {"padding inside the table",
         [](std::string& b, const PeFields& f, uint32_t, uint32_t size) {
             // Eight zero bytes are appended and the table size grown by eight, so they count as
             // padding inside the table, outside the digest, and the answer stays 1.
             b += std::string(8, '\0');
             PutLe32(b, f.certDir + 4, size + 8);
         },
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        // Each case edits a fresh copy of the good bytes, so no change carries over to the next
        // case. All rows but the last two break the table's bounds or change digested bytes and
        // must give -1.
        c.change(bytes, f, table, size);
        std::string path = kit.File("cut" + std::to_string(n++) + ".exe");
        WriteWholeFile(path, bytes);
        capture.Clear();
        EXPECT_EQ(c.expected, Check(path));
    }
}

// Paths that name no signed regular file: each fails at the query with its
// line, and none blocks or reads without bound.
TEST_F(DigitalSignInfo, WhatIsNoRegularFileFailsAtTheQuery) {
    std::string cert = kit.Cert("ms", "Microsoft Corporation");
    // The file a lone surrogate would have named once replaced by U+FFFD.
    std::string replaced = kit.File("x\xEF\xBF\xBD.exe");
    // This file exists and verifies, so when the lone-surrogate path below fails with error 2,
    // that path was not opened under this name, even though the log shows it.
    kit.Sign(SigningKit::Sample("app64.exe"), replaced, cert);
    ASSERT_EQ(1, Check(replaced));
    std::string fifo = kit.File("fifo.exe"), text = kit.File("text.exe"), empty = kit.File("empty.exe");
    // Opening a FIFO for reading blocks until a writer appears, so this case checks that the query
    // returns anyway.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    WriteWholeFile(text, "MZ is not enough\n");
    WriteWholeFile(empty, "");
    std::u16string surrogate = Utf16(kit.File("x")) + u"\xD800.exe";
    struct Case {
        std::u16string path;
        std::string logged;
    } cases[] = {
        {Utf16(kit.File("")), kit.File("")},
        {Utf16(fifo), fifo},
        {Utf16("/dev/zero"), "/dev/zero"},
        {Utf16(text), text},
        {Utf16(empty), empty},
        {u"", ""},
        // As a missing file: the same line and error.
        {surrogate, kit.File("x") + "\xEF\xBF\xBD.exe, LastErr : 2"},
        {Utf16(kit.File("absent")), kit.File("absent") + ", LastErr : 2"},
    };
    // Each path must give -1 and a query-failure line that starts with its spelling. The last two
    // rows also fix the error at 2, as for a missing file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        capture.Clear();
        EXPECT_EQ(-1, SMAGetDigitalSignInfoByPath(c.path.c_str()));
        EXPECT_TRUE(Logged("Fail to CryptQueryObject == FALSE, Path : " + c.logged));
    }
    // A null UTF-16 path is also refused with -1.
    EXPECT_EQ(-1, SMAGetDigitalSignInfoByPath(nullptr));
}

namespace {

// A child that keeps putting A and B in turn at path, by rename or through
// a FIFO, until it is killed.
pid_t Switcher(const std::string& path, const std::string& a, const std::string& b, bool fifo) {
    // Both contents are read before the fork, so the child writes fixed bytes even after it has
    // renamed the copies away.
    const std::string bytes[] = {ReadWholeFile(a), ReadWholeFile(b)};
    pid_t pid = fork();
    // The parent gets the child's pid. The child never returns from here; it ends only by a signal
    // or _exit.
    if (pid != 0) return pid;
    // With SIGPIPE ignored, a reader that closes the FIFO early makes write fail instead of
    // killing the child.
    signal(SIGPIPE, SIG_IGN);
    for (unsigned i = 0;; ++i) {
        if (fifo) {
            // Opening the FIFO for writing waits until a check opens it to read, so each open
            // serves one file's bytes, taking turns.
            int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0) _exit(1);
            const std::string& one = bytes[i % 2];
            ssize_t ignored = write(fd, one.data(), one.size());
            (void)ignored;
            close(fd);
        } else {
            // rename moves a or b onto path atomically. The moved copy is then written again so it
            // can be moved next round, and i % 2 alternates between the two.
            rename((i % 2 == 0 ? a : b).c_str(), path.c_str());
            WriteWholeFile(i % 2 == 0 ? a : b, bytes[i % 2]);
        }
    }
}

}  // namespace

TEST_F(DigitalSignInfo, SwitchingFileIsNeverJudgedAndNamedApart) {
    // A names the trusted publisher under an untrusted root, B another
    // publisher under the trusted one: no read of either alone gives 1.
    std::string app = SigningKit::Sample("app64.exe");
    std::string a = kit.File("a.exe"), b = kit.File("b.exe");
    kit.Sign(app, a, kit.Cert("roguems", "Microsoft Corporation", false));
    kit.Sign(app, b, kit.Cert("other", "Other Works"));
    ASSERT_EQ(-1, Check(a));
    ASSERT_EQ(0, Check(b));
    std::string fifo = kit.File("switch.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    WriteWholeFile(kit.File("switch.exe"), ReadWholeFile(a));
    for (bool byFifo : {false, true}) {
        SCOPED_TRACE(byFifo ? "FIFO" : "rename");
        std::string path = byFifo ? fifo : kit.File("switch.exe");
        std::string copyA = kit.File("copy_a.exe"), copyB = kit.File("copy_b.exe");
        WriteWholeFile(copyA, ReadWholeFile(a));
        WriteWholeFile(copyB, ReadWholeFile(b));
        // The 300 checks race with the switcher. A check that took one file's organisation and the
        // other's chain could give 1, so every result must be something else.
        pid_t child = Switcher(path, copyA, copyB, byFifo);
        int ones = 0;
        for (int i = 0; i < 300; ++i) ones += Check(path) == 1;
        // SIGKILL and waitpid end and reap the child before the next mode reuses the copies.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(0, ones);
    }
}

TEST_F(DigitalSignInfo, ChainIsJudgedAtTheTimeOfAValidTimestamp) {
    std::string app = SigningKit::Sample("app64.exe");
    // Valid through 2020 only; the timestamps say mid-2020 or mid-2021.
    std::string expired =
        kit.Cert("expired", "Microsoft Corporation", true, "codeSigning", "20200101000000Z", "20201231235959Z");
    const std::string mid2020 = "1590969600", mid2021 = "1622505600";
    struct Case {
        const char* name;
        bool timestamp;
        const std::string* at;
        bool trustedTsa;
        int expected;
    } cases[] = {
        {"no timestamp", false, nullptr, true, -1},
        {"timestamp within the validity", true, &mid2020, true, 1},
        {"timestamp after the expiry", true, &mid2021, true, -1},
        {"timestamp of an untrusted authority", true, &mid2020, false, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = kit.File("stamped" + std::to_string(n++) + ".exe");
        // After the certificate the arguments are: no nesting, no blob, whether to timestamp, the
        // time given, and whether the authority is trusted. Only a trusted timestamp inside the
        // 2020 validity lets the expired chain pass.
        kit.Sign(app, out, expired, false, false, c.timestamp, c.at != nullptr ? *c.at : "", c.trustedTsa);
        EXPECT_EQ(c.expected, Check(out));
    }
    // A signer valid now keeps its answer with a timestamp.
    std::string now = kit.File("stamped_now.exe");
    kit.Sign(app, now, kit.Cert("ms", "Microsoft Corporation"), false, false, true);
    EXPECT_EQ(1, Check(now));
}

namespace {

// Moves the unauthenticated attributes of from's signer to to's.
void TakeUnauthenticated(PKCS7* to, PKCS7* from) {
    // Frees to's own unauthenticated attributes and moves from's stack over. Setting from's
    // pointer to null leaves the stack owned only by to, so it is freed once.
    PKCS7_SIGNER_INFO* a = SignerOf(to);
    PKCS7_SIGNER_INFO* b = SignerOf(from);
    sk_X509_ATTRIBUTE_pop_free(a->unauth_attr, X509_ATTRIBUTE_free);
    a->unauth_attr = b->unauth_attr;
    b->unauth_attr = nullptr;
}

}  // namespace

TEST_F(DigitalSignInfo, TimestampMustVerifyAndBeOverTheSignature) {
    std::string app = SigningKit::Sample("app64.exe");
    std::string expired =
        kit.Cert("expired", "Microsoft Corporation", true, "codeSigning", "20200101000000Z", "20201231235959Z");
    // The same instant as the string passed to the kit's timestamps just below.
    const time_t mid2020 = 1590969600;
    // A token of the trusted authority, but over another signature's value.
    std::string first = kit.File("first.exe"), second = kit.File("second.exe");
    kit.Sign(app, first, expired, false, false, true, "1590969600");
    kit.Sign(app, second, expired, false, false, true, "1590969600");
    ASSERT_EQ(1, Check(first));
    Pkcs7Ptr other = SignatureOf(ReadWholeFile(second));
    ASSERT_TRUE(other);
    // After the swap, first holds a trusted authority's token whose imprint covers second's
    // signature value, not first's. The token must be refused, and the expired chain then fails.
    ASSERT_TRUE(EditSignature(first, [&](PKCS7* p7) { TakeUnauthenticated(p7, other.get()); }));
    EXPECT_EQ(-1, Check(first));

    // PKCS #9 countersignatures.
    kit.Sign(app, kit.File("tsa_maker.exe"), expired, false, false, true);  // makes the authorities
    struct Case {
        const char* name;
        const char* tsa;
        time_t at;
        bool otherBytes;
        int expected;
    } cases[] = {
        {"countersigned within the validity", "tsa", mid2020, false, 1},
        {"countersigned after the expiry", "tsa", mid2020 + 366 * 86400, false, -1},
        {"countersigned by an untrusted authority", "roguetsa", mid2020, false, -1},
        {"countersignature over other bytes", "tsa", mid2020, true, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = kit.File("counter" + std::to_string(n++) + ".exe");
        // Each case signs without a timestamp, then adds a PKCS #9 countersignature made with the
        // named authority's certificate and key at c.at. When otherBytes is set, the
        // countersignature covers other bytes. mid2020 plus 366 days falls after the 2020 expiry.
        kit.Sign(app, out, expired);
        ASSERT_TRUE(EditSignature(out, [&](PKCS7* p7) {
            EXPECT_TRUE(Countersign(p7, kit.File(std::string(c.tsa) + ".pem"), kit.File(std::string(c.tsa) + ".key"),
                                    c.at, c.otherBytes));
        }));
        EXPECT_EQ(c.expected, Check(out));
    }
}

// Nested messages that decode but cannot be read: the nested step's own
// lines, and -1.
TEST_F(DigitalSignInfo, UnreadableNestedMessageGivesItsLine) {
    std::string app = SigningKit::Sample("app64.exe");
    std::string outer = kit.File("outer.exe"), nested = kit.File("nested.exe");
    kit.Sign(app, outer, kit.Cert("other", "Other Works"), false, true);
    // The fourth argument true makes the code-signing certificate the nested signer, so the file
    // gives 1 before any edit.
    kit.Sign(outer, nested, kit.Cert("ms", "Microsoft Corporation"), true);
    ASSERT_EQ(1, Check(nested));
    struct Case {
        const char* name;
        void (*edit)(PKCS7* inner);
        const char* line;
    } cases[] = {
        {"without certificates",
         [](PKCS7* inner) {
             sk_X509_pop_free(inner->d.sign->cert, X509_free);
             inner->d.sign->cert = nullptr;
         },
         "Fail to CertFindCertificateInStore == NULL"},
        {"without a signer",
         [](PKCS7* inner) {
             STACK_OF(PKCS7_SIGNER_INFO)* signers = inner->d.sign->signer_info;
             while (sk_PKCS7_SIGNER_INFO_num(signers) > 0) PKCS7_SIGNER_INFO_free(sk_PKCS7_SIGNER_INFO_pop(signers));
         },
         "Fail to CryptMsgGetParam == FALSE"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = kit.File("broken" + std::to_string(n++) + ".exe");
        WriteWholeFile(out, ReadWholeFile(nested));
        ASSERT_TRUE(EditSignature(out, [&](PKCS7* p7) {
            // Only the unauthenticated attribute with this OID is changed. Its sequence value
            // holds a DER-encoded PKCS #7, which is decoded, edited, encoded again and put back in
            // place.
            for (int i = 0; i < sk_X509_ATTRIBUTE_num(SignerOf(p7)->unauth_attr); ++i) {
                X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(SignerOf(p7)->unauth_attr, i);
                char oid[64] = {0};
                OBJ_obj2txt(oid, sizeof(oid), X509_ATTRIBUTE_get0_object(attr), 1);
                if (std::string(oid) != "1.3.6.1.4.1.311.2.4.1") continue;
                ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
                const unsigned char* p = value->value.sequence->data;
                // d2i_PKCS7 advances the copy p, leaving the attribute's own data pointer
                // unchanged.
                Pkcs7Ptr inner(d2i_PKCS7(nullptr, &p, value->value.sequence->length));
                ASSERT_TRUE(inner);
                c.edit(inner.get());
                unsigned char* der = nullptr;
                int size = i2d_PKCS7(inner.get(), &der);
                // ASN1_STRING_set copies der, so the buffer from i2d_PKCS7 is freed right after.
                ASN1_STRING_set(value->value.sequence, der, size);
                OPENSSL_free(der);
            }
        }));
        capture.Clear();
        EXPECT_EQ(-1, Check(out));
        // Each edited message still decodes, but the nested step fails later and logs a line
        // naming the call that failed.
        EXPECT_TRUE(Logged(std::string("[CWHDigitalSignInfo::GetDualDigitalSignInfo] ") + c.line));
    }
}

TEST_F(DigitalSignInfo, ChangedSignatureBytesAreRefused) {
    std::string base = kit.File("base.exe");
    kit.Sign(SigningKit::Sample("app64.exe"), base, kit.Cert("ms", "Microsoft Corporation"));
    struct Case {
        const char* name;
        void (*edit)(PKCS7* p7);
    } cases[] = {
        {"forged content digest",
         [](PKCS7* p7) {
             // Flipping the last byte of the signed content makes it differ from what the signer's
             // digest covers.
             ASN1_STRING* content = p7->d.sign->contents->d.other->value.sequence;
             content->data[content->length - 1] ^= 1;
         }},
        {"bad signature value", [](PKCS7* p7) { SignerOf(p7)->enc_digest->data[8] ^= 1; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = kit.File("changed" + std::to_string(n++) + ".exe");
        WriteWholeFile(out, ReadWholeFile(base));
        // Each edit rewrites the signature in the copy, and the changed signature must give -1.
        ASSERT_TRUE(EditSignature(out, c.edit));
        EXPECT_EQ(-1, Check(out));
    }
}
