/*
 * Builds a RecordedTake from a header and a command list, or refuses them. The take's constructor
 * is private, so this check stands before each take built from parts. The cheap tests on counts
 * and header come first, and the loop then compares each command with the header and its
 * predecessor.
 */
#include "core/synth/engine/recording/recorded_take.hpp"

namespace veltrane::synth {
namespace {

constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint32_t kMaxSampleRate = 384000;

bool header_valid(const TakeMetadata& m, std::uint64_t count) noexcept {
  if (!m.sealed || m.start_frame > m.end_frame || m.status_flags > kMaxTakeStatus) return false;
  if (m.command_count != count || m.command_count > m.sequence_count) return false;
  // Missing commands need a status bit to account for them: 10 kept of 12 seen passes with status
  // 4 but fails with status 0.
  return m.status_flags != 0 || m.command_count == m.sequence_count;
}

}  // namespace

tl::expected<RecordedTake, RecordingError> validate_recorded_take(
    const TakeMetadata& metadata, std::vector<RecordedCommand> commands) {
  if (commands.size() > kMaxTakeCommands) return tl::unexpected(RecordingError::TooLarge);
  if (metadata.sample_rate < kMinSampleRate || metadata.sample_rate > kMaxSampleRate) {
    return tl::unexpected(RecordingError::InvalidSampleRate);
  }
  if (!header_valid(metadata, commands.size())) return tl::unexpected(RecordingError::InvalidTake);
  const bool gap_free = metadata.status_flags == 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const RecordedCommand& c = commands[i];
    // Both frame bounds are inclusive, so a command exactly at end_frame is valid.
    const bool in_range = c.frame >= metadata.start_frame && c.frame <= metadata.end_frame &&
                          c.sequence < metadata.sequence_count;
    // Commands may share a frame, but sequences must rise strictly.
    const bool follows =
        i == 0 || (c.frame >= commands[i - 1].frame && c.sequence > commands[i - 1].sequence);
    if (!in_range || !follows || (gap_free && c.sequence != i)) {
      return tl::unexpected(RecordingError::InvalidTake);
    }
  }
  return RecordedTake(metadata, std::move(commands));
}

}  // namespace veltrane::synth
