// The signer check as a Windows host calls it: SMAGetDigitalSignInfoByPath
// of whmlscan.dll, loaded with LoadLibrary, on the signed files of
// make_sign_fixtures.sh (whose CA add_test_root made a root of the prefix).
// The answers of each file on Windows and under Wine are the signer test's
// (signature_trust_test.cpp); here only files both agree on.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/QemuThreadAreas.h"
#include "SignFixtures.h"
#include "whmlscan.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Fixtures() { return SignFixtures(); }

std::wstring Wide(const std::string& ascii) { return AsciiWide(ascii); }

template <typename F>
F Export(HMODULE lib, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

class LibrarySigner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Fixtures().empty()) << "WH_SIGN_FIXTURES is not set";
        lib_ = LoadLibraryA(WH_LIBRARY_PATH);
        ASSERT_NE(nullptr, lib_) << GetLastError();
        check_ = Export<decltype(&SMAGetDigitalSignInfoByPath)>(lib_, "SMAGetDigitalSignInfoByPath");
        auto setLog = Export<decltype(&SMASetLogInfo)>(lib_, "SMASetLogInfo");
        ASSERT_TRUE(check_ && setLog);
        logDir_ = std::filesystem::temp_directory_path() /
                  ("whsign." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount()));
        std::filesystem::create_directories(logDir_);
        setLog(logDir_.string().c_str(), "sign", "host", 0, 0);
    }
    void TearDown() override {
        if (lib_ != nullptr) FreeLibrary(lib_);
        std::error_code ec;
        std::filesystem::remove_all(logDir_, ec);
    }
    int Check(const std::wstring& path) { return check_(reinterpret_cast<const SMA_WCHAR*>(path.c_str())); }
    std::string Log() { return ReadAll((logDir_ / "sign.01").string()); }

    HMODULE lib_ = nullptr;
    decltype(&SMAGetDigitalSignInfoByPath) check_ = nullptr;
    std::filesystem::path logDir_;
};

}  // namespace

TEST_F(LibrarySigner, AnswersOfTheExport) {
    struct Case {
        const char* file;
        int expected;
    } cases[] = {
        {"ms64.exe", 1}, {"ms32.exe", 1},  // both machine types, one library
        {"orv.dll", 1},  {"other.exe", 0}, {"noorg.exe", 0}, {"rogue_chain.exe", -1}, {"expired.exe", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.expected, Check(Wide(Fixtures() + "\\" + c.file)));
    }
    // Only the files without a signature wrote a line.
    EXPECT_EQ(std::string::npos, Log().find("Fail to")) << Log();
}

TEST_F(LibrarySigner, FilesWithoutASignatureGiveTheQueryLineInTheHostsLog) {
    const std::string unsignedFile = Fixtures() + "\\unsigned.exe", absent = Fixtures() + "\\absent.exe";
    EXPECT_EQ(-1, Check(Wide(unsignedFile)));
    EXPECT_EQ(-1, Check(Wide(absent)));
    EXPECT_EQ(-1, check_(nullptr));
    const std::string log = Log();
    const std::string line =
        "[host] [ERROR] [CWHDigitalSignInfo::GetDigitalSignInfoByPath] "
        "Fail to CryptQueryObject == FALSE, Path : ";
    EXPECT_NE(std::string::npos, log.find(line + unsignedFile + ", LastErr : ")) << log;
    EXPECT_NE(std::string::npos, log.find(line + absent + ", LastErr : 2\r\n")) << log;
}

// The path crosses the export as UTF-16 and is opened as such; the log
// carries it in the ANSI code page (Wine's default prefix: 1252), where
// Hangul has no character and becomes '?'.
TEST_F(LibrarySigner, NonAsciiPathIsOpenedWideAndLoggedInTheAnsiCodePage) {
    const std::wstring copy = Wide(Fixtures()) + L"\\\uC11C\uBA85 \u00E9.exe";
    ASSERT_TRUE(CopyFileW(Wide(Fixtures() + "\\ms64.exe").c_str(), copy.c_str(), FALSE)) << GetLastError();
    EXPECT_EQ(1, Check(copy));
    DeleteFileW(copy.c_str());
    EXPECT_EQ(-1, Check(copy));
    char expected[MAX_PATH] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, copy.c_str(), -1, expected, MAX_PATH, nullptr, nullptr), 0);
    if (GetACP() == 1252) {
        EXPECT_EQ(Fixtures() + "\\?? \xE9.exe", std::string(expected));
    }
    EXPECT_NE(std::string::npos, Log().find(std::string("Path : ") + expected + ", LastErr : 2")) << Log();
}

int main(int argc, char** argv) {
    std::printf("wh-wine-started\n");
    std::fflush(stdout);
    testing::InitGoogleTest(&argc, argv);
    wh_test::KeepThreadAreasUnderQemu();
    return RUN_ALL_TESTS();
}
