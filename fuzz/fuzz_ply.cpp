// PLY: the library's reader in both modes, and the PLY layer asked for every property of every
// element without size hints.
#include <cstdint>
#include <sstream>
#include <string>

#include "PLY.h"
#include "PlyFile.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qorvel_fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        // Each of the three passes opens its own stream over the same bytes, because a read moves
        // the stream's position.
        std::istringstream is(text);
        std::vector<VELTH_QORVEL::Point3> points(qorvel_fuzz::sentinel());
        const bool bOk(VELTH_QORVEL::PLY::readPly(is, "fuzz.ply", true, points));
        // Here a successful read must have replaced the sentinel, so checking starts at index 0,
        // and group 1 accepts any count.
        qorvel_fuzz::checkResult(bOk, points, false, 1);
    }
    {
        std::istringstream is(text);
        std::vector<VELTH_QORVEL::Point3> points(qorvel_fuzz::sentinel());
        const bool bOk(VELTH_QORVEL::PLY::readPly(is, "fuzz.ply", false, points));
        // In this mode the sentinel must stay first: 7 points pass since 6 were added, while 6
        // points abort since 5 % 3 is 2.
        qorvel_fuzz::checkResult(bOk, points, true, 3);
    }
    try {
        std::istringstream is(text);
        VELTH_QORVEL::PLY::PlyFile file;
        file.parse_header(is);
        for (const VELTH_QORVEL::PLY::PlyElement& el : file.get_elements())
            for (const VELTH_QORVEL::PLY::PlyProperty& prop : el.properties) {
                // Caught per property, so one refused request does not stop the later ones or the
                // read.
                try {
                    file.request_properties_from_element(el.name, {prop.name});
                } catch (const std::exception&) {
                }
            }
        file.read(is);
    } catch (const std::exception&) {
    }
    return 0;
}
