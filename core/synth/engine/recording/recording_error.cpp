/*
 * Maps each recording error to a fixed message for display. The views point at string literals,
 * which live as long as the program, so a caller may keep one without copying it and no call
 * allocates.
 */
#include "core/synth/engine/recording/recording_error.hpp"

namespace veltrane::synth {

std::string_view fmt_recording_error(RecordingError error) noexcept {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a variant that was added without a message.
  switch (error) {
    case RecordingError::InvalidSampleRate:
      return "recording sample rate must be8..=384kHz";
    case RecordingError::InvalidCapacity:
      return "recording capacity exceeds16384 commands";
    case RecordingError::StillRecording:
      return "recording writer is still active";
    case RecordingError::UnreadCommands:
      return "recording queue has unread commands";
    case RecordingError::InvalidTake:
      return "take metadata, frame order or execution order is invalid";
    case RecordingError::IncompleteTake:
      return "take contains an explicit recording gap";
    case RecordingError::TooLarge:
      return "take exceeds the portable command/byte limit";
    case RecordingError::InvalidFile:
      return "invalid or truncated performance file";
    case RecordingError::UnsupportedVersion:
      return "unsupported performance file version";
    case RecordingError::SampleRateMismatch:
      return "replay engine sample rate does not match the take";
    case RecordingError::FrameOutOfRange:
      return "replay block extends beyond the take or exhausts its frame clock";
    case RecordingError::ReplayCapacity:
      return "replay block needs more preallocated command slots";
    case RecordingError::ReplacementRefused:
      return "a saved graph replacement was refused; project replay cannot continue";
    case RecordingError::RenderFault:
      return "DSP rendering stopped after a committed frame and command prefix";
  }
  // Reached only by a value that matches no case, such as 14 cast to the enum.
  return "";
}

}  // namespace veltrane::synth
