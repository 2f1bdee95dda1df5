// The block render loop's cost: its overhead over a plain loop doing the same
// per-frame gain step, sum and saturation, with 1, 8 and 64 constant tracks
// aligned by whole and by fractional delays; and 64 voices of a saw, ladder
// and envelope patch rendered for 10 s, against csound playing the same
// voice when it is installed (scripts/bench installs it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/csound_runner.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kBlock = 256;
constexpr std::size_t kBlocksPerIteration = 64;

// A source that adds a constant and reports a chosen latency.
class ConstantSource final : public InstrumentSource {
 public:
  explicit ConstantSource(float latency) : latency_(latency) {}
  float latency_frames() const override { return latency_; }
  void note_on(std::uint8_t, float, float) override {}
  void note_off(std::uint8_t) override {}
  void all_notes_off() override {}
  void all_sound_off() override {}
  void apply_settings(const InstrumentSettings&) override {}
  void render(std::span<float> left, std::span<float> right) override {
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] += 0.01f;
      right[i] += 0.01f;
    }
  }
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    render(left, right);
  }
  bool is_idle() const override { return false; }
  std::uint64_t active_voices() const override { return 1; }
  bool is_key_sounding(std::uint8_t) const override { return false; }
  void reset_voices() override {}

 private:
  float latency_;
};

SynthEngine constant_engine(int tracks, bool fractional) {
  EngineSpec spec;
  for (int t = 0; t < tracks; ++t) {
    TrackSpec track;
    const float latency = t % 2 == 0 ? 0.0f : (fractional ? 0.5f : 1.0f);
    track.instrument.instrument = std::make_unique<ConstantSource>(latency);
    track.gain = 0.8f;
    spec.tracks.push_back(std::move(track));
  }
  return std::move(*build_engine(std::move(spec), {}, 48000.0f));
}

void BM_RenderBlockConstantTracks(benchmark::State& state) {
  SynthEngine engine = constant_engine(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    for (std::size_t block = 0; block < kBlocksPerIteration; ++block) {
      benchmark::DoNotOptimize(render_block(engine, left, right, {}));
    }
    benchmark::DoNotOptimize(left.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlocksPerIteration * kBlock);
}
BENCHMARK(BM_RenderBlockConstantTracks)
    ->ArgNames({"tracks", "fractional"})
    ->ArgsProduct({{1, 8, 64}, {0, 1}});

// The same work written plainly: each track's constant through its own
// one-pole gain, summed, then master gain and the saturation.
void BM_PlainLoopConstantTracks(benchmark::State& state) {
  const auto tracks = static_cast<std::size_t>(state.range(0));
  const double coefficient = 1.0 - std::exp(-1.0 / (48000.0 * 0.015));
  std::vector<double> gains(tracks, 0.0);
  double master = 0.0;
  std::vector<float> left(kBlock), right(kBlock), scratch(kBlock);
  for (auto _ : state) {
    for (std::size_t block = 0; block < kBlocksPerIteration; ++block) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      for (std::size_t t = 0; t < tracks; ++t) {
        std::fill(scratch.begin(), scratch.end(), 0.01f);
        for (std::size_t i = 0; i < kBlock; ++i) {
          gains[t] += (0.8 - gains[t]) * coefficient;
          const auto g = static_cast<float>(gains[t]);
          left[i] += scratch[i] * g;
          right[i] += scratch[i] * g;
        }
      }
      for (std::size_t i = 0; i < kBlock; ++i) {
        master += (1.0 - master) * coefficient;
        const auto g = static_cast<float>(master);
        left[i] = saturate_master_sample(left[i] * g);
        right[i] = saturate_master_sample(right[i] * g);
      }
    }
    benchmark::DoNotOptimize(left.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlocksPerIteration * kBlock);
}
BENCHMARK(BM_PlainLoopConstantTracks)->ArgName("tracks")->Arg(1)->Arg(8)->Arg(64);

constexpr std::size_t kVoices = 64;
constexpr std::size_t kVoiceSeconds = 10;
constexpr std::size_t kVoiceFrames = 48000 * kVoiceSeconds;

constexpr const char* kVoicePatch = R"({
  "schema_version": 3,
  "name": "Bench voice",
  "nodes": [
    {"id": 1, "kind": {"type": "oscillator", "waveform": {"saw": null}}},
    {"id": 2, "kind": ["ladder_filter", "lowpass"], "parameters": {"cutoff": 2000, "resonance": 0.3}},
    {"id": 9, "kind": {"type": "output"}}
  ],
  "cables": [[[1, 0], [2, 0], 1, 0], [[2, 0], [9, 0], 1, 0]],
  "output": 9,
  "voice": [[10, 200, 0.7, 300], 1, 0.1],
  "quality": "x1"
})";

std::uint64_t g_engine_reserved_bytes = 0;

std::optional<SynthEngine> voice_engine() {
  auto program = load_patch_json_and_compile(kVoicePatch);
  if (!program) return std::nullopt;
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(*program)}, kVoices};
  spec.tracks.push_back(std::move(track));
  auto budget = storage::new_synthesis_budget({std::uint64_t{1} << 36, std::uint64_t{1} << 24});
  auto engine = build_engine(std::move(spec), {}, 48000.0f, budget);
  if (!engine) return std::nullopt;
  g_engine_reserved_bytes = budget->retained().bytes;
  return std::move(*engine);
}

// Note n at 110 × (1 + n/16) Hz: key 45 (110 Hz) raised by the cents of
// the ratio.
float voice_detune_cents(std::size_t n) {
  return static_cast<float>(1200.0 * std::log2(1.0 + static_cast<double>(n) / 16.0));
}

void BM_RenderVoices(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<SynthEngine> engine = voice_engine();
    if (!engine) {
      state.SkipWithError("the bench voice does not build");
      return;
    }
    std::vector<TimedCommand> notes;
    for (std::size_t n = 0; n < kVoices; ++n) {
      notes.push_back(
          {engine_command::Note{0, {NoteCommand::NoteOn{45, voice_detune_cents(n), 1.0f}}}, 0});
    }
    std::vector<float> left(kBlock), right(kBlock);
    state.ResumeTiming();
    for (std::size_t frame = 0; frame < kVoiceFrames; frame += kBlock) {
      const std::span<const TimedCommand> commands =
          frame == 0 ? std::span<const TimedCommand>(notes) : std::span<const TimedCommand>();
      benchmark::DoNotOptimize(render_block(*engine, left, right, commands));
    }
  }
  state.counters["voice_samples"] = static_cast<double>(kVoices * kVoiceFrames);
}
BENCHMARK(BM_RenderVoices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same 64 voices in csound, rendered without audio output.
std::optional<double> time_csound(const std::string& csound) {
  const std::string orchestra =
      "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n"
      "instr 1\n"
      "  aenv madsr 0.01, 0.2, 0.7, 0.3\n"
      "  asig vco2 0.1, p4\n"
      "  af moogladder asig, 2000, 0.3\n"
      "  outs af * aenv, af * aenv\n"
      "endin\n";
  std::string score;
  for (std::size_t n = 0; n < kVoices; ++n) {
    score += "i 1 0 " + std::to_string(kVoiceSeconds) + " " +
             std::to_string(110.0 * (1.0 + static_cast<double>(n) / 16.0)) + "\n";
  }
  return bench::time_csound(csound, orchestra, score);
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  using namespace veltrane;
  benchmark::Initialize(&argc, argv);
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nrender_block overhead against a plain loop of the same work:\n");
  for (const char* tracks : {"1", "8", "64"}) {
    for (const char* fractional : {"0", "1"}) {
      reporter.print_ratio(std::string("BM_RenderBlockConstantTracks/tracks:") + tracks +
                               "/fractional:" + fractional,
                           std::string("BM_PlainLoopConstantTracks/tracks:") + tracks, 52);
    }
  }
  const auto& times = reporter.times();
  const auto voices = times.find("BM_RenderVoices/iterations:3/real_time");
  if (voices != times.end()) {
    const double seconds = voices->second / 1e3;
    std::printf("\n64 voices, %zu s at 48 kHz: real-time factor %.1f, %.2f ns per voice-sample\n",
                synth::kVoiceSeconds, static_cast<double>(synth::kVoiceSeconds) / seconds,
                seconds * 1e9 / static_cast<double>(synth::kVoices * synth::kVoiceFrames));
    std::printf("engine reserved bytes: %llu\n",
                static_cast<unsigned long long>(synth::g_engine_reserved_bytes));
    const auto csound = bench::find_csound();
    if (!csound) {
      std::printf("csound is not installed (scripts/bench installs it): no csound ratio\n");
    } else if (const auto csound_seconds = synth::time_csound(*csound)) {
      std::printf("csound: %.3f s; engine / csound %.3f\n", *csound_seconds,
                  seconds / *csound_seconds);
    } else {
      std::printf("csound did not render the voice: no csound ratio\n");
    }
  }
  benchmark::Shutdown();
  return 0;
}
