// ASCII STL reader.
#include <cstdint>

#include "STL.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qorvel_fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The sentinel must stay first, and the points added behind it must number a multiple of
    // three.
    qorvel_fuzz::runReader(data, size, VELTH_QORVEL::readStlAscii, "fuzz.stl", true, 3);
    return 0;
}
