// The Perform menu's MIDI and Voice & performance windows in the headless
// program on a harness engine: the rows open them, routing applies as one
// action and "Monophonic" leaves as a guarded background edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "app/state/app_action.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_shell/harness_app.hpp"

namespace veltrane::app {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;

void click(HarnessApp& h, const char* name) {
  const auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
}

TEST(PerformWindows, MidiRoutingAppliesFromItsWindow) {
  auto h = make_harness_app();
  h->app.ui.screen = {1440.0f, 900.0f};
  acceptance_settle_frames(h->app);
  click(*h, "menu-perform");
  click(*h, "midi-open");
  EXPECT_TRUE(h->state().views.midi_open);
  click(*h, "midi-mode:1");
  EXPECT_EQ(h->state().views.midi_routing.mode, 1);
  h->layer->applied.clear();
  click(*h, "midi-apply");
  ASSERT_EQ(h->layer->applied.size(), 1u);
  EXPECT_EQ(h->layer->applied.front(), midi_routing_action({1, 0, 0}));
}

TEST(PerformWindows, MonophonicLeavesAsOneGuardedEdit) {
  auto h = make_harness_app();
  h->app.ui.screen = {1440.0f, 900.0f};
  acceptance_settle_frames(h->app);
  click(*h, "menu-perform");
  click(*h, "voice-performance-open");
  ASSERT_TRUE(ui::acceptance_find_named_entry(h->app.ui, "performance-law").has_value());
  h->layer->applied.clear();
  click(*h, "performance-mono");
  ASSERT_EQ(h->layer->applied.size(), 1u);
  EXPECT_EQ(h->layer->applied.front().kind(), AppActionKind::EditDesignInBackgroundGuarded);
}

}  // namespace
}  // namespace veltrane::app
