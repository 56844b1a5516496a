// A named progress root for one scope: library passes that declare progress stages need a root
// named as a meshing operation names it.
#pragma once

#include <string>

#include "Progress.h"

namespace qorvel_test
{

// Names the calling thread's root for the scope and hands out its stages; the stages a pass
// declares are the same objects, so their counters can be read after the pass. The root is idle
// again at the end, also when a failed assertion leaves the scope early.
class ProgressScope
{
public:
    explicit ProgressScope(const std::string& name)
        : pRoot(VELTH_QORVEL::ThreadSingleton<VELTH_QORVEL::Progress>::getInstance())
    {
        pRoot->reset();
        pRoot->name = name;
    }
    ~ProgressScope()
    {
        pRoot->reset();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    // Declares the stage (weight 1, one step to go) before the pass runs; the pass then sets its
    // step count.
    VELTH_QORVEL::Progress* stage(const std::string& key)
    {
        pRoot->createChild(key, 1.0);
        return pRoot->getChildProgressSetTodo(key, 1);
    }

    VELTH_QORVEL::Progress* pRoot;
};

} // namespace qorvel_test
