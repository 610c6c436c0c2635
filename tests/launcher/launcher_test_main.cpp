#include <gtest/gtest.h>

#include "LogEx.h"

// Builds the launcher's logger as its start-up does.
int main(int argc, char** argv) {
    InitGlobalLogEx();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
