// The cross-built GoogleTest itself, run through the emulator.
#include <windows.h>

#include <gtest/gtest.h>

TEST(GTestUnderWine, CallsTheWindowsApi) {
    // kernel32.dll is loaded in every Windows process, so a null handle here means the calls are
    // not reaching the Windows API.
    EXPECT_NE(GetModuleHandleA("kernel32.dll"), nullptr);
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

// Parameterised by the expected width of a pointer in bytes: the build picks 8 when _WIN64 is
// defined, else 4.
class PointerSize : public testing::TestWithParam<int> {};
TEST_P(PointerSize, MatchesTheArchitecture) { EXPECT_EQ(static_cast<int>(sizeof(void*)), GetParam()); }
#if defined(_WIN64)
INSTANTIATE_TEST_SUITE_P(Build, PointerSize, testing::Values(8));
#else
INSTANTIATE_TEST_SUITE_P(Build, PointerSize, testing::Values(4));
#endif
