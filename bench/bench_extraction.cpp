// Extraction throughput on the occupied cells of a sphere shell of about one million cells: the
// pair list, the walk over the blocks with the case tables, the deferred faces and the duplicate
// sweep, as one meshing call runs them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Bundle.h"
#include "CMesh.h"
#include "Calc.h"
#include "Progress.h"
#include "Voro.h"
#include "thread_pool.h"

using namespace VELTH_QORVEL;

namespace
{

const double CENTRE = 512.0;
const double RADIUS = 200.0;

// Cells whose centres lie within one cell of the sphere: a closed shell two cells thick.
struct Shell
{
    Calc calc{0.0, 0.0, 0.0, 1024.0, 1024.0, 1024.0, 10};
    std::vector<Point3> points;
    std::vector<Bundle> bundles;
    std::map<CCD, Bundle*> mCCDBundle;
    std::vector<CCD> vZeroCCD;
};

Shell& shell()
{
    static const std::unique_ptr<Shell> pShell([] {
        std::unique_ptr<Shell> p(new Shell);
        const int lo(static_cast<int>(CENTRE - RADIUS) - 2), hi(static_cast<int>(CENTRE + RADIUS) + 2);
        for (int x = lo; x <= hi; ++x)
            for (int y = lo; y <= hi; ++y)
                for (int z = lo; z <= hi; ++z) {
                    const double dx(x + 0.5 - CENTRE), dy(y + 0.5 - CENTRE), dz(z + 0.5 - CENTRE);
                    const double d(std::sqrt(dx * dx + dy * dy + dz * dz));
                    if (d >= RADIUS - 1.0 && d < RADIUS + 1.0) p->points.emplace_back(x + 0.5, y + 0.5, z + 0.5);
                }
        p->bundles.reserve(p->points.size());
        for (Point3& pt : p->points) {
            p->bundles.push_back(Bundle{&pt, p->calc.getCCD(&pt), pt});
            p->mCCDBundle[p->bundles.back().ccd] = &p->bundles.back();
        }
        return p;
    }());
    return *pShell;
}

void BM_ExtractSphereShell(benchmark::State& state)
{
    Shell& s(shell());
    Progress* pRoot(ThreadSingleton<Progress>::getInstance());
    size_t numTriangles(0);
    for (auto _ : state) {
        pRoot->name = "BenchExtraction";
        Voro voro(&s.calc, s.mCCDBundle, s.vZeroCCD, TM_FAT);
        voro.fatExtractTriangles();
        std::unique_ptr<CMesh> pMesh(voro.getCMesh());
        state.PauseTiming();
        std::vector<CTriangle*> vT;
        pMesh->getAliveTriangles(vT);
        numTriangles = vT.size();
        pMesh.reset();
        pRoot->reset();
        state.ResumeTiming();
    }
    state.counters["cells"] = static_cast<double>(s.mCCDBundle.size());
    state.counters["triangles"] = static_cast<double>(numTriangles);
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(s.mCCDBundle.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// The share of the pair list alone: eight pairs per cell, sorted.
void BM_PairListSphereShell(benchmark::State& state)
{
    Shell& s(shell());
    for (auto _ : state) {
        Voro voro(&s.calc, s.mCCDBundle, s.vZeroCCD, TM_FAT);
        benchmark::DoNotOptimize(voro.getVCD2CCD().data());
    }
    state.counters["pairs"] = static_cast<double>(8 * s.mCCDBundle.size());
}
BENCHMARK(BM_PairListSphereShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK(BM_ExtractSphereShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thread_pool::getLevelPool(true);
    return 0;
}
