// Mesh optimisation on a sphere of about two million triangles (a geodesic sphere of frequency
// 316, edges about half a cell side long): simplification to edges of 1.5 cell sides and greedy
// edge flips on a slightly noisy copy, each on a freshly built mesh.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "Bundle.h"
#include "CMesh.h"
#include "Calc.h"
#include "Mesh.h"
#include "RMesh.h"
#include "qorvel_api_functions.h"
#include "../tests/helpers/meshOptFixtures.h"

using namespace VELTH_QORVEL;

namespace
{

const int FREQUENCY = 316;
const double RADIUS = 150.0;

// The cell-mesh input of one sphere, kept for all runs; the coordinate mesh is built anew.
struct SphereSource
{
    explicit SphereSource(double noise)
    {
        qorvel_test::geodesicSphere(FREQUENCY, RADIUS, vPoints, vTriangles);
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> dist(-noise, noise);
        for (Point3& p : vPoints) {
            const double f((RADIUS + dist(gen)) / RADIUS);
            p.set(p.x() * f, p.y() * f, p.z() * f);
        }
        vBundles.resize(vPoints.size());
        for (size_t i = 0; i < vPoints.size(); ++i) {
            vBundles[i] = Bundle{&vPoints[i], static_cast<CCD>(i + 1), vPoints[i]};
            mCCDBundle[i + 1] = &vBundles[i];
        }
    }

    MeshPtr build()
    {
        CMesh cm(NULL, &calc, mCCDBundle, vZeroCCD);
        for (const qorvel_test::Tri& t : vTriangles) cm.createT(t[0] + 1, t[1] + 1, t[2] + 1, 0, 0);
        return MeshPtr(new Mesh(new RMesh(&cm)));
    }

    Calc calc{0.0, 0.0, 0.0, 8.0, 8.0, 8.0, 3}; // cell side 1
    std::vector<Point3> vPoints;
    std::vector<qorvel_test::Tri> vTriangles;
    std::vector<Bundle> vBundles;
    std::map<CCD, Bundle*> mCCDBundle;
    std::vector<CCD> vZeroCCD;
};

SphereSource& source(double noise)
{
    static std::map<double, std::unique_ptr<SphereSource>> mSources;
    std::unique_ptr<SphereSource>& p(mSources[noise]);
    if (!p) p.reset(new SphereSource(noise));
    return *p;
}

void BM_Reduce(benchmark::State& state)
{
    SphereSource& src(source(0.0));
    for (auto _ : state) {
        state.PauseTiming();
        MeshPtr mesh(src.build());
        state.counters["trianglesBefore"] = static_cast<double>(mesh->getNumT());
        state.ResumeTiming();
        benchmark::DoNotOptimize(reduce(mesh, 1.5, 5.0));
        state.PauseTiming();
        state.counters["trianglesAfter"] = static_cast<double>(mesh->getNumT());
        mesh.reset();
        state.ResumeTiming();
    }
}

void BM_EdgeFlips(benchmark::State& state)
{
    SphereSource& src(source(0.05));
    for (auto _ : state) {
        state.PauseTiming();
        MeshPtr mesh(src.build());
        state.counters["triangles"] = static_cast<double>(mesh->getNumT());
        state.ResumeTiming();
        edgeFlips(mesh);
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Reduce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EdgeFlips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
