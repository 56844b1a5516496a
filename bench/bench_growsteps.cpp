// The grow-step pipeline (exposed faces, corners, march, labelling, zero cells) with one grow
// step on a one-million-point sphere with a cap hole, against the whole scan road with and
// without it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Cloud.h"
#include "CloudMgr.h"
#include "Prepare.h"
#include "Progress.h"
#include "thread_pool.h"

using namespace VELTH_QORVEL;

namespace
{

// Evenly spread points on a sphere of radius 100 (golden-angle spiral) without the cap of
// radius 3 around the +z pole: a hole a few cells wide.
const std::vector<Point3>& holedSphere()
{
    static const std::vector<Point3> v = [] {
        const int n(1000000);
        const double golden(M_PI * (3.0 - std::sqrt(5.0)));
        const double capZ(std::sqrt(1.0 - 0.03 * 0.03));
        std::vector<Point3> r;
        r.reserve(n);
        for (int i = 0; i < n; ++i) {
            const double z(1.0 - 2.0 * (i + 0.5) / n);
            if (z > capZ) continue;
            const double rad(std::sqrt(1.0 - z * z));
            r.emplace_back(100.0 * rad * std::cos(golden * i), 100.0 * rad * std::sin(golden * i), 100.0 * z);
        }
        return r;
    }();
    return v;
}

// The grid the scan road makes for the cloud (spacing factor 2).
const Calc& grid()
{
    static const std::unique_ptr<Calc> pGrid = [] {
        ThreadSingleton<Progress>::getInstance()->name = "Reconstruct";
        Cloud cloud("bench", -1.0, 2.0, false, 1);
        cloud.setInputPoints(holedSphere());
        cloud.estimateRes2();
        cloud.createCalc();
        std::unique_ptr<Calc> p(new Calc(*cloud.getCalc()));
        ThreadSingleton<Progress>::getInstance()->reset();
        return p;
    }();
    return *pGrid;
}

void BM_growStepPipeline(benchmark::State& state)
{
    thread_pool::getLevelPool(false);
    Calc calc(grid());
    size_t numZero(0), numCorners(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Prepare> pPrepare(new Prepare(holedSphere(), 1, &calc));
        pPrepare->createRCDs();
        state.ResumeTiming();
        pPrepare->createVisibleFacetsAndNNVs();
        std::vector<VCorner*> vStartCorners;
        pPrepare->creCo_createCornersMain(vStartCorners);
        pPrepare->mctl_marchControl(vStartCorners);
        std::vector<std::pair<RCD, Point3>> vZeroRCD;
        std::vector<std::pair<RCD, int>> vRCD2Card;
        if (pPrepare->lbl_labelControl(vStartCorners)) pPrepare->z_getZeroCtrl(vZeroRCD, vRCD2Card);
        numZero = vZeroRCD.size();
        numCorners = pPrepare->getCornerStore().size();
        state.PauseTiming();
        pPrepare.reset();
        state.ResumeTiming();
    }
    state.counters["corners"] = static_cast<double>(numCorners);
    state.counters["zeroCells"] = static_cast<double>(numZero);
}

void BM_wholeIntake(benchmark::State& state)
{
    const int numGrowSteps(static_cast<int>(state.range(0)));
    ThreadSingleton<Progress>::getInstance()->name = "Reconstruct";
    thread_pool::getLevelPool(false);
    size_t numZero(0);
    for (auto _ : state) {
        CloudMgr mgr;
        mgr.setInputPoints(holedSphere(), -1.0, 2.0, false, 361.0, nullptr, numGrowSteps);
        std::vector<Bundle*> bundles;
        Calc* pGrid(nullptr);
        std::vector<CCD> zeroCells;
        mgr.getBundles(bundles, pGrid, zeroCells);
        numZero = zeroCells.size();
        benchmark::DoNotOptimize(bundles.data());
    }
    state.counters["zeroCells"] = static_cast<double>(numZero);
    ThreadSingleton<Progress>::getInstance()->reset();
}

} // namespace

BENCHMARK(BM_growStepPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wholeIntake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    holedSphere();
    grid();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thread_pool::getLevelPool(true);
    return 0;
}
