// The Tempo & clock window's texts and the clock settings each control
// queues.
#include "app/views/tempo_clock/musical_clock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/state/app_action.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_views/view_rig.hpp"

namespace veltrane::app {
namespace {

using view_test::ViewRig;

TEST(MusicalClock, StatusTexts) {
  struct Case {
    const char* name;
    std::optional<MusicalClockSession> session;
    kit::Language language;
    std::string text;
  };
  const Case cases[] = {
      {"no session", std::nullopt, kit::Language::English,
       "Clock settings for the next audio session"},
      {"paused", MusicalClockSession{120.0, 3.5, false}, kit::Language::English,
       "120 BPM · Paused · 3.50000 quarter notes"},
      {"running, shortest tempo", MusicalClockSession{137.12500000000003, -0.25, true},
       kit::Language::English, "137.12500000000003 BPM · Running · -0.25000 quarter notes"},
      {"Chinese", MusicalClockSession{90.0, 1.0, true}, kit::Language::SimplifiedChinese,
       "90 BPM · 运行中 · 1.00000 个四分音符"},
  };
  // The status text depends on the language and the view, so the cases run without a rig or a
  // drawn frame.
  for (const Case& c : cases) {
    MusicalClockView view;
    view.session = c.session;
    EXPECT_EQ(musical_clock_status_text(c.language, view), c.text) << c.name;
  }
}

// Holds the panel's inputs together with the rig that draws them. The draw callback captures this
// and reads view and draft in every frame, so a test may change either between frames, and the
// object must stay where it was built.
struct ClockRig {
  MusicalClockView view;
  MusicalClockDraft draft;
  ViewRig rig;
  ClockRig()
      : rig([this](ui::Ui& ui, FrameOutput& output) {
          draw_musical_clock_panel(ui, kit::Language::English, view, draft, output);
        }) {}
  // Checks that exactly one clock action is queued, then takes it out, so the next call sees just
  // what the next control did. It uses EXPECT and an early return because ASSERT cannot be used in
  // a function that returns a value, and front() on an empty list would be undefined.
  ClockSettingsPayload only_action() {
    EXPECT_EQ(rig.actions.size(), 1u);
    if (rig.actions.empty()) return {};
    EXPECT_EQ(rig.actions.front().kind(), AppActionKind::ApplyClockSettings);
    // The payload is copied out before the clear below destroys the action that holds it.
    ClockSettingsPayload payload =
        app_action_payload<AppActionKind::ApplyClockSettings>(rig.actions.front());
    rig.actions.clear();
    return payload;
  }
};

// The payload's fields are position, tempo and running flag, in that order. An empty optional
// marks a setting that the control did not touch.
TEST(MusicalClock, EachControlQueuesItsSetting) {
  ClockRig clock;
  clock.rig.settle();
  // Pause, then Resume: only the running flag.
  clock.rig.click("clock-playing");
  EXPECT_EQ(clock.only_action(), (ClockSettingsPayload{std::nullopt, std::nullopt, false}));
  // The click changes the draft as well as queueing the action. No session is set in the view, so
  // the second click has to resume from this draft value.
  EXPECT_FALSE(clock.draft.running);
  clock.rig.settle();
  clock.rig.click("clock-playing");
  EXPECT_EQ(clock.only_action(), (ClockSettingsPayload{std::nullopt, std::nullopt, true}));
  // Return to zero keeps the running flag.
  clock.rig.click("clock-zero");
  EXPECT_EQ(clock.only_action(), (ClockSettingsPayload{0.0, std::nullopt, true}));
  // A typed tempo reaches the action bit for bit, with the running flag.
  ASSERT_TRUE(
      ui::acceptance_click_type_and_enter(clock.rig.headless, "clock-tempo", "137.12500000000003"));
  // The comparison is exact. A detour through float would round this tempo to 137.125 and fail
  // here.
  EXPECT_EQ(clock.only_action(), (ClockSettingsPayload{std::nullopt, 137.12500000000003, true}));
  EXPECT_EQ(clock.draft.tempo_bpm, 137.12500000000003);
  // Positions before zero are accepted, unlike tempos, which must be above zero.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(clock.rig.headless, "clock-position", "-4.25"));
  EXPECT_EQ(clock.only_action(), (ClockSettingsPayload{-4.25, std::nullopt, true}));
  // The same tempo again queues nothing; a text out of range neither.
  ASSERT_TRUE(
      ui::acceptance_click_type_and_enter(clock.rig.headless, "clock-tempo", "137.12500000000003"));
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(clock.rig.headless, "clock-tempo", "2000000"));
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(clock.rig.headless, "clock-tempo", "0"));
  // The three entries above fail for different reasons: the first equals the current tempo,
  // 2000000 is above the limit of 1000000, and 0 lies just outside the open lower end of the
  // range.
  EXPECT_TRUE(clock.rig.actions.empty());
}

TEST(MusicalClock, ReplayAndPendingChangesDisableTheControls) {
  struct Case {
    const char* name;
    bool changing;
    bool replaying;
    bool applying;
  };
  // Each case raises one flag and leaves the other two down, so every flag has to block the
  // controls by itself.
  for (const Case c : {Case{"replay", false, true, false}, Case{"opening", true, false, false},
                       Case{"applying", false, false, true}}) {
    SCOPED_TRACE(c.name);
    ClockRig clock;
    // A session is present, which leaves the raised flag as the reason for the blocked controls.
    clock.view.session = MusicalClockSession{};
    clock.view.session_changing = c.changing;
    clock.view.replaying = c.replaying;
    clock.view.applying = c.applying;
    clock.view.error = "tempo must be finite and in (0, 1000000] BPM";
    clock.rig.settle();
    clock.rig.click("clock-playing");
    clock.rig.click("clock-zero");
    EXPECT_TRUE(clock.rig.actions.empty());
    // Pause normally flips the draft too, so an empty action list is not enough: the draft must
    // still say running.
    EXPECT_TRUE(clock.draft.running);
  }
}

}  // namespace
}  // namespace veltrane::app
