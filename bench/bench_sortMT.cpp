// sortMT against std::sort on 10 million random 64-bit cell codes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "sortMT.h"
#include "thread_pool.h"

namespace
{

const std::vector<uint64_t>& codes()
{
    static const std::vector<uint64_t> v = [] {
        std::mt19937_64 gen(42);
        std::vector<uint64_t> r(10000000);
        // The shift clears the top bit, so the codes lie below 2^63.
        for (auto& x : r) x = gen() >> 1;
        return r;
    }();
    return v;
}

void BM_stdSort(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration sorts a fresh copy, since input left sorted by the previous one would be
        // a different task. The copy is made while the clock is paused.
        std::vector<uint64_t> v(codes());
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_sortMT(benchmark::State& state)
{
    VELTH_QORVEL::thread_pool::getLevelPool(false);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint64_t> v(codes());
        state.ResumeTiming();
        VELTH_QORVEL::sortMT(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    VELTH_QORVEL::thread_pool::getLevelPool(true);
}

} // namespace

// Wall time is what makes the two comparable: processor time of the calling thread alone would
// leave out work done on other threads.
BENCHMARK(BM_stdSort)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sortMT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
