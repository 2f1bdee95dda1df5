// The library area's bound-sound replay at 48 kHz: proving a bound candidate
// from its three files (digests, the recipe replayed through its saved
// binding twice, two renders and a project replay) against one compile and
// render of the same sound in the same run; the ratio is what the proof
// costs over a single preview. Both check their frame count first and stop
// with an error otherwise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/acceptance/areas/library.hpp"
#include "app/acceptance/areas/variation_targets.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "bench/support/temporary_folder.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_variation.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/preview/render_project.hpp"

namespace veltrane::app {
namespace {

// Everything hangs on one shared fixture, built on first use: bound_candidate makes the sound in
// memory, bound_fixture writes its files and keeps the record, and both benchmarks read that same
// result. The candidate passes through two stages, first a plain batch saved as a preset, then a
// second batch varied through the binding that is read back from the preset's bytes. The main
// function runs the benchmarks, prints the ratio and removes the folder last, because verification
// reads from it.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = std::uint64_t{engine::kPreviewSeconds} * kRate;

// Candidate 2 of a batch drawn through the replay binding of a saved
// recipe, as the library's recipe restoration makes it.
std::optional<sound::VariationSelection> bound_candidate() {
  auto patch = engine::resolve_fixture_sound("init");
  if (!patch) return std::nullopt;
  auto program = synth::compile_patch(*patch);
  if (!program) return std::nullopt;
  auto document =
      sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  if (!document) return std::nullopt;
  const sound::SoundEditSession first = sound::open_sound_edit_session(
      *document, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  const synth::NodeSpec* module = nullptr;
  std::size_t most = 0;
  for (const synth::NodeSpec& node : patch->nodes) {
    const std::size_t count = synth::parameter_catalog_for_node(node.kind).size();
    // Picks the node with the most parameters. With >= a later node wins a tie: counts of 5, 9 and
    // 9 select the third. The pointer refers into patch->nodes, so the patch must stay alive and
    // unchanged while module is used.
    if (module == nullptr || count >= most) {
      module = &node;
      most = count;
    }
  }
  if (module == nullptr) return std::nullopt;
  auto targets = variation_acceptance_targets(*module);
  if (!targets) return std::nullopt;
  sound::VariationRequest request;
  request.seed = 18446744073709551615ull;
  request.amount = 0.625f;
  // The batch has to be large enough for the picks below: candidate 1 from this batch and
  // candidate 2 from the varied one, whose request comes from the saved binding.
  request.candidates = 3;
  request.sample_rate = kRate;
  for (const synth::ParameterDescriptor* descriptor : {targets->first, targets->second}) {
    // A parameter that the patch does not set has no authored value, so its range is built around
    // the descriptor's default instead.
    auto authored = synth::parameter_values_get(module->parameters, descriptor->key);
    const float value =
        authored ? static_cast<float>(authored->widened()) : descriptor->default_value;
    const VariationTargetRange range = variation_target_range(*descriptor, value, kRate);
    request.targets.push_back({{module->id, descriptor->key}, range.minimum, range.maximum});
  }
  auto batch = sound::generate_variation_candidate_batch(
      sound::begin_sound_edit_transaction(first, "First"),
      std::make_shared<const sound::VariationRequest>(request));
  if (!batch) return std::nullopt;
  auto picked = sound::select_variation_candidate(*batch, 1);
  if (!picked) return std::nullopt;
  auto preset = sound::assemble_recipe_preset(sound::Metadata{"Bound", "", {}, false}, *picked);
  if (!preset) return std::nullopt;
  // The preset goes out to bytes and back, so all later steps work from what the encoding
  // preserves, not from the objects still in memory.
  auto bytes = sound::encode_sound_preset(*preset, preset->sound);
  if (!bytes) return std::nullopt;
  auto loaded = sound::load_sound_preset(*bytes);
  if (!loaded) return std::nullopt;

  // A second session is opened on the loaded sound; the first one, on the original document, plays
  // no further part.
  sound::SoundEditSession session = sound::open_sound_edit_session(
      loaded->sound, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  auto restored = sound::restore_bound_variation_recipe(
      loaded->recipe, loaded->replay, sound::begin_sound_edit_transaction(session, "Restore"),
      true);
  if (!restored) return std::nullopt;
  // The restored result must be committed before the binding starts, because the next two
  // transactions begin from this session and have to see the restored sound.
  if (!sound::commit_sound_edit_transaction(session, std::move(restored->result))) {
    return std::nullopt;
  }
  auto bound = sound::bind_replay_to_transaction(
      restored->bound, sound::begin_sound_edit_transaction(session, "Bind"));
  if (!bound) return std::nullopt;
  auto varied = sound::vary_sound_through_replay(
      *bound, sound::begin_sound_edit_transaction(session, "Vary"),
      std::make_shared<const sound::VariationRequest>(bound->state->bound_request));
  if (!varied) return std::nullopt;
  // This pick comes from the batch varied through the binding, not from the earlier one, and it is
  // what the files are written from.
  auto selection = sound::select_variation_candidate(*varied, 2);
  if (!selection) return std::nullopt;
  return std::move(*selection);
}

// The bound files written once into a private folder, with their record.
struct BoundFixture {
  std::filesystem::path folder;
  sound::VariationSelection bound;
  json::Value record;
};

std::optional<BoundFixture>& bound_fixture() {
  // The static initialiser runs once, on the first call from anywhere. A failure is kept as an
  // empty value too, so later callers see the same failure and do not try again.
  static std::optional<BoundFixture> fixture = []() -> std::optional<BoundFixture> {
    auto bound = bound_candidate();
    if (!bound) return std::nullopt;
    const auto folder = veltrane::bench::make_temporary_folder("vt-bound-replay-");
    if (!folder) return std::nullopt;
    const std::string pattern = folder->string();
    auto record = write_bound_sound_artifacts(pattern, sound::Metadata{"Bound", "", {}, false},
                                              *bound, kRate);
    if (!record) return std::nullopt;
    // The candidate is moved only here, after the files have been written from it. The compile
    // benchmark needs its document later, so it is kept beside the folder and the record.
    return BoundFixture{pattern, std::move(*bound), std::move(*record)};
  }();
  return fixture;
}

void BM_VerifyBoundSound(benchmark::State& state) {
  const auto& fixture = bound_fixture();
  if (!fixture) return state.SkipWithError("the bound candidate could not be written");
  // This first call is outside the timed loop. It proves that the files verify and cover the full
  // preview length, so the loop does not time an early failure.
  auto checked = verify_bound_sound_artifacts(fixture->folder, fixture->record, kRate);
  if (!checked || *checked != kFrames) {
    return state.SkipWithError("the bound replay failed or has the wrong frame count");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(verify_bound_sound_artifacts(fixture->folder, fixture->record, kRate));
  }
}
BENCHMARK(BM_VerifyBoundSound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileBoundSound(benchmark::State& state) {
  const auto& fixture = bound_fixture();
  if (!fixture) return state.SkipWithError("the bound candidate could not be written");
  auto checked = engine::compile_document_to_render_project(fixture->bound.document, kRate);
  // The samples are interleaved stereo, two per frame. A preview of 3 s, for example, would have
  // 144000 frames and 288000 samples.
  if (!checked || checked->pcm.samples.size() != 2 * kFrames) {
    return state.SkipWithError("the render failed or has the wrong frame count");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        engine::compile_document_to_render_project(fixture->bound.document, kRate));
  }
}
BENCHMARK(BM_CompileBoundSound)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltrane::app

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The library adds "/real_time" to the name of a benchmark registered with UseRealTime. Dropping
  // that option or renaming a function means changing these strings as well.
  reporter.print_ratio("BM_VerifyBoundSound/real_time", "BM_CompileBoundSound/real_time");
  // If a filter left both benchmarks out, this call is the first use and builds the fixture before
  // its folder is removed. An error in the removal is ignored and does not change the exit status.
  if (const auto& fixture = veltrane::app::bound_fixture()) {
    std::error_code ignored;
    std::filesystem::remove_all(fixture->folder, ignored);
  }
  return 0;
}
