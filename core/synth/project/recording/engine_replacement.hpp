// The recorded forms of the engine's replacement preparation and effect
// hand-off, as the engine service uses them while a performance is
// recorded: each prepares as the engine does and then keeps a snapshot of
// the request in the output's replacement recording, which travels with the
// prepared replacement so that the commit marks it. Also the opener through
// which a prepared output creates its replacement recording.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/fx/graph/effects_setup.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/output/output_configuration.hpp"
#include "core/synth/engine/replacement/track/track_replacement.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"

namespace veltrane::synth {

// The snapshot as the engine carries it.
StampedSnapshot stamped_snapshot(const SharedSnapshot& snapshot) noexcept;

// The plain preparation (its refusal as the `Replacement` variant), then the
// request's snapshot, stored as the group's recording.
ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>>
prepare_engine_replacement_from_source_refs(const std::shared_ptr<const ReplacementHandle>& handle,
                                            std::uint64_t stream, std::span<const SourceRef> refs,
                                            ReplacementRecording& recording);
ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>>
prepare_engine_replacement_from_track_patches(
    const std::shared_ptr<const ReplacementHandle>& handle, std::uint64_t stream,
    std::span<const TrackPatch> patches, ReplacementRecording& recording);

// For a group with a recording and neither effects nor controls: the
// recording's snapshot is revised to carry the batch, and the group takes
// the revision and the batch. Any other group is dropped with the
// `Replacement` variant carrying `InvalidEffectControlBinding`; a recording
// failure drops it too.
ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>> attach_recorded_effect_controls(
    std::unique_ptr<PreparedReplacement> group, std::shared_ptr<EffectControls> controls,
    ReplacementRecording& recording);

// A whole effect setup prepared for the hand-off and recorded as an
// `EffectSetup` snapshot at the stream's rate.
ReplacementRecordingResult<std::unique_ptr<EffectReplacement>> prepare_recorded_effect_replacement(
    const EffectHandoffHandle& handle, std::uint64_t request, const fx::EffectsSetup& setup,
    ReplacementRecording& recording);

// Opens a replacement recording for a prepared output; its errors become
// their texts.
OutputConfiguration::ReplacementRecordingOpener replacement_recording_opener();

// The recording an output opened with that opener; null otherwise.
SharedReplacementRecording output_replacement_recording(
    const std::shared_ptr<ReplacementRecordingView>& view) noexcept;

}  // namespace veltrane::synth
