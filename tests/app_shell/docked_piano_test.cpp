// The piano docked under the editor, played through the headless driver on
// a harness engine: presses and releases become on-screen keyboard actions
// in order, the octave buttons stop at their limits, and a press with audio
// stopped starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/keyboard/docked_keyboard.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;
using shell_test::pointer_button;

ui::Rect rect_of(HarnessApp& h, std::string_view name) {
  auto found = ui::acceptance_find_named_entry(h.app.ui, name);
  if (!found) throw std::runtime_error(found.error());
  return found->rect;
}

// A program tall enough for the strip.
std::unique_ptr<HarnessApp> tall_app() {
  auto h = make_harness_app();
  h->app.ui.screen = {1440.0f, 900.0f};
  acceptance_settle_frames(h->app);
  return h;
}

// The point low on the white key (or in the middle of the black key) of
// `note` on the keyboard as it is drawn now.
ui::Vec2 key_point(HarnessApp& h, std::uint8_t note) {
  const ui::Rect keys = rect_of(h, "piano-keyboard");
  const workbench::PianoKeyboardConfig config =
      workbench::piano_keyboard_config(h.state().keyboard.octave_offset);
  const workbench::KeyboardLayout layout =
      workbench::piano_keyboard_layout(keys.width(), keys.height(), config.keys);
  for (const workbench::PianoKeyRect& key : layout.keys) {
    if (key.note == note) {
      return {keys.min.x + key.x + key.width / 2.0f,
              keys.min.y + (key.black ? 0.4f : 0.85f) * layout.height};
    }
  }
  throw std::runtime_error("note not on the keyboard");
}

// Each step of the pointer, then frames until the toolkit has taken all of
// it in.
void step(HarnessApp& h, std::vector<ui::InputEvent> events) {
  h.frame(std::move(events));
  acceptance_settle_frames(h.app);
}
void move(HarnessApp& h, ui::Vec2 at) { step(h, {input::PointerMoved{at}}); }
void down(HarnessApp& h, ui::Vec2 at) {
  step(h, {input::PointerMoved{at}, pointer_button(at, true)});
}
void up(HarnessApp& h, ui::Vec2 at) {
  step(h, {input::PointerMoved{at}, pointer_button(at, false)});
}

using Keys = std::vector<std::string>;

// The queued actions as "on 60" and "off 60"; other kinds by their number.
Keys key_actions(const HarnessApp& h) {
  Keys out;
  for (const AppAction& action : h.layer->applied) {
    if (action.kind() != AppActionKind::PlayKeyboardKey) {
      out.push_back("kind " + std::to_string(action.kind_byte()));
      continue;
    }
    const LiveKeyPayload& key = app_action_payload<AppActionKind::PlayKeyboardKey>(action);
    out.push_back((key.pressed ? "on " : "off ") + std::to_string(key.key));
  }
  return out;
}

TEST(DockedPiano, TheStripShowsTheKeyboardAndItsOctaveControl) {
  auto h = tall_app();
  const ui::Rect strip = rect_of(*h, "docked-keyboard-strip");
  const ui::Rect keys = rect_of(*h, "piano-keyboard");
  const ui::Rect upper = rect_of(*h, "piano-octave-up");
  EXPECT_NEAR(keys.height(), 96.0f, 0.01);
  EXPECT_GE(keys.min.y, strip.min.y);
  EXPECT_LE(keys.max.y, strip.max.y + 0.01f);
  EXPECT_NEAR(keys.min.x - upper.max.x, 6.0f + 14.0f, 0.01) << "52 wide control, 6 apart";
  EXPECT_NEAR(upper.width(), 24.0f, 0.01);
  EXPECT_TRUE(ui::acceptance_find_named_entry(h->app.ui, "piano-octave-down").has_value());
}

TEST(DockedPiano, PressesGlissandoAndReleasesQueueKeyActionsInOrder) {
  auto h = tall_app();
  // A click within one frame presses and releases.
  const ui::Vec2 c4 = key_point(*h, 60);
  step(*h, {input::PointerMoved{c4}, pointer_button(c4, true), pointer_button(c4, false)});
  EXPECT_EQ(key_actions(*h), (Keys{"on 60", "off 60"}));
  h->layer->applied.clear();

  // C to D: C goes before D comes; lit while held.
  down(*h, c4);
  EXPECT_TRUE(h->state().keyboard.note_held);
  EXPECT_TRUE(workbench::docked_piano_key_state({true, 60}, {}, 60).first);
  const ui::Vec2 d4 = key_point(*h, 62);
  move(*h, {(c4.x + d4.x) / 2.0f - 6.0f, c4.y});
  move(*h, d4);
  EXPECT_EQ(h->state().keyboard.held_note, 62);
  up(*h, d4);
  EXPECT_EQ(key_actions(*h), (Keys{"on 60", "off 60", "on 62", "off 62"}));
  EXPECT_FALSE(h->state().keyboard.note_held);
  h->layer->applied.clear();

  // A drag off the keyboard releases the key; letting go outside adds nothing.
  down(*h, key_point(*h, 61));
  const ui::Rect keys = rect_of(*h, "piano-keyboard");
  const ui::Vec2 outside{c4.x, keys.min.y - 40.0f};
  move(*h, outside);
  up(*h, outside);
  acceptance_settle_frames(h->app);
  EXPECT_EQ(key_actions(*h), (Keys{"on 61", "off 61"}));
}

TEST(DockedPiano, OctaveButtonsStopAtTheirLimits) {
  auto h = tall_app();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "piano-octave-up").has_value());
  }
  EXPECT_EQ(h->state().keyboard.octave_offset, 2);
  EXPECT_EQ(workbench::keyboard_range_label(h->state().keyboard.octave_offset), "C4\u2013C9");
  // The keys follow: the lowest is now C4.
  const ui::Rect keys = rect_of(*h, "piano-keyboard");
  h->layer->applied.clear();
  const ui::Vec2 lowest{keys.min.x + 5.0f, keys.max.y - 8.0f};
  step(*h,
       {input::PointerMoved{lowest}, pointer_button(lowest, true), pointer_button(lowest, false)});
  EXPECT_EQ(key_actions(*h), (Keys{"on 60", "off 60"}));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "piano-octave-down").has_value());
  }
  EXPECT_EQ(h->state().keyboard.octave_offset, -2);
}

// A computer key held across a click on an octave button ends the note it
// started, from any shift and in either direction.
TEST(DockedPiano, AComputerKeyHeldAcrossAnOctaveButtonReleasesItsOwnNote) {
  struct Case {
    int taps;  // "]" taps before Z, from shift 0
    const char* button;
    const char* on;
    const char* off;
  };
  const Case cases[] = {
      {1, "piano-octave-up", "on 72", "off 72"},
      {-1, "piano-octave-up", "on 48", "off 48"},
      {0, "piano-octave-down", "on 60", "off 60"},
      {2, "piano-octave-down", "on 84", "off 84"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.taps));
    auto h = tall_app();
    h->set_audio_running();
    for (int i = 0; i < std::abs(c.taps); ++i) {
      const ui::Key octave = c.taps > 0 ? ']' : '[';
      h->frame({shell_test::key(octave, true)});
      h->frame({shell_test::key(octave, false)});
    }
    h->frame({shell_test::key('z', true)});
    ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, c.button).has_value());
    EXPECT_NE(h->state().keyboard.octave_offset, c.taps) << "the button shifted";
    h->frame({shell_test::key('z', false)});
    EXPECT_EQ(h->commands(), (std::vector<std::string>{c.on, c.off}));
    EXPECT_TRUE(h->state().keyboard.held_notes.empty());
  }
}

TEST(DockedPiano, APressWithAudioStoppedStartsAudioFirst) {
  auto h = tall_app();
  h->state().action_layer.reset();  // the program's own dispatch
  EXPECT_FALSE(h->harness.shared->audio_requested.load());
  const ui::Vec2 c4 = key_point(*h, 60);
  down(*h, c4);
  EXPECT_TRUE(h->harness.shared->audio_requested.load());
  EXPECT_TRUE(h->state().client().snapshot_session_state().transition_pending);
  up(*h, c4);
  EXPECT_FALSE(h->state().keyboard.note_held);
}

}  // namespace
}  // namespace veltrane::app
