#include "qorvel_api.h"

#include <iomanip>
#include <iostream>

namespace VELTH_QORVEL
{

void getVersion(int& major, int& minor)
{
    major = 1;
    minor = 16;
}

void printVersion()
{
    int major(0), minor(0);
    getVersion(major, minor);
    std::cout << "QORVEL, version " << major << "." << std::setw(2) << std::setfill('0') << minor
              << std::endl;
}

} // namespace VELTH_QORVEL
