// SHA-256 throughput for the sizes documents and fixtures hash.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/digest/sha256.hpp"

namespace {

void BM_Sha256(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    benchmark::DoNotOptimize(veltrane::digest::sha256(bytes));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
