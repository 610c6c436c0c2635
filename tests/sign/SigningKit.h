#ifndef WH_TEST_SIGNING_KIT_H
#define WH_TEST_SIGNING_KIT_H

#include <string>

#include "TempDir.h"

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
    // Signs in into out with cert (SHA-256). nest adds the signature as the
    // nested one of in's; blob and timestamp add the unauthenticated
    // attributes of a data blob and of a local RFC 3161 timestamp, made at
    // tsaTime (seconds since 1970; empty: now) by the trusted or by an
    // untrusted authority.
    void Sign(const std::string& in, const std::string& out, const std::string& cert, bool nest = false,
              bool blob = false, bool timestamp = false, const std::string& tsaTime = "", bool trustedTsa = true);
    std::string File(const std::string& name) const { return m_dir.File(name); }
    static std::string Sample(const std::string& name);

private:
    void MakeCa(const std::string& name);
    std::string CaCommand(const std::string& ca) const;
    TempDir m_dir;
    bool m_haveTsa = false;
};

// Runs a command line; one that exits with other than 0 goes to
// g_onCommandFailure (by default: printed, then abort).
void RunOrFail(const std::string& command);
extern void (*g_onCommandFailure)(const std::string& command);

#endif
