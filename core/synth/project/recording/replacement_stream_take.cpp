/*
 * Turns the records drained from a finished stream into replacement points, by looking up the
 * snapshot each one names. The stream's state and counts are checked before any record is
 * resolved, and the first bad record refuses the whole take. Points loaded from elsewhere can be
 * checked for order alone.
 */
#include "core/synth/project/recording/replacement_stream_take.hpp"

#include "core/synth/project/recording/replacement_recording.hpp"

namespace veltrane::synth {

bool replacement_snapshot_complete(const ReplacementSnapshot& snapshot) noexcept {
  if (!snapshot.stamp.committed() || snapshot.payload == nullptr) return false;
  // Effects are tested on the outer snapshot, while the setup or scene is tested on the body taken
  // from it.
  if (snapshot.kind == SnapshotKind::TracksWithEffects && snapshot.effects == nullptr) return false;
  const ReplacementSnapshot& body = snapshot_body(snapshot);
  if (body.kind == SnapshotKind::EffectSetup) return body.effects_setup != nullptr;
  return body.scene != nullptr;
}

tl::expected<ReplacementStreamTake, RecordingError> take_replacement_stream(
    const ReplacementStream& stream, const ReplacementRecording& recording,
    std::span<const ReplacementRecord> records) {
  // The writer is checked first, because the unread and outcome counts are final only once it has
  // stopped.
  if (!stream.writer_released()) return tl::unexpected(RecordingError::StillRecording);
  if (stream.unread() != 0) return tl::unexpected(RecordingError::UnreadCommands);
  if (records.size() > kMaxReplacementPoints) return tl::unexpected(RecordingError::TooLarge);
  const std::uint64_t seen = stream.outcomes_seen();
  // Three counts must agree: with 5 outcomes seen but 4 recorded, a replacement is missing and the
  // take is refused even if all 4 records are at hand.
  if (records.size() != seen || seen != stream.outcomes_recorded()) {
    return tl::unexpected(RecordingError::IncompleteTake);
  }
  ReplacementStreamTake take{stream.identity(), seen, {}};
  take.points.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ReplacementRecord& record = records[i];
    // Equal values are allowed, so two replacements may share a frame; their sequence still fixes
    // which came first.
    const bool ordered = i == 0 || (record.commands_seen >= records[i - 1].commands_seen &&
                                    record.frame >= records[i - 1].frame);
    if (!ordered || record.sequence != i) return tl::unexpected(RecordingError::InvalidTake);
    SharedSnapshot snapshot =
        find_recorded_snapshot(recording, record.recording_identity, record.snapshot_key);
    if (snapshot == nullptr || !replacement_snapshot_complete(*snapshot)) {
      return tl::unexpected(RecordingError::InvalidTake);
    }
    take.points.push_back({std::move(snapshot), record.frame, record.commands_seen});
  }
  return take;
}

tl::expected<void, RecordingError> validate_ordered_command_points(
    std::span<const ReplacementPoint> points) {
  if (points.size() > kMaxReplacementPoints) return tl::unexpected(RecordingError::TooLarge);
  // Starts at 1 to compare with the point before, so an empty list or a single point passes.
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].frame < points[i - 1].frame ||
        points[i].commands_seen < points[i - 1].commands_seen) {
      return tl::unexpected(RecordingError::InvalidTake);
    }
  }
  return {};
}

}  // namespace veltrane::synth
