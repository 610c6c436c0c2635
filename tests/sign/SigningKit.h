#ifndef WH_TEST_SIGNING_KIT_H
#define WH_TEST_SIGNING_KIT_H

#include <openssl/pkcs7.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "PeFields.h"
#include "TempDir.h"

// What a signature carries beside the signer's own: see SigningKit::Sign.
struct SignOptions {
    bool nest = false;
    bool blob = false;
    bool timestamp = false;
    std::string tsaTime;      // seconds since 1970; empty: now
    std::string tsa = "tsa";  // the authority's certificate, with <tsa>chain.pem
    std::string extraCerts;   // a PEM file of certificates the message carries too
};

// Certificates made with the openssl command and PE files signed with
// osslsigncode, in a folder of their own. The trusted root is the kit's
// first CA, installed as SSL_CERT_FILE (SSL_CERT_DIR is emptied).
class SigningKit {
public:
    // False when the tools or the sample files are missing.
    static bool Available();

    SigningKit();
    // A leaf certificate of organisation org (empty: no organisation
    // attribute) under the trusted CA, or under a second, untrusted one.
    // usage is an extendedKeyUsage value. notBefore and notAfter
    // (YYYYMMDDHHMMSSZ, both or neither) replace two days from now.
    std::string Cert(const std::string& name, const std::string& org, bool trustedCa = true,
                     const std::string& usage = "codeSigning", const std::string& notBefore = "",
                     const std::string& notAfter = "");
    // The same under the CA named ca ("ca", "rogue" or an intermediate).
    std::string CertUnder(const std::string& name, const std::string& org, const std::string& ca,
                          const std::string& usage = "codeSigning", const std::string& notBefore = "",
                          const std::string& notAfter = "");
    // An intermediate CA under the trusted root; usage is its
    // extendedKeyUsage value, empty for none.
    std::string IntermediateCa(const std::string& name, const std::string& usage);
    // Signs in into out with cert (SHA-256). nest adds the signature as the
    // nested one of in's; blob and timestamp add the unauthenticated
    // attributes of a data blob and of a local RFC 3161 timestamp, made at
    // tsaTime (seconds since 1970; empty: now) by the trusted or by an
    // untrusted authority.
    void Sign(const std::string& in, const std::string& out, const std::string& cert, bool nest = false,
              bool blob = false, bool timestamp = false, const std::string& tsaTime = "", bool trustedTsa = true);
    void Sign(const std::string& in, const std::string& out, const std::string& cert, const SignOptions& options);
    std::string File(const std::string& name) const { return m_dir.File(name); }
    static std::string Sample(const std::string& name);

private:
    void MakeCa(const std::string& name);
    void MakeTsas();
    std::string CaCommand(const std::string& ca) const;
    TempDir m_dir;
    bool m_haveTsa = false;
};

// Runs a command line; one that exits with other than 0 goes to
// g_onCommandFailure (by default: printed, then abort).
void RunOrFail(const std::string& command);
extern void (*g_onCommandFailure)(const std::string& command);

// Signed PE files taken apart and put together again with the OpenSSL
// library, apart from the code under test.
struct Pkcs7Deleter {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Deleter>;

// The signed message of a signed PE file's bytes.
Pkcs7Ptr SignatureOf(const std::string& b);
// Rewrites the signed message of a signed PE file (its table is last, as
// the signing tool writes it) through edit; false when it cannot.
bool EditSignature(const std::string& path, const std::function<void(PKCS7*)>& edit);
PKCS7_SIGNER_INFO* SignerOf(PKCS7* p7);
X509* ReadCert(const std::string& pemPath);
EVP_PKEY* ReadKey(const std::string& pemPath);
// A PKCS #9 countersignature of p7's signer, signed with the key and
// certificate in the PEM files at the signing time at, over the signer's
// signature value (or other bytes). The certificate joins the message's.
bool Countersign(PKCS7* p7, const std::string& certPem, const std::string& keyPem, time_t at, bool otherBytes);
// Adds to the first signer count copies of its unauthenticated attribute
// of oid (dotted); false when it has none.
bool RepeatUnauthenticated(PKCS7* p7, const char* oid, int count);
// Adds to the first signer an unauthenticated attribute of size bytes (an
// OCTET STRING under the signing tool's blob OID).
void AddUnauthenticatedBlob(PKCS7* p7, size_t size);

#endif
