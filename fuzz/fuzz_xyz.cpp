// XYZ text reader.
#include <cstdint>
#include <sstream>
#include <string>

#include "PointFiles.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qorvel_fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<VELTH_QORVEL::Point3> points(qorvel_fuzz::sentinel());
    const bool bOk(VELTH_QORVEL::readXYZ(is, "fuzz.xyz", points));
    qorvel_fuzz::checkResult(bOk, points, true, 1);
    return 0;
}
