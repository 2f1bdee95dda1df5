// The bound sound of the library area: a variation candidate that carries
// its replay binding, saved as a portable preset with its preview, and in a
// later process proved to come back from its fixed replay as the same
// sound, the same samples and the same project, twice.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/library.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/sound/variation/replay_variation.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/preview/render_project.hpp"

namespace veltrane::app {
namespace {

using acceptance::RecordBuilder;
using BoundFailure = tl::unexpected<std::string>;

// These names are shared by the writer and the verifier below, so a renamed file has to change for
// both; folders written before the change would no longer be readable.
constexpr std::string_view kBoundPresetFile = "bound.kzpreset";
constexpr std::string_view kBoundPcmFile = "bound.f32le";
constexpr std::string_view kBoundProjectFile = "bound.kzproj";
constexpr std::string_view kBoundBaselineLabel = "Cold fixed baseline";
constexpr std::string_view kBoundReplayLabel = "Cold fixed replay";
constexpr std::string_view kBoundRepeatLabel = "Repeated fixed replay";

// Used for the fixed texts of the header; an error that already owns its string is moved into
// BoundFailure directly.
BoundFailure bound_failure(std::string_view text) { return BoundFailure(std::string(text)); }

// Not every acceptance error carries a text, an operating system error for example, so the debug
// form stands in and the caller still gets a message.
std::string bound_error_text(const acceptance::AcceptanceError& error) {
  if (const std::string* text = error.text()) return *text;
  return error.debug_form();
}

// The length is passed explicitly, so zero bytes inside the encoded project survive. As a string
// the project can be hashed, written and compared like the other artifacts.
std::string bound_bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The digests of a sound's patch JSON and effect document JSON.
tl::expected<std::pair<std::string, std::string>, std::string> bound_sound_digests(
    const sound::SealedSoundDocument& document) {
  // The writer and the verifier both take their digests here. If either encoding changes its text,
  // bound records written earlier fail with kBoundAuthoredBitsText.
  auto patch = synth::encode_patch_json(sound::program_patch(*document.patch()));
  if (!patch) return BoundFailure(synth::fmt_patch_document_error(patch.error()));
  auto effects = fx::write_effect_document_json(*document.effects());
  if (!effects) return BoundFailure(fx::fmt_effect_graph_error(effects.error()));
  return std::pair{acceptance::sha256_hex(*patch), acceptance::sha256_hex(*effects)};
}

// A record that is no object, a missing key and a value of another type all give false, so a
// malformed record fails like a wrong digest and never reaches as_string() on the wrong type.
bool bound_text_equals(const json::Value& record, std::string_view key, std::string_view text) {
  if (record.type() != json::Value::Type::Object) return false;
  const json::Value* value = record.find(key);
  return value != nullptr && value->type() == json::Value::Type::String &&
         value->as_string() == text;
}

// The result refers into the record, which must outlive it, or to a static null. A missing member
// therefore compares as null against the expected value and needs no separate check.
const json::Value& bound_member(const json::Value& record, std::string_view key) {
  static const json::Value kMissing = json::Value::null();
  if (record.type() != json::Value::Type::Object) return kMissing;
  const json::Value* value = record.find(key);
  return value != nullptr ? *value : kMissing;
}

// Works on a copy of the candidate's allocations and measures the document's identities into it,
// so the repeat check can compare allocation history as well as content.
sound::Reservations bound_candidate_reservations(const sound::VariationCandidate& candidate) {
  sound::Reservations reservations = candidate.result.allocations;
  sound::measure_sound_identity_reservations(reservations, candidate.document);
  return reservations;
}

}  // namespace

tl::expected<json::Value, std::string> write_bound_sound_artifacts(
    const std::filesystem::path& folder, const sound::Metadata& metadata,
    const sound::VariationSelection& bound, std::uint32_t rate) {
  // Assembling, encoding and rendering all come before the first write, so a failure in one of
  // them leaves none of the three files behind.
  auto preset = sound::assemble_recipe_preset(metadata, bound);
  if (!preset) return BoundFailure(sound::fmt_sound_design_error(preset.error()));
  auto preset_bytes = sound::encode_sound_preset(*preset, preset->sound);
  if (!preset_bytes) return BoundFailure(sound::fmt_sound_design_error(preset_bytes.error()));
  auto binding = sound::replay_binding_json_text(*preset);
  if (!binding) return BoundFailure(std::move(binding.error()));

  // The samples depend on the rate, so the verifier has to be called with the same one for its
  // render to match these bytes.
  auto render = engine::compile_document_to_render_project(preset->sound, rate);
  if (!render) return BoundFailure(engine::fmt_preview_render_error(render.error()));
  const std::string pcm = acceptance::f32le_bytes(render->pcm.samples);
  auto project = synth::encode_performance_project(render->project);
  if (!project) return BoundFailure(synth::fmt_performance_project_error(project.error()));
  const std::string project_bytes = bound_bytes_text(*project);

  // The order here fixes the meaning of digests[i]: 0 is the preset, 1 the samples and 2 the
  // project. A reordered row needs the record below changed with it.
  const std::array<std::pair<std::string_view, const std::string*>, 3> files{{
      {kBoundPresetFile, &*preset_bytes},
      {kBoundPcmFile, &pcm},
      {kBoundProjectFile, &project_bytes},
  }};
  std::array<std::string, 3> digests;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto digest = acceptance::write_new_artifact_file(folder, files[i].first, *files[i].second);
    if (!digest) return BoundFailure(bound_error_text(digest.error()));
    digests[i] = std::move(*digest);
  }

  auto sound_digests = bound_sound_digests(preset->sound);
  if (!sound_digests) return BoundFailure(std::move(sound_digests.error()));
  if (!preset->recipe.present()) return bound_failure(kBoundRecipeMissingText);
  // The selection is read back from the preset's own recipe and not from the argument, so the
  // record holds the index that a replay of the saved file will find.
  auto restored = sound::restore_variation_recipe(preset->recipe);
  if (!restored) return BoundFailure(sound::fmt_sound_design_error(restored.error()));
  // The verifier looks these keys up by name. The history comes from the selection's reservations
  // and is later compared with a session in which the recipe's baseline has been committed.
  return RecordBuilder()
      .text("preset_sha256", digests[0])
      .text("patch_sha256", sound_digests->first)
      .text("effects_sha256", sound_digests->second)
      .text("pcm_sha256", digests[1])
      .text("project_sha256", digests[2])
      .text("replay_binding_sha256", acceptance::sha256_hex(*binding))
      .set("history", identity_reservations_to_json(bound.reservations))
      .unsigned_integer("selection", restored->candidate)
      .build();
}

tl::expected<std::uint64_t, std::string> verify_bound_sound_artifacts(
    const std::filesystem::path& folder, const json::Value& bound, std::uint32_t rate) {
  // All three files are read before a digest is compared, so an unreadable file reports its own
  // error and not a changed digest.
  auto preset_bytes = acceptance::read_artifact(folder, kBoundPresetFile);
  if (!preset_bytes) return BoundFailure(bound_error_text(preset_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kBoundPcmFile);
  if (!pcm) return BoundFailure(bound_error_text(pcm.error()));
  auto project = acceptance::read_artifact(folder, kBoundProjectFile);
  if (!project) return BoundFailure(bound_error_text(project.error()));
  if (!bound_text_equals(bound, "preset_sha256", acceptance::sha256_hex(*preset_bytes)) ||
      !bound_text_equals(bound, "pcm_sha256", acceptance::sha256_hex(*pcm)) ||
      !bound_text_equals(bound, "project_sha256", acceptance::sha256_hex(*project))) {
    return bound_failure(kBoundDigestText);
  }

  auto preset = sound::load_sound_preset(*preset_bytes);
  if (!preset) return BoundFailure(sound::fmt_sound_design_error(preset.error()));
  // The binding is encoded again from the loaded preset, so this also proves that decoding keeps
  // it, beyond the file bytes being the same.
  auto binding = sound::replay_binding_json_text(*preset);
  if (!binding) return BoundFailure(std::move(binding.error()));
  if (!bound_text_equals(bound, "replay_binding_sha256", acceptance::sha256_hex(*binding))) {
    return bound_failure(kBoundCorrespondenceText);
  }
  auto sound_digests = bound_sound_digests(preset->sound);
  if (!sound_digests) return BoundFailure(std::move(sound_digests.error()));
  if (!bound_text_equals(bound, "patch_sha256", sound_digests->first) ||
      !bound_text_equals(bound, "effects_sha256", sound_digests->second)) {
    return bound_failure(kBoundAuthoredBitsText);
  }

  // The session opens on the saved candidate. Committing the restored recipe turns its current
  // sound into the baseline, from which the candidates are then drawn again.
  sound::SoundEditSession session = sound::open_sound_edit_session(
      preset->sound, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  if (!preset->recipe.present()) return bound_failure(kBoundRecipeMissingText);
  auto baseline = sound::restore_bound_variation_recipe(
      preset->recipe, preset->replay,
      sound::begin_sound_edit_transaction(session, kBoundBaselineLabel), false);
  if (!baseline) return BoundFailure(sound::fmt_sound_design_error(baseline.error()));
  // The commit has to precede the binding, because the replay's transaction must start from the
  // restored baseline. Moving out the result leaves baseline->bound in place for the next step.
  if (auto committed = sound::commit_sound_edit_transaction(session, std::move(baseline->result));
      !committed) {
    return BoundFailure(sound::fmt_authoring_error(committed.error()));
  }
  auto fixed = sound::bind_replay_to_transaction(
      baseline->bound, sound::begin_sound_edit_transaction(session, kBoundReplayLabel));
  if (!fixed) return BoundFailure(sound::fmt_variation_error(fixed.error()));
  const std::uint8_t selected = fixed->state->candidate;
  // Comparing JSON values lets a missing or wrongly typed selection fail here as a plain
  // difference.
  if (!(json::Value::unsigned_integer(selected) == bound_member(bound, "selection"))) {
    return bound_failure(kBoundSelectionText);
  }
  // Checked between the baseline's commit and the first variation; none of the transactions begun
  // after this point is committed.
  if (!(identity_reservations_to_json(session.reservations) == bound_member(bound, "history"))) {
    return bound_failure(kBoundHistoryText);
  }

  // Both runs share one immutable request, so a difference between them cannot come from their
  // input.
  const auto request = std::make_shared<const sound::VariationRequest>(fixed->state->bound_request);
  auto varied = sound::vary_sound_through_replay(
      *fixed, sound::begin_sound_edit_transaction(session, kBoundReplayLabel), request);
  if (!varied) return BoundFailure(sound::fmt_variation_error(varied.error()));
  // The index comes from stored data and is checked before use: with three candidates 2 passes and
  // 3 is refused.
  if (selected >= varied->candidates.size()) return bound_failure(kBoundSelectionInvalidText);
  const sound::SealedSoundDocument& chosen = varied->candidates[selected].document;
  if (chosen.identity() != preset->sound.identity()) return bound_failure(kBoundEditableText);

  auto render = engine::compile_document_to_render_project(chosen, rate);
  if (!render) return BoundFailure(engine::fmt_preview_render_error(render.error()));
  auto rendered_project = synth::encode_performance_project(render->project);
  if (!rendered_project) {
    return BoundFailure(synth::fmt_performance_project_error(rendered_project.error()));
  }
  // The comparison is byte for byte with no tolerance, so a single sample that differs in its
  // lowest bit fails.
  if (acceptance::f32le_bytes(render->pcm.samples) != *pcm ||
      bound_bytes_text(*rendered_project) != *project) {
    return bound_failure(kBoundRenderText);
  }
  // The stored project is now played by itself, which proves that the project file leads to the
  // stored samples without the preset or its recipe.
  const std::vector<std::uint8_t> stored(project->begin(), project->end());
  auto decoded = synth::decode_performance_project(stored);
  if (!decoded) return BoundFailure(synth::fmt_performance_project_error(decoded.error()));
  auto replayed = engine::replay_preview_pcm(*decoded);
  if (!replayed) return BoundFailure(replayed.error().text);
  if (acceptance::f32le_bytes(replayed->samples) != *pcm) {
    return bound_failure(kBoundProjectPcmText);
  }

  // The first run was not committed, so the repeat starts from the same baseline and must give the
  // same candidates.
  auto repeated = sound::vary_sound_through_replay(
      *fixed, sound::begin_sound_edit_transaction(session, kBoundRepeatLabel), request);
  if (!repeated) return BoundFailure(sound::fmt_variation_error(repeated.error()));
  // A second run with more or fewer candidates differs as well.
  if (repeated->candidates.size() != varied->candidates.size()) {
    return bound_failure(kBoundRepeatText);
  }
  // Covers every candidate, not just the selected one, and compares reservations too, since equal
  // documents alone would not show that the same identities were allocated.
  for (std::size_t i = 0; i < varied->candidates.size(); ++i) {
    const sound::VariationCandidate& first = varied->candidates[i];
    const sound::VariationCandidate& second = repeated->candidates[i];
    if (first.document.identity() != second.document.identity() ||
        !(bound_candidate_reservations(first) == bound_candidate_reservations(second))) {
      return bound_failure(kBoundRepeatText);
    }
  }
  // The replayed preview is stereo.
  return replayed->samples.size() / 2;
}

}  // namespace veltrane::app
