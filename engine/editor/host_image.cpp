/*
 * Builds the image that pairs a checked host state with a sound, and reduces a sound to a text
 * that tells whether two sounds share a source. Building runs validation, preparation, the
 * allocation tracker and, when no sound is given, the sealing of the prepared program; the first
 * failure ends it. The identity functions form a chain: same_source compares two results of
 * source_identity, which hands the program's patch to patch_source_identity. No state is kept here
 * between calls, and failures come back as values in the expected type.
 */
#include "engine/editor/host_image.hpp"

#include <utility>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth_host/host_state/allocation_tracker.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::editor {
namespace {

using synth_host::HostError;
using synth_host::HostResult;

// Carries a patch or effects error over whole, the latter as an Engine error; an authoring error
// of another kind loses its detail and becomes one fixed text.
HostError host_error_of(const sound::AuthoringError& error) {
  if (const auto* patch = std::get_if<sound::AuthoringError::Patch>(&error.kind)) {
    return HostError{HostError::Patch{patch->error}};
  }
  if (const auto* effects = std::get_if<sound::AuthoringError::Effects>(&error.kind)) {
    return HostError{HostError::Engine{effects->error}};
  }
  return HostError::invalid("invalid host sound");
}

// What decides the source: precisions, assets, and each node's identity,
// kind and numeric choices; no value, name, cable or macro.
synth::Patch source_patch(const synth::Patch& patch) {
  synth::Patch reduced;
  reduced.schema_version = patch.schema_version;
  reduced.control_precision = patch.control_precision;
  reduced.signal_precision = patch.signal_precision;
  reduced.parameter_precision = patch.parameter_precision;
  reduced.target_precision = patch.target_precision;
  reduced.mapping_precision = patch.mapping_precision;
  reduced.wavetables = patch.wavetables;
  reduced.spectra = patch.spectra;
  reduced.samples = patch.samples;
  reduced.nodes.reserve(patch.nodes.size());
  for (const synth::NodeSpec& node : patch.nodes) {
    synth::NodeSpec entry;
    entry.id = node.id;
    entry.kind = node.kind;
    entry.oscillator_precision = node.oscillator_precision;
    entry.filter_numerics = node.filter_numerics;
    entry.function_numerics = node.function_numerics;
    entry.fm_numerics = node.fm_numerics;
    // Built from the domain alone, so the node's values stay out of the encoded text while its
    // domain is kept.
    entry.parameters = synth::ParameterValues(node.parameters.domain());
    reduced.nodes.push_back(std::move(entry));
  }
  // Names the first node instead of copying the patch's own output, so moving the output to
  // another node does not change the identity. Without nodes it keeps its default.
  if (!reduced.nodes.empty()) reduced.output = reduced.nodes.front().id;
  return reduced;
}

}  // namespace

HostResult<HostImage> host_image_build(synth_host::State state,
                                       const std::optional<sound::SealedSoundDocument>& sound,
                                       const ResourceHandle& resources) {
  if (auto valid = synth_host::host_state_validate(state); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  // Both revisions start at their defaults; neither the state nor the sound supplies them.
  const synth_host::SessionRevision session;
  const synth_host::AuthoringRevision authoring;
  // A given sound lends its previous sources to the preparation. The state is moved away on both
  // branches, so from here on it must be read from prepared->state.
  HostResult<synth_host::PreparedHostState> prepared =
      sound ? synth_host::host_state_prepare_with_storage_and_budget(
                  std::move(state), sound->patch()->previous_sources(), resources)
            : synth_host::host_state_prepare_with_budget(std::move(state), resources);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  auto tracker = synth_host::allocation_tracker_from_history(
      synth_host::allocation_history_effective(prepared->state));
  if (!tracker) return tl::unexpected(std::move(tracker.error()));
  // A given sound is paired as it stands and the prepared program goes unused. Sealing reads the
  // effect document out of prepared->state, so it has to come before the return statement moves
  // that state into the image.
  std::optional<sound::SealedSoundDocument> paired = sound;
  if (!paired) {
    auto sealed = sound::seal_sound_document(
        std::move(prepared->program), synth_host::host_state_effect_document(prepared->state));
    if (!sealed) return tl::unexpected(host_error_of(sealed.error()));
    paired = std::move(*sealed);
  }
  return HostImage{
      synth_host::ValidatedHostState{std::move(prepared->state), std::move(prepared->bank)},
      std::move(*paired), *tracker, session, authoring};
}

synth_host::HostStatus host_image_identities_fit(const HostImage& image,
                                                 const sound::SealedSoundDocument& sound) {
  // Counts afresh from the defaults and not from image.tracker: first the sound's identities, then
  // the output effects of the image's state. A maximum equal to the limit still fits; one above it
  // is refused.
  sound::Reservations measured = sound::default_reservations();
  sound::measure_sound_identity_reservations(measured, sound);
  sound::measure_effect_reservations(measured,
                                     synth_host::host_state_effect_document(image.validated.state));
  if (measured.maximum_node > sound::kIdentityLimit ||
      measured.maximum_effect > sound::kIdentityLimit) {
    return tl::unexpected(HostError::invalid("invalid allocation history"));
  }
  return {};
}

// Works on the encoded JSON and not on the patch fields, so what the encoder omits is seen here as
// an absent member. Failing to encode and failing to parse give the same fixed error.
tl::expected<std::string, std::string_view> patch_source_identity(const synth::Patch& patch) {
  auto text = synth::encode_patch_json(source_patch(patch));
  if (!text) return tl::unexpected(kInvalidSourceIdentityText);
  auto document = json::parse_value(*text);
  if (!document) return tl::unexpected(kInvalidSourceIdentityText);
  const json::WriterOptions compact{true, {}};
  const auto member = [&](const json::Value& record, std::string_view key,
                          std::string_view absent) -> std::string {
    const json::Value* found = record.find(key);
    return found != nullptr ? json::write_value(*found, compact) : std::string(absent);
  };
  // The five precisions (an omitted one is the legacy choice), the three
  // asset lists, then one [id, kind, numerics] entry per node in order.
  std::string identity;
  identity.reserve(128);
  // With all eight members omitted and no nodes, the result is "legacy_f32" five times and then
  // four empty lists:
  // ["legacy_f32","legacy_f32","legacy_f32","legacy_f32","legacy_f32",[],[],[],[]].
  identity += '[';
  for (const std::string_view key : {"control_precision", "signal_precision", "parameter_precision",
                                     "target_precision", "mapping_precision"}) {
    identity += member(*document, key, "\"legacy_f32\"");
    identity += ',';
  }
  // The comma after the last list is correct because the node list follows even when it is empty.
  for (const std::string_view key : {"wavetables", "spectra", "samples"}) {
    identity += member(*document, key, "[]");
    identity += ',';
  }
  identity += '[';
  const json::Value* nodes = document->find("nodes");
  if (nodes != nullptr) {
    bool first = true;
    for (const json::Value& node : nodes->items()) {
      if (!first) identity += ',';
      first = false;
      identity += '[';
      identity += member(node, "id", "null");
      identity += ',';
      identity += member(node, "kind", "null");
      identity += ",{";
      bool first_choice = true;
      for (const std::string_view key :
           {"oscillator_precision", "filter_numerics", "function_numerics", "fm_numerics"}) {
        const json::Value* choice = node.find(key);
        // An omitted choice is skipped, not given a default, so a node without choices ends in {}.
        // The others are written with their key, which keeps equal values of different choices
        // apart.
        if (choice == nullptr) continue;
        if (!first_choice) identity += ',';
        first_choice = false;
        identity += '"';
        identity += key;
        identity += "\":";
        identity += json::write_value(*choice, compact);
      }
      identity += "}]";
    }
  }
  identity += "]]";
  return identity;
}

tl::expected<std::string, std::string_view> source_identity(
    const sound::SealedSoundDocument& sound) {
  if (!sound.patch()) return tl::unexpected(kInvalidSourceIdentityText);
  return patch_source_identity(sound::program_patch(*sound.patch()));
}

tl::expected<bool, std::string_view> same_source(const sound::SealedSoundDocument& a,
                                                 const sound::SealedSoundDocument& b) {
  auto first = source_identity(a);
  if (!first) return tl::unexpected(first.error());
  auto second = source_identity(b);
  if (!second) return tl::unexpected(second.error());
  // A comparison of text, so order counts: the same nodes in another order in the encoded document
  // give a different identity.
  return *first == *second;
}

tl::expected<sound::SoundIdentity, sound::AuthoringError> host_state_sound_identity(
    const synth_host::State& state) {
  return sound::sound_document_identity(state.patch, synth_host::host_state_effect_document(state));
}

}  // namespace veltrane::editor
