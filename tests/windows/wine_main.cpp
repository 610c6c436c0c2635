// main() of the GoogleTest programs run under Wine: the first line tells
// scripts/wine-run.sh that the program really started.
#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::printf("wh-wine-started\n");
    std::fflush(stdout);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
