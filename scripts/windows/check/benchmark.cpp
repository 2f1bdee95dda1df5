/*
 * Times a short integer summing loop over a fixed 1000 iterations.
 */
#include <benchmark/benchmark.h>

static void sum(benchmark::State& state) {
  for (auto _ : state) {
    int total = 0;
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(total += i);
  }
}
BENCHMARK(sum)->Iterations(1000);
BENCHMARK_MAIN();
