// The replacement take: the replacements a recorded performance committed,
// read back from the recorder's replacement stream and resolved to the
// snapshots the replacement recording kept of them, each with the frame and
// the command index at which it took effect.
#pragma once

#include <cstdint>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/recording/replacement_stream.hpp"
#include "core/synth/project/snapshot/replacement_snapshot.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kMaxReplacementPoints = 1000000;

struct ReplacementPoint {
  SharedSnapshot snapshot;
  std::uint64_t frame = 0;
  // The commands applied before it.
  std::uint64_t commands_seen = 0;
};

struct ReplacementStreamTake {
  std::uint64_t stream_identity = 0;
  std::uint64_t outcomes_seen = 0;
  std::vector<ReplacementPoint> points;
};

class ReplacementRecording;

// Once the writer is released (StillRecording) and the stream drained
// (UnreadCommands): at most 1000000 records (TooLarge), every outcome seen
// recorded and drained (IncompleteTake), frames and command counts that
// never fall, sequences 0, 1, 2, ... and each record resolving to a complete
// snapshot of `recording` (InvalidTake).
tl::expected<ReplacementStreamTake, RecordingError> take_replacement_stream(
    const ReplacementStream& stream, const ReplacementRecording& recording,
    std::span<const ReplacementRecord> records);

// Saved points in the order replay meets them: at most 1000000 (TooLarge),
// frames and command counts that never fall (InvalidTake).
tl::expected<void, RecordingError> validate_ordered_command_points(
    std::span<const ReplacementPoint> points);

// Whether a snapshot can be replayed: committed by the engine and whole.
bool replacement_snapshot_complete(const ReplacementSnapshot& snapshot) noexcept;

}  // namespace veltrane::synth
