// The error of recording, takes and take replay: a one-byte value with one
// fixed message per variant, embedded unchanged by the errors of the project.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltrane::synth {

enum class RecordingError : std::uint8_t {
  InvalidSampleRate = 0,
  InvalidCapacity = 1,
  StillRecording = 2,
  UnreadCommands = 3,
  InvalidTake = 4,
  IncompleteTake = 5,
  TooLarge = 6,
  InvalidFile = 7,
  UnsupportedVersion = 8,
  SampleRateMismatch = 9,
  FrameOutOfRange = 10,
  ReplayCapacity = 11,
  ReplacementRefused = 12,
  RenderFault = 13,
};

std::string_view fmt_recording_error(RecordingError error) noexcept;

}  // namespace veltrane::synth
