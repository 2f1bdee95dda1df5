// What the literal oracles of two acceptance areas cost, each as a ratio to
// its reference in the same run, at 48 kHz. The musical script's oracle
// renders one frame per call with every clock and note command applied at
// its frame; its reference is the same engine and trace in 511-frame blocks.
// The effects fixture plays its live engine (schedule, playback session,
// effect hand-off) beside its direct engine; its reference is the direct
// application of the recorded trace on a fresh engine (the replay of the
// live project). Every benchmark first checks its frame count and that the
// output is not silent, and stops with an error otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/acceptance/areas/musical_clock.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/fixtures/effects_fixture.hpp"
#include "engine/preview/preview_replay.hpp"

namespace veltrane::app {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kChunk = 511;
// rate / 4 + 257 + 511 + 127 + 127 + (rate / 3 + 17) + 511 + 2 x rate + rate / 3.
constexpr std::uint64_t kMusicalFrames = kRate / 4 + 257 + 511 + 127 + 127 + (kRate / 3 + 17) +
                                         511 + 2 * std::uint64_t{kRate} + kRate / 3;
constexpr std::uint64_t kLiveFrames = std::uint64_t{kRate} * 12 / 5 + 4064;

bool sounds(std::span<const float> samples) {
  return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
}

// The scene and the recorded trace of one real run of the musical script.
const synth::PerformanceProject* musical_project() {
  static const std::optional<synth::PerformanceProject> project =
      []() -> std::optional<synth::PerformanceProject> {
    auto run = musical_clock_fixture(kRate, 0);
    if (!run) {
      std::fprintf(stderr, "musical fixture failed: %s\n", run.error().c_str());
      return std::nullopt;
    }
    return std::move(run->project);
  }();
  return project ? &*project : nullptr;
}

// The trace on a fresh engine of the scene: `block` frames per call (1 is
// the oracle), each command applied at its frame.
std::optional<std::vector<float>> render_trace(const synth::PerformanceProject& project,
                                               std::size_t block) {
  auto engine = synth::instantiate_scene_engine(*project.cold_scene);
  if (!engine) return std::nullopt;
  const std::vector<synth::RecordedCommand>& commands = project.take->commands();
  std::vector<float> pcm;
  pcm.reserve(2 * kMusicalFrames);
  std::array<float, kChunk> left{};
  std::array<float, kChunk> right{};
  std::size_t next = 0;
  std::uint64_t position = 0;
  while (position < kMusicalFrames) {
    while (next < commands.size() && commands[next].frame <= position) {
      synth::engine_apply_command(*engine, commands[next++].command);
    }
    std::uint64_t end = std::min<std::uint64_t>(position + block, kMusicalFrames);
    if (next < commands.size()) end = std::min(end, commands[next].frame);
    const auto count = static_cast<std::size_t>(end - position);
    if (!synth::render_block(*engine, std::span(left.data(), count), std::span(right.data(), count),
                             {})) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
      pcm.push_back(left[i]);
      pcm.push_back(right[i]);
    }
    position = end;
  }
  return pcm;
}

void BM_MusicalOneFrameOracle(benchmark::State& state) {
  const synth::PerformanceProject* project = musical_project();
  if (project == nullptr) return state.SkipWithError("the musical fixture failed");
  for (auto _ : state) {
    auto pcm = render_trace(*project, 1);
    if (!pcm || pcm->size() != 2 * kMusicalFrames || !sounds(*pcm)) {
      return state.SkipWithError("the oracle render is short, silent or failed");
    }
    benchmark::DoNotOptimize(pcm->data());
  }
}
BENCHMARK(BM_MusicalOneFrameOracle)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_MusicalNativeBlocks(benchmark::State& state) {
  const synth::PerformanceProject* project = musical_project();
  if (project == nullptr) return state.SkipWithError("the musical fixture failed");
  for (auto _ : state) {
    auto pcm = render_trace(*project, kChunk);
    if (!pcm || pcm->size() != 2 * kMusicalFrames || !sounds(*pcm)) {
      return state.SkipWithError("the block render is short, silent or failed");
    }
    benchmark::DoNotOptimize(pcm->data());
  }
}
BENCHMARK(BM_MusicalNativeBlocks)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

fx::EffectKind catalogue_kind(fx::EffectKindId id) {
  for (const sound::EffectKindCatalogueEntry& entry : sound::effect_kind_catalogue()) {
    if (entry.kind.id() == id) return entry.kind;
  }
  return fx::effect_kind(id);
}

// Warm poly through an equalizer, an echo, a reverb and a gain, chained
// 0 -> 1 -> 2 -> 3 -> 4.
std::optional<sound::SealedSoundDocument> effects_sound() {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  if (!program) return std::nullopt;
  fx::EffectDocument document = fx::effect_document_passthrough();
  const fx::EffectKindId kinds[] = {fx::EffectKindId::Equalizer, fx::EffectKindId::Echo,
                                    fx::EffectKindId::Reverb, fx::EffectKindId::Gain};
  std::uint32_t id = 1;
  for (const fx::EffectKindId kind : kinds) {
    fx::EffectNodeSpec node{id, catalogue_kind(kind), {}, {{id - 1, 1.0}}};
    if (kind == fx::EffectKindId::Gain) {
      node.parameters[fx::EffectParameterId::Level] = 0.5;
      node.parameters[fx::EffectParameterId::Pan] = 0.0;
    }
    document.nodes.push_back(std::move(node));
    ++id;
  }
  document.output = 4;
  for (const fx::EffectNodeSpec& node : document.nodes) {
    for (const auto& [key, value] : node.parameters) {
      (void)value;
      document.schema_version =
          std::max(document.schema_version,
                   fx::effect_parameter_minimal_schema_version(node.kind.id(), key));
    }
  }
  auto sealed = sound::seal_sound_document(std::move(*program), document);
  if (!sealed) {
    std::fprintf(stderr, "effects sound: %s\n", sound::fmt_authoring_error(sealed.error()).c_str());
    return std::nullopt;
  }
  return std::move(*sealed);
}

const sound::SealedSoundDocument* shared_effects_sound() {
  static const std::optional<sound::SealedSoundDocument> sound = effects_sound();
  return sound ? &*sound : nullptr;
}

void BM_EffectsLiveFixture(benchmark::State& state) {
  const sound::SealedSoundDocument* sound = shared_effects_sound();
  if (sound == nullptr) return state.SkipWithError("the effects sound does not seal");
  for (auto _ : state) {
    auto run = engine::run_effects_fixture(*sound, kRate, false);
    if (!run || run->pcm.size() != 2 * kLiveFrames || !sounds(run->pcm)) {
      return state.SkipWithError("the live fixture is short, silent or failed");
    }
    benchmark::DoNotOptimize(run->pcm.data());
  }
}
BENCHMARK(BM_EffectsLiveFixture)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_EffectsDirectTrace(benchmark::State& state) {
  const sound::SealedSoundDocument* sound = shared_effects_sound();
  if (sound == nullptr) return state.SkipWithError("the effects sound does not seal");
  auto run = engine::run_effects_fixture(*sound, kRate, false);
  if (!run) return state.SkipWithError("the live fixture failed");
  for (auto _ : state) {
    auto replayed = engine::replay_preview_pcm(run->project);
    if (!replayed || replayed->samples.size() != 2 * kLiveFrames || !sounds(replayed->samples)) {
      return state.SkipWithError("the direct trace is short, silent or failed");
    }
    benchmark::DoNotOptimize(replayed->samples.data());
  }
}
BENCHMARK(BM_EffectsDirectTrace)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace veltrane::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_MusicalOneFrameOracle/iterations:2/real_time",
                       "BM_MusicalNativeBlocks/iterations:2/real_time", 52);
  reporter.print_ratio("BM_EffectsLiveFixture/iterations:2/real_time",
                       "BM_EffectsDirectTrace/iterations:2/real_time", 52);
  return 0;
}
