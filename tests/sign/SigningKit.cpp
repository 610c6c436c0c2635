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
    mkdir(File("certdir").c_str(), 0700);
    MakeCa("ca");
    MakeCa("rogue");
    setenv("SSL_CERT_FILE", File("ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", File("certdir").c_str(), 1);
}

void SigningKit::MakeCa(const std::string& name) {
    // EC keys: fast to make, and the signature check handles them as RSA.
    RunOrFail(std::string("WH_EKU=codeSigning ") + WH_OPENSSL +
              " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " +
              Quote(File(name + ".key")) + " -out " + Quote(File(name + ".pem")) + " -subj '/O=Test " + name +
              "/CN=Test " + name + " root' -config " + Quote(File("ext.cnf")) + " -extensions ca_ext");
}

std::string SigningKit::Cert(const std::string& name, const std::string& org, bool trustedCa,
                             const std::string& usage) {
    std::string ca = trustedCa ? "ca" : "rogue";
    std::string subject = org.empty() ? "/CN=" + name : "/O=" + org + "/CN=" + name;
    RunOrFail(std::string("WH_EKU=codeSigning ") + WH_OPENSSL + " req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
              Quote(File(name + ".key")) + " -out " + Quote(File(name + ".csr")) + " -subj " + Quote(subject) +
              " -config " + Quote(File("ext.cnf")));
    RunOrFail("WH_EKU=" + usage + " " + WH_OPENSSL + " x509 -req -days 2 -in " + Quote(File(name + ".csr")) +
              " -CA " + Quote(File(ca + ".pem")) + " -CAkey " + Quote(File(ca + ".key")) +
              " -CAcreateserial -CAserial " + Quote(File(ca + ".srl")) + " -out " + Quote(File(name + ".pem")) +
              " -extfile " + Quote(File("ext.cnf")) + " -extensions leaf_ext");
    return name;
}

void SigningKit::Sign(const std::string& in, const std::string& out, const std::string& cert, bool nest,
                      bool blob, bool timestamp) {
    unlink(out.c_str());
    std::string tsa;
    if (timestamp) {
        if (!m_haveTsa) {
            Cert("tsa", "Test Timestamps");
            RunOrFail(std::string("WH_EKU=timeStamping ") + WH_OPENSSL + " x509 -req -days 2 -in " +
                      Quote(File("tsa.csr")) + " -CA " + Quote(File("ca.pem")) + " -CAkey " + Quote(File("ca.key")) +
                      " -CAserial " + Quote(File("ca.srl")) + " -out " + Quote(File("tsa.pem")) + " -extfile " +
                      Quote(File("ext.cnf")) + " -extensions tsa_ext");
            WriteWholeFile(File("tsachain.pem"), ReadWholeFile(File("tsa.pem")) + ReadWholeFile(File("ca.pem")));
            m_haveTsa = true;
        }
        tsa = " -TSA-certs " + Quote(File("tsachain.pem")) + " -TSA-key " + Quote(File("tsa.key"));
    }
    RunOrFail(std::string(WH_OSSLSIGNCODE) + " sign -h sha256 -certs " + Quote(File(cert + ".pem")) + " -key " +
              Quote(File(cert + ".key")) + (nest ? " -nest" : "") + (blob ? " -addUnauthenticatedBlob" : "") + tsa +
              " -in " + Quote(in) + " -out " + Quote(out));
}
