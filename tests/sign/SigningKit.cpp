#include "SigningKit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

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

std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

namespace {
void AbortOnFailure(const std::string& command) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::abort();
}
}  // namespace

void (*g_onCommandFailure)(const std::string& command) = &AbortOnFailure;

void RunOrFail(const std::string& command) {
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    if (rc != 0) g_onCommandFailure(command);
}

bool SigningKit::Available() {
    return std::string(WH_SAMPLES_DIR).size() > 0 && std::string(WH_OSSLSIGNCODE).size() > 0 &&
           std::string(WH_OPENSSL).size() > 0;
}

std::string SigningKit::Sample(const std::string& name) { return std::string(WH_SAMPLES_DIR) + "/" + name; }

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

std::string SigningKit::CaCommand(const std::string& ca) const {
    return "WH_CA_DB=" + Quote(File(ca + ".db")) + " WH_CA_DIR=" + Quote(File("certdir")) +
           " WH_CA_SERIAL=" + Quote(File(ca + ".srl")) + " " + WH_OPENSSL + " ca -batch -notext -config " +
           Quote(File("ca.cnf")) + " -name kit_ca -keyfile " + Quote(File(ca + ".key")) + " -extfile " +
           Quote(File("ext.cnf")) + " -create_serial";
}

std::string SigningKit::Cert(const std::string& name, const std::string& org, bool trustedCa, const std::string& usage,
                             const std::string& notBefore, const std::string& notAfter) {
    std::string ca = trustedCa ? "ca" : "rogue";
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

void SigningKit::Sign(const std::string& in, const std::string& out, const std::string& cert, bool nest, bool blob,
                      bool timestamp, const std::string& tsaTime, bool trustedTsa) {
    unlink(out.c_str());
    std::string tsa;
    if (timestamp) {
        // The authority's certificate and its root, as the signing tool
        // wants them.
        std::string name = trustedTsa ? "tsa" : "roguetsa";
        if (!m_haveTsa) {
            Cert("tsa", "Test Timestamps", true, "timeStamping", kLongAgo, kFarAhead);
            Cert("roguetsa", "Rogue Timestamps", false, "timeStamping", kLongAgo, kFarAhead);
            WriteWholeFile(File("tsachain.pem"), ReadWholeFile(File("tsa.pem")) + ReadWholeFile(File("ca.pem")));
            WriteWholeFile(File("roguetsachain.pem"),
                           ReadWholeFile(File("roguetsa.pem")) + ReadWholeFile(File("rogue.pem")));
            m_haveTsa = true;
        }
        tsa = " -TSA-certs " + Quote(File(name + "chain.pem")) + " -TSA-key " + Quote(File(name + ".key"));
        if (!tsaTime.empty()) tsa += " -TSA-time " + tsaTime + " -time " + tsaTime;
    }
    RunOrFail(std::string(WH_OSSLSIGNCODE) + " sign -h sha256 -certs " + Quote(File(cert + ".pem")) + " -key " +
              Quote(File(cert + ".key")) + (nest ? " -nest" : "") + (blob ? " -addUnauthenticatedBlob" : "") + tsa +
              " -in " + Quote(in) + " -out " + Quote(out));
}
