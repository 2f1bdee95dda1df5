// A host state that has been checked against the sound it is meant to carry:
// the validated state, its control catalogue, the sound and the identity
// tracker of its allocation history, with the revisions of the snapshot it
// came from; and the source identity of a sound.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/transport.hpp"

namespace veltrane::editor {

inline constexpr std::string_view kInvalidSourceIdentityText = "invalid source identity";

using ResourceHandle = std::shared_ptr<storage::SynthesisBudget>;

struct HostImage {
  // The state with the control catalogue of its bindings.
  synth_host::ValidatedHostState validated;
  sound::SealedSoundDocument sound;
  sound::Reservations tracker;
  synth_host::SessionRevision session;
  synth_host::AuthoringRevision authoring;
};

// Validates the state, builds its catalogue (compiling its document, with
// the given sound's sources shared) within `resources`, and pairs it with
// the given sound, or with the sound of its own document when none.
synth_host::HostResult<HostImage> host_image_build(
    synth_host::State state, const std::optional<sound::SealedSoundDocument>& sound,
    const ResourceHandle& resources);

// Whether an identity tracker can be built from the sound's patch and the
// image state's output effects: the check a prepared sound passes before its image is built.
synth_host::HostStatus host_image_identities_fit(const HostImage& image,
                                                 const sound::SealedSoundDocument& sound);

// The five precisions, the wavetable, spectrum and sample lists and one
// [id, kind, numeric choices] entry per node, as a compact JSON array;
// values, names, cables and macros do not enter it.
tl::expected<std::string, std::string_view> source_identity(
    const sound::SealedSoundDocument& sound);
// The same for a patch not yet compiled.
tl::expected<std::string, std::string_view> patch_source_identity(const synth::Patch& patch);
tl::expected<bool, std::string_view> same_source(const sound::SealedSoundDocument& a,
                                                 const sound::SealedSoundDocument& b);

// The sound a state plays: its document's identity digest, without
// compiling.
tl::expected<sound::SoundIdentity, sound::AuthoringError> host_state_sound_identity(
    const synth_host::State& state);

}  // namespace veltrane::editor
