// Preloaded in front of libqorvel by the program tests: the spacing estimate fails as an internal
// consistency check does, so that qorvel's handling of internal failures runs end to end on the
// real binary, whatever inputs the library has learned to refuse by then.
#include <iostream>
#include <vector>

#include "QorvelBugException.h"
#include "qorvel_api_functions.h"

namespace VELTH_QORVEL
{

double estimateAvgSpacing(std::vector<Point3>&)
{
    std::cout << "Condition [ injected failure failed ]" << std::endl;
    throw QorvelBugException();
}

} // namespace VELTH_QORVEL
