/*
 * Pins the number and the message of the recording errors, so that neither can change unnoticed.
 * The test walks one table and uses a row's position as the number its variant must have.
 */
#include "core/synth/engine/recording/recording_error.hpp"

#include <gtest/gtest.h>

namespace veltrane::synth {
namespace {

TEST(RecordingError, EachVariantHasItsFixedText) {
  // Row order is part of the check: InvalidSampleRate must be 0 and RenderFault, the fourteenth
  // row, must be 13. A variant inserted in the middle of the enum shifts the ones after it and
  // fails here until the table gets a row at the same place. The loop sees only this table, so a
  // variant added at the end needs its own row to be covered.
  const std::pair<RecordingError, const char*> cases[] = {
      {RecordingError::InvalidSampleRate, "recording sample rate must be8..=384kHz"},
      {RecordingError::InvalidCapacity, "recording capacity exceeds16384 commands"},
      {RecordingError::StillRecording, "recording writer is still active"},
      {RecordingError::UnreadCommands, "recording queue has unread commands"},
      {RecordingError::InvalidTake, "take metadata, frame order or execution order is invalid"},
      {RecordingError::IncompleteTake, "take contains an explicit recording gap"},
      {RecordingError::TooLarge, "take exceeds the portable command/byte limit"},
      {RecordingError::InvalidFile, "invalid or truncated performance file"},
      {RecordingError::UnsupportedVersion, "unsupported performance file version"},
      {RecordingError::SampleRateMismatch, "replay engine sample rate does not match the take"},
      {RecordingError::FrameOutOfRange,
       "replay block extends beyond the take or exhausts its frame clock"},
      {RecordingError::ReplayCapacity, "replay block needs more preallocated command slots"},
      {RecordingError::ReplacementRefused,
       "a saved graph replacement was refused; project replay cannot continue"},
      {RecordingError::RenderFault,
       "DSP rendering stopped after a committed frame and command prefix"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first), i);
    EXPECT_EQ(fmt_recording_error(cases[i].first), cases[i].second);
  }
}

}  // namespace
}  // namespace veltrane::synth
