// The calling thread's progress root as one library operation uses it.
//
// A post-processing operation takes the root over only on an idle thread (root named "empty"):
// inside a running operation it reports into that operation's tree and leaves the root alone. A
// top-level operation (reconstruction, melting) always takes the root over. A root taken over is
// named, given its stages in the listed order, completed and made idle again at the end, and made
// idle also when a failure ends the operation early, so that the thread's next standalone
// operation does not report into the stages of an operation that is gone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Progress.h"

namespace VELTH_QORVEL
{

class PostProcessingRoot
{
public:
    enum Takeover
    {
        IF_IDLE,
        ALWAYS
    };

    PostProcessingRoot(const std::string& name, const std::vector<std::pair<std::string, double>>& vStages,
                       Takeover takeover = IF_IDLE)
        : pRoot(ThreadSingleton<Progress>::getInstance()), bOwned(takeover == ALWAYS || pRoot->name == "empty")
    {
        if (!bOwned) return;
        pRoot->reset();
        pRoot->name = name;
        for (const auto& stage : vStages) pRoot->createChild(stage.first, stage.second);
    }
    ~PostProcessingRoot()
    {
        if (bOwned) pRoot->reset();
    }
    PostProcessingRoot(const PostProcessingRoot&) = delete;
    PostProcessingRoot& operator=(const PostProcessingRoot&) = delete;

    // Completes an owned root with a report (fraction 1) and makes it idle.
    void finish()
    {
        if (!bOwned) return;
        pRoot->setDone(true);
        pRoot->reset();
        bOwned = false;
    }
    // Leaves an owned root named, its stages as far as they came, and sends no final report.
    void keep()
    {
        bOwned = false;
    }

private:
    Progress* pRoot;
    bool bOwned;
};

} // namespace VELTH_QORVEL
