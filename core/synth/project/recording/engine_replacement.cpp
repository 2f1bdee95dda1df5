/*
 * Runs the engine's own preparation first and snapshots the same request only once that has
 * succeeded, so a refused request leaves nothing in the recording. The snapshot and its stamp are
 * then put on the prepared object, which carries them onward. Effect controls may be bound
 * afterwards to a group that already has a recording, and this exchanges its snapshot for a
 * revised one. Failures of either step come back through one error type.
 */
#include "core/synth/project/recording/engine_replacement.hpp"

#include <utility>
#include <vector>

namespace veltrane::synth {

namespace {

template <class T>
ReplacementRecordingResult<T> refused_binding() {
  return tl::unexpected(ReplacementRecordingError{ReplacementRecordingError::Replacement{
      TrackReplacementError{TrackReplacementError::InvalidEffectControlBinding{}}}});
}

// `record` is passed as a callable so that it runs only after `prepared` is known to hold a value.
// If it fails, the prepared group is destroyed with the parameter that owns it.
template <class Prepared, class Record>
ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>> recorded_group(Prepared prepared,
                                                                                Record record) {
  if (!prepared) {
    return tl::unexpected(
        ReplacementRecordingError{ReplacementRecordingError::Replacement{prepared.error()}});
  }
  auto snapshot = record();
  if (!snapshot) return tl::unexpected(std::move(snapshot.error()));
  (*prepared)->recording = stamped_snapshot(*snapshot);
  return std::move(*prepared);
}

}  // namespace

StampedSnapshot stamped_snapshot(const SharedSnapshot& snapshot) noexcept {
  if (snapshot == nullptr) return {};
  // The second member points into the snapshot itself, so it is valid only while something, here
  // the shared pointer beside it, keeps the snapshot alive.
  return StampedSnapshot{snapshot, &snapshot->stamp};
}

ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>>
prepare_engine_replacement_from_source_refs(const std::shared_ptr<const ReplacementHandle>& handle,
                                            std::uint64_t stream, std::span<const SourceRef> refs,
                                            ReplacementRecording& recording) {
  // The lambda delays reading `handle->sample_rate` until the preparation has accepted the
  // request. Its captures by reference are sound because it is called before this function
  // returns.
  return recorded_group(prepare_replacement_from_source_refs(handle, stream, refs), [&] {
    return record_instrument_replacement(recording, handle->sample_rate, refs);
  });
}

ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>>
prepare_engine_replacement_from_track_patches(
    const std::shared_ptr<const ReplacementHandle>& handle, std::uint64_t stream,
    std::span<const TrackPatch> patches, ReplacementRecording& recording) {
  return recorded_group(prepare_replacement_from_track_patches(handle, stream, patches), [&] {
    return record_mapping_replacement(recording, handle->sample_rate, patches);
  });
}

ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>> attach_recorded_effect_controls(
    std::unique_ptr<PreparedReplacement> group, std::shared_ptr<EffectControls> controls,
    ReplacementRecording& recording) {
  // The null test on `group` must come first, since the later operands dereference it. A second
  // attachment to the same group is refused, because the first one leaves `controls` set.
  if (group == nullptr || !group->recording || group->effects || group->controls ||
      controls == nullptr || controls->content == nullptr) {
    return refused_binding<std::unique_ptr<PreparedReplacement>>();
  }
  auto revision = std::make_shared<const EffectControlRevision>(
      EffectControlRevision{controls->content->setup, controls->content->updates});
  // On success the store has let go of the old snapshot. The group must therefore take the
  // revision's stamp, or the commit would mark a snapshot that `find_recorded_snapshot` no longer
  // returns.
  auto revised = record_control_revision(recording, group->recording.snapshot, std::move(revision));
  if (!revised) return tl::unexpected(std::move(revised.error()));
  group->recording = stamped_snapshot(*revised);
  // Copy before move: in the opposite order `recorded_controls` would receive an empty pointer.
  group->recorded_controls = controls;
  group->controls = std::move(controls);
  return group;
}

ReplacementRecordingResult<std::unique_ptr<EffectReplacement>> prepare_recorded_effect_replacement(
    const EffectHandoffHandle& handle, std::uint64_t request, const fx::EffectsSetup& setup,
    ReplacementRecording& recording) {
  auto prepared = prepare_effect_handoff_replacement(handle, request, setup);
  if (!prepared) {
    return tl::unexpected(
        ReplacementRecordingError{ReplacementRecordingError::Effects{std::move(prepared.error())}});
  }
  auto snapshot = record_effects_replacement(recording, handle.stream->sample_rate, setup);
  if (!snapshot) return tl::unexpected(std::move(snapshot.error()));
  (*prepared)->recording = stamped_snapshot(*snapshot);
  return std::move(*prepared);
}

OutputConfiguration::ReplacementRecordingOpener replacement_recording_opener() {
  return [](std::uint32_t sample_rate, std::uint64_t snapshots, std::uint64_t bytes)
             -> tl::expected<std::shared_ptr<ReplacementRecordingView>, std::string> {
    auto opened = open_replacement_recording(sample_rate, snapshots, bytes);
    if (!opened) return tl::unexpected(fmt_replacement_recording_error(opened.error()));
    return std::shared_ptr<ReplacementRecordingView>(std::move(*opened));
  };
}

SharedReplacementRecording output_replacement_recording(
    const std::shared_ptr<ReplacementRecordingView>& view) noexcept {
  // Gives null for a null view and for a view of some other class; otherwise the result shares
  // ownership with `view`.
  return std::dynamic_pointer_cast<ReplacementRecording>(view);
}

}  // namespace veltrane::synth
