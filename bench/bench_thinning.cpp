// Thinning throughput on a noisy sphere shell of about one million cells, and the one-time cost of
// the two neighbourhood tables.
#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "Calc.h"
#include "RemoveDeciderFast.h"
#include "thread_pool.h"

using namespace VELTH_QORVEL;

namespace
{

const double CENTRE = 512.0;
const double RADIUS = 160.0;
const size_t NUM_SAMPLES = 3840000;

// vCells and vRCDPoint run in parallel: entry i of both belongs to the same cell, cells ascend and
// none occurs twice.
struct Shell
{
    Calc calc{0.0, 0.0, 0.0, 1024.0, 1024.0, 1024.0, 10};
    VRCD vCells;
    VRCDPoint vRCDPoint;
};

// The occupied cells of a noisy scan of a sphere (about one million), each with the first
// sample that fell into it, as the point preparation hands them over.
const Shell& shell()
{
    static const std::unique_ptr<Shell> pShell([] {
        std::unique_ptr<Shell> p(new Shell);
        std::mt19937_64 gen(7);
        std::normal_distribution<double> normal(0.0, 1.0);
        VRCDPoint vAll;
        vAll.reserve(NUM_SAMPLES);
        for (size_t i = 0; i < NUM_SAMPLES; ++i) {
            // Three independent normal values scaled to length 1 give a direction spread evenly
            // over the sphere; uniform coordinates would crowd towards the corners of a cube.
            double x(normal(gen)), y(normal(gen)), z(normal(gen));
            const double len(std::sqrt(x * x + y * y + z * z));
            // The noise is radial with a standard deviation of 0.7, so the samples form a shell
            // several cells thick and not a single layer.
            const double r(RADIUS + 0.7 * normal(gen));
            const Point3 pt(CENTRE + x / len * r, CENTRE + y / len * r, CENTRE + z / len * r);
            vAll.emplace_back(p->calc.getRCD(&pt), pt);
        }
        // The sort must be stable: samples of one cell keep the order they were drawn in, so the
        // loop below finds the earliest one first.
        std::stable_sort(vAll.begin(), vAll.end(),
                         [](const std::pair<RCD, Point3>& a, const std::pair<RCD, Point3>& b) { return a.first < b.first; });
        for (const auto& rp : vAll) {
            // Equal cells are adjacent after sorting, so comparing with the last kept one is
            // enough: cells 5 5 9 leave 5 and 9.
            if (!p->vCells.empty() && p->vCells.back() == rp.first) continue;
            p->vCells.push_back(rp.first);
            p->vRCDPoint.push_back(rp);
        }
        return p;
    }());
    return *pShell;
}

void BM_prunePrioqShell(benchmark::State& state)
{
    const Shell& s(shell());
    Calc calc(s.calc);
    size_t numRemoved(0);
    for (auto _ : state) {
        state.PauseTiming();
        // Copied anew for each iteration, with the decider built from it while the clock is
        // paused; only the pruning itself is timed.
        VRCD vCells(s.vCells);
        std::unique_ptr<RemoveDeciderFast> pDecider(new RemoveDeciderFast(vCells, &calc));
        VRCD vKept, vRemoved;
        state.ResumeTiming();
        numRemoved = pDecider->prunePrioq(s.vRCDPoint, vCells, vKept, vRemoved, false, false);
        benchmark::DoNotOptimize(vKept.data());
        state.PauseTiming();
        pDecider.reset();
        state.ResumeTiming();
    }
    // Items are the cells put in, not those removed, so the rate reads as input cells per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.vCells.size()));
    state.counters["cells"] = static_cast<double>(s.vCells.size());
    state.counters["removed"] = static_cast<double>(numRemoved);
}

void BM_tableConstruction(benchmark::State& state)
{
    thread_pool::getLevelPool(false);
    for (auto _ : state) {
        std::vector<uint64_t> vTables;
        RemoveDeciderFast::computeTables(vTables);
        benchmark::DoNotOptimize(vTables.data());
    }
}

} // namespace

BENCHMARK(BM_tableConstruction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_prunePrioqShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Stops on a mistyped option before the costly shell is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thread_pool::getLevelPool(true);
    return 0;
}
