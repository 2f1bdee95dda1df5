// Band-limited sample reads per kernel level, reduction mode and batch size.
// The "read" counter is the time per read.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/dsp/sample_sinc.hpp"

namespace {

using veltrane::cpu::VectorLevel;
using veltrane::dsp::SincReader;
using veltrane::dsp::SincReadRequest;
using veltrane::dsp::SincReduction;

// Both channels have the same length, so one position bound holds for left and right.
struct Sample {
  std::vector<float> left, right;
};

// Built on the first call and shared by every benchmark; the fixed seed gives each kernel the same
// 65536 noise values per channel.
const Sample& sample() {
  static const Sample s = [] {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Sample out{std::vector<float>(1 << 16), std::vector<float>(1 << 16)};
    for (float& v : out.left) v = value(rng);
    for (float& v : out.right) v = value(rng);
    return out;
  }();
  return s;
}

// The batch size is a template argument so that the read function is chosen at compile time. A
// value other than 1 or 4 takes the eight-read branch, so 8 is the one other size that fits.
template <int kBatch>
void read_batches(benchmark::State& state, SincReduction reduction, VectorLevel level,
                  double step) {
  const SincReader reader = veltrane::dsp::sinc_reader_for(reduction, level);
  const Sample& s = sample();
  // Positions stay between 100 and 65536 - 200 = 65336, which keeps the reads away from both ends
  // of the sample.
  const double end = static_cast<double>(s.left.size() - 200);
  double position = 100.0;
  for (auto _ : state) {
    std::array<SincReadRequest, kBatch> requests;
    for (auto& request : requests) {
      request = SincReadRequest{s.left, s.right, position, step};
      position += step;
      // The wrap is tested after each request, so a batch can hold positions from both ends of the
      // range.
      if (position > end) position = 100.0;
    }
    if constexpr (kBatch == 1) {
      benchmark::DoNotOptimize(veltrane::dsp::sinc_window_read(reader, requests[0], false));
    } else if constexpr (kBatch == 4) {
      benchmark::DoNotOptimize(veltrane::dsp::sinc_read_four(reader, requests, false));
    } else {
      benchmark::DoNotOptimize(veltrane::dsp::sinc_read_eight(reader, requests, false));
    }
  }
  // The rate is reads per second, and inverting it gives time per read: a batch of four that takes
  // 40 ns reports 10 ns.
  state.counters["read"] = benchmark::Counter(
      kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void register_all() {
  // Called ahead of the timed loops, so that work done on a first call is not charged to a
  // benchmark.
  veltrane::dsp::sinc_coefficient_table();
  for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx, VectorLevel::Avx512f}) {
    // This relies on the levels being declared in ascending order; a kernel above the detected
    // level could use instructions the processor lacks.
    if (level > veltrane::cpu::detected_vector_level()) continue;
    for (SincReduction reduction : {SincReduction::Ordered, SincReduction::Balanced}) {
      // This reader only supplies the labels; read_batches obtains its own from the same reduction
      // and level.
      const SincReader reader = veltrane::dsp::sinc_reader_for(reduction, level);
      for (double step : {1.0, 1.37}) {
        const std::string name = std::string("sinc/") + veltrane::cpu::vector_level_name(level) +
                                 "/" + std::string(reader.label) + "|" +
                                 std::string(reader.batch_label) + "/step" +
                                 (step == 1.0 ? "1" : "1.37");
        benchmark::RegisterBenchmark((name + "/one").c_str(), read_batches<1>, reduction, level,
                                     step);
        benchmark::RegisterBenchmark((name + "/four").c_str(), read_batches<4>, reduction, level,
                                     step);
        benchmark::RegisterBenchmark((name + "/eight").c_str(), read_batches<8>, reduction, level,
                                     step);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
