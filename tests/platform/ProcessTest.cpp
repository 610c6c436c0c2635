#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "whplatform.h"

TEST(Identifiers, AreTheProcessSessionAndThreadOfTheCaller) {
    EXPECT_EQ(getpid(), _getpid());
    DWORD session = 12345;
    ASSERT_TRUE(ProcessIdToSessionId(static_cast<DWORD>(getpid()), &session));
    EXPECT_EQ(static_cast<DWORD>(getsid(0)), session);
    EXPECT_EQ(static_cast<DWORD>(getpid()), GetCurrentThreadId());  // main thread
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(GetCurrentThreadId(), other);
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
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, small, sizeof small));
    EXPECT_EQ(std::string(exe, 4), std::string(small));
}

TEST(ModuleFileName, OfAnAddressIsItsSharedObject) {
    char buf[MAX_PATH] = {};
    const auto inOpenCv = &cv::getBuildInformation;
    ASSERT_GT(GetModuleFileNameA(reinterpret_cast<HMODULE>(inOpenCv), buf, MAX_PATH), 0u);
    EXPECT_NE(nullptr, strstr(buf, "/libopencv_core.so")) << buf;
    EXPECT_EQ('/', buf[0]);
}

TEST(LocalTime, AgreesWithTheCLibraryClock) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(local.tm_year + 1900, st.wYear);
    EXPECT_EQ(local.tm_mon + 1, st.wMonth);
    EXPECT_EQ(local.tm_mday, st.wDay);
    EXPECT_LT(st.wMilliseconds, 1000);
}

TEST(Sleep, WaitsAtLeastTheTimeAsked) {
    const auto start = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}
