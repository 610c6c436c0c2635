// The wide-character, window and shell-folder calls the launcher uses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "TempDir.h"
#include "whplatform.h"
#include "whplatform/window_message.h"

namespace {

// Widens one byte to one wide character, so the result is exact only for ASCII input.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(WideFormat, StringAndCharacterConversionsHaveTheirWindowsMeaning) {
    wchar_t buf[64];
    // The count 13 adds up as 2 + 1 + 3 + 1 + 1 + 1 + 3 + 1: two wide characters, a bar, three
    // narrow ones, a bar, one character, a bar, a number padded to three and a percent sign. As on
    // Windows, %s takes a wide string and %hs a narrow one.
    EXPECT_EQ(13, swprintf_s(buf, 64, L"%s|%hs|%c|%3d%%", L"w\u00e9", "nar", L'x', 7));
    EXPECT_STREQ(L"w\u00e9|nar|x|  7%", buf);
    // %ls is wide and %S takes the opposite width, narrow here. %-4s pads the wide string on the
    // right to four characters.
    swprintf_s(buf, 64, L"%ls %S %-4s|", L"l", "S", L"ab");
    EXPECT_STREQ(L"l S ab  |", buf);
}

TEST(WideFormat, CutsAtTheBoundAndTerminates) {
    wchar_t buf[16];
    wmemset(buf, L'#', 16);
    // With a bound of 8, the output is cut to seven characters plus a terminator and the call
    // returns 7. buf[8] still holding '#' shows nothing is written past the bound.
    EXPECT_EQ(7, swprintf_s(buf, 8, L"%s", L"0123456789"));
    EXPECT_STREQ(L"0123456", buf);
    EXPECT_EQ(L'#', buf[8]);
    // A bound of zero leaves no room even for the terminator, so the call returns -1.
    EXPECT_EQ(-1, swprintf_s(buf, 0, L"%s", L"x"));
}

TEST(WideFiles, NamesAreUtf8AndBytesThatAreNotSurviveTheRoundTrip) {
    TempDir dir;
    // "é" as UTF-8, and a lone 0xFF byte, which is not UTF-8.
    const std::string utf8 = dir.File("caf\xc3\xa9");
    // The wide name is expected to be stored as UTF-8 bytes, so stat on the UTF-8 spelling must
    // find the directory.
    ASSERT_TRUE(CreateDirectoryW((Wide(dir.Path()) + L"/caf\u00e9").c_str(), nullptr));
    struct stat st {};
    EXPECT_EQ(0, stat(utf8.c_str(), &st));
    const std::string raw = dir.File("x\xff");
    WriteWholeFile(raw, "1");
    // The byte 0xFF, which is not UTF-8, is expected to come back as the unit 0xDCFF, that is
    // 0xDC00 plus the byte, so the name rebuilds byte for byte. Mode 4 asks for read access.
    EXPECT_EQ(0, _waccess_s((Wide(dir.Path()) + L"/x\xdcff").c_str(), 4));
}

TEST(WideFiles, RenameNeverReplacesAndStatReportsTheSize) {
    TempDir dir;
    WriteWholeFile(dir.File("a"), "12345");
    WriteWholeFile(dir.File("b"), "b");
    const std::wstring a = Wide(dir.File("a")), b = Wide(dir.File("b")), c = Wide(dir.File("c"));
    // Renaming onto an existing file must fail and leave the target's contents unchanged, whereas
    // POSIX rename would replace the target.
    EXPECT_NE(0, _wrename(a.c_str(), b.c_str()));
    EXPECT_EQ("b", ReadWholeFile(dir.File("b")));
    EXPECT_EQ(0, _wrename(a.c_str(), c.c_str()));
    struct _stat64i32 st {};
    ASSERT_EQ(0, _wstat64i32(c.c_str(), &st));
    EXPECT_EQ(5, st.st_size);
    EXPECT_EQ(0, _wunlink(c.c_str()));
    // Once the file is unlinked, the read-access check must fail.
    EXPECT_NE(0, _waccess_s(c.c_str(), 4));
}

TEST(WideCompare, IgnoresCase) {
    EXPECT_EQ(0, _wcsicmp(L"vozove.EXE", L"VOZove.exe"));
    EXPECT_NE(0, _wcsicmp(L"vozove.ex", L"VOZove.exe"));
    // A difference in length counts, so a prefix or a longer name compares unequal.
    EXPECT_NE(0, _wcsicmp(L"VOZovex64.exe", L"VOZove.exe"));
}

TEST(ModuleFileNameW, IsTheExecutablePathAndIsCutLikeTheNarrowOne) {
    char narrow[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, narrow, MAX_PATH), 0u);
    wchar_t wide[MAX_PATH] = {};
    // Wide builds one wide character per byte, so this check needs the executable path to be
    // ASCII.
    EXPECT_EQ(strlen(narrow), GetModuleFileNameW(nullptr, wide, MAX_PATH));
    EXPECT_EQ(Wide(narrow), wide);
    wchar_t small[4];
    // As with the narrow call, a four-unit buffer gives a return of 4 and holds three characters
    // plus a terminator.
    EXPECT_EQ(4u, GetModuleFileNameW(nullptr, small, 4));
    EXPECT_EQ(Wide(std::string(narrow, 3)), small);
}

TEST(ShellFolder, AppDataIsTheConfigFolder) {
    wchar_t buf[MAX_PATH] = L"unchanged";
    setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_APPDATA, FALSE));
    EXPECT_STREQ(L"/xdg/conf", buf);
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_APPDATA, FALSE));
    EXPECT_STREQ(L"/home/u/.config", buf);
    unsetenv("HOME");
    wcscpy(buf, L"unchanged");
    // With neither variable set, the call fails and leaves the buffer untouched.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_APPDATA, FALSE));
    EXPECT_STREQ(L"unchanged", buf);
}

TEST(RegisterWindowMessage, GivesStableIdentifiersInTheRegisteredRange) {
    const UINT a = RegisterWindowMessageW(L"WH_A");
    EXPECT_EQ(a, RegisterWindowMessageW(L"WH_A"));
    // Registered identifiers fall between 0xC000 and 0xFFFF. The same name gives the same value
    // every time, a different name gives a different value, and an empty name gives 0.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, RegisterWindowMessageW(L"WH_B"));
    EXPECT_EQ(0u, RegisterWindowMessageW(L""));
}

// Points XDG_RUNTIME_DIR at a private temporary directory, so the socket derived from
// WH_TEST_CLASS is created there, apart from other runs. This lets the test itself act as the
// window's owner.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        chmod(m_runtime.Path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        // The socket path is derived from the class name, and FindWindowW and SendMessageW are
        // expected to connect to that same path.
        ASSERT_TRUE(WhWindowSocketPath(L"WH_TEST_CLASS", m_addr.sun_path, sizeof m_addr.sun_path));
        m_addr.sun_family = AF_UNIX;
    }
    int Listen() {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file at the derived path. The caller owns the returned
        // descriptor and closes it.
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&m_addr), sizeof m_addr));
        EXPECT_EQ(0, listen(fd, 4));
        return fd;
    }
    TempDir m_runtime;
    sockaddr_un m_addr{};
};

TEST_F(Window, NoOwnerOrAStaleSocketIsNoWindow) {
    EXPECT_EQ(nullptr, FindWindowW(L"WH_TEST_CLASS", nullptr));
    // Closing the socket without unlinking it leaves the file in place. The lookup must therefore
    // try to connect rather than only check that the file exists.
    close(Listen());  // the socket file stays, nobody listens
    EXPECT_EQ(nullptr, FindWindowW(L"WH_TEST_CLASS", nullptr));
}

TEST_F(Window, SendMessageDeliversTheMessageAndReturnsTheAnswer) {
    const int server = Listen();
    WhWindowMessage got{};
    std::thread owner([&] {
        // Two connections are accepted: the lookup connects once without sending anything, and the
        // send connects again with the message. Only a full-sized read gets an answer.
        for (int i = 0; i < 2; ++i) {  // the look-up's bare connection, then the message
            const int c = accept(server, nullptr, nullptr);
            if (read(c, &got, sizeof got) == static_cast<ssize_t>(sizeof got)) {
                const int64_t answer = -5;
                EXPECT_EQ(8, write(c, &answer, sizeof answer));
            }
            close(c);
        }
    });
    HWND w = FindWindowW(L"WH_TEST_CLASS", nullptr);
    ASSERT_NE(nullptr, w);
    // A successful send must leave the last error as it was.
    SetLastError(1234);
    EXPECT_EQ(-5, SendMessageW(w, WM_APP + 0xFF, 7, WM_LBUTTONDBLCLK));
    EXPECT_EQ(1234u, GetLastError());
    owner.join();
    // WM_APP + 0xFF is 0x8000 + 0xFF = 0x80FF. The lParam WM_LBUTTONDBLCLK arrives unchanged as
    // 0x203.
    EXPECT_EQ(0x80FFu, got.message);
    EXPECT_EQ(7u, got.wParam);
    EXPECT_EQ(0x203, got.lParam);
    close(server);
    // The owner has gone: 0 and a last error.
    unlink(m_addr.sun_path);
    // With the socket file removed, the handle is stale: the send must return 0 and set a nonzero
    // last error.
    SetLastError(0);
    EXPECT_EQ(0, SendMessageW(w, WM_APP + 0xFF, 0, 0));
    EXPECT_NE(0u, GetLastError());
}

}  // namespace
