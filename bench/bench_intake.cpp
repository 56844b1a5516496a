// The point intake on a one-million-point sphere: the spacing estimate alone, and the whole
// scan road (copy, estimate, grid, representatives, three thinnings, bundles).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Cloud.h"
#include "CloudMgr.h"
#include "Progress.h"
#include "thread_pool.h"

using namespace VELTH_QORVEL;

namespace
{

// Evenly spread points on a sphere of radius 100 (golden-angle spiral).
const std::vector<Point3>& sphere()
{
    static const std::vector<Point3> v = [] {
        const int n(1000000);
        const double golden(M_PI * (3.0 - std::sqrt(5.0)));
        std::vector<Point3> r;
        r.reserve(n);
        for (int i = 0; i < n; ++i) {
            const double z(1.0 - 2.0 * (i + 0.5) / n);
            const double rad(std::sqrt(1.0 - z * z));
            r.emplace_back(100.0 * rad * std::cos(golden * i), 100.0 * rad * std::sin(golden * i), 100.0 * z);
        }
        return r;
    }();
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
    ThreadSingleton<Progress>::getInstance()->name = "Reconstruct";
    thread_pool::getLevelPool(false);
    size_t numBundles(0);
    for (auto _ : state) {
        CloudMgr mgr;
        mgr.setInputPoints(sphere(), -1.0, 2.0, false, 361.0, nullptr, -1);
        std::vector<Bundle*> bundles;
        Calc* grid(nullptr);
        std::vector<CCD> zeroCells;
        mgr.getBundles(bundles, grid, zeroCells);
        numBundles = bundles.size();
        benchmark::DoNotOptimize(bundles.data());
    }
    state.counters["bundles"] = static_cast<double>(numBundles);
    ThreadSingleton<Progress>::getInstance()->reset();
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
