// The "reconstructed20" FM operator in a voice: a carrier phase-modulated by
// a second operator (index 4) into a vca and the output, 16 voices holding 16
// notes, 10 s at 48 kHz in 256-frame blocks. The same patch with the carrier
// as the plain PolyBLEP oscillator and as the point-law operator runs beside
// it; binary32 and native (binary64) operators, at 1 and 4 times
// oversampling. Reported per voice-sample with the ratios to both, after
// checking that the voices sounded.
//
// The "moment20" wavetable in a voice: the wavetable into a vca and the
// output, 4 voices, 1 s at 48 kHz, over an 8-frame 256-sample asset and a
// 4-frame 2048-sample one, with a steady note, a 5 Hz vibrato and a position
// sweep; beside it the same patch with the plain PolyBLEP oscillator and with
// the "legacy_point" wavetable. Reported per voice-sample with the ratios to
// both, after checking that no frame faulted and the voices sounded. A
// second benchmark splits one source's read into the integration, the
// prefilter with the alignment, and the return stage, with the candidate
// panels per sample; the memory of a source and of a program's tables is
// printed once.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/nodes/players/moment_wavetable.hpp"
#include "core/synth/phase/integrator.hpp"
#include "core/synth/phase/moment_source.hpp"
#include "core/synth/phase/phase_tables.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth {
namespace {

// The rate is shared by both voice benchmarks and the stage benchmark, while the 16-voice and
// 480000-frame figures belong to the FM case alone.
constexpr double kRate = 48000.0;
constexpr std::size_t kVoices = 16;
// 480000 frames are exactly 1875 blocks of 256, so the render loop ends on a block boundary and
// the voice-sample count below matches what is rendered.
constexpr std::size_t kFrames = 480000;
constexpr std::size_t kBlock = 256;
// 16 voices times 480000 frames is 7,680,000 voice-samples, the divisor that turns a case's total
// time into a per-voice cost.
constexpr double kVoiceSamples = static_cast<double>(kVoices * kFrames);

// The enumerator order is a contract: the values arrive as the first benchmark argument, index the
// name table in `case_name`, and appear as the digits 0, 1 and 2 in the benchmark names that
// `main` looks up.
enum class Carrier : int { PolyBlep, PointFm, ReconstructedFm };

// Args: carrier, native (0 binary32), oversampling index.
Patch phase_bench_patch(Carrier carrier, bool native, int oversampling) {
  // The minimal patch supplies the base, and the cables below end at node 0, so the nodes added
  // here use the ids 1 to 3.
  Patch patch = test::minimal_patch(kNewestSchemaVersion);
  patch.name = "Phase bench";
  // The index is cast straight to the quality enum, and `case_name` prints it as a power of two,
  // so index 2 is labelled x4.
  patch.quality = static_cast<RenderQuality>(oversampling);
  NodeSpec one = carrier == Carrier::PolyBlep ? test::node_of(1, NodeKindTag::Oscillator)
                                              : test::node_of(1, NodeKindTag::FmOperator);
  // Only the carrier's law changes between the two FM cases. The modulator keeps its default in
  // both, so their difference in time comes from the carrier.
  if (carrier == Carrier::ReconstructedFm) one.phase_source_law = PhaseSourceLaw::Reconstructed20;
  if (carrier != Carrier::PolyBlep) one = test::with_value(one, ParameterKind::PhaseModDepth, 4.0f);
  NodeSpec modulator =
      test::with_value(test::node_of(2, NodeKindTag::FmOperator), ParameterKind::Ratio, 2.0f);
  // The modulator node is added for all three carriers, but it is cabled to the carrier only in
  // the FM cases, on the carrier's input 3.
  patch.nodes.push_back(one);
  patch.nodes.push_back(modulator);
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  patch.cables = {test::cable(1, 0, 3, 0), test::cable(3, 0, 0, 0)};
  if (carrier != Carrier::PolyBlep) patch.cables.push_back(test::cable(2, 0, 1, 3));
  if (native) {
    test::make_fully_binary64(patch);
    // The patch-wide switch is followed by a per-node one, because FM operators carry their own
    // numerics field. The loop takes nodes by reference so that the change lands in the patch
    // itself.
    for (NodeSpec& node : patch.nodes) {
      if (node.kind.tag() == NodeKindTag::FmOperator) node.fm_numerics = NodeNumerics::Binary64;
    }
  }
  return patch;
}

std::string case_name(Carrier carrier, bool native, int oversampling) {
  const char* names[] = {"PolyBLEP oscillator", "point FM", "reconstructed FM"};
  return std::string(names[static_cast<int>(carrier)]) + (native ? ", native" : ", binary32") +
         ", x" + std::to_string(1 << oversampling);
}

// Times one carrier, numerics and oversampling combination. The patch is compiled once, and each
// iteration plays a clone of it on a new instrument. The reported figure comes from the function's
// own clock readings around the render loop, not from the framework's timer.
void BM_PhaseVoices(benchmark::State& state) {
  const auto carrier = static_cast<Carrier>(state.range(0));
  const bool native = state.range(1) != 0;
  const int oversampling = static_cast<int>(state.range(2));
  auto program = compile_patch(phase_bench_patch(carrier, native, oversampling));
  if (!program) {
    state.SkipWithError(fmt_patch_document_error(program.error()).c_str());
    return;
  }
  std::array<float, kBlock> left{}, right{};
  double seconds = 0.0;
  double energy = 0.0;
  for (auto _ : state) {
    // Construction, note starts and destruction run with the framework's timer paused, so the time
    // it records for the ratios in `main` covers the rendering and little else.
    state.PauseTiming();
    auto source = construct_instrument(
        InstrumentSpec{ModularInstrumentSpec{program->clone()}, kVoices}, kRate);
    for (std::size_t v = 0; v < kVoices; ++v) {
      // The notes climb in whole tones from 40 to 70, so the 16 voices run at 16 different
      // frequencies.
      source->note_on(static_cast<std::uint8_t>(40 + 2 * v), 0.0f, 0.8f);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kFrames; at += kBlock) {
      // Both buffers are zeroed before each render, so nothing from the previous block can reach
      // the energy probe.
      left.fill(0.0f);
      right.fill(0.0f);
      source->render(left, right);
      // One left sample from the middle of each block is enough to show that there is sound, and
      // it keeps the check's cost inside the timed region very small.
      energy += static_cast<double>(left[kBlock / 2]) * left[kBlock / 2];
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    source.reset();
    state.ResumeTiming();
  }
  // Written as a negated comparison so that a NaN energy is rejected along with zero; `energy <=
  // 0.0` would let NaN through.
  if (!(energy > 0.0)) {
    state.SkipWithError("the voices did not sound");
    return;
  }
  // For example, 0.768 s for one iteration is 0.768e9 / 7,680,000 = 100 ns per voice-sample.
  const double ns = seconds * 1e9 / static_cast<double>(state.iterations()) / kVoiceSamples;
  state.counters["ns_per_voice_sample"] = ns;
  std::printf("%s: %.3f ns per voice-sample\n", case_name(carrier, native, oversampling).c_str(),
              ns);
}

// The product gives 12 cases. The fixed iteration count also adds "/iterations:1" to each name,
// and `main` spells out that suffix, so these arguments and the strings there must change
// together.
BENCHMARK(BM_PhaseVoices)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --- The moment20 wavetable ---

constexpr std::size_t kMomentVoices = 4;
constexpr std::size_t kMomentFrames = 48000;
constexpr double kMomentVoiceSamples = static_cast<double>(kMomentVoices * kMomentFrames);

// As with the carriers, the values are benchmark arguments, indices into the name tables and
// digits in the names used by `main`, so the order must stay in step with all three.
enum class Source : int { PolyBlep, PointWavetable, MomentWavetable };
enum class Motion : int { Steady, Vibrato, Sweep };

struct Asset {
  std::size_t frames;
  std::size_t length;
};
// Selected by index from the benchmark arguments. The first asset has more frames, the second
// longer ones, so the two vary the frame count and the frame length in opposite directions.
constexpr Asset kAssets[] = {{8, 256}, {4, 2048}};

// Frame f: harmonics 1 .. 2f + 2 with amplitudes 0.4 / n.
WavetableSpec moment_bench_bank(const Asset& asset) {
  // The id 4 must equal the one in the node's `Wavetable{4}` kind in `moment_bench_patch`, which
  // is how the node refers to this bank.
  WavetableSpec spec;
  spec.id = 4;
  for (std::size_t f = 0; f < asset.frames; ++f) {
    std::vector<float> frame(asset.length);
    // Frame 0 has 2 harmonics and frame 7 of the 8-frame asset has 16, so moving the position
    // changes the spectrum. Even 16 harmonics are far below the 128 that a 256-sample frame can
    // hold.
    const int harmonics = static_cast<int>(2 * f + 2);
    for (std::size_t i = 0; i < asset.length; ++i) {
      double x = 0.0;
      for (int n = 1; n <= harmonics; ++n) {
        x += 0.4 / n * std::sin(2.0 * M_PI * n * static_cast<double>(i) / asset.length);
      }
      frame[i] = static_cast<float>(x);
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// Builds the same oscillator, vca and output chain for each source, and adds an LFO when the
// motion is not steady. The bank is attached only for the wavetable sources, so the asset has no
// effect on the PolyBLEP patch.
Patch moment_bench_patch(Source source, const Asset& asset, Motion motion) {
  Patch patch = test::minimal_patch(kNewestSchemaVersion);
  patch.name = "Moment bench";
  NodeSpec one = test::node_of(1, NodeKindTag::Oscillator);
  if (source != Source::PolyBlep) {
    patch.wavetables.push_back(moment_bench_bank(asset));
    one = test::node_of(1, NodeKindTag::Wavetable);
    one.kind = NodeKind{NodeKind::Wavetable{4}};
    one = test::with_value(one, ParameterKind::Position, 0.3f);
    // The point-law wavetable keeps the node's default law, so the two wavetable patches differ in
    // this one field.
    if (source == Source::MomentWavetable) one.phase_source_law = PhaseSourceLaw::Moment20;
  }
  patch.nodes.push_back(one);
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  patch.cables = {test::cable(1, 0, 3, 0), test::cable(3, 0, 0, 0)};
  if (motion != Motion::Steady) {
    const bool vibrato = motion == Motion::Vibrato;
    patch.nodes.push_back(test::with_value(test::node_of(2, NodeKindTag::Lfo), ParameterKind::Rate,
                                           vibrato ? 5.0f : 0.5f));
    // Half a semitone of vibrato on the transpose input, or the frame
    // position swept over [0.2, 0.8].
    if (vibrato) {
      // Input 1 takes the vibrato for all three sources, so the PolyBLEP baseline is modulated in
      // pitch as well.
      patch.cables.push_back(test::cable(2, 0, 1, 1, 0.5f));
    } else if (source != Source::PolyBlep) {
      // The node's own 0.3 plus 0.2 from the cable centres the sweep on 0.5, and the 0.3 depth
      // gives the swing on each side. The PolyBLEP oscillator has no frame position, so in the
      // sweep case its LFO is left without a cable.
      patch.cables.push_back(test::cable(2, 0, 1, 4, 0.3f, 0.2f));
    }
  }
  return patch;
}

std::string moment_case_name(Source source, const Asset& asset, Motion motion) {
  const char* sources[] = {"PolyBLEP oscillator", "legacy_point wavetable", "moment20 wavetable"};
  const char* motions[] = {"steady", "5 Hz vibrato", "position sweep"};
  return std::string(sources[static_cast<int>(source)]) + ", " + std::to_string(asset.frames) +
         "x" + std::to_string(asset.length) + ", " + motions[static_cast<int>(motion)];
}

// Follows the same scheme as `BM_PhaseVoices`, but drives the modular host directly, because the
// staged render returns a fault that must end the case. It also scans each left sample instead of
// probing one per block.
void BM_MomentVoices(benchmark::State& state) {
  const auto source_kind = static_cast<Source>(state.range(0));
  const Asset& asset = kAssets[state.range(1)];
  const auto motion = static_cast<Motion>(state.range(2));
  auto program = compile_patch(moment_bench_patch(source_kind, asset, motion));
  if (!program) {
    state.SkipWithError(fmt_patch_document_error(program.error()).c_str());
    return;
  }
  std::array<float, kBlock> left{}, right{};
  double seconds = 0.0;
  double energy = 0.0;
  bool finite = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = build_modular_host(program->clone(), static_cast<float>(kRate), kMomentVoices);
    for (std::size_t v = 0; v < kMomentVoices; ++v) {
      host->note_on(static_cast<std::uint8_t>(48 + 5 * v), 0.0f, 0.8f);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < kMomentFrames; at += kBlock) {
      left.fill(0.0f);
      right.fill(0.0f);
      // The host's own staged render reports the block's first fault.
      if (render_host_staged(*host, left, right).fault) {
        state.SkipWithError("a frame faulted");
        return;
      }
      for (const float v : left) {
        energy += static_cast<double>(v) * v;
        // The energy test alone would accept an infinite sample, since infinity is greater than
        // zero, so finiteness is tracked in its own flag.
        finite = finite && std::isfinite(v);
      }
      benchmark::DoNotOptimize(left.data());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
  if (!(energy > 0.0) || !finite) {
    state.SkipWithError("the voices did not sound");
    return;
  }
  const double ns = seconds * 1e9 / static_cast<double>(state.iterations()) / kMomentVoiceSamples;
  state.counters["ns_per_voice_sample"] = ns;
  std::printf("%s: %.1f ns per voice-sample\n",
              moment_case_name(source_kind, asset, motion).c_str(), ns);
}

// The product gives 18 cases. The PolyBLEP source is run for both assets although it uses neither,
// so that each wavetable case has a baseline whose name ends in the same arguments.
BENCHMARK(BM_MomentVoices)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One moment source's read split into its stages, over the asset's mixture
// bound at 32 x 48 kHz, for `kStageSamples` samples of the motion.
constexpr std::size_t kStageSamples = 2000;

// Drives a single source by hand, without host, vca or voices, so that clock readings can be
// placed between its stages. Each sample passes through the scratch from stage to stage and is
// committed to the source only after the last one succeeds.
void BM_MomentStages(benchmark::State& state) {
  const Asset& asset = kAssets[state.range(0)];
  const auto motion = static_cast<Motion>(state.range(1));
  auto reconstruction = prepare_wavetable_reconstruction(moment_bench_bank(asset));
  // The operand of `decltype` is not evaluated, so a failed reconstruction is never dereferenced;
  // it only names the type of the fallback. The check below tests both values, because a
  // default-built fallback need not read as a failure.
  auto mixture = reconstruction ? prepare_wavetable_mixture(*reconstruction)
                                : decltype(prepare_wavetable_mixture(*reconstruction)){};
  if (!reconstruction || !mixture) {
    state.SkipWithError("the asset's mixture did not prepare");
    return;
  }
  auto shape = mixture_rate_binding_shape(*mixture, 32.0 * kRate);
  // The same pattern as above: binding runs only when there is a shape, and both results are
  // tested before either is used.
  auto binding = shape ? bind_mixture_rate(*shape, std::nullopt)
                       : decltype(bind_mixture_rate(*shape, std::nullopt)){};
  if (!shape || !binding) {
    state.SkipWithError("the mixture did not bind");
    return;
  }
  const MixtureIntegrationControls controls = moment_source_controls(1);
  double integration = 0.0;
  double prefilter = 0.0;
  double ret = 0.0;
  double panels = 0.0;
  std::size_t samples = 0;
  for (auto _ : state) {
    // Each iteration starts with a new source, so its window and filter history do not carry over
    // from the previous run.
    Moment20SourceState source =
        new_moment20_source(static_cast<float>(kRate), 0.0, kStandaloneTables,
                            share_phase_reconstruction_tables({}), share_moment_prefilter({}));
    auto scratch = std::make_unique<Moment20Scratch>();
    for (std::size_t n = 0; n < kStageSamples; ++n) {
      const double t = static_cast<double>(n) / kRate;
      PhaseControlSample sample;
      // The vibrato peaks half a semitone up, at 261.6 * 2^(0.5/12), about 269.3 Hz. The 2000
      // samples last about 42 ms, roughly a fifth of one 5 Hz cycle.
      sample.frequency = static_cast<float>(
          261.6 *
          (motion == Motion::Vibrato ? std::exp2(0.5 / 12.0 * std::sin(2 * M_PI * 5 * t)) : 1.0));
      // Uses the same centre and depth as the sweep cable in `moment_bench_patch`. Over the 2000
      // samples the position moves from 0.5 to about 0.54.
      sample.position = static_cast<float>(
          motion == Motion::Sweep ? 0.5 + 0.3 * std::sin(2 * M_PI * 0.5 * t) : 0.3);
      sample.level = 0.8f;
      // The read's three parts, each timed on its own, on the same data as
      // `render_moment20_sample_checked`.
      const auto t0 = std::chrono::steady_clock::now();
      // The new control sample is pushed into the scratch copy of the window, so the source's own
      // window stays as it was until the commit.
      scratch->window = source.plan.window;
      const double f = push_phase_control_sample(scratch->window, source.plan.sample_rate, sample);
      PhaseTrajectory& trajectory = scratch->trajectory;
      const auto phases = unwrap_window_phases(scratch->window);
      trajectory.increment = f;
      trajectory.uniform = true;
      for (std::size_t k = 0; k < kTrajectoryPoints; ++k) {
        const PhaseControlRecord& r = scratch->window.records[k];
        // The flag survives only if each record in the window has exactly the increment just
        // pushed; a single differing record clears it for this sample.
        trajectory.uniform = trajectory.uniform && r.increment == f;
        // The fields are filled by position, so this order must match the declaration of the
        // trajectory point.
        trajectory.points[k] = {phases[k], r.phase_offset, r.level, r.position, r.frequency};
      }
      // Declared inside the loop so that the panel count starts afresh for each sample and can be
      // added to the total below.
      PhaseMixtureWork work;
      const auto integrated =
          integrate_phase_mixture(controls, trajectory, *binding, work, scratch->integration);
      const auto t1 = std::chrono::steady_clock::now();
      if (!integrated) {
        state.SkipWithError("an integration failed");
        return;
      }
      // Built on a pointer into the scratch's integration results, so it is meaningful only after
      // the integration has succeeded for this sample.
      const MomentInputs moments(scratch->integration.results.intervals.data(), kDenseIntervals);
      // The short circuit matters: the alignment reads the points and enclosures that the
      // prefilter writes, so it must not run when the prefilter fails. The return stage below
      // depends on the alignment in the same way.
      const bool filtered =
          moment_prefilter_block(*source.prefilter, source.history, moments, scratch->prefilter)
              .has_value() &&
          dense_alignment_stage(source.stage, scratch->prefilter.points,
                                scratch->prefilter.enclosures, scratch->alignment)
              .has_value();
      const auto t2 = std::chrono::steady_clock::now();
      const bool returned =
          filtered &&
          phase_return_stage(source.plan.decimator, *source.bounds, scratch->alignment.points,
                             scratch->alignment.enclosures, scratch->output)
              .has_value();
      const auto t3 = std::chrono::steady_clock::now();
      if (!returned) {
        state.SkipWithError("a stage failed");
        return;
      }
      // Carries this sample's state over to the source; without it the next sample would start
      // again from the same window. It runs after the last clock reading, so its cost is in none
      // of the three stage figures.
      commit_moment20_sample(source, *scratch);
      integration += std::chrono::duration<double>(t1 - t0).count();
      prefilter += std::chrono::duration<double>(t2 - t1).count();
      ret += std::chrono::duration<double>(t3 - t2).count();
      panels += work.candidate_panels;
      ++samples;
    }
  }
  // Converts total seconds to nanoseconds per sample. With 2000 samples the factor is 500000, so
  // 0.01 s spent in a stage is reported as 5000 ns.
  const double per = 1e9 / static_cast<double>(samples);
  state.counters["integration_ns"] = integration * per;
  state.counters["prefilter_alignment_ns"] = prefilter * per;
  state.counters["return_ns"] = ret * per;
  state.counters["candidate_panels"] = panels / static_cast<double>(samples);
  std::printf(
      "moment20 stages, %zux%zu, %s: integration %.0f ns, prefilter and alignment %.0f ns, "
      "return stage %.0f ns, %.1f candidate panels per sample\n",
      asset.frames, asset.length,
      state.range(1) == 0   ? "steady"
      : state.range(1) == 1 ? "vibrato"
                            : "sweep",
      integration * per, prefilter * per, ret * per, panels / static_cast<double>(samples));
}

BENCHMARK(BM_MomentStages)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Prints sizes computed from types and storage descriptions, without building a source. State and
// scratch are counted per voice, while the two table records are counted once per program and
// printed both summed and apart.
void print_moment_memory() {
  const storage::StorageSize per_voice = wavetable_moment_storage();
  std::printf(
      "moment20 memory: %zu bytes of source state and %zu bytes of scratch per voice "
      "(%llu bytes in %llu allocations); %zu bytes of tables per program (reconstruction tables "
      "%zu, moment tables %zu)\n",
      sizeof(WavetableMomentSource) + sizeof(DecimatorState) + sizeof(DecimatorBoundState),
      sizeof(Moment20Scratch), static_cast<unsigned long long>(per_voice.bytes),
      static_cast<unsigned long long>(per_voice.allocations),
      storage::shared_backing_record_size<PhaseReconstructionTables>().bytes +
          storage::shared_backing_record_size<PreparedMomentPrefilter>().bytes,
      storage::shared_backing_record_size<PhaseReconstructionTables>().bytes,
      storage::shared_backing_record_size<PreparedMomentPrefilter>().bytes);
}

}  // namespace
}  // namespace veltrane::synth

// Replaces the stock benchmark main because the ratios need a reporter that keeps the measured
// times. The benchmarks must run before any ratio is printed.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These strings rebuild the registered names, for example "BM_PhaseVoices/2/0/2/iterations:1"
  // for the reconstructed carrier in binary32 at x4. Each of the four combinations gives one ratio
  // to PolyBLEP and one to point FM.
  for (const char* native : {"0", "1"}) {
    for (const char* oversampling : {"0", "2"}) {
      const std::string tail = std::string("/") + native + "/" + oversampling + "/iterations:1";
      reporter.print_ratio("BM_PhaseVoices/2" + tail, "BM_PhaseVoices/0" + tail);
      reporter.print_ratio("BM_PhaseVoices/2" + tail, "BM_PhaseVoices/1" + tail);
    }
  }
  // Here the tail is asset then motion, in the argument order of `BM_MomentVoices`. The six
  // combinations compare the moment20 wavetable first with PolyBLEP and then with the point-law
  // wavetable.
  for (const char* asset : {"0", "1"}) {
    for (const char* motion : {"0", "1", "2"}) {
      const std::string tail = std::string("/") + asset + "/" + motion + "/iterations:1";
      reporter.print_ratio("BM_MomentVoices/2" + tail, "BM_MomentVoices/0" + tail, 64);
      reporter.print_ratio("BM_MomentVoices/2" + tail, "BM_MomentVoices/1" + tail, 64);
    }
  }
  veltrane::synth::print_moment_memory();
  benchmark::Shutdown();
  return 0;
}
