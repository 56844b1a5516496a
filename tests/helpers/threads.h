// Scoped control of the thread count the library's parallel loops use.
#pragma once

#include "tools.h"

namespace qorvel_test
{

// Pins the hardware thread count for one scope and removes the pin afterwards, also
// when a failed assertion leaves the scope early.
struct PinThreads
{
    explicit PinThreads(unsigned n) { VELTH_QORVEL::setHardwareThreadsForTesting(n); }
    ~PinThreads() { VELTH_QORVEL::setHardwareThreadsForTesting(0); }
    PinThreads(const PinThreads&) = delete;
    PinThreads& operator=(const PinThreads&) = delete;
};

} // namespace qorvel_test
