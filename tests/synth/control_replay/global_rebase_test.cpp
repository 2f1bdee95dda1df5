// The three-way merge of global controls: what the player moved stays, the
// rest follows the incoming state, mode controls first.
#include "core/synth/control_replay/global_rebase.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace veltrane::synth {
namespace {

using Id = GlobalControlId;

// Takes the state by value and returns the changed copy, so calls nest and one base can serve
// several branches. A refused value is recorded as a failure naming the control, but the test runs
// on.
GlobalControlState with(GlobalControlState state, Id id, double value) {
  EXPECT_TRUE(accept_global_control_update(state, id, value))
      << global_control_id_name(id) << " " << value;
  return state;
}

// Compares controls by bit pattern, because == on doubles would call 0.0 and -0.0 equal.
std::uint64_t bits(const GlobalControlState& state, Id id) {
  return std::bit_cast<std::uint64_t>(global_control_value(state, id));
}

TEST(GlobalRebase, EqualStatesGiveTheLiveState) {
  const GlobalControlState base = with(GlobalControlState{}, Id::PlayMode, 1.0);
  const GlobalControlState merged = diff_global_control_states(base, base, base);
  EXPECT_TRUE(global_controls_equal(merged, base));
  EXPECT_EQ(merged, base);
}

// Both sides moved Attack away from the base, to 40 live and 90 incoming, and the live 40 wins.
// Only the incoming side moved Decay, so its 300 is taken.
TEST(GlobalRebase, ThePlayersAttackStaysAndTheIncomingDecayIsTaken) {
  const GlobalControlState base;
  const GlobalControlState current = with(base, Id::Attack, 40.0);
  const GlobalControlState incoming = with(with(base, Id::Attack, 90.0), Id::Decay, 300.0);
  const GlobalControlState merged = diff_global_control_states(base, incoming, current);
  EXPECT_EQ(global_control_value(merged, Id::Attack), 40.0);
  EXPECT_EQ(global_control_value(merged, Id::Decay), 300.0);
  for (Id id : {Id::Sustain, Id::Release, Id::Gain, Id::Transpose}) {
    EXPECT_EQ(bits(merged, id), bits(current, id)) << global_control_id_name(id);
  }
}

TEST(GlobalRebase, AMovedPlayModeKeepsTheMonophonicControls) {
  // The player switched a monophonic patch to polyphonic; the incoming state
  // stays monophonic with another priority and a linear glide.
  const GlobalControlState base = with(GlobalControlState{}, Id::PlayMode, 1.0);
  const GlobalControlState current = with(base, Id::PlayMode, 0.0);
  // PlayMode is still 1 in the incoming state, as in the base, so the live state alone has moved
  // it.
  GlobalControlState incoming = with(base, Id::Priority, 1.0);
  incoming = with(incoming, Id::GlideMode, 1.0);
  incoming = with(incoming, Id::LinearGlideRise, 12.0);
  incoming = with(incoming, Id::Attack, 77.0);
  const GlobalControlState merged = diff_global_control_states(base, incoming, current);
  EXPECT_FALSE(merged.play_mode.is_monophonic());
  // The loop relies on the numeric ids 7 to 15 being the controls tied to the mode. Renumbering
  // the enum would change what is checked here without a compile error.
  for (int n = 7; n <= 15; ++n) {
    const auto id = static_cast<Id>(n);
    EXPECT_EQ(bits(merged, id), bits(current, id)) << global_control_id_name(id);
  }
  // Controls that do not depend on the mode still follow.
  EXPECT_EQ(global_control_value(merged, Id::Attack), 77.0);
  EXPECT_TRUE(global_controls_are_valid(merged));
}

// The live state equals the base, so nothing is held back and both the glide law and its rate have
// to come through.
TEST(GlobalRebase, AnIncomingGlideLawIsTakenBeforeItsRates) {
  const GlobalControlState base = with(GlobalControlState{}, Id::PlayMode, 1.0);
  GlobalControlState incoming = with(base, Id::GlideMode, 2.0);
  incoming = with(incoming, Id::ExponentialGlideFall, 500.0);
  const GlobalControlState merged = diff_global_control_states(base, incoming, base);
  EXPECT_EQ(global_control_value(merged, Id::GlideMode), 2.0);
  EXPECT_EQ(global_control_value(merged, Id::ExponentialGlideFall), 500.0);
}

TEST(GlobalRebase, SignOfZeroCountsAsAMove) {
  const GlobalControlState base;
  // The default must be positive zero, or storing -0.0 below would not change the bits.
  ASSERT_EQ(std::bit_cast<std::uint64_t>(global_control_value(base, Id::Transpose)),
            std::bit_cast<std::uint64_t>(0.0));
  GlobalControlState current = base;
  if (!accept_global_control_update(current, Id::Transpose, -0.0)) {
    GTEST_SKIP() << "negative zero is not a transpose value";
  }
  const GlobalControlState incoming = with(base, Id::Transpose, 5.0);
  // Compared with ==, the live -0.0 would pass for unmoved and the incoming 5.0 would win. Keeping
  // -0.0 shows that the merge looks at the bits.
  const GlobalControlState merged = diff_global_control_states(base, incoming, current);
  EXPECT_EQ(bits(merged, Id::Transpose), std::bit_cast<std::uint64_t>(-0.0));
}

}  // namespace
}  // namespace veltrane::synth
