// Design › Signal path through the headless driver: a pick that changes a
// choice leaves its one edit and closes the menu, the current row and a
// read-only sound leave none, and every row shares one width of at least
// 232 points.
#include "app/workbench/panels/inspector/signal_path_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace signal_path_menu_test {
namespace {

struct MenuScreen {
  bool editable = true;
  // At 0 the "original" mapping row is the current one: picking it changes nothing, while picking
  // "precise" is a change.
  std::uint8_t mapping = 0;
  std::optional<sound::DesignEdit> result;

  void operator()(ui::Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  {{0.0f, 0.0f}, {300.0f, 40.0f}});
      WorkbenchFrameEdits edits;
      SignalPathMenuContext menu{editable, 1, mapping, 0, 1, edits, std::nullopt};
      signal_path_submenu(root, menu);
      // The screen is redrawn on every frame, and a menu built for a later frame has no result.
      // Copying only when there is one keeps the pick through the settling frames that follow it.
      if (menu.result) result = std::move(menu.result);
      // The menu notes its widgets in the frame's edits. Passing them on to the context is what
      // lets the tests find rows by name.
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
      }
    });
  }
};

// screen is declared before ui because the draw callback reads it: it is built first and destroyed
// last. The callback holds this, so the fixture must stay where it is.
struct SignalPathMenuTest : ::testing::Test {
  MenuScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });
  bool has(std::string_view name) { return ui::acceptance_find_named_entry(ui, name).has_value(); }
  // Settles once before the click, so that the button has been drawn and has a position, and once
  // after it, so that the rows exist. The function returns void because ASSERT macros need that.
  void open() {
    ui::acceptance_settle_frames(ui);
    ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "signal-path").has_value());
    ui::acceptance_settle_frames(ui);
    ASSERT_TRUE(has("mapping-path:precise"));
  }
  void pick(std::string_view row) {
    const auto entry = ui::acceptance_find_named_entry(ui, row);
    ASSERT_TRUE(entry.has_value()) << row;
    ui::acceptance_press_release_at(ui, entry->rect.center().x, entry->rect.center().y);
    ui::acceptance_settle_frames(ui);
  }
};

TEST_F(SignalPathMenuTest, PreciseMappingFromOriginalLeavesItsEditAndCloses) {
  open();
  pick("mapping-path:precise");
  ASSERT_TRUE(screen.result.has_value());
  const auto* edit = std::get_if<sound::MappingPrecisionSelection>(&screen.result->kind);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->binary64);
  EXPECT_FALSE(has("mapping-path:precise")) << "the menu closed";
}

TEST_F(SignalPathMenuTest, TheCurrentRowAndAReadOnlySoundLeaveNoEdit) {
  struct Case {
    const char* name;
    bool editable;
    const char* row;
  };
  // With mapping at 0, "precise" would be a real change, so in the second case the read-only flag
  // alone holds the edit back.
  const Case cases[] = {{"the current row", true, "mapping-path:original"},
                        {"read-only", false, "mapping-path:precise"},
                        {"read-only signal path", false, "signal-path:original"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.editable = c.editable;
    // The result outlives a frame, so an edit from an earlier case would otherwise be taken for
    // this one's. The new editable value takes effect when open() draws again.
    screen.result.reset();
    open();
    pick(c.row);
    EXPECT_FALSE(screen.result.has_value());
    // Closes it for the next case.
    ui::acceptance_press_release_at(ui, 290.0f, 600.0f);
    ui::acceptance_settle_frames(ui);
  }
}

TEST_F(SignalPathMenuTest, EveryRowSharesTheWidestRowsWidth) {
  open();
  float width = 0.0f;
  for (const char* prefix : {"signal-path:", "mapping-path:", "target-path:", "parameter-path:"}) {
    for (const char* option : {"precise", "original"}) {
      const std::string name = std::string(prefix) + option;
      const auto row = ui::acceptance_find_named_entry(ui, name);
      ASSERT_TRUE(row.has_value()) << name;
      // Zero marks the width as not yet taken; the first row sets it and the other seven are
      // compared with it.
      if (width == 0.0f) width = row->rect.width();
      EXPECT_FLOAT_EQ(row->rect.width(), width) << name;
    }
  }
  EXPECT_GE(width, kSignalPathRowMinimumWidth);
}

}  // namespace
}  // namespace signal_path_menu_test
}  // namespace veltrane::workbench
