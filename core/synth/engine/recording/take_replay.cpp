/*
 * Checks that a take is complete enough to replay, then builds a cursor that shares ownership of
 * it and starts at its first frame and command.
 */
#include "core/synth/engine/recording/take_replay.hpp"

#include "core/synth/engine/recording/command_recorder.hpp"

namespace veltrane::synth {

tl::expected<TakeReplayCursor, RecordingError> open_take_replay(
    std::shared_ptr<const RecordedTake> take, std::uint64_t capacity) {
  if (take == nullptr) return tl::unexpected(RecordingError::InvalidTake);
  const TakeMetadata& metadata = take->metadata();
  // Masking out the replacement bit leaves the disqualifying ones: status 0x04 passes, 0x05 does
  // not.
  if (!metadata.sealed || (metadata.status_flags & ~recorder_status::kReplacement) != 0) {
    return tl::unexpected(RecordingError::IncompleteTake);
  }
  if (capacity == 0 || capacity > kMaxRecorderCapacity) {
    return tl::unexpected(RecordingError::InvalidCapacity);
  }
  TakeReplayCursor cursor;
  cursor.next_frame = metadata.start_frame;
  cursor.slots.resize(capacity);
  cursor.take = std::move(take);
  return cursor;
}

}  // namespace veltrane::synth
