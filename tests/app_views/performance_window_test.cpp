// The Performances window and its confirmation through the headless
// driver: which buttons queue while audio, a recording, a task or a curve
// draft is in the way, the session and summary lines, the confirmation's
// bodies, and its "Close" acting as "Keep working".
#include "app/views/performance/performance_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/state/app_action.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {
namespace {

using Kind = AppActionKind;

// Draws the Performances window and its confirmation from plain fields that the tests set. The
// frame hands the window its open flags to write to, so a click that opens the automation editor
// shows up in automation_open and automation_raise after the frame.
struct PerformanceScreen {
  PerformanceViewState view;
  bool window_open = true;
  bool curve_draft = false;
  bool automation_open = false;
  bool automation_raise = false;
  std::vector<AppAction> actions;

  void operator()(ui::Context& context) {
    FrameOutput output;
    PerformanceWindowFrame frame{
        kit::Language::English, output,          window_open,     curve_draft,
        std::nullopt,           automation_open, automation_raise};
    ui::central_panel(context, "centre", [&] {});
    draw_performances_window(context, view, frame);
    // The driver finds widgets by the names recorded in the context, so the names in the output
    // are passed on in every frame.
    for (const ui::NamedWidgetRecord& record : output.named_widgets) {
      context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // The output is local to one frame and a click spans several, so its actions are moved into
    // the list that outlives them.
    for (AppAction& action : output.actions) actions.push_back(std::move(action));
  }
};

// A finished, unsaved performance with no task running. Its 600000 frames at 48000 Hz make the
// 12.50 s that the text tests expect.
engine::PerformanceStatus loaded() {
  engine::PerformanceStatus tasks;
  tasks.open = true;
  tasks.sample_rate = 48000;
  tasks.length_frames = 600000;
  tasks.command_count = 42;
  tasks.replacement_count = 3;
  tasks.unsaved = true;
  return tasks;
}

// Screen is declared before the driver, whose callback draws it.
struct PerformanceWindowTest : ::testing::Test {
  PerformanceScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  // The actions one click on `name` queued; none when it is not drawn.
  std::vector<Kind> click(std::string_view name) {
    // Tests change the view between clicks, so the window is first drawn in its new state. The
    // list is cleared after that, which leaves just what the click queued.
    ui::acceptance_settle_frames(ui);
    screen.actions.clear();
    // An empty result can mean a disabled button or one that is not drawn. Where the difference
    // matters, the caller checks has() as well.
    if (!ui::acceptance_click_widget_center(ui, name)) return {};
    std::vector<Kind> kinds;
    for (const AppAction& action : screen.actions) kinds.push_back(action.kind());
    return kinds;
  }
};

// Each case puts the window in one state and lists buttons with whether a click may queue. A
// button that may not queue must still be drawn, which tells a disabled button from a missing one.
TEST_F(PerformanceWindowTest, ButtonsQueueOnlyWhenNothingIsInTheWay) {
  struct Case {
    const char* name;
    bool audio = false;
    bool changing = false;
    bool recording = false;
    bool task = false;
    bool draft = false;
    bool loaded = true;
    std::vector<std::pair<const char*, bool>> buttons;  // id, queues
  };
  const std::vector<Case> cases{
      {"nothing loaded",
       false,
       false,
       false,
       false,
       false,
       false,
       {{"performance-record", true}, {"performance-open", true}, {"performance-save", false}}},
      {"loaded and idle",
       false,
       false,
       false,
       false,
       false,
       true,
       {{"performance-save", true},
        {"performance-replay", true},
        {"performance-export", true},
        {"performance-compiled", true}}},
      {"recording",
       true,
       false,
       true,
       false,
       false,
       true,
       {{"performance-record", false},
        {"performance-open", false},
        {"performance-finish", true},
        {"performance-save", false},
        {"performance-export", false}}},
      {"recording while the session changes",
       true,
       true,
       true,
       false,
       false,
       true,
       {{"performance-finish", false}}},
      {"a curve draft",
       false,
       false,
       false,
       false,
       true,
       true,
       {{"performance-save", false},
        {"performance-replay", false},
        {"performance-export", false},
        {"performance-compiled", false},
        {"performance-record", true}}},
      {"a file task",
       false,
       false,
       false,
       true,
       false,
       true,
       {{"performance-record", false}, {"performance-save", false}, {"performance-replay", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view is rebuilt for every case, so no flag carries over from the one before.
    screen.view = {};
    if (c.loaded) screen.view.tasks = loaded();
    screen.view.tasks.task_running = c.task;
    screen.view.session.audio_running = c.audio;
    screen.view.session.transition_pending = c.changing;
    // Recording is an optional status, and its presence alone marks a recording, so an empty one
    // is enough.
    if (c.recording) screen.view.session.recording = engine::RecordingStatus{};
    screen.curve_draft = c.draft;
    // With nothing loaded the file buttons are not drawn at all, so the test checks that they are
    // absent instead of clicking them.
    if (!c.loaded) {
      ui::acceptance_settle_frames(ui);
      EXPECT_FALSE(has("performance-save")) << "only the record and open row";
      EXPECT_FALSE(has("performance-replay"));
    }
    for (const auto& [id, queues] : c.buttons) {
      SCOPED_TRACE(id);
      // This entry was covered by the absence check above and would fail the has() check below.
      if (!c.loaded && std::string_view(id) == "performance-save") continue;
      ui::acceptance_settle_frames(ui);
      ASSERT_TRUE(has(id)) << "recorded whether or not it is enabled";
      // Counting to exactly one also catches a click that queues its action twice.
      EXPECT_EQ(click(id).size(), queues ? 1u : 0u);
    }
  }
}

// Opening the editor is a change of window state, not an application action. Both flags are set:
// one opens the window and the other asks for it to be raised.
TEST_F(PerformanceWindowTest, TheAutomationButtonOpensTheEditorAndQueuesNothing) {
  screen.view.tasks = loaded();
  EXPECT_TRUE(click("performance-automation").empty());
  EXPECT_TRUE(screen.automation_open);
  EXPECT_TRUE(screen.automation_raise);
}

TEST_F(PerformanceWindowTest, SessionAndSummaryLines) {
  PerformanceViewState view;
  view.session.replay_active = true;
  view.session.sample_rate = 48000;
  view.session.replay_position = 48000;
  view.session.replay_length = 600000;
  // Positions are frames divided by the rate: 48000 / 48000 gives 1.00 and 600000 / 48000 gives
  // 12.50.
  EXPECT_EQ(performance_session_text(view), "Replaying · 1.00 / 12.50 s");

  // Clearing the whole view matters, since the replay flag left from above would still choose the
  // replay line.
  view = {};
  view.session.audio_running = true;
  EXPECT_EQ(performance_session_text(view), std::nullopt) << "live audio shows its notice";
  // The 120000 frames read as 2.50 s, followed by the 7 commands and 2 sound changes. Audio is
  // still running here, so the recording line takes the place of the empty answer above.
  view.session.recording = engine::RecordingStatus{std::nullopt, 120000, 7, 2, 0};
  EXPECT_EQ(performance_session_text(view), "Recording · 2.50 s · 7 commands · 2 sound changes");

  view = {};
  view.tasks = loaded();
  EXPECT_EQ(performance_summary_text(view),
            "12.50 s · 48000 Hz · 42 commands · 3 sound changes · Unsaved");
  view.tasks.unsaved = false;
  // An absent replacement count is written as 0, so the line keeps its shape.
  view.tasks.replacement_count.reset();
  EXPECT_EQ(performance_summary_text(view),
            "12.50 s · 48000 Hz · 42 commands · 0 sound changes · Saved");
}

// Each case leads to one body of the confirmation, lists the buttons that must work with the
// action they queue, and names buttons of other bodies that must not be drawn.
TEST_F(PerformanceWindowTest, TheConfirmationShowsOneBodyAndItsButtons) {
  struct Case {
    const char* name;
    bool recording = false;
    bool changing = false;
    bool task = false;
    bool draft = false;
    KeepPerformanceBody body;
    std::vector<std::pair<const char*, Kind>> buttons;
    std::vector<const char*> absent;
  };
  const std::vector<Case> cases{
      {"recording",
       true,
       false,
       false,
       false,
       KeepPerformanceBody::FinishRecording,
       {{"performance-confirm-finish", Kind::FinishAudioSession}},
       {"performance-confirm-save"}},
      {"the session changes",
       false,
       true,
       false,
       false,
       KeepPerformanceBody::Waiting,
       {},
       {"performance-confirm-save", "performance-confirm-apply"}},
      {"a task",
       false,
       false,
       true,
       false,
       KeepPerformanceBody::Waiting,
       {},
       {"performance-confirm-discard"}},
      {"a draft",
       false,
       false,
       false,
       true,
       KeepPerformanceBody::CurveDraft,
       {{"performance-confirm-apply", Kind::ApplyCurveDraft},
        {"performance-confirm-draft-discard", Kind::DiscardCurveDraft}},
       {"performance-confirm-save"}},
      {"unsaved",
       false,
       false,
       false,
       false,
       KeepPerformanceBody::SaveOrDiscard,
       {{"performance-confirm-save", Kind::SavePerformance},
        {"performance-confirm-discard", Kind::DiscardAndContinue}},
       {"performance-confirm-apply"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Performances window is closed, so the confirmation has to appear by itself from the
    // pending intent.
    screen.window_open = false;
    screen.view = {};
    screen.view.tasks = loaded();
    screen.view.intent_pending = true;
    if (c.recording) screen.view.session.recording = engine::RecordingStatus{};
    screen.view.session.transition_pending = c.changing;
    screen.view.tasks.task_running = c.task;
    screen.curve_draft = c.draft;
    // The choice of body is checked as a plain function first. The clicks below then show that the
    // drawn dialog follows the same choice.
    EXPECT_EQ(keep_performance_body(screen.view, c.draft), c.body);
    // The clicks only queue actions and nothing here carries them out, so the same body stays up
    // for the next button.
    for (const auto& [id, kind] : c.buttons) {
      EXPECT_EQ(click(id), std::vector<Kind>{kind}) << id;
    }
    // The waiting cases have no buttons to click, so this is the first draw of their state.
    ui::acceptance_settle_frames(ui);
    for (const char* id : c.absent) EXPECT_FALSE(has(id)) << id;
    // Cancelling must be possible in every body, even while waiting, when there is nothing else to
    // click.
    EXPECT_EQ(click("performance-confirm-cancel"), std::vector<Kind>{Kind::KeepWorking});
  }
}

TEST_F(PerformanceWindowTest, ClosingTheConfirmationKeepsWorking) {
  screen.view.tasks = loaded();
  screen.view.intent_pending = true;
  ui::acceptance_settle_frames(ui);
  // The dialog is recorded under its own name, and its rectangle gives the place to press, since
  // the Close control is not looked up by name.
  auto surface = ui::acceptance_find_named_entry(ui, "keep-performance");
  ASSERT_TRUE(surface.has_value());
  screen.actions.clear();
  // The dialog's "Close" control sits at the right end of its header.
  ui::acceptance_press_release_at(ui, surface->rect.max.x - 30.0f, surface->rect.min.y + 29.0f);
  ASSERT_FALSE(screen.actions.empty());
  EXPECT_EQ(screen.actions.front().kind(), Kind::KeepWorking);
  // The queued action is not carried out here, so the test ends the intent itself. The dialog must
  // then be gone on the next draw.
  screen.view.intent_pending = false;
  ui::acceptance_settle_frames(ui);
  EXPECT_FALSE(has("keep-performance"));
}

}  // namespace
}  // namespace veltrane::app
