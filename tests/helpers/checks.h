// Expectations on the library's consistency checks: the report it prints and the exception.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QorvelBugException.h"
#include "helpers/capture.h"

namespace qorvel_test
{

// Runs fn, expects the consistency report with this condition (and extra, when given) and the
// exception.
inline void expectBug(const std::string& condition, const std::function<void()>& fn,
                      const std::string& extra = "")
{
    const std::string out(captureStdout([&] { EXPECT_THROW(fn(), VELTH_QORVEL::QorvelBugException); }));
    EXPECT_NE(out.find("Condition [ " + conditionAsPrinted(condition) + " failed ]"), std::string::npos) << out;
    if (!extra.empty()) {
        EXPECT_NE(out.find(extra), std::string::npos) << out;
    }
}

// Like expectBug, but an exception of another type is not caught here.
inline void expectCheckFails(const std::function<void()>& fn, const std::string& condition)
{
    bool bThrown(false);
    const std::string out(captureStdout([&] {
        try {
            fn();
        } catch (const VELTH_QORVEL::QorvelBugException&) {
            bThrown = true;
        }
    }));
    EXPECT_TRUE(bThrown) << condition;
    EXPECT_NE(out.find("Condition [ " + conditionAsPrinted(condition) + " failed ]"), std::string::npos) << out;
}

} // namespace qorvel_test
