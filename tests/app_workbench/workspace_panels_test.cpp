// The workspace's panes through the headless driver: the column and monitor
// splits at the sizes that decide their ranges, drags, resets and the
// stored sizes, the pane area's pixel snap, the fader's value range and the
// oscilloscope's decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/workbench/panels/factory_menu.hpp"
#include "app/workbench/panels/fader.hpp"
#include "app/workbench/panels/oscilloscope.hpp"
#include "app/workbench/panels/small_panes.hpp"
#include "app/workbench/panels/workspace.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace workspace_panels_test {
namespace {

// Runs the workbench's panes frame by frame on a headless UI context and compares the recorded
// widget rectangles, stored sizes, texts, painted shapes and queued actions with figures worked
// out by hand. The rigs redraw their pane from a callback, so a test changes a field or sends
// input, lets frames run, and then reads the state the last frames left behind. Widget names have
// to be copied from the frame output into the context before a lookup can find them. The snap,
// fader range, oscilloscope view and destination text tests call plain functions and need no
// context.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The workspace alone in an area of `size` at the origin.
struct WorkspaceRig {
  ui::Vec2 size;
  bool with_inspector = true;
  // Replaced at the start of a frame, so it holds the records of the latest frame alone.
  app::FrameOutput output;
  // Set while drawing. Whatever is looked up in memory through it therefore needs a frame to have
  // run first.
  ui::Id root_id;
  ui::Id column_id;
  // Declared last because the callback it keeps uses the members above, which are then built
  // before it and destroyed after it. The callback captures this, so a rig has to stay at one
  // address.
  ui::HeadlessUi headless;

  explicit WorkspaceRig(ui::Vec2 area)
      : size(area),
        headless(
            ui::acceptance_headless_context_new([this](ui::Context& context) { draw(context); })) {
    // The screen is at least 200 points each way, so an area 150 high still has a screen larger
    // than itself. It does not follow later changes of size; a test that widens the area beyond it
    // sets the screen too.
    headless.screen = {std::max(area.x, 200.0f), std::max(area.y, 200.0f)};
  }

  void draw(ui::Context& context) {
    output = {};
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = size;
    ui::area(context, "workspace-rig", options, [&](ui::Ui& ui) {
      // Rebuilds the id under which the split keeps its column width, so that tests can plant a
      // stored value and read it back. It depends on the area's name and kWorkspaceRootId, not on
      // the rig, which is why two rigs agree on it.
      root_id = ui.id().with(ui::Id::make(kWorkspaceRootId).value());
      WorkspacePaneContents contents;
      contents.circuit = [](ui::Ui&, ui::Rect) {};
      contents.monitor = OutputScopeInput{};
      // Leaving the callback empty is how the workspace is told that there is no inspector.
      if (with_inspector) contents.inspector = [](ui::Ui&, ui::Rect) {};
      workspace_split_show(ui, ui::Rect::from_min_size({0.0f, 0.0f}, size), contents, output);
    });
    // The split reports its widgets in the frame output, whereas rect() and has() search the
    // context. Without this copy no pane or handle would be found by name.
    for (const ui::NamedWidgetRecord& record : output.named_widgets) {
      context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
  }

  void settle() { ui::acceptance_settle_frames(headless); }
  ui::Rect rect(std::string_view name) const {
    auto found = ui::acceptance_find_named_entry(headless, name);
    // A missing widget throws, which GoogleTest reports as a failure of the running test, so
    // callers can use the rectangle without checking. Use has() where absence is a valid result.
    if (!found) throw std::runtime_error(found.error());
    return found->rect;
  }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
  std::optional<float> stored_column() {
    return headless.context->memory().get_persisted<float>(root_id.with(kObservationWidthKey));
  }
  void drag(ui::Vec2 from, ui::Vec2 to) {
    // Half a second separates this press from earlier input, a wide gap beside the 0.1 s of a
    // double click, which would reset the split instead of dragging it.
    headless.time += 0.5;
    ui::acceptance_drag_pointer(headless, from.x, from.y, to.x, to.y);
  }
  // Two clicks 0.1 s apart on the same point.
  void double_click(ui::Vec2 at) {
    headless.time += 1.0;
    // Press and release go in separate frames, so the widget sees the button held before it sees
    // it let go. The closing settle lets the reset layout reach the recorded rectangles.
    for (int i = 0; i < 2; ++i) {
      ui::acceptance_run_frame(
          headless,
          {input::PointerMoved{at},
           input::PointerButtonEvent{at, ui::PointerButton::Primary, true, {}}},
          {});
      ui::acceptance_run_frame(
          headless, {input::PointerButtonEvent{at, ui::PointerButton::Primary, false, {}}}, {});
    }
    settle();
  }
};

// The circuit starts at x = 0, so the handle's left edge equals the circuit's width. With 1000
// points, an 8 point handle and the default column of 256, it stands at 1000 - 8 - 256 = 736. Its
// furthest right is 1000 - 8 - 240 = 752, 240 being the column's minimum. The circuit's minimum is
// 360 in the wide cases and 0.54 of the width in the narrow ones: 324 at 600 and 216 at 400.
TEST(WorkspaceSplit, ColumnWidthAndCircuitRangeFollowTheWidth) {
  struct Case {
    float width;
    std::optional<float> stored;
    float circuit;  // the handle's left edge
    float drag_minimum;
    float drag_maximum;
    // The stored width before any drag. At 700 wide, 400 becomes 700 - 8 - 360 = 332. At 400 wide
    // the minima 216 and 240 exceed the 392 available, so the circuit gets about 185.7 and the
    // column about 206.3, yet the value kept is the minimum 240, not the squeezed width.
    float stored_after;
  };
  const Case cases[] = {
      // Nothing stored: S = 256, I = 360.
      {1000.0f, std::nullopt, 736.0f, 360.0f, 752.0f, 256.0f},
      // I = 324, Omax = 268.
      {600.0f, std::nullopt, 336.0f, 324.0f, 352.0f, 256.0f},
      // The two minima do not fit: the circuit gets its share and cannot move.
      {400.0f, std::nullopt, 216.0f * 392.0f / 456.0f, 216.0f * 392.0f / 456.0f,
       216.0f * 392.0f / 456.0f, 240.0f},
      // A stored 400 in a window 700 wide is clamped to Omax and kept so.
      {700.0f, 400.0f, 360.0f, 360.0f, 452.0f, 332.0f},
      // A stored value that is not a number gives way to the default.
      {1000.0f, kNaN, 736.0f, 360.0f, 752.0f, 256.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    WorkspaceRig rig({c.width, 600.0f});
    // The first settle gives root_id its value; only then can a stored width be planted under the
    // right key. The second settle makes the split read and clamp it.
    rig.settle();
    if (c.stored) {
      rig.headless.context->memory().insert_persisted(rig.root_id.with(kObservationWidthKey),
                                                      *c.stored);
    }
    rig.settle();
    const ui::Rect handle = rig.rect("workspace-sidebar-resize");
    EXPECT_NEAR(handle.min.x, c.circuit, 1e-3);
    EXPECT_NEAR(handle.width(), 8.0f, 1e-3);
    // One handle is recorded under two names, and both have to give exactly the same rectangle.
    EXPECT_EQ(rig.rect("workbench-inspector-resize"), handle);
    EXPECT_NEAR(*rig.stored_column(), c.stored_after, 1e-3);
    // Both drags end 500 points outside the area, so the limits decide where the handle stops and
    // not the pointer. The second drag looks the handle up again because the first has moved it.
    rig.drag(handle.center(), {-500.0f, handle.center().y});
    EXPECT_NEAR(rig.rect("workspace-sidebar-resize").min.x, c.drag_minimum, 1e-3);
    rig.drag(rig.rect("workspace-sidebar-resize").center(), {c.width + 500.0f, handle.center().y});
    EXPECT_NEAR(rig.rect("workspace-sidebar-resize").min.x, c.drag_maximum, 1e-3);
  }
}

// The clamped column width replaces the stored one: 400 becomes 332 at 700 wide, and widening to
// 1200 does not bring 400 back. The handle's right edge is then 1200 - 332 = 868. The monitor
// height behaves the other way and keeps the chosen value through a small window.
TEST(WorkspaceSplit, AClampedColumnStaysClampedWhenTheWindowWidensAgain) {
  WorkspaceRig rig({700.0f, 600.0f});
  rig.settle();
  rig.headless.context->memory().insert_persisted(rig.root_id.with(kObservationWidthKey), 400.0f);
  rig.settle();
  EXPECT_FLOAT_EQ(*rig.stored_column(), 332.0f);
  rig.size = {1200.0f, 600.0f};
  rig.headless.screen = rig.size;
  rig.settle();
  EXPECT_FLOAT_EQ(*rig.stored_column(), 332.0f);
  EXPECT_FLOAT_EQ(rig.rect("workspace-sidebar-resize").max.x, 1200.0f - 332.0f);
}

// The monitor is the upper pane, so the handle's top edge equals its height. At 800 high the
// maximum is 800 - 8 - 100 = 692, which leaves the pane below its minimum of 100. At 150 high only
// 142 points remain for minima totalling 220, so the monitor takes 120 × 142 / 220, about 77.5,
// and neither drag nor reset can move it.
TEST(WorkspaceSplit, MonitorHeightRangeStoredValueAndReset) {
  struct Case {
    float height;
    float monitor;
    float minimum;
    float maximum;
  };
  const Case cases[] = {
      {800.0f, 210.0f, 120.0f, 692.0f},
      // The minima 120 and 100 do not fit: 120 × 142 / 220.
      {150.0f, 120.0f * 142.0f / 220.0f, 120.0f * 142.0f / 220.0f, 120.0f * 142.0f / 220.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    WorkspaceRig rig({1000.0f, c.height});
    rig.settle();
    const ui::Rect handle = rig.rect("workspace-monitor-resize");
    EXPECT_NEAR(handle.min.y, c.monitor, 1e-3);
    // The pane is snapped inward to whole pixels, so its height may differ from the split's by up
    // to a point.
    EXPECT_NEAR(rig.rect("output-oscilloscope").height(), std::floor(c.monitor), 1.0);
    rig.drag(handle.center(), {handle.center().x, -500.0f});
    EXPECT_NEAR(rig.rect("workspace-monitor-resize").min.y, c.minimum, 1e-3);
    rig.drag(rig.rect("workspace-monitor-resize").center(), {handle.center().x, c.height + 500.0f});
    EXPECT_NEAR(rig.rect("workspace-monitor-resize").min.y, c.maximum, 1e-3);
    // The handle stands at its maximum here, so in the 800 case the double click has to bring it
    // back from 692 to the default 210.
    rig.double_click(rig.rect("workspace-monitor-resize").center());
    EXPECT_NEAR(rig.rect("workspace-monitor-resize").min.y, c.monitor, 1e-3);
  }
}

TEST(WorkspaceSplit, ATallStoredMonitorIsShownClampedAndKept) {
  WorkspaceRig rig({1000.0f, 1200.0f});
  rig.settle();
  const ui::Rect handle = rig.rect("workspace-monitor-resize");
  rig.drag(handle.center(), {handle.center().x, 1000.0f});
  const float chosen = rig.rect("workspace-monitor-resize").min.y;
  // The chosen height, near 996, has to exceed 800; otherwise the smaller window might not clamp
  // it and the rest would prove nothing. At 800 high it is shown as 692, and at 1200 high the
  // choice returns, so the clamp affects what is shown and not what is stored.
  ASSERT_GT(chosen, 800.0f);
  rig.size = {1000.0f, 800.0f};
  rig.settle();
  EXPECT_FLOAT_EQ(rig.rect("workspace-monitor-resize").min.y, 692.0f);
  rig.size = {1000.0f, 1200.0f};
  rig.settle();
  EXPECT_FLOAT_EQ(rig.rect("workspace-monitor-resize").min.y, chosen);
}

TEST(WorkspaceSplit, DraggedSizesSurviveSavingAndLoadingTheMemory) {
  WorkspaceRig first({1000.0f, 800.0f});
  first.settle();
  first.drag(first.rect("workspace-sidebar-resize").center(), {600.0f, 400.0f});
  first.drag(first.rect("workspace-monitor-resize").center(), {850.0f, 400.0f});
  const ui::Rect column = first.rect("workspace-sidebar-resize");
  const ui::Rect monitor = first.rect("workspace-monitor-resize");
  // Both handles must have left their defaults of 736 and 210, or a fresh workspace would match
  // them without loading anything.
  ASSERT_NE(column.min.x, 736.0f);
  ASSERT_NE(monitor.min.y, 210.0f);
  const std::string saved = first.headless.context->memory().save_text();

  WorkspaceRig second({1000.0f, 800.0f});
  // The text is loaded before the second rig settles, so the split starts from the loaded sizes.
  // The rectangles are compared exactly, which requires the text form to carry the floats without
  // visible rounding.
  second.headless.context->memory().load_text(saved);
  second.settle();
  EXPECT_EQ(second.rect("workspace-sidebar-resize"), column);
  EXPECT_EQ(second.rect("workspace-monitor-resize"), monitor);
}

TEST(WorkspaceSplit, AnAbsentInspectorShowsOnlyItsBackground) {
  for (const bool inspector : {true, false}) {
    WorkspaceRig rig({1000.0f, 700.0f});
    rig.with_inspector = inspector;
    rig.settle();
    EXPECT_EQ(rig.has("sound-module-inspector-panel"), inspector);
    EXPECT_TRUE(rig.has("output-oscilloscope"));
  }
}

TEST(PaneArea, SnapsInwardToPhysicalPixels) {
  struct Case {
    ui::Rect rect;
    float pixels_per_point;
    ui::Rect snapped;
  };
  const Case cases[] = {
      {{{10.3f, 20.6f}, {110.2f, 60.1f}}, 1.5f, {{32.0f / 3.0f, 62.0f / 3.0f}, {110.0f, 60.0f}}},
      {{{10.3f, 20.6f}, {110.2f, 60.1f}}, 1.0f, {{11.0f, 21.0f}, {110.0f, 60.0f}}},
      // Narrower than one pixel: no width.
      {{{10.1f, 5.0f}, {10.4f, 9.0f}}, 1.0f, {{11.0f, 5.0f}, {11.0f, 9.0f}}},
  };
  for (const Case& c : cases) {
    const ui::Rect snapped = snap_pane_rect(c.rect, c.pixels_per_point);
    EXPECT_NEAR(snapped.min.x, c.snapped.min.x, 1e-4);
    EXPECT_NEAR(snapped.min.y, c.snapped.min.y, 1e-4);
    EXPECT_NEAR(snapped.max.x, c.snapped.max.x, 1e-4);
    EXPECT_NEAR(snapped.max.y, c.snapped.max.y, 1e-4);
  }
}

// The range runs from -1 to 2, a span of 3. The value 0.5 lies at (0.5 + 1) / 3 = 0.5 of the way,
// and a drag of 0.25 from 0 adds 0.25 × 3 = 0.75. Infinities clamp to the ends, but a value that
// is not a number becomes 0.
TEST(FaderRange, EdgesOfClampFractionPositionAndDrag) {
  const FaderRange range{-1.0, 2.0, -1.0, 2.0, 3.0};
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fader_clamp(range, inf), 2.0);
  EXPECT_EQ(fader_clamp(range, -inf), -1.0);
  EXPECT_EQ(fader_clamp(range, nan), 0.0);
  EXPECT_EQ(fader_clamp(range, 5.0), 2.0);
  EXPECT_EQ(fader_fraction(range, 9.0), 1.0f);
  EXPECT_EQ(fader_fraction(range, -9.0), 0.0f);
  EXPECT_EQ(fader_fraction(range, 0.5), 0.5f);
  // An empty range yields fraction 0, where a plain division would have a zero divisor.
  EXPECT_EQ(fader_fraction(FaderRange{0.0, 0.0, 0.0, 0.0, 0.0}, 0.3), 0.0f);
  EXPECT_EQ(fader_value_at(range, nan), std::nullopt);
  EXPECT_EQ(fader_value_at(range, -0.1), -1.0);
  EXPECT_EQ(fader_value_at(range, 1.0), 2.0);
  EXPECT_EQ(fader_value_at(range, 0.5), 0.5);
  // No movement gives no value at all, which a caller can tell apart from a drag that returns the
  // same number. A movement that is not a number and a range whose last member is zero do the
  // same.
  EXPECT_EQ(fader_value_after_drag(range, 0.0, 0.0), std::nullopt);
  EXPECT_EQ(fader_value_after_drag(range, 0.0, nan), std::nullopt);
  EXPECT_EQ(fader_value_after_drag(range, 0.0, 10.0), 2.0);
  EXPECT_EQ(fader_value_after_drag(range, 0.0, -10.0), -1.0);
  EXPECT_EQ(fader_value_after_drag(range, 0.0, 0.25), 0.75);
  EXPECT_EQ(fader_value_after_drag(FaderRange{0.0, 1.0, 0.0, 1.0, 0.0}, 0.5, 0.1), std::nullopt);
  EXPECT_TRUE(fader_range_usable(0.0, 1.0));
  EXPECT_FALSE(fader_range_usable(1.0, 0.0));
  EXPECT_FALSE(fader_range_usable(0.0, inf));
  // Both ends are finite, but their distance of 2e308 overflows a double, so the range is refused.
  EXPECT_FALSE(fader_range_usable(-1e308, 1e308));
}

// The fader in an area through the driver.
struct FaderRig {
  // The tests read results from here: fader_show changes it through the description built in each
  // frame.
  double value = 0.5;
  double minimum = 0.0;
  double maximum = 1.0;
  float preferred = 300.0f;
  ui::Response response;
  ui::HeadlessUi headless;
  FaderRig()
      : headless(ui::acceptance_headless_context_new([this](ui::Context& context) {
          ui::AreaOptions options;
          options.order = ui::Order::Background;
          options.fixed_pos = ui::Vec2{0.0f, 0.0f};
          options.fixed_size = ui::Vec2{400.0f, 100.0f};
          ui::area(context, "fader-rig", options, [&](ui::Ui& ui) {
            FaderDescription fader{"fader", preferred, minimum, maximum, value, {},
                                   {},      0.25,      false,   "Macro", "0.5"};
            response = fader_show(fader, ui);
            context.record_named_widget("fader", response);
          });
        })) {}
  // Press and release arrive in one frame. The modifiers go both into the events and into the
  // frame's own state, so the two agree whichever the widget consults.
  void key(ui::Key key, ui::Modifiers modifiers = {}) {
    ui::acceptance_run_frame(
        headless,
        {input::KeyEvent{key, input::default_physical_key(key), true, false, modifiers},
         input::KeyEvent{key, input::default_physical_key(key), false, false, modifiers}},
        modifiers);
  }
};

TEST(Fader, PointerAndKeyboardReachTheEndsAndAnUnusableRangeIgnoresInput) {
  FaderRig rig;
  ui::acceptance_settle_frames(rig.headless);
  const ui::Rect rect = rig.response.rect;
  EXPECT_FLOAT_EQ(rect.height(), kFaderHeight);
  // Six points in from the left edge already gives exactly the minimum, where 6/300 of the full
  // width would give 0.02. The key events below carry no position, so they depend on the fader
  // having focus, and this press is the only input before them.
  ui::acceptance_press_release_at(rig.headless, rect.min.x + 6.0f, rect.center().y);
  EXPECT_EQ(rig.value, 0.0);
  rig.key(input::keys::kEnd);
  EXPECT_EQ(rig.value, 1.0);
  rig.key(input::keys::kHome);
  EXPECT_EQ(rig.value, 0.0);
  ui::Modifiers ctrl;
  ctrl.ctrl = true;
  // The value is 0 after Home, so an End that was wrongly accepted would show as 1.
  rig.key(input::keys::kEnd, ctrl);
  EXPECT_EQ(rig.value, 0.0) << "a key held with Ctrl does nothing";
  rig.headless.time += 0.5;
  ui::acceptance_drag_pointer(rig.headless, rect.center().x, rect.center().y, rect.max.x + 900.0f,
                              rect.center().y);
  EXPECT_EQ(rig.value, 1.0);

  // An infinite maximum makes the range unusable: the fader is still laid out, but the press
  // leaves the value at 0.5. The preferred width of 50 has to come out as kFaderMinimumWidth. Both
  // fields are set before settling, so the frames that follow use them.
  FaderRig fixed;
  fixed.preferred = 50.0f;
  fixed.maximum = std::numeric_limits<double>::infinity();
  ui::acceptance_settle_frames(fixed.headless);
  EXPECT_FLOAT_EQ(fixed.response.rect.width(), kFaderMinimumWidth);
  ui::acceptance_press_release_at(fixed.headless, fixed.response.rect.min.x + 10.0f,
                                  fixed.response.rect.center().y);
  EXPECT_EQ(fixed.value, 0.5);
}

// Makes a block that passes the view's validity check, with constant channels. Generation and
// sequence are set to 1 because a sequence of 0 makes a block count as absent.
audio_device::ScopeSnapshot block_of(float left, float right, std::uint32_t rate = 48000) {
  audio_device::ScopeSnapshot block;
  block.left.fill(left);
  block.right.fill(right);
  block.generation = 1;
  block.sequence = 1;
  block.sample_rate = rate;
  return block;
}

// The window is the block's 256 samples over its rate: 256 / 48000 is 5.3 ms and 256 / 44100 is
// 5.8 ms. The peak is the largest magnitude in either channel, so 0.5 against -0.25 gives 20
// log10(0.5), or -6.0 dBFS. Exactly 1.0 still reads 0.0 dBFS; a magnitude above it replaces the
// peak with a warning. As width shrinks, the peak goes first, at 200, then the window length, at
// 120, then the plot, at 42, while the warning stays.
TEST(Oscilloscope, BlocksDecideTheTexts) {
  const kit::Catalogue catalogue = workbench_catalogue_for(0);
  struct Case {
    std::string name;
    audio_device::ScopeSnapshot block;
    float width;
    float height;
    std::optional<std::string> window;
    std::optional<std::string> warning;
    std::optional<std::string> peak;
    bool plot;
  };
  audio_device::ScopeSnapshot mixed = block_of(0.0f, 0.0f);
  // One sample is not a number and another is above full scale, to show that the invalid sample's
  // warning takes precedence.
  mixed.right[7] = std::numeric_limits<float>::quiet_NaN();
  mixed.left[3] = 2.0f;
  audio_device::ScopeSnapshot full = block_of(0.0f, 0.0f);
  full.left[0] = 1.0f;
  audio_device::ScopeSnapshot over = block_of(0.0f, 0.0f);
  over.right[9] = -1.0001f;
  const Case cases[] = {
      {"zeros", block_of(0.0f, 0.0f), 300.0f, 200.0f, "5.3 ms", std::nullopt,
       "Peak \u2212\u221E dBFS", true},
      {"half", block_of(0.5f, -0.25f), 300.0f, 200.0f, "5.3 ms", std::nullopt, "Peak -6.0 dBFS",
       true},
      {"full scale", full, 300.0f, 200.0f, "5.3 ms", std::nullopt, "Peak 0.0 dBFS", true},
      {"over", over, 300.0f, 200.0f, "5.3 ms", "> 0 dBFS", std::nullopt, true},
      {"nan and two", mixed, 300.0f, 200.0f, "5.3 ms", "Invalid audio sample", std::nullopt, true},
      {"44.1 kHz", block_of(0.5f, 0.5f, 44100), 300.0f, 200.0f, "5.8 ms", std::nullopt,
       "Peak -6.0 dBFS", true},
      {"200 wide", block_of(0.5f, 0.5f), 200.0f, 200.0f, "5.3 ms", std::nullopt, std::nullopt,
       true},
      {"120 wide", block_of(0.5f, 0.5f), 120.0f, 200.0f, std::nullopt, std::nullopt, std::nullopt,
       true},
      {"42 wide", over, 42.0f, 200.0f, std::nullopt, "> 0 dBFS", std::nullopt, false},
      {"52 high", block_of(0.5f, 0.5f), 300.0f, 52.0f, "5.3 ms", std::nullopt, "Peak -6.0 dBFS",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OscilloscopeView view =
        oscilloscope_view({&c.block, true}, 0.0, c.width, c.height, catalogue);
    // Validity concerns the block's header and not its samples, so even the block with a NaN
    // sample is valid.
    EXPECT_TRUE(view.valid);
    EXPECT_EQ(view.window_length, c.window);
    EXPECT_EQ(view.warning, c.warning);
    EXPECT_EQ(view.peak, c.peak);
    EXPECT_EQ(view.has_plot, c.plot);
    EXPECT_EQ(view.traces, c.plot);
    EXPECT_EQ(view.status, std::nullopt);
  }
}

TEST(Oscilloscope, ActivityValidityAndAgeDecideTheStatus) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  const kit::Catalogue chinese = workbench_catalogue_for(1);
  const audio_device::ScopeSnapshot block = block_of(0.5f, 0.5f);
  audio_device::ScopeSnapshot bad_rate = block;
  bad_rate.sample_rate = 7999;
  audio_device::ScopeSnapshot no_identity = block;
  no_identity.sequence = 0;
  audio_device::ScopeSnapshot other_layout = block;
  other_layout.layout = 2;
  struct Case {
    std::string name;
    // Null stands for no block; the others point at the locals above, which outlive the table.
    const audio_device::ScopeSnapshot* block;
    bool active;
    double age;
    std::optional<std::string> status;
    std::optional<std::string> chinese_status;
    bool traces;
    bool window;
  };
  const Case cases[] = {
      {"none, stopped", nullptr, false, 0.0, "Audio stopped", "音频已停止", false, false},
      {"valid, stopped, fresh", &block, false, 0.2, "Audio stopped", "音频已停止", true, true},
      {"valid, stopped, old", &block, false, 0.5, "Audio stopped", "音频已停止", false, true},
      {"none, active", nullptr, true, 0.0, "Waiting for audio", "等待音频", false, false},
      {"bad rate", &bad_rate, true, 0.0, "Waiting for audio", "等待音频", false, false},
      {"no identity", &no_identity, true, 0.0, "Waiting for audio", "等待音频", false, false},
      {"other layout", &other_layout, true, 0.0, "Waiting for audio", "等待音频", false, false},
      {"valid, active, old", &block, true, 0.36, "No new audio", "暂无新音频", false, true},
      {"valid, active, fresh", &block, true, 0.35, std::nullopt, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OscilloscopeView view =
        oscilloscope_view({c.block, c.active}, c.age, 300.0f, 200.0f, english);
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.traces, c.traces);
    EXPECT_EQ(view.window_length.has_value(), c.window);
    EXPECT_EQ(oscilloscope_view({c.block, c.active}, c.age, 300.0f, 200.0f, chinese).status,
              c.chinese_status);
  }
}

// The card painted in both themes: the fixed background colours, and the
// traces only with a fresh block.
TEST(Oscilloscope, PaintsTheCardAndTracesInBothThemes) {
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    audio_device::ScopeSnapshot block = block_of(0.5f, -0.5f);
    std::size_t segments = 0;
    std::size_t traces = 0;
    bool card = false;
    ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& context) {
      kit::install_kit_theme(context, dark ? kit::kit_dark_theme() : kit::kit_light_theme());
      ui::AreaOptions options;
      options.order = ui::Order::Background;
      options.fixed_pos = ui::Vec2{0.0f, 0.0f};
      options.fixed_size = ui::Vec2{320.0f, 200.0f};
      ui::area(context, "scope-rig", options, [&](ui::Ui& ui) {
        output_oscilloscope_show(ui, {&block, true}, 320.0f, 200.0f);
      });
    });
    ui::acceptance_settle_frames(headless);
    for (const auto& [layer, shapes] : headless.context->graphics().in_order()) {
      for (const ui::ClippedShape& shape : *shapes) {
        if (const auto* rect = std::get_if<ui::RectShape>(&shape.shape)) {
          const ui::Color32 expected =
              dark ? ui::Color32::from_premultiplied(0x0A, 0x0D, 0x13, 0xFF)
                   : ui::Color32::from_premultiplied(0xEF, 0xF3, 0xF8, 0xFF);
          if (rect->fill == expected && rect->rect.width() == 320.0f) card = true;
        }
        // Each channel's trace: one line through its 256 samples.
        if (const auto* line = std::get_if<ui::PathShape>(&shape.shape)) {
          // The traces are recognised as open paths 1.5 wide. The check for empty points matters
          // because size() - 1 is unsigned and would wrap round to a huge count.
          if (line->stroke.width == 1.5f && !line->closed && !line->points.empty()) {
            segments += line->points.size() - 1;
            ++traces;
          }
        }
      }
    }
    EXPECT_TRUE(card);
    EXPECT_EQ(traces, 2u);
    // A line through 256 samples has 255 segments, and there are two channels.
    EXPECT_EQ(segments, 2u * 255u);
  }
}

TEST(FactorySoundMenu, EveryEntryIsNamedAndAChoiceQueuesItsIndex) {
  app::FrameOutput output;
  std::optional<std::string> click;
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& context) {
    output = {};
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = ui::Vec2{300.0f, 900.0f};
    ui::area(context, "factory-rig", options,
             [&](ui::Ui& ui) { factory_sound_menu_show(ui, output, workbench_catalogue_for(0)); });
    for (const ui::NamedWidgetRecord& record : output.named_widgets) {
      context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
  });
  headless.screen = {800.0f, 1000.0f};
  ui::acceptance_settle_frames(headless);
  ASSERT_EQ(output.named_widgets.size(), 28u);
  EXPECT_EQ(output.named_widgets.front().name, "sound-factory:init");
  EXPECT_EQ(output.named_widgets.back().name, "sound-factory:musical-sequence");
  const ui::Rect mono = ui::acceptance_find_named_entry(headless, "sound-factory:mono-lead")->rect;
  headless.time += 0.5;
  ui::acceptance_run_frame(
      headless,
      {input::PointerMoved{mono.center()},
       input::PointerButtonEvent{mono.center(), ui::PointerButton::Primary, true, {}}},
      {});
  ui::acceptance_run_frame(
      headless, {input::PointerButtonEvent{mono.center(), ui::PointerButton::Primary, false, {}}},
      {});
  // The output is cleared at the start of a frame, so the action is visible here because the
  // release was the last frame run. One more frame would remove it.
  ASSERT_EQ(output.actions.size(), 1u);
  EXPECT_EQ(output.actions.front(), app::factory_sound_action(13));
}

TEST(FactorySoundMenu, TheListScrollsWithinItsHeightAndRevealsAHiddenEntry) {
  app::FrameOutput output;
  std::vector<app::AppAction> chosen;
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& context) {
    output = {};
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = ui::Vec2{300.0f, 900.0f};
    ui::area(context, "factory-rig", options, [&](ui::Ui& ui) {
      factory_sound_list_show(ui, output, workbench_catalogue_for(0), "Factory sounds");
    });
    for (const ui::NamedWidgetRecord& record : output.named_widgets) {
      context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // Collects actions across frames, since the click helper may run more frames after the one
    // that queues the choice and the output is cleared in between.
    chosen.insert(chosen.end(), output.actions.begin(), output.actions.end());
  });
  headless.screen = {800.0f, 1000.0f};
  ui::acceptance_settle_frames(headless);
  const auto list = ui::acceptance_find_named_entry(headless, "sound-factory-list");
  ASSERT_TRUE(list.has_value());
  EXPECT_FLOAT_EQ(list->rect.height(), kFactoryListMaxHeight) << "28 entries do not fit";
  const auto named = [&](std::string_view name) {
    return std::count_if(
        output.named_widgets.begin(), output.named_widgets.end(),
        [&](const app::NamedWidgetRecord& record) { return record.name.starts_with(name); });
  };
  // The colon in the prefix keeps the list's own record, sound-factory-list, out of the count.
  EXPECT_EQ(named("sound-factory:"), 28) << "entries out of view are recorded too";
  const auto last = ui::acceptance_find_named_entry(headless, "sound-factory:musical-sequence");
  ASSERT_TRUE(last.has_value());
  EXPECT_GT(last->rect.min.y, list->rect.max.y) << "the last entry starts below the view";
  EXPECT_FALSE(last->interact_rect.contains(last->rect.center())) << "and takes no click there";

  // The wheel over the list scrolls it; a click on a revealed entry chooses it.
  ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "sound-factory:musical-sequence"));
  const auto shown = ui::acceptance_find_named_entry(headless, "sound-factory:musical-sequence");
  EXPECT_LE(shown->rect.max.y, list->rect.max.y + 0.5f);
  EXPECT_FLOAT_EQ(ui::acceptance_find_named_entry(headless, "sound-factory-list")->rect.height(),
                  kFactoryListMaxHeight);
  ASSERT_EQ(chosen.size(), 1u);
  // Indexes start at 0, so the last of 28 entries is 27.
  EXPECT_EQ(chosen.front(), app::factory_sound_action(27));
}

TEST(ModuleOutputDestinations, ListsCablesThenModulationsWithCatalogueNames) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  ASSERT_GE(patch.nodes.size(), 2u);
  patch.cables.clear();
  patch.modulations.clear();
  // These references point into patch.nodes and stay valid because the test changes just the
  // cables and modulations.
  const synth::NodeSpec& source = patch.nodes[0];
  const synth::NodeSpec& target = patch.nodes[1];
  EXPECT_EQ(module_output_destinations_text(patch, source.id, 0), "Unpatched CV");

  const auto inputs = synth::node_input_ports(target.kind);
  ASSERT_FALSE(inputs.empty());
  synth::Cable cable;
  cable.from = {source.id, 0};
  cable.to = {target.id, 0};
  patch.cables.push_back(cable);
  // A cable to a port its node does not have, and one from another output,
  // are left out.
  synth::Cable outside = cable;
  // Ports count from 0, so the number of inputs is the first index past the last port.
  outside.to.port = static_cast<std::uint8_t>(inputs.size());
  patch.cables.push_back(outside);
  synth::Cable other = cable;
  other.from.port = 1;
  patch.cables.push_back(other);
  const std::string cable_entry =
      "#" + std::to_string(target.id) + " " + std::string(inputs[0].name);
  EXPECT_EQ(module_output_destinations_text(patch, source.id, 0), "\u2192 " + cable_entry);

  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(target.kind);
  ASSERT_FALSE(catalogue.empty());
  const synth::ParameterDescriptor& parameter = catalogue[0];
  synth::ParameterModulation route;
  route.from = {source.id, 0};
  route.target = {target.id, parameter.key};
  patch.modulations.push_back(route);
  // A target the node's catalogue lacks is left out.
  synth::ParameterModulation missing = route;
  // The parameter key stays valid; it is the node id that matches nothing in the patch.
  missing.target.node = 999999;
  patch.modulations.push_back(missing);
  // One arrow leads the whole text, cables come before modulations, and a comma joins the entries.
  // Both left-out cables and the left-out route are still in the patch at this point.
  EXPECT_EQ(module_output_destinations_text(patch, source.id, 0),
            "\u2192 " + cable_entry + ", #" + std::to_string(target.id) + " " +
                std::string(parameter.label.text()) + " \u00B7 " +
                synth::parameter_name(parameter.key));
}

}  // namespace
}  // namespace workspace_panels_test
}  // namespace veltrane::workbench
