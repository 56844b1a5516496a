// The exception behind every failed consistency check and every wrong use of the library.
#pragma once

#include <exception>

#include "qorvel_export.h"

namespace VELTH_QORVEL
{

// Carries nothing: the console report printed before the throw says what failed.
class QORVEL_API QorvelBugException : public std::exception
{
public:
    ~QorvelBugException() override;
    const char* what() const noexcept override;
};

} // namespace VELTH_QORVEL
