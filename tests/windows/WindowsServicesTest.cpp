// The properties of the Windows services that the engine relies on, and the
// layer's own calls on Windows. Run under Wine; where Wine answers
// otherwise than Windows the test says so and checks what Wine does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

#include "DebugCapture.h"
#include "LogEx.h"
#include "TempDir.h"
#include "whplatform.h"
#include "whplatform/diagnostics.h"
#include "whplatform/exception_guard.h"

namespace {

PROCESS_INFORMATION StartWriter(const std::string& folder, int id, int lines, int pad) {
    std::string command = std::string("\"") + WH_LOG_WRITER_CHILD + "\" \"" + folder + "\" " + std::to_string(id) +
                          " " + std::to_string(lines) + " " + std::to_string(pad);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        pi.hProcess = nullptr;
    return pi;
}

DWORD Finish(PROCESS_INFORMATION& pi) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

}  // namespace

// The log's mutex is the kernel's named mutex: a writer in another process
// waits while this one holds it, and writes every line once it is free.
TEST(WindowsServices, TheLogMutexHoldsBackAWriterInAnotherProcess) {
    TempDir dir;
    HANDLE held = CreateMutexA(nullptr, TRUE, "Global\\DERAZ_wh_log_writer_child_LOG_1");
    ASSERT_NE(nullptr, held);
    ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    PROCESS_INFORMATION pi = StartWriter(dir.Path(), 1, 5, 10);
    ASSERT_NE(nullptr, pi.hProcess);
    // Not a measure of speed: the writer cannot end while the lock is held.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(pi.hProcess, 500));
    EXPECT_FALSE(FileExists(dir.File("multi.01")));
    ASSERT_TRUE(ReleaseMutex(held));
    EXPECT_EQ(0u, Finish(pi));
    CloseHandle(held);
    const std::string text = ReadWholeFile(dir.File("multi.01"));
    ASSERT_EQ(5u, SplitLines(text).size()) << text;
    // Text mode: every line of the file ends CR LF on Windows.
    size_t lineFeeds = 0, crLf = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lineFeeds;
        crLf += i > 0 && text[i - 1] == '\r';
    }
    EXPECT_EQ(5u, lineFeeds);
    EXPECT_EQ(5u, crLf);
}

TEST(WindowsServices, WritersInFourProcessesKeepEveryLineWhole) {
    TempDir dir;
    std::vector<PROCESS_INFORMATION> writers;
    for (int id = 0; id < 4; ++id) {
        writers.push_back(StartWriter(dir.Path(), id, 100, 200));
        ASSERT_NE(nullptr, writers.back().hProcess);
    }
    for (PROCESS_INFORMATION& pi : writers) EXPECT_EQ(0u, Finish(pi));
    std::vector<int> seen(4, 0);
    for (const std::string& line : SplitLines(ReadWholeFile(dir.File("multi.01")))) {
        int id = -1, n = -1;
        ASSERT_EQ(2, sscanf(line.c_str() + line.find("child "), "child %d line %d", &id, &n)) << line;
        ASSERT_TRUE(id >= 0 && id < 4) << line;
        EXPECT_EQ(std::string(200, 'p') + " end", line.substr(line.size() - 204)) << line;
        ++seen[static_cast<size_t>(id)];
    }
    for (int id = 0; id < 4; ++id) EXPECT_EQ(100, seen[static_cast<size_t>(id)]) << "writer " << id;
}

// The parser maps files it reads; Windows refuses to cut a file while a
// view of it exists, so no in-page error can be made by truncation here
// (the POSIX layer turns such a cut into its in-page error instead).
TEST(WindowsServices, AMappedFileCannotBeTruncated) {
    TempDir dir;
    const std::string path = dir.File("mapped.bin");
    WriteWholeFile(path, std::string(3 * 4096, 'x'));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(nullptr, mapping);
    const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, view);

    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    LARGE_INTEGER at{};
    at.QuadPart = 4096;
    ASSERT_TRUE(SetFilePointerEx(writer, at, nullptr, FILE_BEGIN));
    EXPECT_FALSE(SetEndOfFile(writer));
    EXPECT_EQ(static_cast<DWORD>(ERROR_USER_MAPPED_FILE), GetLastError());
    CloseHandle(writer);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(3 * 4096, size.QuadPart);
    EXPECT_EQ('x', view[3 * 4096 - 1]) << "the last page is still there";

    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
}

// The run time's own sprintf_s and swprintf_s end the process on overflow;
// the layer's forms cut at the bound and say how much they kept.
TEST(WindowsServices, BoundedFormattingCutsAtTheBound) {
    char narrow[8] = "zzzzzzz";
    EXPECT_EQ(7, sprintf_s(narrow, sizeof narrow, "%s-%d", "0123456789", 42));
    EXPECT_STREQ("0123456", narrow);
    EXPECT_EQ(5, sprintf_s(narrow, sizeof narrow, "%s", "short"));
    EXPECT_STREQ("short", narrow);
    wchar_t wide[6] = L"zzzzz";
    EXPECT_EQ(5, swprintf_s(wide, 6, L"%s", L"abcdefgh"));
    EXPECT_STREQ(L"abcde", wide);
    // %s is wide in the Windows run time's wide forms.
    EXPECT_EQ(2, swprintf_s(wide, 6, L"%s", L"ab"));
    EXPECT_STREQ(L"ab", wide);
}

TEST(WindowsServices, RenameNeverReplacesAnExistingFile) {
    TempDir dir;
    WriteWholeFile(dir.File("a"), "first");
    ASSERT_EQ(0, WhRenameNoReplace(dir.File("a").c_str(), dir.File("b").c_str()));
    EXPECT_FALSE(FileExists(dir.File("a")));
    WriteWholeFile(dir.File("a"), "second");
    EXPECT_NE(0, WhRenameNoReplace(dir.File("a").c_str(), dir.File("b").c_str()));
    EXPECT_EQ("first", ReadWholeFile(dir.File("b")));
    EXPECT_EQ("second", ReadWholeFile(dir.File("a")));
}

// The real OutputDebugStringA runs (a debugger would show the text), and the
// layer's listener sees the same text; the last error is kept.
TEST(WindowsServices, DebugOutputReachesTheListener) {
    DebugCapture capture;
    SetLastError(ERROR_FILE_NOT_FOUND);
    OutputDebugStringA("to the debugger\n");
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ("to the debugger\n", capture.Lines()[0]);
}

TEST(WindowsServices, NoLockFileAndDescriptorsCarryKernelHandles) {
    char lock[64] = "x";
    EXPECT_FALSE(WhMutexLockFilePath("Global\\DERAZ_a_LOG_1", lock, sizeof lock));
    EXPECT_STREQ("", lock);

    TempDir dir;
    WriteWholeFile(dir.File("f"), std::string(100, 'y'));
    const int fd = _open(dir.File("f").c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    HANDLE h = WhHandleFromFd(fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(static_cast<DWORD>(FILE_TYPE_DISK), GetFileType(h));
    EXPECT_EQ(100u, GetFileSize(h, nullptr));
    _close(fd);
    EXPECT_EQ(INVALID_HANDLE_VALUE, WhHandleFromFd(fd)) << "a closed descriptor has no handle";
}

// The logger sets the locale "Korean" at load. Windows names it
// Korean_Korea.949; the ANSI code page of the system stays what it is
// (Wine's default prefix: 1252), and the library's narrow text is in it.
TEST(WindowsServices, KoreanLocaleAndTheAnsiCodePage) {
    const char* now = setlocale(LC_ALL, nullptr);
    ASSERT_NE(nullptr, now);
    EXPECT_NE(std::string::npos, std::string(now).find("Korean")) << now;
    EXPECT_NE(std::string::npos, std::string(now).find("949")) << now;
    const UINT acp = GetACP();
    const char16_t text[] = u"A\u00e9";
    char out[8] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(text), -1, out, sizeof out, nullptr, nullptr);
    if (acp == 1252) {
        EXPECT_EQ(3, n);
        EXPECT_STREQ("A\xE9", out);
    } else {
        EXPECT_GT(n, 0) << "code page " << acp;
    }
}

namespace {
void Returns(void*) {}
}  // namespace

// Each test runs in a process of its own, so this is the process's first
// guard, which installs the handler: the caller's last error stays.
TEST(WindowsServices, TheFirstGuardOfAProcessKeepsTheLastError) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    DWORD code = 1;
    EXPECT_TRUE(WhTryExcept(&Returns, nullptr, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}
