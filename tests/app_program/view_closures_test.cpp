// The small per-element operations that views hand their loops and widgets:
// the sources test signal, the icon curves, the LFO preview, the routing
// depth, the curve pick, the atan step search, the effect page groups, the
// macro fader's text and the compact menu style.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "app/acceptance/sources_signal.hpp"
#include "app/views/menu_bar/menu_styles.hpp"
#include "app/workbench/effects/pages/dynamic_eq_page.hpp"
#include "app/workbench/effects/pages/phaser_page.hpp"
#include "app/workbench/effects/pages/room_page.hpp"
#include "app/workbench/graph/wires.hpp"
#include "app/workbench/panels/macros.hpp"
#include "app/workbench/preview/module_preview.hpp"
#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/icons/icon_curves.hpp"

namespace veltrane::app {
namespace view_closures_test {
namespace {

// The two arguments are a start frame and an end frame that is left out, and each frame holds a
// left sample followed by a right one. The range 0 to 2 therefore gives four floats: indices 0 and
// 1 are frame 0, indices 2 and 3 are frame 1.
TEST(ViewClosures, TheSourcesTestSignal) {
  const std::vector<float> first = acceptance::sources_test_signal_frames(0, 2);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_EQ(first[1], static_cast<float>(0.75 * std::sin(0.3)));
  // The phase step of one frame for 440 Hz at 44100 frames per second, about 0.0627 radians. The
  // right channel runs 0.3 radians ahead of the left at the same frame.
  const double a = 2.0 * std::numbers::pi * 440.0 / 44100.0;
  EXPECT_EQ(first[2], static_cast<float>(1.25 * std::sin(a)));
  EXPECT_EQ(first[3], static_cast<float>(0.75 * std::sin(a + 0.3)));
  // A later start continues the same signal; an empty range gives nothing.
  EXPECT_EQ(acceptance::sources_test_signal_frames(1, 2),
            std::vector<float>(first.begin() + 2, first.end()));
  EXPECT_TRUE(acceptance::sources_test_signal_frames(5, 5).empty());
  // A start past the end counts as an empty range too, so a caller need not order the two first.
  EXPECT_TRUE(acceptance::sources_test_signal_frames(6, 5).empty());
  float peak = 0.0f;
  const std::vector<float> second = acceptance::sources_test_signal_frames(0, 4096);
  // The step of two reads left samples alone. Frame 25 already lies close to the first crest: 25 *
  // 440 / 44100 is 0.2494 of a cycle, which gives about 1.24999.
  for (std::size_t i = 0; i < second.size(); i += 2) peak = std::max(peak, second[i]);
  EXPECT_GT(peak, 1.2499f) << "the left channel goes above full scale";
  EXPECT_LE(peak, 1.25f);
}

TEST(ViewClosures, IconCurvesAndTheLfoPreview) {
  // The rect is 28 wide and 100 high, so one of the bell's 28 steps is one unit in x, and a
  // fraction of the height times 100 plus 20 gives y.
  const ui::Rect rect{{10.0f, 20.0f}, {38.0f, 120.0f}};
  struct Point {
    std::string_view label;
    std::vector<ui::Vec2> points;
    std::size_t index;
    ui::Vec2 expected;
  };
  // The icon points are in the rect's coordinates, the preview points in a unit square. Wave index
  // 6 of 24 is t = 0.25: x = 10 + 7 = 17 and y = 20 + 100 * (0.5 - 0.3 * 0.9125) = 42.625. In the
  // preview, the last two arguments scale and then shift the wave before it is drawn around 0.5 at
  // a fifth of the height: the triangle's start is 0.5 - 0.2 * (-1 * 0.5 + 0.25) = 0.55 and its
  // middle 0.5 - 0.2 * 0.75 = 0.35.
  const Point cases[] = {
      // The bell's peak at t = 0.5: 0.86 - 0.68 of the height.
      {"bell peak", kit::bell_icon_points(0, 28, rect), 14, {24.0f, 20.0f + 0.18f * 100.0f}},
      {"bell start",
       kit::bell_icon_points(0, 28, rect),
       0,
       {10.0f, 20.0f + 100.0f * (0.86f - 0.68f * std::exp(-(0.5f / 0.18f) * (0.5f / 0.18f)))}},
      // A quarter of the decaying period is its lowest point.
      {"wave start", kit::decaying_wave_icon_points(0, 24, rect), 0, {10.0f, 70.0f}},
      {"wave trough",
       kit::decaying_wave_icon_points(0, 24, rect),
       6,
       {17.0f, 20.0f + 100.0f * (0.5f - 0.3f * (1.0f - 0.35f * 0.25f))}},
      // One triangle cycle starts at its lowest value.
      {"triangle start",
       workbench::lfo_shape_preview_points(0, 64, 1.0f, true, 0.5f, 0.25f),
       0,
       {0.0f, 0.5f - 0.2f * (-0.5f + 0.25f)}},
      {"triangle middle",
       workbench::lfo_shape_preview_points(0, 64, 1.0f, true, 0.5f, 0.25f),
       32,
       {0.5f, 0.5f - 0.2f * (0.5f + 0.25f)}},
      {"sine quarter",
       workbench::lfo_shape_preview_points(0, 64, 1.0f, false, 1.0f, 0.0f),
       16,
       {0.25f, 0.3f}},
  };
  for (const Point& c : cases) {
    SCOPED_TRACE(c.label);
    // This has to stop the test, since the next lines index the vector without a check.
    ASSERT_LT(c.index, c.points.size());
    EXPECT_NEAR(c.points[c.index].x, c.expected.x, 1e-5f);
    EXPECT_NEAR(c.points[c.index].y, c.expected.y, 1e-4f);
  }
  // Both ends of the index range are included here, so 0 to 28 makes 29 points, unlike the sources
  // signal, whose end is left out.
  EXPECT_EQ(kit::bell_icon_points(0, 28, rect).size(), 29u);
  // With an included end, a range is empty once its first index is greater than its last, as with
  // 3 and 2.
  EXPECT_TRUE(kit::decaying_wave_icon_points(3, 2, rect).empty());
  EXPECT_TRUE(workbench::lfo_shape_preview_points(1, 0, 1.0f, true, 1.0f, 0.0f).empty());
}

TEST(ViewClosures, RoutingDepthCurvePickAndAtanSteps) {
  const std::map<std::uint32_t, std::uint32_t> depths{{1, 0}, {2, 3}};
  const std::vector<std::uint32_t> links{1, 2, 9};
  // The result is the largest of the running value and each source's depth plus one. Source 1
  // gives 1, source 2 gives 3 + 1 = 4, and source 9, which is not in the map, counts as depth 0
  // and gives 1.
  EXPECT_EQ(kit::routing_graph_link_depth(links, depths, 0), 4u);
  EXPECT_EQ(kit::routing_graph_link_depth(links, depths, 7), 7u) << "the running value wins";
  const std::vector<std::uint32_t> unknown{9};
  EXPECT_EQ(kit::routing_graph_link_depth(unknown, depths, 0), 1u) << "a source without depth";
  // Without links there is nothing to raise the running value, so it comes back unchanged.
  EXPECT_EQ(kit::routing_graph_link_depth({}, depths, 2), 2u);

  // The first curve within the radius, not the nearest.
  const std::vector<workbench::LinkHit> wires{
      {workbench::LinkKind::Cable, 0, {{0.0f, 10.0f}, {100.0f, 10.0f}}},
      {workbench::LinkKind::Cable, 1, {{0.0f, 20.0f}, {100.0f, 20.0f}}},
      {workbench::LinkKind::Cable, 2, {{0.0f, 13.0f}, {100.0f, 13.0f}}},
  };
  // The point is 4 away from the line at y = 10 and only 1 away from the line at y = 13, yet the
  // earlier entry is picked. The order of the list thus decides between overlapping wires.
  EXPECT_EQ(workbench::pick_first_curve_near(wires, {50.0f, 14.0f}, 5.0f), 0u);
  // The line at y = 10 is 9 away and outside the radius of 2, so the search goes on to the second
  // entry, 1 away.
  EXPECT_EQ(workbench::pick_first_curve_near(wires, {50.0f, 19.0f}, 2.0f), 1u);
  EXPECT_EQ(workbench::pick_first_curve_near(wires, {50.0f, 40.0f}, 5.0f), std::nullopt);

  // value(i) = 2 atan(exp(i / 8)): 1.5708 at 0, rising towards pi.
  workbench::AtanStepRange empty{4, 3};
  // Every value of 2 atan lies between -10 and 10, so only the empty step range can make this
  // false.
  EXPECT_FALSE(workbench::any_atan_step_in_range(empty, 1.0, 1.0, 2.0, {-10.0, 10.0, true}));
  workbench::AtanStepRange steps{0, 40};
  // Step 0 has the value 2 atan(1) = 1.5708, which lies between 1.5 and 1.6, so the first step
  // tried matches.
  EXPECT_TRUE(workbench::any_atan_step_in_range(steps, 1.0, 1.0, 2.0, {1.5, 1.6, true}));
  EXPECT_EQ(steps.next, 1) << "the search stops after the matching step";
  // The search resumes at step 1. The first value of at least 3.0 comes at step 22: 2
  // atan(exp(2.75)) is about 3.014.
  EXPECT_TRUE(workbench::any_atan_step_in_range(steps, 1.0, 1.0, 2.0, {3.0, 3.2, true}));
  const std::int64_t after = steps.next;
  EXPECT_GT(after, 1);
  // The range object carries the position from call to call. The steps left all have values above
  // 3.0, so a window around 1.5708 can no longer match. Callers must ask for windows in rising
  // order or start a new range.
  EXPECT_FALSE(workbench::any_atan_step_in_range(steps, 1.0, 1.0, 2.0, {1.5, 1.6, true}))
      << "the steps already passed are not tried again";
  workbench::AtanStepRange zero{0, 0};
  // Step 0 is the sole step here and its value is exactly the high end, pi / 2. With the flag
  // false that end does not count.
  EXPECT_FALSE(
      workbench::any_atan_step_in_range(zero, 1.0, 1.0, 2.0, {0.0, std::numbers::pi / 2.0, false}))
      << "an exclusive high end leaves out its value";
}

TEST(ViewClosures, EqResponseCurvePoints) {
  // 20 Hz to 20 kHz over x 100..400, y 0..200 with a 12 dB range.
  const ui::Rect rect{{100.0f, 0.0f}, {400.0f, 200.0f}};
  // The middle frequency is about 632.5 Hz. It lies halfway between the ends on a logarithmic
  // axis, so it must land at x = 250.
  const std::vector<double> frequencies{20.0, std::sqrt(20.0 * 20000.0), 20000.0};
  const std::vector<double> levels{0.0, 12.0, -6.0};
  const std::vector<ui::Vec2> points =
      workbench::eq_response_curve_points(frequencies, levels, 20.0, 20000.0, rect, 12.0);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 100.0f);
  EXPECT_FLOAT_EQ(points[1].x, 250.0f) << "the geometric middle is the middle";
  EXPECT_EQ(points[2].x, 400.0f);
  // A level of 0 dB sits at half the height and y grows downwards: -6 dB is half of the 12 dB
  // range, so it lands at 100 + 0.5 * 100 = 150.
  EXPECT_EQ(points[0].y, 100.0f);
  EXPECT_EQ(points[1].y, 0.0f) << "the full range reaches the top";
  EXPECT_EQ(points[2].y, 150.0f);
  EXPECT_TRUE(workbench::eq_response_curve_points({}, {}, 20.0, 20000.0, rect, 12.0).empty());
}

TEST(ViewClosures, EffectPageGroups) {
  using P = fx::EffectParameterId;
  // One control with the group it belongs to on each of the two pages. The pages number their
  // groups separately, so the LFO rate is in group 1 for the room and group 0 for the phaser.
  struct Case {
    P key;
    int room;  // -1: in no group
    int phaser;
  };
  const Case cases[] = {
      {P::LfoRateHz, 1, 0},     {P::Level, -1, -1},       {P::Mix, 3, 3},
      {P::PredelayMs, 0, -1},   {P::PhaserStages, -1, 1}, {P::ReleaseMs, -1, 2},
      {P::DecaySeconds, 2, -1}, {P::LowCutHz, 3, 3},
  };
  for (const Case& c : cases) {
    // Trying all four groups also proves that a control shows up in no second group. A -1 equals
    // none of the indices, so such a control must be refused by each group.
    for (std::size_t group = 0; group < 4; ++group) {
      EXPECT_EQ(workbench::room_control_in_group(c.key, group), c.room == static_cast<int>(group))
          << static_cast<int>(c.key) << " room " << group;
      EXPECT_EQ(workbench::phaser_control_in_group(c.key, group),
                c.phaser == static_cast<int>(group))
          << static_cast<int>(c.key) << " phaser " << group;
    }
  }
}

TEST(ViewClosures, MacroPercentAndTheCompactMenuStyle) {
  // The value 0.625 is exactly 62.5 percent, and the expected text is 62%. Rounding halves up
  // would give 63%, so this row pins down how a half is handled.
  for (const auto& [value, text] : {std::pair<double, std::string_view>{0.25, "25%"},
                                    {1.0, "100%"},
                                    {0.0, "0%"},
                                    {0.625, "62%"}}) {
    EXPECT_EQ(workbench::macro_fader_percent_text(value), text) << value;
  }

  const kit::KitTheme theme = kit::kit_dark_theme();
  ui::Style style;
  // The horizontal value differs from the 1.0 expected later, so the test can tell that the call
  // really set it, while the 3.0 has to survive.
  style.spacing.item_spacing = {8.0f, 3.0f};
  // The copy must be taken before the call, because the style is changed in place and the later
  // checks compare against its old values.
  const ui::Style before = style;
  apply_compact_menu_style(style, theme);
  EXPECT_EQ(style.spacing.item_spacing.x, 1.0f);
  EXPECT_EQ(style.spacing.item_spacing.y, 3.0f) << "the vertical spacing stays";
  EXPECT_EQ(style.spacing.button_padding.x, 7.0f);
  EXPECT_EQ(style.spacing.button_padding.y, 3.0f);
  EXPECT_EQ(style.spacing.interact_size.y, 26.0f);
  EXPECT_EQ(style.spacing.interact_size.x, before.spacing.interact_size.x);
  const ui::Widgets& widgets = style.visuals.widgets;
  EXPECT_EQ(widgets.noninteractive, before.visuals.widgets.noninteractive);
  for (const ui::WidgetVisuals* state :
       {&widgets.inactive, &widgets.hovered, &widgets.active, &widgets.open}) {
    EXPECT_TRUE(state->bg_stroke.is_empty());
    EXPECT_EQ(state->corner_radius, ui::CornerRadius::same(5.0f));
  }
  EXPECT_EQ(widgets.inactive.weak_bg_fill, ui::Color32::transparent());
  EXPECT_EQ(widgets.hovered.weak_bg_fill, theme.surface_hover);
  EXPECT_EQ(widgets.open.weak_bg_fill, theme.accent_soft);
  // The pressed state loses its stroke and gets the new corner radius like the other three, but
  // keeps the weak fill it had.
  EXPECT_EQ(widgets.active.weak_bg_fill, before.visuals.widgets.active.weak_bg_fill);
  // Everything else of the style is as it was.
  ui::Style rest = style;
  // The two parts that the call may change are put back to their old values. Whatever still
  // differs in the whole-style comparison is then a change outside spacing and widget visuals.
  rest.spacing = before.spacing;
  rest.visuals.widgets = before.visuals.widgets;
  EXPECT_EQ(rest, before);
}

}  // namespace
}  // namespace view_closures_test
}  // namespace veltrane::app
