// The calling thread's progress root as a post-processing operation uses it.
//
// On an idle thread (root named "empty") the operation takes the root over, names it and
// declares its stages; inside a running operation it reports into that operation's tree and
// leaves the root alone. An owned root is completed and made idle again at the end, and made
// idle also when a failure ends the operation early, so that the thread's next standalone
// operation still finds it idle.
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
    PostProcessingRoot(const std::string& name, const std::vector<std::pair<std::string, double>>& vStages)
        : pRoot(ThreadSingleton<Progress>::getInstance()), bOwned(pRoot->name == "empty")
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

private:
    Progress* pRoot;
    bool bOwned;
};

} // namespace VELTH_QORVEL
