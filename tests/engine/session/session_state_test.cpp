/*
 * Runs output_sounding over a table of playback states and compares its answer with the expected
 * one. The test body starts from the default session state, overwrites the three flags of the
 * case, and stores a captured block only when the case has a sample. A case without a sample
 * therefore keeps the default scope snapshot.
 */
#include "engine/session/session_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace veltrane::engine {
namespace {

struct SoundingCase {
  std::string name;
  bool running = true;
  bool replay = false;
  bool capture = true;
  // The one non-zero sample of the last block; none: no block yet.
  std::optional<float> sample = 0.0f;
  bool sounding = false;
};

// GoogleTest finds this overload through the namespace of SoundingCase, so a failure shows the
// case name instead of the raw bytes of the struct.
void PrintTo(const SoundingCase& c, std::ostream* out) { *out << c.name; }

class OutputSounding : public ::testing::TestWithParam<SoundingCase> {};

TEST_P(OutputSounding, FollowsTheLastPlayedBlock) {
  const SoundingCase& c = GetParam();
  PlaybackSessionState state = default_playback_session_state();
  state.audio_running = c.running;
  state.replay_active = c.replay;
  state.scope.active = c.capture;
  if (c.sample) {
    audio_device::ScopeSnapshot block;
    block.generation = 1;
    block.sequence = 1;
    block.sample_rate = 48000;
    // Late in the right channel: every sample of both channels counts.
    block.right[200] = *c.sample;
    state.scope.snapshot = block;
  }
  EXPECT_EQ(output_sounding(state), c.sounding);
}

// A NaN compares false with any threshold, so a plain "louder than the floor" check would call it
// silent; its case expects sounding.
constexpr float kInvalidSample = std::numeric_limits<float>::quiet_NaN();

// The quiet cases bracket the floor: a magnitude of 1e-5 sounds, even when negative, and 3e-8 does
// not. With capture off, a missing block counts as sounding, but a leftover block of 0.5 does not.
// GoogleTest needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Blocks, OutputSounding,
    ::testing::Values(SoundingCase{"nothing_runs", false, false, true, 0.5f, false},
                      SoundingCase{"a_loud_block", true, false, true, 0.5f, true},
                      SoundingCase{"a_quiet_but_audible_block", true, false, true, -1e-5f, true},
                      SoundingCase{"a_silent_block", true, false, true, 0.0f, false},
                      SoundingCase{"a_tail_below_the_floor", true, false, true, 3e-8f, false},
                      SoundingCase{"an_invalid_sample", true, false, true, kInvalidSample, true},
                      SoundingCase{"waiting_for_the_first_block", true, false, true, std::nullopt,
                                   false},
                      SoundingCase{"no_capture_to_tell", true, false, false, std::nullopt, true},
                      SoundingCase{"a_stopped_capture", true, false, false, 0.5f, false},
                      SoundingCase{"a_replay_that_sounds", false, true, true, 0.25f, true},
                      SoundingCase{"a_silent_replay", false, true, true, 0.0f, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace veltrane::engine
