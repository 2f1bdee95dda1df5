// Player node costs per sample: the wavetable node as a ratio to the bank
// read alone, the sample player (forward loop with and without a seam, at
// speeds 1 and 3) as a ratio to one sample read per output sample, and the
// bytes a granular voice holds at 4 and 64 grains.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/sources/sample_asset.hpp"
#include "core/synth/sources/sample_read.hpp"

namespace {

using namespace veltrane::synth;

std::shared_ptr<const WavetableBank> bank() {
  WavetableSpec spec;
  spec.id = 1;
  for (int h = 1; h <= 3; ++h) {
    std::vector<float> frame(2048);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      double sum = 0.0;
      for (int k = 1; k <= 8 * h; ++k) sum += std::sin(k * 6.283185307179586 * i / 2048.0) / k;
      frame[i] = static_cast<float>(0.5 * sum);
    }
    spec.frames.push_back(std::move(frame));
  }
  return std::make_shared<const WavetableBank>(build_wavetable_bank(spec));
}

PreparedSampleAsset asset() {
  SampleSpec spec;
  spec.id = 1;
  spec.sample_rate = 44100;
  spec.root_frequency = 220.0f;
  spec.channels = 2;
  for (std::size_t i = 0; i < 44100; ++i) {
    spec.pcm.push_back(static_cast<float>(0.3 * std::sin(0.0313 * i)));
    spec.pcm.push_back(static_cast<float>(0.3 * std::sin(0.0311 * i)));
  }
  return *prepare_sample_from_spec(spec);
}

void wavetable_node(benchmark::State& state) {
  WavetablePointState node = wavetable_source_new(bank(), 48000.0f, 0.0);
  const std::array<float, 8> controls = {1, 0, 0, 1, 0.4f, 0, 0, 1};
  const std::array<float, 5> inputs = {220.0f, 0, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(wavetable_point_sample(node, inputs, controls));
}

void wavetable_read(benchmark::State& state) {
  const auto b = bank();
  double phase = 0.0;
  for (auto _ : state) {
    phase += 220.0 / 48000.0;
    if (phase >= 1.0) phase -= 1.0;
    benchmark::DoNotOptimize(wavetable_bank_read(*b, phase, 0.4f, 220.0f, 48000.0f));
  }
}

// Forward loop over the middle of the sample; `seam_ms` 0 plays no seam.
void sample_player(benchmark::State& state, float seam_ms, float speed) {
  const PreparedSampleAsset a = asset();
  SamplePlayerNodeState node = sample_player_node_new(a, 48000.0);
  std::array<float, 15> controls = {1, 0, 0, 1, speed, 0.2f, 0.8f, 0, 1, seam_ms, 1, 1, 0, 0, 1};
  std::array<float, 10> inputs = {220.0f, 0, 0, 0, 0, 1, 0, 0, 1, 0};
  std::array<float, 4> outputs{};
  for (auto _ : state) {
    sample_player_node_step(node, inputs, controls, outputs);
    benchmark::DoNotOptimize(outputs);
  }
}

void sample_read(benchmark::State& state, double speed) {
  const PreparedSampleAsset a = asset();
  const double frames = static_cast<double>(a.sample->source->left.size());
  double position = 0.2 * frames;
  for (auto _ : state) {
    position += speed * 44100.0 / 48000.0;
    if (position >= 0.8 * frames) position = 0.2 * frames;
    benchmark::DoNotOptimize(read_sample_at_rate(*a.sample, position, speed));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("wavetable_node", wavetable_node);
  benchmark::RegisterBenchmark("reference/wavetable_bank_read", wavetable_read);
  benchmark::RegisterBenchmark("sample_player/no_seam/speed1", sample_player, 0.0f, 1.0f);
  benchmark::RegisterBenchmark("sample_player/seam/speed1", sample_player, 12.0f, 1.0f);
  benchmark::RegisterBenchmark("sample_player/no_seam/speed3", sample_player, 0.0f, 3.0f);
  benchmark::RegisterBenchmark("sample_player/seam/speed3", sample_player, 12.0f, 3.0f);
  benchmark::RegisterBenchmark("reference/read_sample_at_rate/speed1", sample_read, 1.0);
  benchmark::RegisterBenchmark("reference/read_sample_at_rate/speed3", sample_read, 3.0);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nns per sample above (one sample per iteration)\nratios (same run)\n");
  reporter.print_ratio("wavetable_node", "reference/wavetable_bank_read");
  for (const char* seam : {"no_seam", "seam"}) {
    for (const char* speed : {"speed1", "speed3"}) {
      reporter.print_ratio(std::string("sample_player/") + seam + "/" + speed,
                           std::string("reference/read_sample_at_rate/") + speed);
    }
  }
  std::printf("\nbytes per granular voice (state + owned)\n");
  for (const std::uint64_t grains : {4u, 64u}) {
    std::printf("  %-40llu %zu + %llu\n", static_cast<unsigned long long>(grains),
                sizeof(GranularNodeState),
                static_cast<unsigned long long>(granular_owned_bytes(grains)));
  }
  return 0;
}
