// The grow-step pipeline (exposed faces, corners, march, labelling, zero cells) with one grow
// step on a one-million-point sphere with a cap hole, against the whole scan road with and
// without it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Cloud.h"
#include "Prepare.h"
#include "Progress.h"
#include "thread_pool.h"
#include "wholeIntake.h"
#include "../tests/helpers/sphereCloud.h"

using namespace VELTH_QORVEL;

namespace
{

// A sphere of radius 100 without the cap of radius 3 around the +z pole: a hole a few cells wide.
const std::vector<Point3>& holedSphere()
{
    static const std::vector<Point3> v(qorvel_test::capSphere(1000000, 100.0, 0.03));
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
    const qorvel_bench::IntakeCounts counts(
        qorvel_bench::runWholeIntake(state, holedSphere(), static_cast<int>(state.range(0))));
    state.counters["zeroCells"] = static_cast<double>(counts.numZeroCells);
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
