/*
 * Checks the Windows-style process, module, time and sleep calls against the POSIX values they are
 * expected to match. These cover the process, session and thread identifiers, the paths of the
 * executable and of a loaded shared object, local time in the zone TZ names, and the length of a
 * sleep. The only state the tests share is TZ, which the time test restores when it ends.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "LocalStamp.h"
#include "whplatform.h"

TEST(Identifiers, AreTheProcessSessionAndThreadOfTheCaller) {
    EXPECT_EQ(getpid(), _getpid());
    DWORD session = 12345;
    ASSERT_TRUE(ProcessIdToSessionId(static_cast<DWORD>(getpid()), &session));
    EXPECT_EQ(static_cast<DWORD>(getsid(0)), session);
    // On the main thread the thread identifier equals the process identifier, so this line holds
    // only when the test runs on the main thread. A second thread must get a nonzero value that
    // differs from it.
    EXPECT_EQ(static_cast<DWORD>(getpid()), GetCurrentThreadId());  // main thread
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(GetCurrentThreadId(), other);
    // A process identifier this large is expected to name no process, so the session lookup must
    // fail.
    EXPECT_FALSE(ProcessIdToSessionId(0x7FFFFFF0u, &session));
}

TEST(ModuleFileName, IsTheExecutableCutLikeWindows) {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 4);
    char buf[MAX_PATH] = {};
    EXPECT_EQ(static_cast<DWORD>(n), GetModuleFileNameA(nullptr, buf, MAX_PATH));
    EXPECT_STREQ(exe, buf);
    char small[5];
    // Five bytes hold four characters and a terminator. When the path is cut, the call is expected
    // to return the full buffer size, 5, and the four bytes must match the start of the real path.
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, small, sizeof small));
    EXPECT_EQ(std::string(exe, 4), std::string(small));
}

TEST(ModuleFileName, OfAnAddressIsItsSharedObject) {
    char buf[MAX_PATH] = {};
    const auto inOpenCv = &cv::getBuildInformation;
    // An address inside a loaded library names that library's file. A function of the OpenCV core
    // library is used, so the path must be absolute and end in that library's shared object name.
    ASSERT_GT(GetModuleFileNameA(reinterpret_cast<HMODULE>(inOpenCv), buf, MAX_PATH), 0u);
    EXPECT_NE(nullptr, strstr(buf, "/libopencv_core.so")) << buf;
    EXPECT_EQ('/', buf[0]);
}

namespace {

// Fixed-width, zero-padded fields make string order follow time order for stamps of one format.
// For example, "09:05" sorts before "10:00".
std::string Stamp(const SYSTEMTIME& t) {
    char out[64];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds);
    return out;
}

}  // namespace

// The log's stamps: the time of the call in the zone TZ names, read between
// two readings of the C library's clock (stamps compare as strings, across
// midnight too).
TEST(LocalTime, IsTheCLibrarysLocalTimeInTheZoneSet) {
    // TZ is copied before the loop changes it. When TZ was unset, saved is null and restore is
    // empty, and the end of the test unsets TZ again instead of setting it to the empty string.
    const char* saved = getenv("TZ");
    const std::string restore = saved != nullptr ? saved : "";
    for (const char* zone : {"UTC0", "XYZ-9", "ABC+11"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        // tzset makes the C library read TZ again; without it, local time could still follow the
        // earlier zone.
        tzset();
        SYSTEMTIME st{};
        const std::string before = LocalStampNow();
        GetLocalTime(&st);
        const std::string after = LocalStampNow();
        EXPECT_LE(before, Stamp(st));
        EXPECT_LE(Stamp(st), after);
    }
    // Twenty hours apart: the same instant is not read in one zone twice.
    setenv("TZ", "XYZ-9", 1);
    tzset();
    SYSTEMTIME east{};
    GetLocalTime(&east);
    setenv("TZ", "ABC+11", 1);
    tzset();
    SYSTEMTIME west{};
    GetLocalTime(&west);
    // XYZ-9 is nine hours east of UTC and ABC+11 eleven hours west, so the two readings are twenty
    // hours apart. Twenty is not a multiple of 24, so the hour fields cannot be equal.
    EXPECT_NE(east.wHour, west.wHour);
    if (saved != nullptr)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Sleep, WaitsAtLeastTheTimeAsked) {
    const auto start = std::chrono::steady_clock::now();
    // Only a lower bound is checked, because the scheduler may wake the thread late.
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}
