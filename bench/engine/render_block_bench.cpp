// The block render loop's cost: its overhead over a plain loop doing the same
// per-frame gain step, sum and saturation, with 1, 8 and 64 constant tracks
// aligned by whole and by fractional delays; 64 voices of a saw, ladder
// and envelope patch held on 64 keys for 10 s, against csound playing the
// same voice when it is installed (scripts/bench installs it); and 64 voices
// of the base patch and of the program's first sound, with how many of them
// fit in half a block's deadline; the ladder voice at each vector level.
// The voice figures are in processor time (the engine's and csound's own),
// so other work on the machine does not stretch them, and by the clock.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/csound_runner.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/presets/voicing_presets.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/runtime/wide/wide_epoch.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/synth/engine/render/voice_load.hpp"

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

constexpr std::size_t kVoiceSeconds = 10;
constexpr std::size_t kVoiceFrames = 48000 * kVoiceSeconds;
// The base patch is slower per voice; 2 s hold its voices well past the
// attack and decay.
constexpr std::size_t kBaseSeconds = 2;
constexpr std::size_t kBaseFrames = 48000 * kBaseSeconds;
constexpr std::size_t kVoices = voice_load::kVoices;

std::uint64_t g_engine_reserved_bytes = 0;
// Set by a voice benchmark that could not measure its load: an engine that
// does not build, or does not sound all its voices (its time would not be a
// figure per voice).
const char* g_voice_load_failure = nullptr;
std::uint32_t g_short_voices = 0;

// The processor time of this process, every thread of it: the engine's cost
// on a core, whatever else shares the machine.
double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor seconds per iteration of each voice load, as timed.
struct VoiceLoadCpu {
  double seconds = 0.0;
  int iterations = 0;
  double per_iteration() const { return iterations > 0 ? seconds / iterations : 0.0; }
};
VoiceLoadCpu g_ladder_cpu;
VoiceLoadCpu g_base_cpu;

std::optional<SynthEngine> voice_engine(std::optional<SharedProgram> program) {
  if (!program) return std::nullopt;
  auto budget = storage::new_synthesis_budget({std::uint64_t{1} << 36, std::uint64_t{1} << 24});
  auto engine = voice_load::engine_of(std::move(*program), budget);
  if (engine) g_engine_reserved_bytes = budget->retained().bytes;
  return engine;
}

// 64 notes held on 64 distinct keys for `frames`; the time counts only when
// the engine sounds all 64 voices after the first and the last block.
void render_voice_load(benchmark::State& state, std::optional<SharedProgram> (*program)(),
                       std::size_t frames, VoiceLoadCpu& cpu) {
  cpu = VoiceLoadCpu{};
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<SynthEngine> engine = voice_engine(program());
    if (!engine) {
      g_voice_load_failure = "the voice does not build";
      state.SkipWithError(g_voice_load_failure);
      return;
    }
    const std::vector<TimedCommand> notes = voice_load::note_ons();
    std::vector<float> left(kBlock), right(kBlock);
    state.ResumeTiming();
    const double cpu_started = process_cpu_seconds();
    benchmark::DoNotOptimize(render_block(*engine, left, right, notes));
    const std::uint32_t first = voice_load::active_voices(*engine);
    for (std::size_t frame = kBlock; frame < frames; frame += kBlock) {
      benchmark::DoNotOptimize(render_block(*engine, left, right, {}));
    }
    const std::uint32_t last = voice_load::active_voices(*engine);
    cpu.seconds += process_cpu_seconds() - cpu_started;
    ++cpu.iterations;
    if (first != kVoices || last != kVoices) {
      g_short_voices = first != kVoices ? first : last;
      g_voice_load_failure = "the engine does not sound 64 voices on 64 keys";
      state.SkipWithError(g_voice_load_failure);
      return;
    }
  }
  state.counters["voice_samples"] = static_cast<double>(kVoices * frames);
}

void BM_RenderVoices(benchmark::State& state) {
  render_voice_load(state, voice_load::ladder_voice_program, kVoiceFrames, g_ladder_cpu);
}
BENCHMARK(BM_RenderVoices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RenderBasePatchVoices(benchmark::State& state) {
  render_voice_load(state, voice_load::base_patch_program, kBaseFrames, g_base_cpu);
}
BENCHMARK(BM_RenderBasePatchVoices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The program's first sound (four times oversampled) as its preset builds
// it, 64 voices for 0.5 s, past its attack and into its decay.
constexpr std::size_t kFirstSoundFrames = 48000 / 2;
VoiceLoadCpu g_first_sound_cpu;

std::optional<SharedProgram> first_sound_program() {
  auto program = compile_patch(build_preset_modular_spectral_voice());
  if (!program) return std::nullopt;
  return std::move(*program);
}

void BM_RenderFirstSoundVoices(benchmark::State& state) {
  render_voice_load(state, first_sound_program, kFirstSoundFrames, g_first_sound_cpu);
}
BENCHMARK(BM_RenderFirstSoundVoices)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same sound with every voice alone in the scalar path: the figure its
// grouped, vectorised render is set against.
VoiceLoadCpu g_first_sound_scalar_cpu;

void BM_RenderFirstSoundVoicesAloneScalar(benchmark::State& state) {
  cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
  const ScopedVoicesAlone alone;
  render_voice_load(state, first_sound_program, kFirstSoundFrames, g_first_sound_scalar_cpu);
}
BENCHMARK(BM_RenderFirstSoundVoicesAloneScalar)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The same sound as the factory delivers it: every law that has a binary64
// form takes it, so its voices render through the wide carrier.
VoiceLoadCpu g_factory_first_sound_cpu;

std::optional<SharedProgram> factory_first_sound_program() {
  auto program = compile_patch(sound::build_factory_sound_document(4, std::nullopt));
  if (!program || !(*program)->wide_signals()) return std::nullopt;
  return std::move(*program);
}

void BM_RenderFactoryFirstSoundVoices(benchmark::State& state) {
  render_voice_load(state, factory_first_sound_program, kFirstSoundFrames,
                    g_factory_first_sound_cpu);
}
BENCHMARK(BM_RenderFactoryFirstSoundVoices)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The ladder voice again at each vector level the processor has, for 2 s
// of the same 64 voices: the kernels follow the level the engine is held to.
constexpr std::size_t kLevelSeconds = 2;
constexpr std::size_t kLevelFrames = 48000 * kLevelSeconds;
VoiceLoadCpu g_level_cpu[5];

void render_voices_at_level(benchmark::State& state, cpu::VectorLevel level) {
  cpu::ScopedVectorLevelLimit limit(level);
  render_voice_load(state, voice_load::ladder_voice_program, kLevelFrames,
                    g_level_cpu[static_cast<int>(level)]);
}

// The factory's first sound at each vector level, for the same 0.5 s.
VoiceLoadCpu g_factory_level_cpu[5];

void render_factory_first_sound_at_level(benchmark::State& state, cpu::VectorLevel level) {
  cpu::ScopedVectorLevelLimit limit(level);
  render_voice_load(state, factory_first_sound_program, kFirstSoundFrames,
                    g_factory_level_cpu[static_cast<int>(level)]);
}

// One run per level the processor has (registered at start, as the levels
// are known then).
void register_level_benchmarks() {
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const auto named = static_cast<cpu::VectorLevel>(level);
    benchmark::RegisterBenchmark(
        (std::string("BM_RenderVoicesAtLevel/") + cpu::vector_level_name(named)).c_str(),
        render_voices_at_level, named)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const auto named = static_cast<cpu::VectorLevel>(level);
    benchmark::RegisterBenchmark(
        (std::string("BM_RenderFactoryFirstSoundVoicesAtLevel/") + cpu::vector_level_name(named))
            .c_str(),
        render_factory_first_sound_at_level, named)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
}

// csound playing the ladder voice: a band-limited saw at 0.1 into its
// ladder, under an ADSR; without audio output.
constexpr const char* kCsoundOrchestra =
    "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n"
    "instr 1\n"
    "  aenv madsr 0.01, 0.2, 0.7, 0.3\n"
    "  asig vco2 0.1, p4\n"
    "  af moogladder asig, 2000, 0.3\n"
    "  outs af * aenv, af * aenv\n"
    "endin\n";

// The best of a few runs, by the clock and by processor time, as the machine
// allows; nothing when any run fails.
std::optional<bench::CsoundTimes> best_csound_times(const std::string& csound,
                                                    const std::string& score) {
  constexpr int kRuns = 3;
  std::optional<bench::CsoundTimes> best;
  for (int run = 0; run < kRuns; ++run) {
    const auto times = bench::run_csound(csound, kCsoundOrchestra, score);
    if (!times) return std::nullopt;
    if (!best) {
      best = times;
    } else {
      best->wall_seconds = std::min(best->wall_seconds, times->wall_seconds);
      best->cpu_seconds = std::min(best->cpu_seconds, times->cpu_seconds);
    }
  }
  return best;
}

struct CsoundVoiceCost {
  double wall_ns = 0.0;
  double cpu_ns = 0.0;
};

// csound's ns per voice-sample of the 64 voices: its time for the 64 notes
// less its time for one note of one millisecond, which is its start-up
// (loading, compiling the orchestra, reading the score) and next to no
// rendering. madsr holds each note through its 0.3 s release, so csound
// renders that much more of every voice.
std::optional<CsoundVoiceCost> csound_ns_per_voice_sample(const std::string& csound) {
  std::string score;
  for (std::size_t n = 0; n < kVoices; ++n) {
    score += "i 1 0 " + std::to_string(kVoiceSeconds) + " " +
             std::to_string(voice_load::key_hz(voice_load::key_of(n))) + "\n";
  }
  const auto voices = best_csound_times(csound, score);
  const auto start_up = best_csound_times(
      csound, "i 1 0 0.001 " + std::to_string(voice_load::key_hz(voice_load::key_of(0))) + "\n");
  if (!voices || !start_up || voices->wall_seconds <= start_up->wall_seconds ||
      voices->cpu_seconds <= start_up->cpu_seconds) {
    return std::nullopt;
  }
  constexpr double kCsoundVoiceSamples =
      static_cast<double>(kVoices) * (static_cast<double>(kVoiceSeconds) + 0.3) * 48000.0;
  return CsoundVoiceCost{
      (voices->wall_seconds - start_up->wall_seconds) * 1e9 / kCsoundVoiceSamples,
      (voices->cpu_seconds - start_up->cpu_seconds) * 1e9 / kCsoundVoiceSamples};
}

}  // namespace
}  // namespace veltrane::synth

int main(int argc, char** argv) {
  using namespace veltrane;
  benchmark::Initialize(&argc, argv);
  synth::register_level_benchmarks();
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
  if (synth::g_voice_load_failure != nullptr) {
    std::printf("\n%s (last count %u): no voice figure\n", synth::g_voice_load_failure,
                synth::g_short_voices);
    benchmark::Shutdown();
    return 1;
  }
  // Each figure is given in processor time, which a busy machine does not
  // stretch, and by the clock.
  const auto& times = reporter.times();
  const auto voices = times.find("BM_RenderVoices/iterations:3/real_time");
  std::optional<synth::CsoundVoiceCost> csound_cost;
  if (voices != times.end() && synth::g_ladder_cpu.iterations > 0) {
    constexpr double kVoiceSamples = static_cast<double>(synth::kVoices * synth::kVoiceFrames);
    const double ns = synth::g_ladder_cpu.per_iteration() * 1e9 / kVoiceSamples;
    const double wall_ns = voices->second * 1e6 / kVoiceSamples;
    std::printf(
        "\nladder voice, 64 voices on 64 keys for %zu s: %.2f ns per voice-sample "
        "(%.2f by the clock)\n",
        synth::kVoiceSeconds, ns, wall_ns);
    std::printf("engine reserved bytes: %llu\n",
                static_cast<unsigned long long>(synth::g_engine_reserved_bytes));
    const auto csound = bench::find_csound();
    if (csound) csound_cost = synth::csound_ns_per_voice_sample(*csound);
    if (!csound) {
      std::printf("csound is not installed (scripts/bench installs it): no csound ratio\n");
    } else if (const auto& reference = csound_cost) {
      std::printf(
          "csound ladder voice: %.2f ns per voice-sample (%.2f by the clock), start-up "
          "subtracted\n",
          reference->cpu_ns, reference->wall_ns);
      std::printf("voice ratio to csound: %.3f (%.3f by the clock)\n", ns / reference->cpu_ns,
                  wall_ns / reference->wall_ns);
    } else {
      std::printf("csound did not render the voice: no csound ratio\n");
    }
  }
  // The same voice at each vector level, with its ratio to csound where
  // csound ran above.
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const synth::VoiceLoadCpu& cpu_time = synth::g_level_cpu[level];
    if (cpu_time.iterations == 0) continue;
    constexpr double kLevelSamples = static_cast<double>(synth::kVoices * synth::kLevelFrames);
    const double ns = cpu_time.per_iteration() * 1e9 / kLevelSamples;
    const auto named = static_cast<cpu::VectorLevel>(level);
    std::printf("ladder voice at level %s (voices in groups of %zu): %.2f ns per voice-sample",
                cpu::vector_level_name(named), synth::voice_lane_width(named), ns);
    if (csound_cost) std::printf(", ratio to csound %.3f", ns / csound_cost->cpu_ns);
    std::printf("\n");
  }
  const auto base = times.find("BM_RenderBasePatchVoices/iterations:3/real_time");
  if (base != times.end() && synth::g_base_cpu.iterations > 0) {
    constexpr double kVoiceSamples = static_cast<double>(synth::kVoices * synth::kBaseFrames);
    const double ns = synth::g_base_cpu.per_iteration() * 1e9 / kVoiceSamples;
    const double wall_ns = base->second * 1e6 / kVoiceSamples;
    // Half of a 256-frame block at 48 kHz, in ns.
    constexpr double kHalfDeadlineNs = 0.5 * 256.0 / 48000.0 * 1e9;
    std::printf(
        "base patch: %.0f voices in 50 %% of a 256-frame deadline (%.2f ns per "
        "voice-sample; %.0f voices, %.2f ns by the clock)\n",
        std::floor(kHalfDeadlineNs / (256.0 * ns)), ns,
        std::floor(kHalfDeadlineNs / (256.0 * wall_ns)), wall_ns);
  }
  const auto first = times.find("BM_RenderFirstSoundVoices/iterations:1/real_time");
  if (first != times.end() && synth::g_first_sound_cpu.iterations > 0) {
    constexpr double kVoiceSamples = static_cast<double>(synth::kVoices * synth::kFirstSoundFrames);
    const double ns = synth::g_first_sound_cpu.per_iteration() * 1e9 / kVoiceSamples;
    const double wall_ns = first->second * 1e6 / kVoiceSamples;
    constexpr double kHalfDeadlineNs = 0.5 * 256.0 / 48000.0 * 1e9;
    std::printf(
        "first sound: %.0f voices in 50 %% of a 256-frame deadline (%.2f ns per "
        "voice-sample; %.0f voices, %.2f ns by the clock)",
        std::floor(kHalfDeadlineNs / (256.0 * ns)), ns,
        std::floor(kHalfDeadlineNs / (256.0 * wall_ns)), wall_ns);
    if (const synth::VoiceLoadCpu& scalar = synth::g_first_sound_scalar_cpu;
        scalar.iterations > 0) {
      const double scalar_ns = scalar.per_iteration() * 1e9 / kVoiceSamples;
      std::printf(", ratio to the scalar voice %.3f (%.2f ns per voice-sample alone)",
                  ns / scalar_ns, scalar_ns);
    }
    std::printf("\n");
  }
  // The factory's first sound with every voice alone in the scalar path: the
  // figure the grouped, vectorised render is set against.
  double factory_scalar_ns = 0.0;
  if (const synth::VoiceLoadCpu& scalar = synth::g_factory_level_cpu[0]; scalar.iterations > 0) {
    constexpr double kVoiceSamples = static_cast<double>(synth::kVoices * synth::kFirstSoundFrames);
    factory_scalar_ns = scalar.per_iteration() * 1e9 / kVoiceSamples;
  }
  const auto factory = times.find("BM_RenderFactoryFirstSoundVoices/iterations:1/real_time");
  if (factory != times.end() && synth::g_factory_first_sound_cpu.iterations > 0) {
    constexpr double kVoiceSamples = static_cast<double>(synth::kVoices * synth::kFirstSoundFrames);
    const double ns = synth::g_factory_first_sound_cpu.per_iteration() * 1e9 / kVoiceSamples;
    const double wall_ns = factory->second * 1e6 / kVoiceSamples;
    constexpr double kHalfDeadlineNs = 0.5 * 256.0 / 48000.0 * 1e9;
    std::printf(
        "first sound as the factory delivers it (binary64 signals): %.0f voices in 50 %% of a "
        "256-frame deadline (%.2f ns per voice-sample; %.0f voices, %.2f ns by the clock)",
        std::floor(kHalfDeadlineNs / (256.0 * ns)), ns,
        std::floor(kHalfDeadlineNs / (256.0 * wall_ns)), wall_ns);
    if (factory_scalar_ns > 0.0) {
      std::printf(", ratio to the scalar voice %.3f", ns / factory_scalar_ns);
    }
    std::printf("\n");
  }
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const synth::VoiceLoadCpu& cpu_time = synth::g_factory_level_cpu[level];
    if (cpu_time.iterations == 0) continue;
    constexpr double kVoiceSamples = static_cast<double>(synth::kVoices * synth::kFirstSoundFrames);
    const double ns = cpu_time.per_iteration() * 1e9 / kVoiceSamples;
    constexpr double kHalfDeadlineNs = 0.5 * 256.0 / 48000.0 * 1e9;
    const auto named = static_cast<cpu::VectorLevel>(level);
    std::printf(
        "factory first sound at level %s (%s): %.0f voices in 50 %% of a 256-frame deadline "
        "(%.2f ns per voice-sample)",
        cpu::vector_level_name(named),
        synth::wide_lanes_grouped_at(named) ? "voices in groups" : "each voice alone",
        std::floor(kHalfDeadlineNs / (256.0 * ns)), ns);
    if (factory_scalar_ns > 0.0) {
      std::printf(", ratio to the scalar voice %.3f", ns / factory_scalar_ns);
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
