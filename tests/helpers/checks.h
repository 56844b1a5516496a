// Expectations on the library's consistency checks: the report it prints and the exception.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QorvelBugException.h"
#include "helpers/capture.h"

namespace qorvel_test
{

// The line of the failure report that names the failed check.
inline std::string failedCondition(const std::string& condition)
{
    return "Condition [ " + conditionAsPrinted(condition) + " failed ]";
}

// The text the failure report printed when fn raised QorvelBugException; empty when fn returned.
inline std::string bugReport(const std::function<void()>& fn)
{
    bool bThrown(false);
    const std::string text(captureStdout([&] {
        try {
            fn();
        } catch (const VELTH_QORVEL::QorvelBugException&) {
            bThrown = true;
        }
    }));
    return bThrown ? text : std::string();
}

// Runs fn, expects QorvelBugException and returns what fn printed, for reports whose other
// lines are checked as well.
inline std::string bugOutput(const std::function<void()>& fn)
{
    return captureStdout([&] { EXPECT_THROW(fn(), VELTH_QORVEL::QorvelBugException); });
}

// Runs fn, expects the consistency report with this condition (and extra, when given) and the
// exception.
inline void expectBug(const std::string& condition, const std::function<void()>& fn,
                      const std::string& extra = "")
{
    const std::string out(bugOutput(fn));
    EXPECT_NE(out.find(failedCondition(condition)), std::string::npos) << out;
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
    EXPECT_NE(out.find(failedCondition(condition)), std::string::npos) << out;
}

} // namespace qorvel_test
