/*
 * Builds a throwaway PKI and signed PE files for the signer tests by running openssl and
 * osslsigncode through the shell, and rewrites signatures in place with OpenSSL. The constructor
 * writes the two config files, makes the roots "ca" and "rogue", and points OpenSSL's default
 * trust paths at the kit's folder. Certificates are issued by the root or intermediate that
 * CaCommand names, each step writing name.key, name.csr and name.pem and returning name as the
 * handle later calls use. Sign calls osslsigncode and first creates the timestamp authorities on
 * demand; SignatureOf and EditSignature decode and rewrite the first certificate table entry,
 * which the remaining helpers change. Each command goes through RunOrFail and its replaceable
 * failure handler.
 */
#include "SigningKit.h"

#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Every command that loads this file sets WH_EKU, using codeSigning where the chosen section
// ignores it; leaf_ext and inter_ext take their extended key usage from it, so a caller can pass a
// list such as "serverAuth,codeSigning".
const char kExtensions[] =
    "[req]\n"
    "distinguished_name=dn\n"
    "[dn]\n"
    "[ca_ext]\n"
    "basicConstraints=critical,CA:TRUE\n"
    "keyUsage=critical,keyCertSign,cRLSign\n"
    "[leaf_ext]\n"
    "basicConstraints=CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=${ENV::WH_EKU}\n"
    "[inter_ext]\n"
    "basicConstraints=critical,CA:TRUE\n"
    "keyUsage=critical,keyCertSign,cRLSign\n"
    "extendedKeyUsage=${ENV::WH_EKU}\n"
    "[tsa_ext]\n"
    "basicConstraints=CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=critical,timeStamping\n";

// The openssl ca command's own settings; apart, as only it defines the
// variables they name.
const char kCaSettings[] =
    "[kit_ca]\n"
    "database=$ENV::WH_CA_DB\n"
    "new_certs_dir=$ENV::WH_CA_DIR\n"
    "serial=$ENV::WH_CA_SERIAL\n"
    "default_md=sha256\n"
    "policy=any_dn\n"
    "unique_subject=no\n"
    "[any_dn]\n"
    "organizationName=optional\n"
    "commonName=supplied\n";

// Dates of the roots and the timestamp authorities: from before any
// signing time the tests choose.
const char kLongAgo[] = "20190101000000Z";
const char kFarAhead[] = "20991231235959Z";

// Single quotes keep paths and subjects with spaces as one shell word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

namespace {
// The default handler prints the command and aborts the process; SignerFixture swaps in a handler
// that only records a test failure.
void AbortOnFailure(const std::string& command) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::abort();
}
}  // namespace

void (*g_onCommandFailure)(const std::string& command) = &AbortOnFailure;

// Output is discarded, so only the exit status tells; when the handler returns, the caller carries
// on with whatever files exist.
void RunOrFail(const std::string& command) {
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    if (rc != 0) g_onCommandFailure(command);
}

// Each of the three paths comes from the build and is empty when that tool or the samples were not
// found.
bool SigningKit::Available() {
    return std::string(WH_SAMPLES_DIR).size() > 0 && std::string(WH_OSSLSIGNCODE).size() > 0 &&
           std::string(WH_OPENSSL).size() > 0;
}

std::string SigningKit::Sample(const std::string& name) { return std::string(WH_SAMPLES_DIR) + "/" + name; }

// Without the tools nothing is written. The configs must exist before MakeCa runs; only ca.pem is
// made the default trust file, so anything issued under "rogue" never chains to a trusted root.
SigningKit::SigningKit() {
    if (!Available()) return;
    WriteWholeFile(File("ext.cnf"), kExtensions);
    WriteWholeFile(File("ca.cnf"), kCaSettings);
    mkdir(File("certdir").c_str(), 0700);
    MakeCa("ca");
    MakeCa("rogue");
    setenv("SSL_CERT_FILE", File("ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", File("certdir").c_str(), 1);
}

// openssl ca expects its database file to exist, so an empty one is written before the
// self-signing; both dates are fixed so the roots cover every signing time the tests pick.
void SigningKit::MakeCa(const std::string& name) {
    // EC keys: fast to make, and the signature check handles them as RSA.
    RunOrFail(std::string("WH_EKU=codeSigning ") + WH_OPENSSL +
              " req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + Quote(File(name + ".key")) +
              " -out " + Quote(File(name + ".csr")) + " -subj '/O=Test " + name + "/CN=Test " + name +
              " root' -config " + Quote(File("ext.cnf")));
    WriteWholeFile(File(name + ".db"), "");
    RunOrFail("WH_EKU=codeSigning " + CaCommand(name) + " -selfsign -in " + Quote(File(name + ".csr")) + " -out " +
              Quote(File(name + ".pem")) + " -startdate " + kLongAgo + " -enddate " + kFarAhead +
              " -extensions ca_ext");
}

// The variables fill kCaSettings: each CA keeps its own database and serial file, while all issued
// copies go to the shared certdir; -create_serial starts a random serial when the .srl file is
// missing.
std::string SigningKit::CaCommand(const std::string& ca) const {
    return "WH_CA_DB=" + Quote(File(ca + ".db")) + " WH_CA_DIR=" + Quote(File("certdir")) +
           " WH_CA_SERIAL=" + Quote(File(ca + ".srl")) + " " + WH_OPENSSL + " ca -batch -notext -config " +
           Quote(File("ca.cnf")) + " -name kit_ca -keyfile " + Quote(File(ca + ".key")) + " -extfile " +
           Quote(File("ext.cnf")) + " -create_serial";
}

std::string SigningKit::Cert(const std::string& name, const std::string& org, bool trustedCa, const std::string& usage,
                             const std::string& notBefore, const std::string& notAfter) {
    return CertUnder(name, org, trustedCa ? "ca" : "rogue", usage, notBefore, notAfter);
}

// An empty org gives a subject of CN only. An empty notBefore issues for two days from now instead
// of the given dates. timeStamping picks tsa_ext, whose usage is fixed and critical; any other
// usage goes through WH_EKU into leaf_ext.
std::string SigningKit::CertUnder(const std::string& name, const std::string& org, const std::string& ca,
                                  const std::string& usage, const std::string& notBefore, const std::string& notAfter) {
    std::string subject = org.empty() ? "/CN=" + name : "/O=" + org + "/CN=" + name;
    RunOrFail(std::string("WH_EKU=codeSigning ") + WH_OPENSSL +
              " req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + Quote(File(name + ".key")) +
              " -out " + Quote(File(name + ".csr")) + " -subj " + Quote(subject) + " -config " +
              Quote(File("ext.cnf")));
    std::string dates = notBefore.empty() ? " -days 2" : " -startdate " + notBefore + " -enddate " + notAfter;
    std::string command = CaCommand(ca) + " -cert " + Quote(File(ca + ".pem")) + " -in " + Quote(File(name + ".csr")) +
                          " -out " + Quote(File(name + ".pem")) + dates + " -extensions " +
                          (usage == "timeStamping" ? "tsa_ext" : "leaf_ext");
    RunOrFail("WH_EKU=" + usage + " " + command);
    return name;
}

// The intermediate is issued by the trusted root and gets its own database, so CaCommand(name) can
// later issue leaves under it. Empty usage picks ca_ext, which has no extended key usage;
// "serverAuth" picks inter_ext, restricting the CA to that usage.
std::string SigningKit::IntermediateCa(const std::string& name, const std::string& usage) {
    RunOrFail(std::string("WH_EKU=codeSigning ") + WH_OPENSSL +
              " req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + Quote(File(name + ".key")) +
              " -out " + Quote(File(name + ".csr")) + " -subj " + Quote("/O=Test " + name + "/CN=Test " + name) +
              " -config " + Quote(File("ext.cnf")));
    WriteWholeFile(File(name + ".db"), "");
    RunOrFail("WH_EKU=" + (usage.empty() ? std::string("codeSigning") : usage) + " " + CaCommand("ca") + " -cert " +
              Quote(File("ca.pem")) + " -in " + Quote(File(name + ".csr")) + " -out " + Quote(File(name + ".pem")) +
              " -startdate " + kLongAgo + " -enddate " + kFarAhead + " -extensions " +
              (usage.empty() ? "ca_ext" : "inter_ext"));
    return name;
}

// Runs once per kit. Each chain file holds the authority's certificate followed by its root, in
// the order Sign passes to the signing tool.
void SigningKit::MakeTsas() {
    if (m_haveTsa) return;
    Cert("tsa", "Test Timestamps", true, "timeStamping", kLongAgo, kFarAhead);
    Cert("roguetsa", "Rogue Timestamps", false, "timeStamping", kLongAgo, kFarAhead);
    WriteWholeFile(File("tsachain.pem"), ReadWholeFile(File("tsa.pem")) + ReadWholeFile(File("ca.pem")));
    WriteWholeFile(File("roguetsachain.pem"), ReadWholeFile(File("roguetsa.pem")) + ReadWholeFile(File("rogue.pem")));
    m_haveTsa = true;
}

// trustedTsa chooses between the authority under the trusted root and the one under the rogue
// root.
void SigningKit::Sign(const std::string& in, const std::string& out, const std::string& cert, bool nest, bool blob,
                      bool timestamp, const std::string& tsaTime, bool trustedTsa) {
    SignOptions options;
    options.nest = nest;
    options.blob = blob;
    options.timestamp = timestamp;
    options.tsaTime = tsaTime;
    options.tsa = trustedTsa ? "tsa" : "roguetsa";
    Sign(in, out, cert, options);
}

void SigningKit::Sign(const std::string& in, const std::string& out, const std::string& cert,
                      const SignOptions& options) {
    // Any earlier file at out is removed first, so a failed signing leaves no stale output behind.
    unlink(out.c_str());
    std::string tsa;
    if (options.timestamp) {
        // The authority's certificate and its root, as the signing tool
        // wants them; another authority than the kit's two is under the
        // trusted root.
        MakeTsas();
        const std::string chain = File(options.tsa + "chain.pem");
        if (!FileExists(chain))
            WriteWholeFile(chain, ReadWholeFile(File(options.tsa + ".pem")) + ReadWholeFile(File("ca.pem")));
        tsa = " -TSA-certs " + Quote(chain) + " -TSA-key " + Quote(File(options.tsa + ".key"));
        // The same time is given to the token and to the signing time, so a stamp made at kMid2020
        // falls inside a 2020-only signer's validity.
        if (!options.tsaTime.empty()) tsa += " -TSA-time " + options.tsaTime + " -time " + options.tsaTime;
    }
    const std::string extra = options.extraCerts.empty() ? "" : " -ac " + Quote(options.extraCerts);
    RunOrFail(std::string(WH_OSSLSIGNCODE) + " sign -h sha256 -certs " + Quote(File(cert + ".pem")) + " -key " +
              Quote(File(cert + ".key")) + extra + (options.nest ? " -nest" : "") +
              (options.blob ? " -addUnauthenticatedBlob" : "") + tsa + " -in " + Quote(in) + " -out " + Quote(out));
}

// certDir is the file offset of the security data directory; the value read there is the table's
// file offset. The 8-byte header's first word is dwLength, header included, so dwLength 0x1008
// means 0x1000 DER bytes are parsed.
Pkcs7Ptr SignatureOf(const std::string& b) {
    const uint32_t table = Le32(b, FieldsOf(b).certDir);
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + table + 8;
    return Pkcs7Ptr(d2i_PKCS7(nullptr, &p, static_cast<long>(Le32(b, table) - 8)));
}

// Everything from the table to the end of the file is replaced by one re-encoded entry, so any
// later entries are dropped. On a parse or encoding failure the file is left untouched and false
// is returned.
bool EditSignature(const std::string& path, const std::function<void(PKCS7*)>& edit) {
    std::string b = ReadWholeFile(path);
    const PeFields f = FieldsOf(b);
    const uint32_t table = Le32(b, f.certDir);
    Pkcs7Ptr p7 = SignatureOf(b);
    if (!p7) return false;
    edit(p7.get());
    unsigned char* der = nullptr;
    int n = i2d_PKCS7(p7.get(), &der);
    if (n <= 0) return false;
    std::string entry(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    // Entries are padded to 8 bytes: 1234 DER bytes become 1240, and dwLength becomes 1248.
    entry.resize((entry.size() + 7) / 8 * 8, '\0');
    std::string header(8, '\0');
    PutLe32(header, 0, static_cast<uint32_t>(entry.size() + 8));
    header[5] = 0x02;  // revision 2
    header[6] = 0x02;  // PKCS_SIGNED_DATA
    b = b.substr(0, table) + header + entry;
    // The directory's size is updated to match, which keeps the table ending exactly at the end of
    // the file.
    PutLe32(b, f.certDir + 4, static_cast<uint32_t>(header.size() + entry.size()));
    WriteWholeFile(path, b);
    return true;
}

// Only the first signer is ever edited or countersigned.
PKCS7_SIGNER_INFO* SignerOf(PKCS7* p7) { return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0); }

// Returns null when the file cannot be opened or parsed; the caller frees the result.
X509* ReadCert(const std::string& pemPath) {
    FILE* f = fopen(pemPath.c_str(), "r");
    if (f == nullptr) return nullptr;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    return cert;
}

EVP_PKEY* ReadKey(const std::string& pemPath) {
    FILE* f = fopen(pemPath.c_str(), "r");
    if (f == nullptr) return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    return key;
}

// Builds a PKCS#9 countersignature whose message digest covers the signer's encrypted digest, with
// content type data and signing time at. otherBytes flips the first covered byte so the digest no
// longer matches. The countersigner's certificate is added to p7 so a checker can find it. Returns
// false when the certificate or key can't be read or signing fails, leaving p7 unchanged.
bool Countersign(PKCS7* p7, const std::string& certPem, const std::string& keyPem, time_t at, bool otherBytes) {
    X509* cert = ReadCert(certPem);
    EVP_PKEY* key = ReadKey(keyPem);
    PKCS7_SIGNER_INFO* signer = SignerOf(p7);
    PKCS7_SIGNER_INFO* counter = PKCS7_SIGNER_INFO_new();
    bool ok = cert != nullptr && key != nullptr && PKCS7_SIGNER_INFO_set(counter, cert, key, EVP_sha256()) == 1;
    if (ok) {
        std::string value(reinterpret_cast<char*>(signer->enc_digest->data), signer->enc_digest->length);
        if (otherBytes) value[0] ^= 1;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdSize = 0;
        EVP_Digest(value.data(), value.size(), md, &mdSize, EVP_sha256(), nullptr);
        PKCS7_add_signed_attribute(counter, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data));
        PKCS7_add0_attrib_signing_time(counter, ASN1_TIME_set(nullptr, at));
        PKCS7_add1_attrib_digest(counter, md, static_cast<int>(mdSize));
        ok = PKCS7_SIGNER_INFO_sign(counter) == 1;
    }
    if (ok) {
        unsigned char* der = nullptr;
        int n = i2d_PKCS7_SIGNER_INFO(counter, &der);
        ASN1_STRING* seq = ASN1_STRING_new();
        ASN1_STRING_set(seq, der, n);
        OPENSSL_free(der);
        PKCS7_add_attribute(signer, NID_pkcs9_countersignature, V_ASN1_SEQUENCE, seq);
        PKCS7_add_certificate(p7, cert);
    }
    PKCS7_SIGNER_INFO_free(counter);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

// Appends count copies of the first attribute with oid after all the others; returns false, adding
// nothing, when no such attribute exists.
bool RepeatUnauthenticated(PKCS7* p7, const char* oid, int count) {
    PKCS7_SIGNER_INFO* signer = SignerOf(p7);
    ASN1_OBJECT* wanted = OBJ_txt2obj(oid, 1);
    X509_ATTRIBUTE* found = nullptr;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->unauth_attr) && found == nullptr; ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(signer->unauth_attr, i);
        if (OBJ_cmp(X509_ATTRIBUTE_get0_object(attr), wanted) == 0) found = attr;
    }
    ASN1_OBJECT_free(wanted);
    if (found == nullptr) return false;
    for (int i = 0; i < count; ++i) sk_X509_ATTRIBUTE_push(signer->unauth_attr, X509_ATTRIBUTE_dup(found));
    return true;
}

// An unauthenticated attribute changes no signed bytes, so it grows the entry while the signature
// still verifies. The entry grows by size plus encoding overhead, which the size test measures
// with a probe. The OID is registered once per process and reused after that.
void AddUnauthenticatedBlob(PKCS7* p7, size_t size) {
    ASN1_OCTET_STRING* blob = ASN1_OCTET_STRING_new();
    const std::string bytes(size, 'b');
    ASN1_OCTET_STRING_set(blob, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(size));
    const char oid[] = "1.3.6.1.4.1.42921.1.2.1";
    int nid = OBJ_txt2nid(oid);
    if (nid == NID_undef) nid = OBJ_create(oid, "whBlob", "whBlob");
    PKCS7_add_attribute(SignerOf(p7), nid, V_ASN1_OCTET_STRING, blob);
}
