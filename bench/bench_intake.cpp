// The point intake on a one-million-point sphere: the spacing estimate alone, and the whole
// scan road (copy, estimate, grid, representatives, three thinnings, bundles).
#include <benchmark/benchmark.h>

#include <vector>

#include "Cloud.h"
#include "Progress.h"
#include "thread_pool.h"
#include "wholeIntake.h"
#include "../tests/helpers/sphereCloud.h"

using namespace VELTH_QORVEL;

namespace
{

// A closed sphere of radius 100.
const std::vector<Point3>& sphere()
{
    static const std::vector<Point3> v(qorvel_test::capSphere(1000000, 100.0, 0.0));
    return v;
}

void BM_spacingEstimate(benchmark::State& state)
{
    ThreadSingleton<Progress>::getInstance()->name = "Density Estimation";
    thread_pool::getLevelPool(false);
    double spacing(0.0);
    for (auto _ : state) {
        state.PauseTiming();
        Cloud cloud("bench", -1.0, 1.0, false, -1);
        cloud.setInputPoints(sphere());
        state.ResumeTiming();
        cloud.estimateRes2();
        // Read after the loop, so it cannot be optimised away (and DoNotOptimize on a double in
        // a register is unreliable with g++).
        spacing = cloud.getDetectedSpacing();
    }
    state.counters["spacing"] = spacing;
    ThreadSingleton<Progress>::getInstance()->reset();
}

void BM_wholeIntake(benchmark::State& state)
{
    const qorvel_bench::IntakeCounts counts(qorvel_bench::runWholeIntake(state, sphere(), -1));
    state.counters["bundles"] = static_cast<double>(counts.numBundles);
}

} // namespace

BENCHMARK(BM_spacingEstimate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wholeIntake)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    sphere();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thread_pool::getLevelPool(true);
    return 0;
}
