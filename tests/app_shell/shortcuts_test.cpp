// The shell's keyboard shortcuts through the headless driver: what reaches
// the action layer, and what is left in the input for later widgets.
#include "app/program_shell/shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/toolkit/text_edit.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::command;
using shell_test::key;
using shell_test::make_harness_app;
namespace keys = input::keys;
using Kinds = std::vector<AppActionKind>;

// Sends key presses through frames and compares the actions that come out, in order. Most of the
// tests use the complete program and read the actions its layer has applied; two call the shortcut
// functions directly inside a frame, to see which events are left for widgets drawn later. An
// action needs its key, the right modifiers, an open gate and, for undo and redo, a step in the
// history. The settings shortcut is handled before the gate is read, so opening the settings
// silences the others within the same frame.
Kinds applied_kinds(const shell_test::HarnessApp& h) {
  Kinds out;
  for (const AppAction& a : h.layer->applied) out.push_back(a.kind());
  return out;
}

// Both documents of the entry are the current sound. The entry only makes the history non-empty,
// so undoing or redoing it leads to the same sound.
sound::SoundHistoryEntry history_entry(const AppState& state) {
  return sound::SoundHistoryEntry{"edit", state.sound->current, state.sound->current, 0};
}

TEST(ShellShortcuts, PressesBecomeActionsInTableOrder) {
  struct Case {
    const char* name;
    std::vector<ui::InputEvent> presses;
    bool undo_steps;
    bool redo_steps;
    Kinds expected;
  };
  const ui::Modifiers ctrl_alt = command(false, true);
  // The first row keeps Ctrl+Shift+S from also counting as Ctrl+S. The row with two shortcuts
  // presses O before S and still expects the save first, because the order follows the shortcut
  // table and not the events.
  const Case cases[] = {
      {"Ctrl+Shift+S is save as only",
       {key(keys::kS, true, command(true))},
       false,
       false,
       {AppActionKind::SaveSoundAs}},
      {"Ctrl+S", {key(keys::kS, true, command())}, false, false, {AppActionKind::SaveSound}},
      {"Ctrl+Alt+S still saves",
       {key(keys::kS, true, ctrl_alt)},
       false,
       false,
       {AppActionKind::SaveSound}},
      {"Ctrl+O", {key(keys::kO, true, command())}, false, false, {AppActionKind::OpenSound}},
      {"two shortcuts in table order",
       {key(keys::kO, true, command()), key(keys::kS, true, command())},
       false,
       false,
       {AppActionKind::SaveSound, AppActionKind::OpenSound}},
      {"S, Z, O without Ctrl", {key(keys::kS, true), key(keys::kO, true)}, true, true, {}},
      {"Ctrl+Z with history", {key(keys::kZ, true, command())}, true, false, {AppActionKind::Undo}},
      {"Ctrl+Z with nothing to undo", {key(keys::kZ, true, command())}, false, true, {}},
      {"Ctrl+Shift+Z with history",
       {key(keys::kZ, true, command(true))},
       true,
       true,
       {AppActionKind::Redo}},
      {"Ctrl+Shift+Z never falls back to undo",
       {key(keys::kZ, true, command(true))},
       true,
       false,
       {}},
  };
  for (const Case& c : cases) {
    // A new program per row, so neither history nor applied actions carry over into the next one.
    auto h = make_harness_app();
    if (c.undo_steps) h->state().sound->history.edit().entries.push_back(history_entry(h->state()));
    if (c.redo_steps) h->state().sound->history.edit().redo.push_back(history_entry(h->state()));
    // An empty frame first, so the presses meet a program that has already drawn once.
    h->frame({});
    h->frame(c.presses);
    EXPECT_EQ(applied_kinds(*h), c.expected) << c.name;
  }
}

TEST(ShellShortcuts, SettingsShortcutOpensTheWindowAndSilencesTheOthers) {
  auto h = make_harness_app();
  // Gives Ctrl+Z something to undo. With an empty history it would do nothing anyway, and the
  // silence checked below would prove nothing about the window.
  h->state().sound->history.edit().entries.push_back(history_entry(h->state()));
  // Both presses share a frame: Ctrl+Comma sets the flag, the gate then finds the settings open,
  // and the save is dropped although no settings window was open when the frame began.
  h->frame({key(keys::kComma, true, command()), key(keys::kS, true, command())});
  EXPECT_EQ(h->state().settings.overlay_first, 1);
  EXPECT_EQ(applied_kinds(*h), Kinds{}) << "the frame that opens the settings";
  h->frame({key(keys::kS, true, command()), key(keys::kZ, true, command())});
  EXPECT_EQ(applied_kinds(*h), Kinds{}) << "while the settings window is open";

  struct Blocker {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*set)(AppState&);
  };
  const Blocker blockers[] = {
      {"about window", [](AppState& s) { s.settings.overlay_second = 1; }},
      {"document window", [](AppState& s) { s.shell->windows.document_open = true; }},
      {"close prompt", [](AppState& s) { s.shell->close_prompt_open = true; }},
      {"pending sound switch", [](AppState& s) { s.pending_sound_open = OpenSoundRequest{}; }},
  };
  for (const Blocker& b : blockers) {
    // One blocker at a time in its own program, so each has to close the gate alone.
    auto g = make_harness_app();
    b.set(g->state());
    g->frame({key(keys::kS, true, command())});
    EXPECT_EQ(applied_kinds(*g), Kinds{}) << b.name;
  }
}

TEST(ShellShortcuts, AConsumedPressIsGoneForLaterWidgets) {
  ui::Context context;
  std::vector<AppAction> actions;
  // A value that the frame cannot produce from two events: if the callback never ran, the last
  // check would fail instead of passing by chance.
  std::size_t left = 99;
  ui::FrameInput input;
  input.events = {key(keys::kS, true, command(true)), key(keys::kZ, true, command())};
  input.modifiers = command(true);
  context.run_frame(std::move(input), [&](ui::Context& c) {
    // A frame can run its callback in more than one pass. Without this line a later pass could
    // overwrite the count taken in the first.
    if (c.pass_index() != 0) return;
    consume_file_shortcuts(c, actions);
    // With zero undo and zero redo steps, Ctrl+Z cannot become an action, yet its press must still
    // leave the event list.
    consume_undo_redo_shortcuts(c, 0, 0, actions);
    left = c.events().size();
  });
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind(), AppActionKind::SaveSoundAs);
  EXPECT_EQ(left, 0u) << "a shortcut whose condition fails is still consumed";
}

// A text field that holds the keyboard focus keeps Ctrl+Z and Ctrl+Comma (the
// field undoes its own typing); Ctrl+S and Ctrl+O still queue their actions.
TEST(ShellShortcuts, AFocusedTextFieldKeepsItsKeysButNotTheFileShortcuts) {
  auto h = make_harness_app();
  h->state().sound->history.edit().entries.push_back(history_entry(h->state()));
  ui::Context& context = h->context();
  const ui::Id field = ui::Id::make("shortcuts-test-field");
  std::string text;
  std::vector<AppAction> actions;
  double time = 1.0;
  auto frame = [&](std::vector<ui::InputEvent> events, bool focus) {
    ui::FrameInput input;
    // Time moves forward by 0.1 per call, so successive frames never share a time.
    input.time = (time += 0.1);
    input.events = std::move(events);
    input.modifiers = command();
    input.screen_rect = ui::Rect{{0.0f, 0.0f}, {800.0f, 600.0f}};
    context.run_frame(std::move(input), [&](ui::Context& c) {
      // The shortcuts run before the field is drawn, so they see the events first and whatever
      // they leave reaches the field. They run in the first pass only, since a second run could
      // queue the actions again.
      if (c.pass_index() == 0) {
        apply_settings_shortcut(c, h->state().settings);
        apply_file_and_history_shortcuts(c, shortcut_gate(h->state()), actions);
      }
      ui::central_panel(c, "shortcuts-test", [&] {
        ui::Ui ui(c, ui::LayerId::background(), ui::Id::make("shortcuts-test-root"),
                  ui::Rect{{0.0f, 0.0f}, {800.0f, 600.0f}});
        if (focus) c.request_focus(field);
        ui::TextEditOptions options;
        options.id = field;
        ui::text_edit_singleline(ui, text, options);
      });
    });
  };
  frame({}, false);
  // The control case: the same press does undo while nothing has the focus, so its absence later
  // is due to the focused field and not to this setup.
  frame({key(keys::kZ, true, command())}, false);
  ASSERT_EQ(actions.size(), 1u) << "without a focused field Ctrl+Z undoes the sound";
  EXPECT_EQ(actions[0].kind(), AppActionKind::Undo);

  actions.clear();
  // Focus is asked for in one frame only. The next frame lets the field hold it unaided before the
  // keys arrive.
  frame({}, true);
  frame({}, false);
  frame({key(keys::kZ, true, command()), key(keys::kS, true, command()),
         key(keys::kO, true, command())},
        false);
  std::vector<AppActionKind> kinds;
  for (const AppAction& a : actions) kinds.push_back(a.kind());
  // Three keys went in and two actions come out, with Undo missing because the field kept Ctrl+Z.
  EXPECT_EQ(kinds, (Kinds{AppActionKind::SaveSound, AppActionKind::OpenSound}));
  frame({key(keys::kComma, true, command())}, false);
  EXPECT_EQ(h->state().settings.overlay_first, 0) << "Ctrl+Comma reached the field";
}

}  // namespace
}  // namespace veltrane::app
