// XYZ text reader.
#include <cstdint>

#include "PointFiles.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qorvel_fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Group 1 accepts any number of added points, even none, as long as the sentinel stays first.
    qorvel_fuzz::runReader(data, size, VELTH_QORVEL::readXYZ, "fuzz.xyz", true, 1);
    return 0;
}
