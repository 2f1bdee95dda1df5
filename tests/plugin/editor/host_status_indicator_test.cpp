// The hosted editor's status indicator: its line in English and Chinese,
// the warning while an observation stop is unconfirmed, the hover help and
// the host actions a right click opens.
#include "app/plugin/view/host_status_indicator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::plugin::view {
namespace {

// Language 0 picks the English catalogue and 1 the Chinese one. A missing rate and a rate of 0
// give the same "unavailable" text. An unconfirmed stop takes the place of the status: in the
// fourth row "Edit applied" is passed in, yet the expected line ends with the stop warning, two
// spaces after "Host: 44100 Hz", and the hover text gains an explanation above its usual last
// line.
TEST(HostStatusIndicator, TextsFollowTheRateTheStatusAndAnUnconfirmedStop) {
  struct Case {
    int language;
    const char* status;
    std::optional<std::uint32_t> rate;
    bool unconfirmed;
    const char* line;
    const char* hover;
  };
  const Case cases[] = {
      {0, "", 48000, false, "Host: 48000 Hz", "Right-click for host actions and diagnostics."},
      {0, "Edit applied", std::nullopt, false, "Host rate unavailable  Edit applied",
       "Right-click for host actions and diagnostics."},
      {0, "", 0, false, "Host rate unavailable", "Right-click for host actions and diagnostics."},
      {0, "Edit applied", 44100, true, "Host: 44100 Hz  Observation stop is unconfirmed.",
       "The processor has not confirmed stopping the earlier observation. A timeout does not "
       "confirm a stop.\nRight-click for host actions and diagnostics."},
      {1, "", 48000, false, "宿主：48000 Hz", "右键单击可使用宿主操作和诊断。"},
      {1, "", std::nullopt, true, "宿主采样率不可用  观测停止尚未确认。",
       "处理器尚未确认停止先前的观测。超时不代表已停止。\n右键单击可使用宿主操作和诊断。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const HostStatusTexts texts = host_status_texts(workbench::workbench_catalogue_for(c.language),
                                                    c.status, c.rate, c.unconfirmed);
    EXPECT_EQ(texts.line, c.line);
    EXPECT_EQ(texts.warning, c.unconfirmed);
    EXPECT_EQ(texts.hover, c.hover);
  }
}

// Draws the indicator in a bottom panel and counts how often the menu callback runs. The count
// shows whether the menu is open, because the callback draws the menu's contents.
struct IndicatorScreen {
  bool unconfirmed = false;
  int actions_drawn = 0;
  void operator()(ui::Context& context) {
    ui::bottom_panel(context, "status", 26.0f, [&] {
      context.record_named_widget(
          "host-editor-status",
          host_status_indicator(context, "", 48000, unconfirmed, [&](ui::Ui& menu) {
            ++actions_drawn;
            context.record_named_widget("host-action", ui::label(context, "Import sound"));
            (void)menu;
          }));
    });
    ui::central_panel(context, "rest", [] {});
  }
};

TEST(HostStatusIndicator, HoverExplainsAndARightClickOpensTheHostActions) {
  IndicatorScreen screen;
  // The frame callback holds the screen by reference, so the counter read below is the one the
  // frames change, and the screen has to outlive the headless UI.
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([&](ui::Context& c) { screen(c); });
  ui::acceptance_settle_frames(ui);
  const auto status = ui::acceptance_find_named_entry(ui, "host-editor-status");
  ASSERT_TRUE(status.has_value());
  // The centre is taken after the layout has settled, and the hover, the press and the release all
  // use this one point.
  const ui::Vec2 at = status->rect.center();
  ui::acceptance_run_frame_with_input(ui, {input::PointerMoved{at}});
  ui::acceptance_settle_frames(ui);
  bool hover = false;
  for (const ui::PaintedText& text : ui::acceptance_painted_texts(ui)) {
    hover = hover || text.text == "Right-click for host actions and diagnostics.";
  }
  EXPECT_TRUE(hover);
  EXPECT_EQ(screen.actions_drawn, 0) << "no menu before the right click";

  // A right click is a press and then a release at the same point, each given to a frame of its
  // own.
  ui::acceptance_run_frame_with_input(
      ui, {input::PointerButtonEvent{at, ui::PointerButton::Secondary, true, {}}});
  ui::acceptance_run_frame_with_input(
      ui, {input::PointerButtonEvent{at, ui::PointerButton::Secondary, false, {}}});
  ui::acceptance_settle_frames(ui);
  // The exact count depends on how many frames settling takes, since each frame that draws the
  // menu adds one, so only a count above zero is required.
  EXPECT_GT(screen.actions_drawn, 0);
  EXPECT_TRUE(ui::acceptance_find_named_entry(ui, "host-action").has_value());
}

}  // namespace
}  // namespace veltrane::plugin::view
