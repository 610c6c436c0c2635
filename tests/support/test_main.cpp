#include <gtest/gtest.h>

#include <cstdio>

#include "LogEx.h"

#include "QemuThreadAreas.h"

// Tests link the engine directly; build the logger as the library's load
// step does.
int main(int argc, char** argv) {
#if defined(_WIN32)
    // The first line tells scripts/wine-run.sh that the program really ran.
    std::printf("wh-wine-started\n");
    std::fflush(stdout);
#endif
    InitGlobalLogEx();
    ::testing::InitGoogleTest(&argc, argv);
    wh_test::KeepThreadAreasUnderQemu();
    return RUN_ALL_TESTS();
}
