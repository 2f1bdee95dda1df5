// The computer keyboard through the headless driver on a harness engine.
#include "app/program_shell/computer_keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state/shell_state.hpp"
#include "engine/service/engine_client.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::command;
using shell_test::key;
using shell_test::make_harness_app;
using Commands = std::vector<std::string>;

// A key pressed in one frame and released in the next.
void tap(shell_test::HarnessApp& h, ui::Key k) {
  // Press and release go into separate frames, so each is handled by a frame of its own and the
  // commands come out in that order.
  h.frame({key(k, true)});
  h.frame({key(k, false)});
}

TEST(ComputerKeyboard, SoundingNotesFollowTheOctaveWithinItsLimits) {
  struct Case {
    std::int8_t offset;
    ui::Key key;
    std::uint8_t note;
  };
  const Case cases[] = {{0, 'z', 60}, {-2, 'z', 36}, {2, 'i', 108}, {0, '7', 82}, {1, 'q', 84}};
  for (const Case& c : cases) {
    EXPECT_EQ(sounding_note(*keyboard_table_note(c.key), c.offset), c.note) << c.key;
  }
  // Results are held within 0 to 127: 60 - 72 = -12 becomes 0, and 84 + 48 = 132 becomes 127.
  // These offsets go beyond the two octaves that the keys can reach, so the limit is tested on its
  // own.
  EXPECT_EQ(sounding_note(60, -6), 0);
  EXPECT_EQ(sounding_note(84, 4), 127);
  EXPECT_FALSE(keyboard_table_note('a').has_value());
  // The octave key is not a note key, so one press cannot both shift the octave and sound a note.
  EXPECT_FALSE(keyboard_table_note(kOctaveUpKey).has_value());
}

TEST(ComputerKeyboard, ZWithAudioStoppedStartsTheSessionThenPlaysMiddleC) {
  auto h = make_harness_app();
  h->frame({});
  EXPECT_FALSE(h->harness.shared->audio_requested.load());
  h->frame({key('z', true)});
  EXPECT_TRUE(h->harness.shared->audio_requested.load());
  EXPECT_TRUE(h->state().client().snapshot_session_state().transition_pending);
  // The note is sent in the same frame as the request for audio, while the transition is still
  // pending. Reading the commands also empties the list, which is why the next read shows only the
  // release.
  EXPECT_EQ(h->commands(), (Commands{"on 60"}));
  h->frame({key('z', false)});
  EXPECT_EQ(h->commands(), (Commands{"off 60"}));
  EXPECT_TRUE(h->state().keyboard.held_notes.empty());
}

TEST(ComputerKeyboard, OctaveKeysStopAtTheirLimitsAndReleaseHeldNotes) {
  auto h = make_harness_app();
  h->set_audio_running();
  h->frame({});
  // The third press meets the limit, so the offset stays at 2.
  for (int i = 0; i < 3; ++i) tap(*h, kOctaveUpKey);
  EXPECT_EQ(h->state().keyboard.octave_offset, 2);
  // Read only to empty the list, so that the next check sees nothing but the commands of the
  // following press.
  h->commands();
  tap(*h, kOctaveUpKey);
  EXPECT_EQ(h->commands(), Commands{}) << "at +2 ] sends nothing";
  tap(*h, 'i');
  EXPECT_EQ(h->commands(), (Commands{"on 108", "off 108"}));
  // Four presses lead from 2 to -2, and the fifth has no effect.
  for (int i = 0; i < 5; ++i) tap(*h, kOctaveDownKey);
  EXPECT_EQ(h->state().keyboard.octave_offset, -2);
  tap(*h, 'z');
  EXPECT_EQ(h->commands(), (Commands{"on 36", "off 36"}));

  // Holding Z, "]" switches it off first; releasing Z then sends nothing.
  auto g = make_harness_app();
  g->set_audio_running();
  g->frame({key('z', true)});
  g->frame({key(kOctaveUpKey, true)});
  EXPECT_EQ(g->state().keyboard.octave_offset, 1);
  g->frame({key(kOctaveUpKey, false)});
  g->frame({key('z', false)});
  EXPECT_EQ(g->commands(), (Commands{"on 60", "off 60"}));
}

// After "]" switched Q's note off, Z sounds that same pitch: letting go of Q
// must not end Z's note, and letting go of Z must.
TEST(ComputerKeyboard, AKeyReleasesOnlyTheNoteItStarted) {
  auto h = make_harness_app();
  h->set_audio_running();
  h->frame({key('q', true)});
  // Q started note 72 at offset 0. The octave change ends it, and from then on Z sounds 60 + 12 =
  // 72, the same pitch.
  tap(*h, kOctaveUpKey);
  h->frame({key('z', true)});
  EXPECT_EQ(h->commands(), (Commands{"on 72", "off 72", "on 72"}));
  // Note 72 is held again, but by Z. The release must be matched to the key that started the note,
  // as matching by pitch would cut Z's note off here.
  h->frame({key('q', false)});
  EXPECT_EQ(h->commands(), Commands{}) << "Q's note already ended with the octave change";
  EXPECT_EQ(h->state().keyboard.held_notes.count(72), 1u);
  h->frame({key('z', false)});
  EXPECT_EQ(h->commands(), (Commands{"off 72"}));
  EXPECT_TRUE(h->state().keyboard.held_notes.empty());
}

TEST(ComputerKeyboard, KeysThatMustNotPlay) {
  struct Case {
    const char* name;
    ui::InputEvent press;
    bool settings_open;
    bool replay;
  };
  // Each row differs from a plain playable press of Z in one respect, so a failure points at the
  // one rule that was broken. The audio is running in each case, so a stopped session cannot be
  // the reason for the silence.
  const Case cases[] = {
      {"Ctrl+Z", key('z', true, command()), false, false},
      {"Alt+Z", key('z', true, ui::Modifiers{true, false, false, false, false}), false, false},
      {"auto-repeat", key('z', true, {}, true), false, false},
      {"outside the table", key('a', true), false, false},
      {"settings window open", key('z', true), true, false},
      {"replay locks live input", key('z', true), false, true},
  };
  for (const Case& c : cases) {
    auto h = make_harness_app();
    h->set_audio_running(0, c.replay);
    // The settings window and the replay lock are set before the frame with the key press, since
    // that frame is the one that must refuse the note.
    h->state().settings.overlay_first = c.settings_open ? 1 : 0;
    h->frame({c.press});
    EXPECT_EQ(h->commands(), Commands{}) << c.name;
    EXPECT_TRUE(h->state().keyboard.held_notes.empty()) << c.name;
  }
  // Shift is allowed.
  auto h = make_harness_app();
  h->set_audio_running();
  h->frame({key('z', true, shell_test::shift_only())});
  EXPECT_EQ(h->commands(), (Commands{"on 60"}));
}

// Gives a widget the keyboard focus while `focus` is set; a text field
// also tells the toolkit that it is being edited, as every text editor does.
struct FocusingWorkspace : WorkspaceSeam {
  bool focus = false;
  bool text_field = true;
  void show(AppState&, ui::Context& context, FrameOutput&) override {
    const ui::Id id = ui::Id::make("test-text-field");
    // The widget is registered in each frame before its focus is asked for or given up, under an
    // id that stays the same.
    context.interact(ui::Rect{{20.0f, 60.0f}, {120.0f, 80.0f}}, id, ui::Sense::focusable_click());
    if (focus) {
      context.request_focus(id);
      // This extra note is what separates a text field from a button that merely has the focus,
      // and the two tests below depend on that difference.
      if (text_field) context.note_text_editor_focus();
    } else {
      context.surrender_focus(id);
    }
  }
};

// A key no text field takes plays whatever else holds the focus and
// whichever floating window is open beside the editor.
TEST(ComputerKeyboard, PlaysWithAFocusedControlOrAnOpenWindow) {
  struct Case {
    const char* name;
    bool focused_control;
    bool performances;
    bool variations;
    bool patch_json;
  };
  const Case cases[] = {
      {"a focused button", true, false, false, false},
      {"Performances open", false, true, false, false},
      {"Variations open", false, false, true, false},
      {"Patch JSON open", false, false, false, true},
      {"all at once", true, true, true, true},
  };
  for (const Case& c : cases) {
    auto h = make_harness_app();
    auto workspace = std::make_shared<FocusingWorkspace>();
    workspace->text_field = false;
    workspace->focus = c.focused_control;
    h->state().shell->seams.workspace = workspace;
    // The flags are in the order patch JSON, variations, performances, which is the reverse of the
    // order in the case table.
    h->state().shell->windows = ViewWindowFlags{c.patch_json, c.variations, c.performances};
    h->set_audio_running();
    // An empty frame lets the workspace take the focus first, so the key press meets a control
    // that already holds it.
    h->frame({});
    if (c.focused_control) {
      // Without this check the case could pass although no control had the focus.
      ASSERT_TRUE(h->app.ui.context->focused().has_value()) << c.name;
    }
    h->frame({key('z', true)});
    h->frame({key('z', false)});
    EXPECT_EQ(h->commands(), (Commands{"on 60", "off 60"})) << c.name;
  }
}

// The focused text field blocks the new note of Z. The release of X still goes through, because
// otherwise note 62, started before the focus moved, would go on sounding.
TEST(ComputerKeyboard, AFocusedWidgetKeepsNewNotesButNotReleases) {
  auto h = make_harness_app();
  auto workspace = std::make_shared<FocusingWorkspace>();
  h->state().shell->seams.workspace = workspace;
  h->set_audio_running();
  h->frame({key('x', true)});  // held before the field takes the focus
  workspace->focus = true;
  // This frame runs show with the flag set, so the field has the focus before Z is pressed.
  h->frame({});
  h->frame({key('z', true)});
  h->frame({key('x', false)});
  EXPECT_EQ(h->commands(), (Commands{"on 62", "off 62"}));
}

TEST(ComputerKeyboard, LosingWindowFocusReleasesEverythingAtOnce) {
  auto h = make_harness_app();
  h->set_audio_running();
  h->frame({key('z', true), key('x', true)});
  h->frame({input::FocusEvent{false}});
  // One command ends both notes in place of an off for each, and the record of held notes is
  // emptied with it, so later key releases have nothing left to end.
  EXPECT_EQ(h->commands(), (Commands{"on 60", "on 62", "all off"}));
  EXPECT_TRUE(h->state().keyboard.held_notes.empty());
}

TEST(ComputerKeyboard, PlaysAfterAClickOrADragOnAGraphPort) {
  for (const bool drag : {false, true}) {
    SCOPED_TRACE(drag ? "drag" : "click");
    auto h = make_harness_app();
    h->set_audio_running();
    // The ports have to be drawn before their names can be looked up in the context.
    acceptance_settle_frames(h->app);
    std::string out;
    std::string in;
    // Takes the first output and the first input port it meets, found by name prefix, so the test
    // does not depend on particular modules in the patch.
    for (const ui::NamedWidgetRecord& record : h->app.ui.context->named_widgets()) {
      if (out.empty() && record.name.starts_with("graph-out:")) out = record.name;
      if (in.empty() && record.name.starts_with("graph-in:")) in = record.name;
    }
    ASSERT_FALSE(out.empty());
    ASSERT_FALSE(in.empty());
    const auto done = drag ? ui::acceptance_drag_widget_to_widget(h->app.ui, out, in)
                           : ui::acceptance_click_widget_center(h->app.ui, out);
    ASSERT_TRUE(done.has_value()) << done.error();
    acceptance_settle_frames(h->app);
    // A port that kept the focus after the click or drag would be a focused widget the user did
    // not choose.
    EXPECT_FALSE(h->app.ui.context->focused().has_value()) << "the port gave the focus back";
    // Drops whatever the pointer work may have sent, so the last check sees the key's note alone.
    h->commands();
    h->frame({key('z', true)});
    EXPECT_EQ(h->commands(), (Commands{"on 60"}));
  }
}

}  // namespace
}  // namespace veltrane::app
