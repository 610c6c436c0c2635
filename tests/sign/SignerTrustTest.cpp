// The signer check against crafted signatures: which certificate is judged,
// how far a CA's usage reaches, what a timestamp may cost, how large an
// entry may be, and the layout of the table.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "SignerFixture.h"
#include "SigningKit.h"
#include "WHDigitalSignInfo.h"
#include "whmlscan.h"

namespace {

// The kit's paths are ASCII.
int Check(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    return SMAGetDigitalSignInfoByPath(wide.c_str());
}

const char kTokenOid[] = "1.3.6.1.4.1.311.3.3.1";
const char kCounterOid[] = "1.2.840.113549.1.9.6";
const time_t kMid2020 = 1590969600;

class SignerTrust : public SignerFixture {
protected:
    // A signer valid through 2020 only, of the trusted publisher.
    std::string Expired() {
        return kit.Cert("expired", "Microsoft Corporation", true, "codeSigning", "20200101000000Z", "20201231235959Z");
    }
    std::string Signed(const std::string& name, const std::string& cert, const SignOptions& options = {}) {
        const std::string out = kit.File(name);
        kit.Sign(SigningKit::Sample("app64.exe"), out, cert, options);
        return out;
    }
    // An RFC 3161 token of tsa, made mid-2020.
    static SignOptions StampedIn2020(const std::string& tsa = "tsa") {
        SignOptions options;
        options.timestamp = true;
        options.tsaTime = std::to_string(kMid2020);
        options.tsa = tsa;
        return options;
    }
};

X509_NAME* UpperCased(const X509_NAME* name) {
    X509_NAME* out = X509_NAME_new();
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                         static_cast<size_t>(ASN1_STRING_length(data)));
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        X509_NAME_add_entry_by_OBJ(out, X509_NAME_ENTRY_get_object(entry), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                                   -1, 0);
    }
    return out;
}

// A copy of the real signer's certificate (its key, its serial) that names
// the trusted publisher, signed by a key of nobody's; its issuer spelt in
// capitals, or its serial negated.
X509* Impostor(X509* real, bool upperIssuer, bool negateSerial) {
    X509* fake = X509_dup(real);
    X509_NAME* subject = X509_NAME_new();
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Microsoft Corporation"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("evil"), -1, -1, 0);
    X509_set_subject_name(fake, subject);
    X509_NAME_free(subject);
    if (upperIssuer) {
        X509_NAME* issuer = UpperCased(X509_get_issuer_name(real));
        X509_set_issuer_name(fake, issuer);
        X509_NAME_free(issuer);
    }
    if (negateSerial) {
        ASN1_INTEGER* serial = ASN1_INTEGER_dup(X509_get0_serialNumber(real));
        serial->type = V_ASN1_NEG_INTEGER;
        X509_set_serialNumber(fake, serial);
        ASN1_INTEGER_free(serial);
    }
    EVP_PKEY* nobody = EVP_EC_gen("P-256");
    X509_sign(fake, nobody, EVP_sha256());
    EVP_PKEY_free(nobody);
    return fake;
}

}  // namespace

// A file signed by "Evil Inc" under the trusted root, with an extra
// certificate that copies its signer's serial and key and names the
// trusted publisher. Windows finds the signer's certificate by the
// issuer's bytes and the serial as a signed integer, for its trust check
// and for the name alike: the impostor it finds fails the chain (-1); the
// real signer it finds names Evil Inc (0).
TEST_F(SignerTrust, ImpostorCertificateNeverLendsItsOrganisation) {
    const std::string evil = Signed("evil.exe", kit.Cert("evil", "Evil Inc"));
    ASSERT_EQ(0, Check(evil));
    struct Case {
        const char* name;
        bool upperIssuer, negateSerial, first, pointSignerAtIt;
        int expected;
    } cases[] = {
        {"issuer in capitals after the signer's, the signer names it", true, false, false, true, -1},
        {"issuer in capitals first, the signer names it", true, false, true, true, -1},
        {"negated serial first", false, true, true, false, 0},
        {"negated serial after the signer's", false, true, false, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = kit.File("spoof" + std::to_string(n++) + ".exe");
        WriteWholeFile(out, ReadWholeFile(evil));
        ASSERT_TRUE(EditSignature(out, [&](PKCS7* p7) {
            X509* real = sk_X509_value(p7->d.sign->cert, 0);
            X509* fake = Impostor(real, c.upperIssuer, c.negateSerial);
            if (c.first)
                sk_X509_unshift(p7->d.sign->cert, fake);
            else
                sk_X509_push(p7->d.sign->cert, fake);
            if (c.pointSignerAtIt) X509_NAME_set(&SignerOf(p7)->issuer_and_serial->issuer, X509_get_issuer_name(fake));
        }));
        EXPECT_EQ(c.expected, Check(out));
    }
}

// An extended key usage of a CA restricts everything below it.
TEST_F(SignerTrust, ExtendedKeyUsageHoldsAlongTheChain) {
    struct Case {
        const char* usage;  // of the intermediate CA; empty: none
        int expected;
    } cases[] = {
        {"serverAuth", -1}, {"codeSigning", 1}, {"", 1}, {"serverAuth,codeSigning", 1}, {"timeStamping", -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("intermediate: ") + c.usage);
        const std::string ca = kit.IntermediateCa("inter" + std::to_string(n), c.usage);
        const std::string leaf = kit.CertUnder("leaf" + std::to_string(n), "Microsoft Corporation", ca);
        SignOptions options;
        options.extraCerts = kit.File(ca + ".pem");
        EXPECT_EQ(c.expected, Check(Signed("inter" + std::to_string(n++) + ".exe", leaf, options)));
    }
}

namespace {

// Opens of a file while body runs, counted by inotify (an open and its
// close alternate, so no two events in a row are alike and none merge).
template <typename Body>
int OpensDuring(const std::string& path, Body body) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) return -1;
    body();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) ++opens;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(fd);
    return opens;
}

}  // namespace

// The trust store is read once per check, however many chains it judges:
// here the token's authority, the signer, and the nested signer.
TEST_F(SignerTrust, TrustStoreIsLoadedOncePerCheck) {
    SignOptions stamped;
    stamped.timestamp = true;
    stamped.blob = true;
    const std::string outer = Signed("outer.exe", kit.Cert("other", "Other Works"), stamped);
    SignOptions nest;
    nest.nest = true;
    const std::string nested = kit.File("nested.exe");
    kit.Sign(outer, nested, kit.Cert("ms", "Microsoft Corporation"), nest);
    int answer = 0;
    EXPECT_EQ(1, OpensDuring(kit.File("ca.pem"), [&] { answer = Check(nested); }));
    EXPECT_EQ(1, answer);
}

namespace {

// An attribute of oid whose value is no stamp at all. Its encoding is
// shorter than any real stamp's, so it is written first: a signature's
// attributes are a DER SET, ordered by their encodings.
void AddJunkStamp(PKCS7* p7, const char* oid) {
    static const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    X509_ATTRIBUTE* attr = X509_ATTRIBUTE_create_by_OBJ(nullptr, object, V_ASN1_SEQUENCE, junk, sizeof(junk));
    ASN1_OBJECT_free(object);
    STACK_OF(X509_ATTRIBUTE)*& attrs = SignerOf(p7)->unauth_attr;
    if (attrs == nullptr) attrs = sk_X509_ATTRIBUTE_new_null();
    sk_X509_ATTRIBUTE_push(attrs, attr);
}

std::string FirstUnauthenticatedOid(const std::string& path) {
    Pkcs7Ptr p7 = SignatureOf(ReadWholeFile(path));
    X509_ATTRIBUTE* attr = p7 ? sk_X509_ATTRIBUTE_value(SignerOf(p7.get())->unauth_attr, 0) : nullptr;
    char oid[64] = {0};
    if (attr != nullptr) OBJ_obj2txt(oid, sizeof(oid), X509_ATTRIBUTE_get0_object(attr), 1);
    return oid;
}

}  // namespace

// Only the first RFC 3161 token and the first countersignature are judged:
// a valid stamp behind another of its kind is not looked at, a valid one
// behind a stamp of the other kind is.
TEST_F(SignerTrust, OnlyTheFirstTimestampOfEachKindIsJudged) {
    const std::string expired = Expired();
    const std::string token = Signed("token.exe", expired, StampedIn2020());
    const std::string plain = Signed("plain.exe", expired);
    ASSERT_EQ(1, Check(token));
    ASSERT_EQ(-1, Check(plain));
    const auto counter = [&](PKCS7* p7) {
        EXPECT_TRUE(Countersign(p7, kit.File("tsa.pem"), kit.File("tsa.key"), kMid2020, false));
    };
    struct Case {
        const char* name;
        const std::string* base;
        const char* junkOid;
        bool validCounter;
        int expected;
    } cases[] = {
        {"no token before the valid token", &token, kTokenOid, false, -1},
        {"no countersignature before a valid one", &plain, kCounterOid, true, -1},
        {"no token before a valid countersignature", &plain, kTokenOid, true, 1},
        {"no countersignature before the valid token", &token, kCounterOid, false, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = kit.File("stamps" + std::to_string(n++) + ".exe");
        WriteWholeFile(out, ReadWholeFile(*c.base));
        ASSERT_TRUE(EditSignature(out, [&](PKCS7* p7) {
            if (c.validCounter) counter(p7);
            AddJunkStamp(p7, c.junkOid);
        }));
        ASSERT_EQ(c.junkOid, FirstUnauthenticatedOid(out));
        EXPECT_EQ(c.expected, Check(out));
    }
}

namespace {

uint32_t EntryLength(const std::string& path) {
    const std::string b = ReadWholeFile(path);
    return Le32(b, Le32(b, FieldsOf(b).certDir));
}

}  // namespace

// The first entry may be as long as the limit, not a byte longer; a longer
// one is refused at the query, before it is copied.
TEST_F(SignerTrust, CertificateEntryLongerThanTheLimitIsRefused) {
    const std::string base = Signed("base.exe", kit.Cert("ms", "Microsoft Corporation"));
    const std::string out = kit.File("large.exe");
    // First measured, then sized so that dwLength is the limit exactly.
    WriteWholeFile(out, ReadWholeFile(base));
    const size_t probe = 1 << 20;
    ASSERT_TRUE(EditSignature(out, [&](PKCS7* p7) { AddUnauthenticatedBlob(p7, probe); }));
    const size_t fits = probe + (kWhMaxSignatureEntry - EntryLength(out));
    for (const size_t blob : {fits, fits + 8}) {
        SCOPED_TRACE(blob);
        WriteWholeFile(out, ReadWholeFile(base));
        ASSERT_TRUE(EditSignature(out, [&](PKCS7* p7) { AddUnauthenticatedBlob(p7, blob); }));
        const bool tooLong = blob != fits;
        ASSERT_EQ(tooLong ? kWhMaxSignatureEntry + 8 : kWhMaxSignatureEntry, EntryLength(out));
        capture.Clear();
        EXPECT_EQ(tooLong ? -1 : 1, Check(out));
        EXPECT_EQ(tooLong, Logged("Fail to CryptQueryObject == FALSE, Path : " + out + ", LastErr : df"));
    }
}

namespace {

// The RFC 3161 token of p7's signer (its first unauthenticated attribute)
// taken out, changed through edit and put back.
template <typename Edit>
void EditToken(PKCS7* p7, Edit edit) {
    X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(SignerOf(p7)->unauth_attr, 0);
    char oid[64] = {0};
    OBJ_obj2txt(oid, sizeof(oid), X509_ATTRIBUTE_get0_object(attr), 1);
    ASSERT_STREQ(kTokenOid, oid);
    ASN1_STRING* value = X509_ATTRIBUTE_get0_type(attr, 0)->value.sequence;
    const unsigned char* p = value->data;
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, value->length));
    ASSERT_TRUE(token);
    edit(token.get());
    unsigned char* der = nullptr;
    const int size = i2d_PKCS7(token.get(), &der);
    ASN1_STRING_set(value, der, size);
    OPENSSL_free(der);
}

// The token's signer made the certificate (and key) in the PEM files: the
// signer's reference, the certificates and the signature over the same
// attributes.
bool ResignToken(PKCS7* token, const std::string& certPem, const std::string& keyPem) {
    X509* cert = ReadCert(certPem);
    EVP_PKEY* key = ReadKey(keyPem);
    PKCS7_SIGNER_INFO* si = SignerOf(token);
    bool ok = cert != nullptr && key != nullptr &&
              X509_NAME_set(&si->issuer_and_serial->issuer, X509_get_issuer_name(cert)) == 1;
    if (ok) {
        ASN1_INTEGER_free(si->issuer_and_serial->serial);
        si->issuer_and_serial->serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
        sk_X509_pop_free(token->d.sign->cert, X509_free);
        token->d.sign->cert = sk_X509_new_null();
        ok = PKCS7_add_certificate(token, cert) == 1;
        EVP_PKEY_free(si->pkey);
        si->pkey = key;
        key = nullptr;
        ok = ok && PKCS7_SIGNER_INFO_sign(si) == 1;
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

// A timestamp counts only when its signer may stamp: a signer that stamps
// its own signature with its own key and certificate, dated inside its
// validity, is judged now. Re-signed by the authority itself, the same
// token passes.
TEST_F(SignerTrust, TimestampSignerMustAllowTimestamping) {
    const std::string expired = Expired();
    const std::string token = Signed("token.exe", expired, StampedIn2020());
    for (const std::string& signer : {expired, std::string("tsa")}) {
        SCOPED_TRACE("token signed by " + signer);
        const std::string out = kit.File("resigned_" + signer + ".exe");
        WriteWholeFile(out, ReadWholeFile(token));
        ASSERT_TRUE(EditSignature(out, [&](PKCS7* p7) {
            EditToken(p7, [&](PKCS7* t) {
                EXPECT_TRUE(ResignToken(t, kit.File(signer + ".pem"), kit.File(signer + ".key")));
            });
        }));
        EXPECT_EQ(signer == expired ? -1 : 1, Check(out));
    }
    const std::string counter = Signed("self_counter.exe", expired);
    ASSERT_TRUE(EditSignature(counter, [&](PKCS7* p7) {
        EXPECT_TRUE(Countersign(p7, kit.File(expired + ".pem"), kit.File(expired + ".key"), kMid2020, false));
    }));
    EXPECT_EQ(-1, Check(counter));
}

TEST_F(SignerTrust, TokenWithAChangedSignatureByteIsNoTimestamp) {
    const std::string out = Signed("token.exe", Expired(), StampedIn2020());
    ASSERT_EQ(1, Check(out));
    ASSERT_TRUE(EditSignature(out, [](PKCS7* p7) {
        EditToken(p7, [](PKCS7* token) {
            ASN1_OCTET_STRING* signature = SignerOf(token)->enc_digest;
            signature->data[signature->length / 2] ^= 1;
        });
    }));
    EXPECT_EQ(-1, Check(out));
}

// An authority valid in 2020 only, stamping mid-2020 a signer valid then:
// its chain is judged at the stamp's time, as the signer's is.
TEST_F(SignerTrust, AuthorityChainIsJudgedAtTheStampsTime) {
    const std::string expired = Expired();
    const std::string tsa =
        kit.Cert("tsa2020", "Test Timestamps", true, "timeStamping", "20200101000000Z", "20201231235959Z");
    EXPECT_EQ(1, Check(Signed("token2020.exe", expired, StampedIn2020(tsa))));
    const std::string counter = Signed("counter2020.exe", expired);
    ASSERT_TRUE(EditSignature(counter, [&](PKCS7* p7) {
        EXPECT_TRUE(Countersign(p7, kit.File(tsa + ".pem"), kit.File(tsa + ".key"), kMid2020, false));
    }));
    EXPECT_EQ(1, Check(counter));
}

namespace {

// The file offset and raw size of each section, read apart from the
// library.
std::vector<std::pair<uint32_t, uint32_t>> SectionsOf(const std::string& b) {
    const size_t nt = Le32(b, 0x3C);
    const unsigned count = static_cast<unsigned char>(b[nt + 6]) | static_cast<unsigned char>(b[nt + 7]) << 8;
    const unsigned optional = static_cast<unsigned char>(b[nt + 20]) | static_cast<unsigned char>(b[nt + 21]) << 8;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (unsigned i = 0; i < count; ++i) {
        const size_t at = nt + 24 + optional + 40 * i;
        out.emplace_back(Le32(b, at + 20), Le32(b, at + 16));
    }
    return out;
}

}  // namespace

// The digest reads 1 MiB pieces: a file of several signed whole, and one
// byte changed in a section past the first MiB.
TEST_F(SignerTrust, FileOfSeveralMiB) {
    if (std::string(WH_BIG_SAMPLE).empty()) GTEST_SKIP() << "no mingw-w64 compiler for the large sample";
    const std::string out = kit.File("big.exe");
    kit.Sign(WH_BIG_SAMPLE, out, kit.Cert("ms", "Microsoft Corporation"));
    std::string bytes = ReadWholeFile(out);
    ASSERT_GT(bytes.size(), 5u << 20);
    ASSERT_EQ(1, Check(out));
    const size_t at = (3u << 20) + 12345;
    bool inSection = false;
    for (const auto& s : SectionsOf(bytes)) inSection = inSection || (at >= s.first && at < s.first + s.second);
    ASSERT_TRUE(inSection);
    bytes[at] ^= 0x10;
    WriteWholeFile(out, bytes);
    EXPECT_EQ(-1, Check(out));
}

// Where the table may lie. Windows digests the headers whole (SizeOfHeaders
// bytes), so a table among them can never match and it answers -1; an
// optional header of fewer than five data directories has no table entry,
// so the file is unsigned there (-1). Both are refused at the query here.
TEST_F(SignerTrust, TableAmongTheHeadersOrWithoutItsDirectory) {
    const std::string app = ReadWholeFile(SigningKit::Sample("app64.exe"));
    const size_t optional = Le32(app, 0x3C) + 24;
    const uint32_t alignment = Le32(app, optional + 36);
    // Headers that reach past the end of the file as it is: the table the
    // signing tool appends starts among them.
    std::string longHeaders = app;
    PutLe32(longHeaders, optional + 60, static_cast<uint32_t>((app.size() + alignment) / alignment * alignment));
    WriteWholeFile(kit.File("long_headers.exe"), longHeaders);
    const std::string cert = kit.Cert("ms", "Microsoft Corporation");
    const std::string overlap = kit.File("overlap.exe");
    kit.Sign(kit.File("long_headers.exe"), overlap, cert);
    ASSERT_LT(Le32(ReadWholeFile(overlap), FieldsOf(longHeaders).certDir), Le32(longHeaders, optional + 60));
    // Four data directories in a signed file (the signing tool signs none).
    const std::string fourDirs = Signed("four_dirs.exe", cert);
    std::string bytes = ReadWholeFile(fourDirs);
    PutLe32(bytes, optional + 108, 4);
    WriteWholeFile(fourDirs, bytes);
    for (const std::string& path : {overlap, fourDirs}) {
        SCOPED_TRACE(path);
        capture.Clear();
        EXPECT_EQ(-1, Check(path));
        EXPECT_TRUE(Logged("Fail to CryptQueryObject == FALSE, Path : " + path));
    }
}
