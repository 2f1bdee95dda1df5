// Tempo maps at work: a ten-minute tempo ramp baked into a performance at
// 48 kHz with a quantum of 256 frames (ns per baked command, as a ratio to a
// bare loop computing the same frame, beat and tempo triples in closed form),
// and the map's conversions from beats to seconds and back over a 64-point
// map, each as a ratio to a bare std::log1p or std::expm1 loop over the same
// inputs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/rhythm/clock/tempo_map.hpp"
#include "core/synth/tempo_map/tempo_automation.hpp"

namespace {

using namespace veltrane;
using namespace veltrane::synth;

constexpr std::uint32_t kRate = 48000;
// This comes to 28,800,000 frames. The ramp ends near frame 28,280,405, so its end falls inside
// the take; a longer ramp needs a longer take, or expected_ramp_commands no longer describes the
// bake.
constexpr std::uint64_t kTenMinutes = 10ull * 60 * kRate;
constexpr std::uint32_t kQuantum = 256;
// 120 to 240 BPM linearly: 1700 beats take (1700 / 2) ln 2 s, about 9.8 min.
constexpr double kRampBeats = 1700.0;

TempoAutomation ramp_map() {
  TempoAutomation automation;
  // The linear curve on the first point makes the ramp, and the second point ends it at twice the
  // starting tempo. The closed forms below rest on these numbers: 120 BPM at beat 0 and a gain of
  // 120 BPM over kRampBeats.
  automation.points = {{0.0, 120.0, rhythm::TempoCurve::Linear},
                       {kRampBeats, 240.0, rhythm::TempoCurve::Step}};
  // The expected count and the bare loop step by the same constant, so the quantum has to change
  // in all three together.
  automation.sampling.quantum_frames = kQuantum;
  return automation;
}

// Built on the first call and kept until the program exits, so repeated runs of the bake share one
// project and its set-up stays out of the timed loop.
const PerformanceProject& ten_minutes() {
  static const PerformanceProject project = [] {
    SceneTimeline timeline;
    timeline.sources.push_back(make_scene_source(FmConfig{}, 0, 1.0f, std::nullopt));
    auto scene = std::make_shared<const ColdScene>(
        encode_scene_document(kRate, timeline, SceneEngineSettings{}).value());
    auto take = validate_recorded_take({0, kTenMinutes, 0, 0, kRate, 0, true}, {}).value();
    return assemble_validated_performance_project(std::move(scene), std::move(take), std::nullopt)
        .value();
  }();
  return project;
}

// The commands a correct bake places: one every quantum while the ramp
// lasts, one where it ends, one at frame 0.
std::uint64_t expected_ramp_commands() {
  // Time is the integral of 60 / tempo over the beats. With tempo 120 + 120 b / 1700 that gives 60
  // * (1700 / 120) * ln(240 / 120) = 850 ln 2, about 589.175 s.
  const double ramp_seconds = kRampBeats / 2.0 * std::log(2.0);
  const auto reach = static_cast<std::uint64_t>(std::ceil(ramp_seconds * kRate));
  // With reach at 28,280,405 the division gives 110,470 multiples of 256 after frame 0 and before
  // the end. Frame 0 and the end itself bring it to 110,472. Taking one from reach keeps an end
  // that falls exactly on a multiple from being counted twice.
  return (reach - 1) / kQuantum + 2;
}

void BM_TempoRampBake(benchmark::State& state) {
  const TempoAutomation map = ramp_map();
  const PerformanceProject& project = ten_minutes();
  const std::uint64_t expected = expected_ramp_commands();
  std::uint64_t baked = 0;
  for (auto _ : state) {
    auto result = tempo_bake_musical_time(map, project);
    if (!result) {
      state.SkipWithError("bake failed");
      return;
    }
    baked = result->take->commands().size();
    benchmark::DoNotOptimize(result->take.get());
  }
  // One either way where the frame of the ramp's end rounds.
  if (baked + 1 < expected || baked > expected + 1) {
    state.SkipWithError("bake placed another number of commands");
    return;
  }
  state.counters["commands"] = static_cast<double>(baked);
  // The rate multiplies the value by the iterations and divides by the time, and the inversion
  // turns that into time per command. The factor 1e-9 makes the unit nanoseconds: 110,472 commands
  // in 11.0472 ms show as 100.
  state.counters["ns/command"] = benchmark::Counter(
      static_cast<double>(baked) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TempoRampBake)->Unit(benchmark::kMillisecond);

// The same triples computed bare: beat from seconds with expm1, tempo from
// the beat.
void BM_BareRampTriples(benchmark::State& state) {
  // One less than the bake, as the command at the ramp's end is left out. The last of the 110,471
  // triples is at frame 28,280,320, still on the ramp.
  const std::uint64_t count = expected_ramp_commands() - 1;
  const double rate = 120.0 / kRampBeats;
  std::vector<double> triples(3 * count);
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const double frame = static_cast<double>(i * kQuantum);
      // The inverse of the integral above. At 589.175 s the exponent is ln 2, so expm1 gives 1 and
      // the beat is 120 / rate = 1700, where the tempo line below reaches 240.
      const double beat = (120.0 / rate) * std::expm1((frame / kRate) * rate / 60.0);
      triples[3 * i] = frame;
      triples[3 * i + 1] = beat;
      triples[3 * i + 2] = 120.0 + beat * rate;
    }
    benchmark::DoNotOptimize(triples.data());
  }
  // Looks at the beat of the last triple. The negated comparison also catches a NaN.
  if (!(triples[3 * (count - 1) + 1] > 0.0)) state.SkipWithError("no beats computed");
}
BENCHMARK(BM_BareRampTriples)->Unit(benchmark::kMillisecond);

// A power of two, which spread needs to reach every slot once.
constexpr std::size_t kConversions = 1 << 20;
constexpr double kMapBeats = 64.0 * 16.0;

// 64 linear segments of 16 beats alternating between 100 and 160 BPM.
const rhythm::TempoMap& linear_map() {
  static const rhythm::TempoMap map = [] {
    std::vector<rhythm::TempoPoint> points;
    for (int i = 0; i < 64; ++i) {
      // The last point stands at beat 1008, so inputs spread up to kMapBeats also cover the 16
      // beats after it.
      points.push_back({16.0 * i, i % 2 == 0 ? 100.0 : 160.0, rhythm::TempoCurve::Linear});
    }
    return rhythm::build_tempo_map(std::move(points)).value();
  }();
  return map;
}

std::vector<double> spread(double top) {
  std::vector<double> values(kConversions);
  for (std::size_t i = 0; i < kConversions; ++i) {
    // An odd multiplier modulo a power of two permutes the indices, so the values cover [0, top)
    // evenly without repeats but in scattered order, which keeps successive lookups from walking
    // the map in sequence. Index 1 lands on slot 489,905, which is about 7.48 for a top of 16. The
    // product stays below 2^52 and fits a 64-bit size_t.
    values[i] = top * static_cast<double>((i * 2654435761u) % kConversions) / kConversions;
  }
  return values;
}

void BM_MapSecondsAtBeat(benchmark::State& state) {
  const rhythm::TempoMap& map = linear_map();
  const std::vector<double> beats = spread(kMapBeats);
  std::vector<double> out(kConversions);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kConversions; ++i) {
      // A failed conversion leaves -1, which the check after the loop finds, so the timed part
      // needs no error branch of its own.
      out[i] = rhythm::tempo_map_seconds_at_beat(map, beats[i]).value_or(-1.0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (double seconds : out) {
    if (!(seconds >= 0.0)) {
      state.SkipWithError("a conversion failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kConversions));
}
BENCHMARK(BM_MapSecondsAtBeat)->Unit(benchmark::kMillisecond);

void BM_BareLog1p(benchmark::State& state) {
  const std::vector<double> beats = spread(16.0);
  std::vector<double> out(kConversions);
  // The slope of one rising segment, 60 BPM over 16 beats or 3.75 BPM per beat. The formula starts
  // at 100 BPM and reaches 16 ln 1.6, about 7.52 s, at beat 16.
  const double rate = 60.0 / 16.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kConversions; ++i) {
      out[i] = (60.0 / rate) * std::log1p((beats[i] * rate) / 100.0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kConversions));
}
BENCHMARK(BM_BareLog1p)->Unit(benchmark::kMillisecond);

void BM_MapBeatAtSeconds(benchmark::State& state) {
  const rhythm::TempoMap& map = linear_map();
  // Inputs stay below the start of the last segment, since spread never returns its top.
  const double top = map.segments.back().start_seconds;
  const std::vector<double> seconds = spread(top);
  std::vector<double> out(kConversions);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kConversions; ++i) {
      out[i] = rhythm::tempo_map_beat_at_seconds(map, seconds[i]).value_or(-1.0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (double beat : out) {
    if (!(beat >= 0.0)) {
      state.SkipWithError("a conversion failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kConversions));
}
BENCHMARK(BM_MapBeatAtSeconds)->Unit(benchmark::kMillisecond);

void BM_BareExpm1(benchmark::State& state) {
  // A rising segment lasts about 7.52 s, so 8 s covers it and runs slightly beyond, to about beat
  // 17.3.
  const std::vector<double> seconds = spread(8.0);
  std::vector<double> out(kConversions);
  const double rate = 60.0 / 16.0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kConversions; ++i) {
      out[i] = (100.0 / rate) * std::expm1((seconds[i] * rate) / 60.0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kConversions));
}
BENCHMARK(BM_BareExpm1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Ratios can only be printed once the run has filled the reporter, and the names must match the
  // registered functions.
  reporter.print_ratio("BM_TempoRampBake", "BM_BareRampTriples", 24);
  reporter.print_ratio("BM_MapSecondsAtBeat", "BM_BareLog1p", 24);
  reporter.print_ratio("BM_MapBeatAtSeconds", "BM_BareExpm1", 24);
  return 0;
}
