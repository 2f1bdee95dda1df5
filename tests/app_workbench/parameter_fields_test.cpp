// The parameter row helpers: the exact field's results against the
// current value, its read-only form, the slider and the width rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/workbench/panels/parameters.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace {

using synth::ParameterValue;
using ui::Context;

// State that outlives a frame, plus the callable that draws one frame from it. Tests change the
// fields between frames, and the next frame picks them up.
struct Row {
  // Holds typed text that isn't committed yet, keyed by the value of the field's id. It must
  // persist here because the request is rebuilt on each frame.
  ColdNumberDrafts drafts;
  synth::ParameterDescriptor descriptor;
  ParameterValue current = ParameterValue::binary32(0.5f);
  bool read_only = false;
  std::vector<ParameterValue> edits;

  Row() {
    descriptor.minimum = -1000.0f;
    descriptor.maximum = 1000.0f;
    descriptor.default_value = 0.0f;
  }

  void operator()(Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  context.available_rect());
      ExactParameterRequest request;
      request.current = current;
      request.descriptor = &descriptor;
      request.read_only = read_only;
      // The tests find the field by this name, and the read-only test rebuilds its id from the
      // same name and key. All of these must change together.
      request.name = "exact:1:fine";
      request.key = {1, 7};
      const ExactParameterResult result = edit_exact_parameter_value(root, drafts, 1, request);
      // The edit is set only when a commit changes the value. Writing it back makes the next frame
      // compare against the new value, as a real owner would.
      if (result.edit) {
        edits.push_back(*result.edit);
        current = *result.edit;
      }
    });
  }
};

// The frame callback uses row through this, so row must be declared before ui: it is then built
// first and destroyed last.
struct ParameterFieldTest : ::testing::Test {
  Row row;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](Context& c) { row(c); });
  void SetUp() override { ui::acceptance_settle_frames(ui); }
};

TEST_F(ParameterFieldTest, CommitsInTheValuesDomainAndTheSameValueReturnsNothing) {
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "exact:1:fine", "0.5").has_value());
  EXPECT_TRUE(row.edits.empty());
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "exact:1:fine", "-321.5").has_value());
  ASSERT_EQ(row.edits.size(), 1u);
  EXPECT_EQ(row.edits[0], ParameterValue::binary32(-321.5f));
  // Switching to binary64 changes how the typed text is read. Parsed as a float, "0.1" would
  // become 0.10000000149011612 and count as an edit.
  row.current = ParameterValue::binary64(0.1);
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "exact:1:fine", "0.1").has_value());
  EXPECT_EQ(row.edits.size(), 1u);  // same bits in binary64
}

// The number's value decides, not its spelling: 2.5 and 1.5e0 are refused, while 1e3 is 1000, a
// whole number that is also the descriptor's maximum.
TEST_F(ParameterFieldTest, IntegerScaleTakesOnlyWholeNumbers) {
  row.descriptor.scale = synth::ParameterScale::Integer;
  for (const char* text : {"2.5", "1.5e0", "1e3"}) {
    ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "exact:1:fine", text).has_value());
  }
  ASSERT_EQ(row.edits.size(), 1u);
  EXPECT_EQ(row.edits[0], ParameterValue::binary32(1000.0f));
}

TEST_F(ParameterFieldTest, ReadOnlyDropsTypedTextAndNeverEdits) {
  // No Enter is sent, so the text stays a draft and the field is still typing when read_only turns
  // on.
  ASSERT_TRUE(ui::acceptance_click_and_type(ui, "exact:1:fine", "7").has_value());
  const ui::Id id = cold_number_id("exact:1:fine", {1, 7});
  EXPECT_TRUE(ui::drag_value_is_typing(*ui.context, id));
  row.read_only = true;
  ui::acceptance_settle_frames(ui);
  EXPECT_FALSE(ui::drag_value_is_typing(*ui.context, id));
  EXPECT_EQ(row.drafts.drafts.count(id.value()), 0u);
  // The helper still succeeds on the read-only field, so the empty list shows that the typed 9 was
  // ignored.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "exact:1:fine", "9").has_value());
  EXPECT_TRUE(row.edits.empty());
}

TEST(ParameterWidths, NoRoomGivesZeroNeverNegative) {
  // The widths are captured by reference, because they are measured inside the frame callback and
  // checked only after the frames have settled.
  float free_width = 0.0f;
  float after_unit = 0.0f;
  float wide = 0.0f;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([&](Context& context) {
    ui::central_panel(context, "centre", [&] {
      const std::vector<std::string> labels = {"Sine", "Triangle"};
      ui::Ui narrow(context, ui::LayerId::background(), ui::Id::make("narrow"),
                    ui::Rect{{0.0f, 0.0f}, {0.0f, 20.0f}});
      free_width = remaining_slider_width(narrow, ParameterValue::binary32(440.0f), labels).x;
      after_unit =
          remaining_width_after_unit(narrow, "Hz", ParameterValue::binary32(440.0f), labels).x;
      ui::Ui roomy(context, ui::LayerId::background(), ui::Id::make("roomy"),
                   ui::Rect{{0.0f, 0.0f}, {600.0f, 20.0f}});
      const float slider = remaining_slider_width(roomy, ParameterValue::binary32(440.0f), {}).x;
      // This is a difference, not a width: what the unit takes away from the slider in the same
      // row.
      wide =
          slider - remaining_width_after_unit(roomy, "Hz", ParameterValue::binary32(440.0f), {}).x;
    });
  });
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(free_width, 0.0f);
  EXPECT_EQ(after_unit, 0.0f);
  EXPECT_GT(wide, 0.0f);  // the unit takes its width from the slider's
}

TEST(ParameterSlider, DragMapsThePositionBackThroughTheDescriptor) {
  synth::ParameterDescriptor descriptor;
  descriptor.minimum = 20.0f;
  descriptor.maximum = 20000.0f;
  descriptor.default_value = 440.0f;
  descriptor.scale = synth::ParameterScale::Logarithmic;
  float value = 440.0f;
  bool editable = true;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([&](Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  ui::Rect{{10.0f, 10.0f}, {410.0f, 60.0f}});
      const ParameterSliderResult result = normalized_parameter_slider(
          root, descriptor, ui::Id::make("slider"), value, editable, 48000.0f);
      // Records the slider's response under a name, which the lookup after the settled frames
      // needs to find its rectangle.
      context.record_named_widget("slider", result.response);
      if (result.edit) value = *result.edit;
    });
  });
  ui::acceptance_settle_frames(ui);
  const ui::Rect rect = ui::acceptance_find_named_entry(ui, "slider")->rect;
  // The drag ends 50 units past the right edge, so the exact 20000 also shows that the position is
  // clamped to the range.
  ui::acceptance_drag_pointer(ui, rect.center().x, rect.center().y, rect.max.x + 50.0f,
                              rect.center().y);
  EXPECT_EQ(value, 20000.0f);
  // The callback reads this flag on its next frame. The second drag runs from near the right end
  // to the left end, which would lower the value if the slider still took edits.
  editable = false;
  ui::acceptance_drag_pointer(ui, rect.max.x - 5.0f, rect.center().y, rect.min.x, rect.center().y);
  EXPECT_EQ(value, 20000.0f);
}

}  // namespace
}  // namespace veltrane::workbench
