// The properties of the Windows services that the engine relies on, and the
// layer's own calls on Windows. Run under Wine; where Wine is known to
// answer otherwise than Windows the test says so.
#include <gtest/gtest.h>

#include <string>

#include "DebugCapture.h"
#include "TempDir.h"
#include "whplatform.h"

namespace {

TEST(WindowsServices, TEST_PLACEHOLDER) {}

}  // namespace
