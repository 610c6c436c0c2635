// What every signer test starts from: the signing kit, the debugger
// output, and the library's log in the kit's folder.
#ifndef WH_TEST_SIGNER_FIXTURE_H
#define WH_TEST_SIGNER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "DebugCapture.h"
#include "SigningKit.h"
#include "whmlscan.h"

class SignerFixture : public ::testing::Test {
protected:
    static void FailTest(const std::string& command) { ADD_FAILURE() << "command failed: " << command; }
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

#endif
