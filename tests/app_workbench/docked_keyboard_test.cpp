// The docked piano's tables: its keys and computer-key letters by octave
// shift, the layout's least width, strike velocities, labels and the octave
// shift's limits and release.
#include "app/workbench/keyboard/docked_keyboard.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/state/app_action.hpp"

namespace veltrane::workbench {
namespace {

TEST(DockedKeyboard, KeysAndLettersFollowTheOctaveShift) {
  struct Case {
    std::int8_t stored;
    std::uint8_t first, last, z, i;
  };
  const Case cases[] = {
      {0, 36, 96, 60, 84},   {2, 60, 120, 84, 108}, {-5, 12, 72, 36, 60},
      {3, 60, 120, 84, 108}, {-1, 24, 84, 48, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.stored});
    const PianoKeyboardConfig config = piano_keyboard_config(c.stored);
    EXPECT_EQ(config.keys.front(), c.first);
    EXPECT_EQ(config.keys.back(), c.last);
    EXPECT_EQ(piano_computer_key_label(config.keyboard_base, c.z), 'Z');
    EXPECT_EQ(piano_computer_key_label(config.keyboard_base, c.i), 'I');
    EXPECT_FALSE(piano_computer_key_label(config.keyboard_base, c.i + 1).has_value());
  }
  EXPECT_EQ(read_octave_shift(-5), -2);
  EXPECT_EQ(read_octave_shift(3), 2);
  // Key 60 is C4, so 36 to 96 reads C2 to C7. The label clamps too: -9 counts as -2 and starts at
  // C0.
  EXPECT_EQ(keyboard_range_label(0), "C2\u2013C7");
  EXPECT_EQ(keyboard_range_label(-9), "C0\u2013C5");
}

TEST(DockedKeyboard, NarrowWidthsKeepTwentyPerWhiteKeyAndTheHitTestFindsKeys) {
  const PianoKeyboardConfig config = piano_keyboard_config(0);
  // The 61 keys hold 5 × 7 + 1 = 36 white ones, and 36 × 20 = 720 exceeds the 300 available, so
  // the layout grows past the given width. Black keys are 0.62 of a white key, here 12.4.
  const KeyboardLayout narrow = piano_keyboard_layout(300.0f, 96.0f, config.keys);
  EXPECT_FLOAT_EQ(narrow.total_width, 720.0f);
  EXPECT_FLOAT_EQ(narrow.white_width, 20.0f);
  EXPECT_FLOAT_EQ(narrow.black_width, 12.4f);
  // C2 on the left, C#2 over the first boundary high up, C2 below it.
  EXPECT_EQ(piano_key_at(narrow, {10.0f, 90.0f}), 36);
  // The black key straddles the boundary at x = 20, from 13.8 to 26.2. At y = 30 it covers the
  // white keys, while x = 19 at y = 70 lies in the same span but below its end.
  EXPECT_EQ(piano_key_at(narrow, {20.0f, 30.0f}), 37);
  EXPECT_EQ(piano_key_at(narrow, {19.0f, 70.0f}), 36);
  EXPECT_EQ(piano_key_at(narrow, {719.0f, 50.0f}), 96);
  EXPECT_FALSE(piano_key_at(narrow, {721.0f, 50.0f}).has_value());
  EXPECT_FALSE(piano_key_at(narrow, {10.0f, 97.0f}).has_value());
}

TEST(DockedKeyboard, StrikeVelocityLabelsAndLitKeys) {
  struct Case {
    std::optional<float> y;
    float want;
  };
  // Velocity rises linearly from 0.35 at the key's top to 1 at its bottom: y = 148 is halfway down
  // 96, so 0.35 + 0.325 = 0.675. Above the top the line continues downwards, and below the bottom
  // it stops at 1. Without a position a fixed 0.72 is used.
  const Case cases[] = {{100.0f, 0.35f},       {196.0f, 1.0f},      {148.0f, 0.675f},
                        {std::nullopt, 0.72f}, {90.0f, 0.2822917f}, {400.0f, 1.0f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(piano_strike_velocity(c.y, 100.0f, 96.0f), c.want, 1e-5f);
  }
  EXPECT_NEAR(piano_strike_velocity(-1000.0f, 100.0f, 96.0f), 0.05f, 1e-6f) << "never below";

  EXPECT_EQ(octave_label(60), "C4");
  EXPECT_EQ(octave_label(36), "C2");
  EXPECT_FALSE(octave_label(61).has_value());

  const std::set<std::uint8_t> held{64};
  // A key is lit when the pointer pair's flag is set and names it, or when the held set contains
  // it. A stale key number with the flag off must not light anything.
  EXPECT_EQ(docked_piano_key_state({true, 60}, held, 60), std::make_pair(true, 0.85f));
  EXPECT_TRUE(docked_piano_key_state({false, 60}, held, 64).first);
  EXPECT_FALSE(docked_piano_key_state({false, 60}, held, 60).first) << "not held: not lit";
}

TEST(DockedKeyboard, ShiftingStopsAtTheLimitsAndReleasesThePointerKeyFirst) {
  app::ComputerKeyboard keyboard;
  std::vector<app::AppAction> actions;
  // At either limit a step outwards does nothing: no action is queued and the offset stays.
  keyboard.octave_offset = 2;
  shift_keyboard_octave(keyboard, 1, actions);
  keyboard.octave_offset = -2;
  shift_keyboard_octave(keyboard, -1, actions);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(keyboard.octave_offset, -2);

  keyboard.octave_offset = 0;
  // A held note was started at the old offset. Its release has to carry that same number, 62,
  // since after the shift the same place on the keyboard stands for another note and 62 would go
  // on sounding.
  keyboard.note_held = true;
  keyboard.held_note = 62;
  EXPECT_EQ(keyboard_range_label(keyboard.octave_offset), "C2\u2013C7");
  shift_keyboard_octave(keyboard, 1, actions);
  EXPECT_EQ(actions, std::vector<app::AppAction>{app::keyboard_key_action(62, false)});
  EXPECT_FALSE(keyboard.note_held);
  EXPECT_EQ(keyboard_range_label(keyboard.octave_offset), "C3\u2013C8");
  // A stored value out of range reads clamped before the step.
  keyboard.octave_offset = 7;
  // 7 counts as 2, so one step down gives 1; stepping the raw value would have given 6.
  shift_keyboard_octave(keyboard, -1, actions);
  EXPECT_EQ(keyboard.octave_offset, 1);
}

}  // namespace
}  // namespace veltrane::workbench
