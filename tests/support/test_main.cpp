#include <gtest/gtest.h>

#include "LogEx.h"

// Tests link the engine directly; build the logger as the library's load
// step does.
int main(int argc, char** argv) {
    InitGlobalLogEx();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
