// The libFuzzer entry of one target; WH_FUZZ_BODY names its body.
#include "FuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return WH_FUZZ_BODY(data, size); }
