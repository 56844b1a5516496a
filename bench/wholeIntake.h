// The whole scan road (copy, estimate, grid, representatives, three thinnings, bundles) as a
// benchmark loop, for the intake and grow-step benchmarks that time it on their own clouds.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "CloudMgr.h"
#include "Progress.h"
#include "thread_pool.h"

namespace qorvel_bench
{

struct IntakeCounts
{
    size_t numBundles = 0;
    size_t numZeroCells = 0;
};

// Runs the timed loop with spacing factor 2; returns the counts of the last run.
inline IntakeCounts runWholeIntake(benchmark::State& state, const std::vector<VELTH_QORVEL::Point3>& points,
                                   int numGrowSteps)
{
    using namespace VELTH_QORVEL;
    ThreadSingleton<Progress>::getInstance()->name = "Reconstruct";
    thread_pool::getLevelPool(false);
    IntakeCounts counts;
    for (auto _ : state) {
        CloudMgr mgr;
        mgr.setInputPoints(points, -1.0, 2.0, false, 361.0, nullptr, numGrowSteps);
        std::vector<Bundle*> bundles;
        Calc* pGrid(nullptr);
        std::vector<CCD> zeroCells;
        mgr.getBundles(bundles, pGrid, zeroCells);
        counts.numBundles = bundles.size();
        counts.numZeroCells = zeroCells.size();
        benchmark::DoNotOptimize(bundles.data());
    }
    ThreadSingleton<Progress>::getInstance()->reset();
    return counts;
}

} // namespace qorvel_bench
