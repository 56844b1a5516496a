#include "qorvel_api.h"

#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>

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
    // Formatted apart from std::cout, so that no fill character or width stays behind on it.
    std::ostringstream oss;
    oss.imbue(std::locale::classic());
    oss << "QORVEL, version " << major << "." << std::setw(2) << std::setfill('0') << minor;
    std::cout << oss.str() << std::endl;
}

} // namespace VELTH_QORVEL
