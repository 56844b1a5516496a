// Reading and writing ten million points as XYZ text and as binary PLY, in MB/s of file.
// The files go to the temporary folder and are removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <random>
#include <sstream>

#include "qorvel_api_io.h"

namespace
{

namespace fs = std::filesystem;
using VELTH_QORVEL::Point3;

const size_t NUM_POINTS(10000000);

// Built on the first call and shared by all benchmarks. The fixed seed gives the same points in
// each run, so the text file has comparable content from run to run.
const std::vector<Point3>& cloud()
{
    static const std::vector<Point3> v = [] {
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
        std::uniform_int_distribution<int> channel(0, 255);
        std::vector<Point3> r;
        r.reserve(NUM_POINTS);
        for (size_t i = 0; i < NUM_POINTS; ++i) {
            r.emplace_back(coord(gen), coord(gen), coord(gen));
            r.back().setColor(channel(gen), channel(gen), channel(gen), 255);
        }
        return r;
    }();
    return v;
}

// The benchmarks and the cleanup in main find the same file by passing the same name here.
std::string path(const char* name)
{
    return (fs::temp_directory_path() / name).string();
}

// The writers announce themselves on standard output; the benchmark table stays readable.
struct QuietStdout
{
    // The swap hands std::cout the buffer of sink, so sink must be declared before pOld: members
    // are constructed in declaration order.
    QuietStdout() : pOld(std::cout.rdbuf(sink.rdbuf())) {}
    // Runs before sink is destroyed, so std::cout never points at a dead buffer.
    ~QuietStdout() { std::cout.rdbuf(pOld); }
    std::ostringstream sink;
    std::streambuf* pOld;
};

void BM_writeXYZ(benchmark::State& state)
{
    const std::string file(path("qorvel_bench_10M.xyz"));
    for (auto _ : state)
        if (!VELTH_QORVEL::writePoints_ASCII(file.c_str(), cloud())) state.SkipWithError("write failed");
    // Iterations times the size on disk, which makes the reported rate bytes of file, not bytes of
    // points in memory. The size is taken after the loop, once the file is there.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_readXYZ(benchmark::State& state)
{
    const std::string file(path("qorvel_bench_10M.xyz"));
    // The write benchmark may have been filtered out on the command line; the input is then made
    // here, before timing starts.
    if (!fs::exists(file)) VELTH_QORVEL::writePoints_ASCII(file.c_str(), cloud());
    for (auto _ : state) {
        // A new vector in each iteration, so allocation, growth and release are part of the
        // measured time.
        std::vector<Point3> points;
        // The size check turns a partial read into an error instead of a flattering rate.
        if (!VELTH_QORVEL::readPoints_ASCII(file.c_str(), points) || points.size() != NUM_POINTS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(points.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

// The same into a vector that keeps its capacity between reads: the parser's own speed, without
// the first touch of 320 MB of fresh memory, which dominates on machines with costly page faults.
void BM_readXYZ_reusedVector(benchmark::State& state)
{
    const std::string file(path("qorvel_bench_10M.xyz"));
    if (!fs::exists(file)) VELTH_QORVEL::writePoints_ASCII(file.c_str(), cloud());
    std::vector<Point3> points;
    points.reserve(NUM_POINTS);
    // Writing real elements touches the whole reserved block before the loop; reserve alone need
    // not bring the pages in.
    std::fill_n(std::back_inserter(points), NUM_POINTS, Point3());
    for (auto _ : state) {
        // Drops the elements but keeps the capacity, which is what this variant depends on.
        points.clear();
        if (!VELTH_QORVEL::readPoints_ASCII(file.c_str(), points) || points.size() != NUM_POINTS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(points.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_writePlyBinary(benchmark::State& state)
{
    const std::string file(path("qorvel_bench_10M.ply"));
    // Lives until the function returns, so it also covers the preparing write in the read
    // benchmark's counterpart of this line.
    QuietStdout quiet;
    for (auto _ : state)
        if (!VELTH_QORVEL::writePointsPly(file, cloud(), false)) state.SkipWithError("write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_readPlyBinary(benchmark::State& state)
{
    const std::string file(path("qorvel_bench_10M.ply"));
    QuietStdout quiet;
    if (!fs::exists(file)) VELTH_QORVEL::writePointsPly(file, cloud(), false);
    for (auto _ : state) {
        std::vector<Point3> points;
        if (!VELTH_QORVEL::readPly(file.c_str(), true, points) || points.size() != NUM_POINTS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(points.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

} // namespace

// Registration order is the default run order, so each writer leaves its file for the readers
// after it. Iteration counts are fixed instead of being chosen by the library, and UseRealTime
// bases the rates on wall time.
BENCHMARK(BM_writeXYZ)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_readXYZ)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_readXYZ_reusedVector)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_writePlyBinary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_readPlyBinary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code, remove does not throw on a file system error, and a file that a filtered
    // run never made is no problem.
    std::error_code ec;
    fs::remove(path("qorvel_bench_10M.xyz"), ec);
    fs::remove(path("qorvel_bench_10M.ply"), ec);
    return 0;
}
