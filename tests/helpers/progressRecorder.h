// A progress subscriber that keeps every report, for tests of what operations report.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ProgressBase.h"

namespace qorvel_test
{

// Records every progress report of the thread it is subscribed on. The library keeps the
// pointer, so a recorder serves one thread and must outlive its subscription.
class ProgressRecorder : public VELTH_QORVEL::ProgressBase
{
public:
    void update(const std::string& stage, double fraction) override
    {
        vReports.emplace_back(stage, fraction);
    }
    std::vector<std::pair<std::string, double>> vReports;
};

// The recorder of the calling thread, subscribed and emptied. The library keeps a subscriber for
// good, so it lives as long as the process.
inline ProgressRecorder& progressRecorder()
{
    static ProgressRecorder rec;
    VELTH_QORVEL::subscribe(&rec);
    rec.vReports.clear();
    return rec;
}

} // namespace qorvel_test
