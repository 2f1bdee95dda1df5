// Cost of reading a prepared sample at a playback rate, the per-sample work
// of sample players and grain clouds: single reads at rates that take one
// level (0.5, 1) or blend two (3, 40), and the 8- and 4-lane forms per lane,
// at each vector level this machine supports. Each lane form is printed as
// a ratio to the single read at the same rate and level from the same run.
// (AVX2 adds nothing to the sinc kernels beyond AVX, so it is not repeated.)
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/sources/sample_read.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace {

namespace synth = veltrane::synth;
namespace dsp = veltrane::dsp;
namespace cpu = veltrane::cpu;

constexpr int kReads = 1024;  // reads per iteration, in every form

const synth::PreparedSample& source_sample() {
  static const std::shared_ptr<const synth::PreparedSample> sample = [] {
    synth::SampleSpec spec;
    spec.id = 1;
    spec.sample_rate = 48000;
    spec.root_frequency = 440.0f;
    spec.channels = 2;
    for (int i = 0; i < 48000; ++i) {
      const double t = i / 48000.0;
      spec.pcm.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t)));
      spec.pcm.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 3001 * t)));
    }
    return synth::prepare_sample_from_spec(spec)->sample;
  }();
  return *sample;
}

// The bench sample read through the kernels of `level`.
const synth::PreparedSample& sample_at(cpu::VectorLevel level) {
  static std::map<int, std::unique_ptr<dsp::SincReader>> readers;
  static std::map<int, std::unique_ptr<synth::PreparedSample>> samples;
  auto& sample = samples[static_cast<int>(level)];
  if (sample == nullptr) {
    const synth::PreparedSample& source = source_sample();
    auto& reader = readers[static_cast<int>(level)];
    reader =
        std::make_unique<dsp::SincReader>(dsp::sinc_reader_for(dsp::SincReduction::Ordered, level));
    sample = std::make_unique<synth::PreparedSample>();
    sample->levels = source.levels;
    sample->source = source.source;
    sample->kernel = reader.get();
    sample->edge = source.edge;
  }
  return *sample;
}

// Time per read (per lane in the lane forms), beside the time per block.
void report_per_read(benchmark::State& state) {
  state.counters["per_read"] = benchmark::Counter(
      kReads, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void single_read(benchmark::State& state, cpu::VectorLevel level, double rate) {
  const synth::PreparedSample& sample = sample_at(level);
  double position = 100.25;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kReads; ++i) {
      const dsp::SincPair pair = synth::read_sample_at_rate(sample, position, rate);
      sum += pair.left + pair.right;
      position += rate;
      if (position >= 40000.0) position -= 39000.0;
    }
    benchmark::DoNotOptimize(sum);
  }
  report_per_read(state);
}

template <std::size_t kLanes>
void lane_read(benchmark::State& state, cpu::VectorLevel level, double rate) {
  const synth::PreparedSample& sample = sample_at(level);
  std::array<synth::SampleLaneRead, kLanes> lanes;
  for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = {100.25 + 977.5 * i, rate};
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kReads / static_cast<int>(kLanes); ++i) {
      const auto pairs = synth::read_sample_lanes(sample, lanes);
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        sum += pairs[lane].left + pairs[lane].right;
        lanes[lane].position += rate;
        if (lanes[lane].position >= 40000.0) lanes[lane].position -= 39000.0;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  report_per_read(state);
}

using RecordingReporter = veltrane::bench::TimeRecordingReporter;

const cpu::VectorLevel kLevels[] = {cpu::VectorLevel::Scalar, cpu::VectorLevel::Avx,
                                    cpu::VectorLevel::Avx512f};
const char* const kRateNames[] = {"0.5", "1", "3", "40"};
const double kRates[] = {0.5, 1.0, 3.0, 40.0};

std::string name_of(const char* form, cpu::VectorLevel level, const char* rate) {
  return std::string("read/") + form + "/" + cpu::vector_level_name(level) + "/rate:" + rate;
}

void register_all() {
  for (const cpu::VectorLevel level : kLevels) {
    if (level > cpu::detected_vector_level()) continue;
    for (int r = 0; r < 4; ++r) {
      benchmark::RegisterBenchmark(name_of("single", level, kRateNames[r]).c_str(), single_read,
                                   level, kRates[r]);
      benchmark::RegisterBenchmark(name_of("lanes8", level, kRateNames[r]).c_str(), lane_read<8>,
                                   level, kRates[r]);
      benchmark::RegisterBenchmark(name_of("lanes4", level, kRateNames[r]).c_str(), lane_read<4>,
                                   level, kRates[r]);
    }
  }
}

void print_ratios(const RecordingReporter& reporter) {
  std::printf("\nper-lane time / single-read time (same rate and level, same run)\n");
  for (const cpu::VectorLevel level : kLevels) {
    for (const char* rate : kRateNames) {
      for (const char* form : {"lanes8", "lanes4"}) {
        reporter.print_ratio(name_of(form, level, rate), name_of("single", level, rate), 40);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter);
  return 0;
}
