// A take: the engine commands a recorder captured, each with the frame at
// which it took effect and its sequence number, and the header that says what
// the recording covered. A take exists only once validated and never changes.
#pragma once

#include <cstdint>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/recording/recording_error.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kMaxTakeCommands = 1000000;
// Every status bit a recorder can set.
inline constexpr std::uint32_t kMaxTakeStatus = 127;

struct RecordedCommand {
  EngineCommand command;
  std::uint64_t frame = 0;
  // Commands offered to the recorder before this one: a command the recorder
  // could not keep leaves a gap.
  std::uint64_t sequence = 0;
};

struct TakeMetadata {
  std::uint64_t start_frame = 0;
  std::uint64_t end_frame = 0;
  std::uint64_t sequence_count = 0;
  std::uint64_t command_count = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t status_flags = 0;
  bool sealed = false;
};

class RecordedTake {
 public:
  const TakeMetadata& metadata() const noexcept { return metadata_; }
  const std::vector<RecordedCommand>& commands() const noexcept { return commands_; }

 private:
  friend tl::expected<RecordedTake, RecordingError> validate_recorded_take(
      const TakeMetadata& metadata, std::vector<RecordedCommand> commands);
  RecordedTake(const TakeMetadata& metadata, std::vector<RecordedCommand> commands)
      : metadata_(metadata), commands_(std::move(commands)) {}

  TakeMetadata metadata_;
  std::vector<RecordedCommand> commands_;
};

// Checks, in order: the command limit (TooLarge), the sample rate
// (InvalidSampleRate), the header and then every command (InvalidTake). With
// status 0 the take must hold every command seen, numbered 0, 1, 2, ...
tl::expected<RecordedTake, RecordingError> validate_recorded_take(
    const TakeMetadata& metadata, std::vector<RecordedCommand> commands);

}  // namespace veltrane::synth
