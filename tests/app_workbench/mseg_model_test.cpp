// The function segment editing model: building it from a module, the plot
// windows, polylines and handles, the drag mapping and the change list; and
// the editor's drafts against the authoring baseline.
#include "app/workbench/mseg/mseg_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/mseg/mseg_state.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::workbench::mseg_tests {
namespace {

using synth::ParameterId;
using synth::ParameterKind;

// A function generator with no authored values, so a segment that a test does not set keeps its
// descriptor defaults. `binary64` picks the domain of the parameters; the precision of the curves
// is a separate field, which tests set themselves.
synth::NodeSpec generator(std::uint8_t segments, bool binary64 = false) {
  synth::NodeSpec node;
  node.id = 7;
  node.kind = synth::NodeKind{synth::NodeKind::FunctionGenerator{segments, {}}};
  node.parameters = synth::ParameterValues(binary64 ? synth::ParameterDomain::Binary64
                                                    : synth::ParameterDomain::Binary32);
  return node;
}

// Writes in the node's own domain. In a binary32 node the number is narrowed first, so 0.1 is
// stored as 0.1f and must be compared as a float.
void set(synth::NodeSpec& node, ParameterId key, double value) {
  if (node.parameters.domain() == synth::ParameterDomain::Binary64) {
    synth::parameter_values_set(node.parameters, key, synth::ParameterValue::binary64(value));
  } else {
    synth::parameter_values_set(node.parameters, key,
                                synth::ParameterValue::binary32(static_cast<float>(value)));
  }
}

void set_segment(synth::NodeSpec& node, std::uint8_t i, double time, double value, double curve) {
  set(node, ParameterId::member(ParameterKind::SegmentTime, i), time);
  set(node, ParameterId::member(ParameterKind::SegmentValue, i), value);
  set(node, ParameterId::member(ParameterKind::SegmentCurve, i), curve);
}

// Throws when the module has no model, so a test that expects one fails at this point and not on
// an empty optional later.
MsegEditorModel model_of(const synth::NodeSpec& node) {
  std::optional<MsegEditorModel> model = build_mseg_editor_model(node);
  if (!model) throw std::runtime_error("no model");
  return *model;
}

// Sized for easy arithmetic: a 100 ms window gives 0.2 ms per pixel, and a value range from -1 to
// 1 gives 0.02 per pixel.
const ui::Rect kPlot{{0.0f, 0.0f}, {500.0f, 100.0f}};

TEST(MsegModel, BuildsFromAuthoredValuesAndDefaults) {
  synth::NodeSpec node = generator(3, true);
  set_segment(node, 1, 40.0, 0.5, 2.0);
  set(node, ParameterId::fixed(ParameterKind::InitialValue), 0.25);
  // Sets the precision of the curves, which the model reports as `binary64_curves`, apart from the
  // parameter domain chosen above.
  node.function_numerics = synth::NodeNumerics::Binary64;
  const MsegEditorModel model = model_of(node);
  ASSERT_EQ(model.segments.size(), 3u);
  EXPECT_EQ(model.parameter_domain, kMsegBinary64Domain);
  EXPECT_TRUE(model.binary64_curves);
  EXPECT_EQ(model.node_id, 7u);
  // Segment 0 keeps the descriptor defaults, in the node's domain.
  EXPECT_EQ(model.segments[0].duration.tag, DomainValue::kBinary64);
  EXPECT_EQ(model.segments[0].duration.f64_value, 100.0);
  EXPECT_EQ(model.segments[1].duration.f64_value, 40.0);
  EXPECT_EQ(model.segments[1].curve.f64_value, 2.0);
  // Segment 0 starts at the module's initial value; a later segment starts at the target of the
  // one before it, so segment 2 starts at segment 1's 0.5.
  EXPECT_EQ(model.start_level(0), 0.25);
  EXPECT_EQ(model.start_level(2), 0.5);
  // Start times add up the durations before the segment: the default 100 plus the authored 40.
  EXPECT_EQ(model.start_time(2), 140.0);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(model.segments[i].target_descriptor->key,
              ParameterId::member(ParameterKind::SegmentValue, i));
    EXPECT_EQ(model.segments[i].curve_descriptor->key.index, i);
  }
}

TEST(MsegModel, RefusesOtherKindsCountsAndValuesOutsideTheDescriptor) {
  synth::NodeSpec envelope;
  envelope.kind = synth::NodeKind{synth::NodeKind::Envelope{}};
  // The curvature runs from -8 to 8, so 9 is just beyond it. The model is refused as a whole; the
  // value is not clamped.
  synth::NodeSpec outside = generator(2);
  set(outside, ParameterId::member(ParameterKind::SegmentCurve, 1), 9.0);
  // 1.5 lies between valid loop positions of a four-segment module, so it is the fraction that
  // gets it refused.
  synth::NodeSpec fractional_loop = generator(4);
  set(fractional_loop, ParameterId::fixed(ParameterKind::LoopStart), 1.5);
  synth::NodeSpec not_finite = generator(2);
  set(not_finite, ParameterId::member(ParameterKind::SegmentTime, 0), std::nan(""));
  for (const synth::NodeSpec& node :
       {envelope, generator(0), generator(65), outside, fractional_loop, not_finite}) {
    EXPECT_FALSE(build_mseg_editor_model(node).has_value());
  }
  // 64 is the largest count accepted, the neighbour of the refused 65 above.
  EXPECT_TRUE(build_mseg_editor_model(generator(64)).has_value());
}

TEST(MsegModel, DescriptorClampAndAcceptance) {
  // A small descriptor made for this test: whole numbers from 0 to 5, both ends included.
  synth::ParameterDescriptor count;
  count.minimum = 0.0f;
  count.maximum = 5.0f;
  count.scale = synth::ParameterScale::Integer;
  EXPECT_TRUE(parameter_descriptor_accepts(count, DomainValue::binary32(5.0f)));
  EXPECT_FALSE(parameter_descriptor_accepts(count, DomainValue::binary32(2.5f)));
  EXPECT_FALSE(parameter_descriptor_accepts(count, DomainValue::binary64(-0.5)));
  // An absent value is not accepted, just as a non-finite one is not, so callers have to test for
  // presence before they ask.
  EXPECT_FALSE(parameter_descriptor_accepts(count, DomainValue::absent()));
  EXPECT_FALSE(parameter_descriptor_accepts(count, DomainValue::binary64(INFINITY)));

  const DomainValue high = clamp_to_descriptor_domain(7.25, count, kMsegBinary32Domain);
  EXPECT_EQ(high.tag, DomainValue::kBinary32);
  EXPECT_EQ(high.f32_value, 5.0f);
  // Clamping limits the range and does not round: 0.1 stays 0.1 although the scale is Integer.
  // Whole numbers are a matter for the acceptance check above.
  const DomainValue wide = clamp_to_descriptor_domain(0.1, count, kMsegBinary64Domain);
  EXPECT_EQ(wide.tag, DomainValue::kBinary64);
  EXPECT_EQ(wide.f64_value, 0.1);
  EXPECT_EQ(clamp_to_descriptor_domain(0.1, count, kMsegBinary32Domain).f32_value, 0.1f);
  // NaN has no nearest value in the range, so the result is absent and not one of the limits.
  EXPECT_FALSE(clamp_to_descriptor_domain(NAN, count, kMsegBinary32Domain).present());

  // A minimum of 6 above the maximum of 5 is an error in the descriptor and not in the input, so
  // it throws.
  synth::ParameterDescriptor broken = count;
  broken.minimum = 6.0f;
  EXPECT_THROW(clamp_to_descriptor_domain(1.0, broken, kMsegBinary32Domain), base::InternalError);
}

TEST(MsegModel, ViewportsKeepZeroInsideAndFallBackToAHundredMilliseconds) {
  synth::NodeSpec node = generator(3);
  set_segment(node, 0, 0.0, 0.0, 0.0);
  set_segment(node, 1, 0.0, 0.0, 0.0);
  set_segment(node, 2, 0.0, 0.0, 0.0);
  // Every duration and level is zero, which gives no extent on either axis. The window falls back
  // to 100 ms and to values from -1 to 1.
  const MsegEditorModel flat = model_of(node);
  const auto overview = mseg_overview_viewport(flat);
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->time_to, 100.0);
  EXPECT_EQ(overview->value_from, -1.0);
  EXPECT_EQ(overview->value_to, 1.0);

  set(node, ParameterId::fixed(ParameterKind::InitialValue), 2.0);
  set_segment(node, 0, 40.0, 4.0, 0.0);
  set_segment(node, 1, 60.0, 3.0, 0.0);
  // The durations 40, 60 and 0 add up to 100, and 5 percent more gives 105. The levels span 0 to
  // 4, and a tenth of that on each side gives -0.4 to 4.4.
  const MsegEditorModel raised = model_of(node);
  const auto whole = mseg_overview_viewport(raised);
  ASSERT_TRUE(whole);
  EXPECT_DOUBLE_EQ(whole->time_to, 105.0);
  EXPECT_DOUBLE_EQ(whole->value_from, -0.4);  // 0 stays inside
  EXPECT_DOUBLE_EQ(whole->value_to, 4.4);
  // A single segment gets a quarter more time than it lasts: 60 becomes 75. Its curve runs from 4
  // to 3, but the window is stretched to include 0 and so begins at -0.4.
  const auto second = mseg_segment_viewport(raised, 1);
  ASSERT_TRUE(second);
  EXPECT_DOUBLE_EQ(second->time_to, 75.0);
  EXPECT_DOUBLE_EQ(second->value_from, -0.4);
  // Segment 2 has no duration, so its window takes the 100 ms fallback even though the other
  // segments have a length.
  const auto step = mseg_segment_viewport(raised, 2);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->time_to, 100.0);
  EXPECT_FALSE(mseg_segment_viewport(raised, 3));

  // Without any time span there is no window to scale by, so the result is empty.
  EXPECT_FALSE(plot_viewport_with_margin(0.0, 0.0, 1.0));
  // Each limit is finite, but their distance of 2e308 exceeds the largest double and becomes
  // infinite, so the window is refused.
  EXPECT_FALSE(plot_viewport_with_margin(1.0, -1.0e308, 1.0e308));
}

TEST(MsegModel, ScreenMappingClampsIntoTheRectangle) {
  // Over the 500 by 100 plot this makes 5 px per millisecond and 50 px per unit of value, with the
  // highest value at y = 0. The time 50 and the value 0 land on (250, 50).
  const PlotViewport viewport{0.0, 100.0, -1.0, 1.0};
  const struct {
    double time, value;
    float x, y;
  } cases[] = {
      {0.0, 1.0, 0.0f, 0.0f},   {100.0, -1.0, 500.0f, 100.0f}, {50.0, 0.0, 250.0f, 50.0f},
      {-20.0, 3.0, 0.0f, 0.0f}, {400.0, -9.0, 500.0f, 100.0f},
  };
  // The last two cases lie outside the window on both axes and must land on the nearest corner, so
  // a handle drawn there stays within the plot.
  for (const auto& c : cases) {
    const auto point = plot_viewport_to_screen(viewport, kPlot, c.time, c.value);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->x, c.x);
    EXPECT_EQ(point->y, c.y);
  }
  // NaN cannot be clamped to an edge. Like the window of zero width and the infinite rectangle
  // below, it gives no point.
  EXPECT_FALSE(plot_viewport_to_screen(viewport, kPlot, NAN, 0.0));
  EXPECT_FALSE(plot_viewport_to_screen(PlotViewport{0.0, 0.0, -1.0, 1.0}, kPlot, 0.0, 0.0));
  EXPECT_FALSE(
      plot_viewport_to_screen(viewport, ui::Rect{{-INFINITY, 0.0f}, {0.0f, 1.0f}}, 0.0, 0.0));
}

TEST(MsegModel, PolylinesAndHandles) {
  synth::NodeSpec node = generator(3);
  set_segment(node, 0, 0.0, 1.0, 2.0);   // a jump
  set_segment(node, 1, 80.0, 1.0, 2.0);  // flat
  set_segment(node, 2, 80.0, -1.0, 2.0);
  // Three shapes in one module: a jump without duration, a segment that starts and ends at 1, and
  // a fall from 1 to -1. All have curvature 2, so differences in the handles come from duration
  // and levels.
  const MsegEditorModel model = model_of(node);

  const auto jump_view = mseg_segment_viewport(model, 0);
  ASSERT_TRUE(jump_view);
  EXPECT_EQ(jump_view->time_to, 100.0);
  const auto jump = mseg_selected_segment_polyline(model, 0, kPlot, *jump_view);
  ASSERT_TRUE(jump);
  // A jump is two points with the same x, a vertical stroke; there is no time along which to
  // sample a curve.
  ASSERT_EQ(jump->size(), 2u);
  EXPECT_EQ((*jump)[0].x, (*jump)[1].x);
  EXPECT_LT((*jump)[1].y, (*jump)[0].y);
  const auto jump_handles = mseg_handle_positions(model, 0, kPlot, *jump_view);
  ASSERT_TRUE(jump_handles);
  // Without duration the curvature has no visible effect, so no diamond is offered despite the
  // curvature of 2.
  EXPECT_FALSE(jump_handles->curve_shown);
  EXPECT_EQ(jump_handles->point.x, 0.0f);
  EXPECT_EQ(jump_handles->time.x, 0.0f);
  // The square stands 10 px below the bottom edge of the plot, which is at 100.
  EXPECT_EQ(jump_handles->time.y, 110.0f);

  const auto flat_view = mseg_segment_viewport(model, 1);
  ASSERT_TRUE(flat_view);
  // Start and target are equal, so any curvature gives the same flat line and there is nothing for
  // a diamond to bend.
  EXPECT_FALSE(mseg_handle_positions(model, 1, kPlot, *flat_view)->curve_shown);

  const auto fall_view = mseg_segment_viewport(model, 2);
  ASSERT_TRUE(fall_view);
  const auto fall = mseg_selected_segment_polyline(model, 2, kPlot, *fall_view);
  ASSERT_TRUE(fall);
  // 24 steps need 25 points, the start included.
  ASSERT_EQ(fall->size(), 25u);
  const auto end = plot_viewport_to_screen(*fall_view, kPlot, 80.0, -1.0);
  // The last point must be exactly the target's position, so that the curve ends under its handle
  // without a rounding gap.
  EXPECT_EQ(fall->back().x, end->x);
  EXPECT_EQ(fall->back().y, end->y);
  const auto handles = mseg_handle_positions(model, 2, kPlot, *fall_view);
  ASSERT_TRUE(handles);
  EXPECT_TRUE(handles->curve_shown);
  // Level of the curve at half time for curvature 2: expm1(1) / expm1(2) is about 0.269 of the
  // way, so the fall of 2 from 1 has reached about 0.462.
  const double middle = 1.0 + std::expm1(1.0) / std::expm1(2.0) * -2.0;
  const auto diamond = plot_viewport_to_screen(*fall_view, kPlot, 40.0, middle);
  EXPECT_NEAR(handles->curve.x, diamond->x, 1e-3);
  EXPECT_NEAR(handles->curve.y, diamond->y, 1e-3);

  // A diamond within 20 px of the point on both axes is not offered.
  const auto tiny =
      mseg_handle_positions(model, 2, ui::Rect{{0.0f, 0.0f}, {30.0f, 30.0f}}, *fall_view);
  // In this plot the window of 100 ms and 2.4 units covers 30 px each way. The diamond is 12 px
  // left of the point and about 18 px above it, both under 20.
  ASSERT_TRUE(tiny);
  EXPECT_FALSE(tiny->curve_shown);

  const auto overview_view = mseg_overview_viewport(model);
  const auto overview = mseg_overview_polyline(model, kPlot, *overview_view);
  ASSERT_TRUE(overview);
  // One starting point, one more for the jump, and 24 for each segment with a duration, the flat
  // one included. A segment does not repeat the end of the one before it.
  EXPECT_EQ(overview->size(), 1u + 1u + 24u + 24u);
}

TEST(MsegModel, PointDragMovesDurationByTheWindowPerPixelClamped) {
  synth::NodeSpec node = generator(1);
  set_segment(node, 0, 80.0, 1.0, 0.0);
  const MsegEditorModel model = model_of(node);
  const PlotViewport window{0.0, 100.0, -1.0, 1.0};
  // The pointer starts exactly on the point: 80 ms is x = 400, and the value 1 is the top edge.
  const auto drag = mseg_begin_drag(model, 0, MsegHandleKind::Point, window, kPlot, 400.0f, 0.0f);
  ASSERT_TRUE(drag);
  // 50 px to the right at 0.2 ms per pixel adds 10 ms to the 80. The pointer kept its y, so the
  // target stays absent instead of repeating the old value.
  const auto right = mseg_drag_preview(*drag, 450.0f, 0.0f);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->duration.f32_value, 90.0f);
  EXPECT_FALSE(right->target.present());
  EXPECT_FALSE(right->curve.present());
  // Far left clamps to the descriptor's minimum; downward lowers the target.
  const auto left = mseg_drag_preview(*drag, -5000.0f, 50.0f);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->duration.f32_value, 0.0f);
  // 50 px down at 0.02 per pixel lowers the target from 1 to 0, while the duration would be 80 -
  // 1080 ms and stops at 0.
  EXPECT_EQ(left->target.f32_value, 0.0f);
  const auto far = mseg_drag_preview(*drag, 1.0e9f, 0.0f);
  ASSERT_TRUE(far);
  // The descriptor's maximum duration in milliseconds, reached because the travel asks for far
  // more.
  EXPECT_EQ(far->duration.f32_value, 60000.0f);
  // No travel proposes nothing, so its change list is empty.
  const auto still = mseg_drag_preview(*drag, 400.0f, 0.0f);
  ASSERT_TRUE(still);
  const auto none = mseg_segment_changes(model, 0, still->duration, still->target, still->curve);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A pointer position that is not a number gives no preview at all, which differs from the
  // preview with nothing in it above.
  EXPECT_FALSE(mseg_drag_preview(*drag, NAN, 0.0f));

  // The square changes time alone. The pointer also rises by 70 px here, and the target must stay
  // absent.
  const auto time = mseg_begin_drag(model, 0, MsegHandleKind::Time, window, kPlot, 400.0f, 110.0f);
  const auto moved = mseg_drag_preview(*time, 350.0f, 40.0f);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->duration.f32_value, 70.0f);
  EXPECT_FALSE(moved->target.present());
  EXPECT_FALSE(mseg_begin_drag(model, 0, MsegHandleKind::Point, window, kPlot, INFINITY, 0.0f));
}

TEST(MsegModel, DiamondDragBisectsTheCurvatureWithinTheDescriptor) {
  const struct {
    bool binary64;
    double target;  // the start is 0
    float dy;       // negative is upward
    bool raises;    // the curvature grows
  } cases[] = {
      {false, 1.0, -10.0f, false}, {false, -1.0, -10.0f, true},   {true, 1.0, -10.0f, false},
      {true, -1.0, 10.0f, false},  {false, 1.0, -1000.0f, false},
  };
  // Every case starts at curvature 1 and from level 0. Moving the diamond up lowers the curvature
  // of a rising segment and raises that of a falling one, so the sign of the target decides the
  // direction.
  for (const auto& c : cases) {
    synth::NodeSpec node = generator(1, c.binary64);
    if (c.binary64) node.function_numerics = synth::NodeNumerics::Binary64;
    set_segment(node, 0, 100.0, c.target, 1.0);
    const MsegEditorModel model = model_of(node);
    const auto window = mseg_segment_viewport(model, 0);
    const auto handles = mseg_handle_positions(model, 0, kPlot, *window);
    ASSERT_TRUE(handles && handles->curve_shown);
    const auto drag = mseg_begin_drag(model, 0, MsegHandleKind::Curve, *window, kPlot,
                                      handles->curve.x, handles->curve.y);
    ASSERT_TRUE(drag);
    // The 30 px sideways must have no effect, so the duration is expected to be absent.
    const auto preview =
        mseg_drag_preview(*drag, handles->curve.x + 30.0f, handles->curve.y + c.dy);
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->duration.present());
    EXPECT_FALSE(preview->target.present());
    ASSERT_TRUE(preview->curve.present());
    // The result of the search is stored in the module's parameter domain, so a binary32 module
    // gets a curvature rounded to float.
    EXPECT_EQ(preview->curve.tag, c.binary64 ? DomainValue::kBinary64 : DomainValue::kBinary32);
    const double curve = preview->curve.number();
    EXPECT_GE(curve, -8.0);
    EXPECT_LE(curve, 8.0);
    if (c.raises) {
      EXPECT_GT(curve, 1.0);
    } else {
      EXPECT_LT(curve, 1.0);
    }
    // The midpoint of the new curve sits where the pointer asked, unless
    // the descriptor's limit stopped it.
    if (std::fabs(c.dy) < 100.0f) {
      // The plot is 100 px high. For a target of 1 the window spans 1.2, so a pixel is 0.012 and
      // the drag of 10 px asks for 0.12 more.
      const double per_px = (window->value_to - window->value_from) / 100.0;
      // With target 1 the midpoint begins near 0.378 for curvature 1 and is asked to reach about
      // 0.498, which needs a curvature near 0.02. `dy` is subtracted because upward travel is
      // negative.
      const double wanted = *mseg_curve_fraction(model, 0.5, 1.0) * c.target - c.dy * per_px;
      // The tolerance leaves room for the search ending near the wanted level and for rounding the
      // curvature to float.
      EXPECT_NEAR(*mseg_curve_fraction(model, 0.5, curve) * c.target, wanted, 1e-5);
    } else {
      // 1000 px asks for a level that no curvature in the range can reach, so the drag stops at
      // the limit and still gives a value.
      EXPECT_EQ(curve, -8.0);
    }
  }
}

TEST(MsegModel, ChangeListComparesBitsAndRefusesOtherDomains) {
  synth::NodeSpec node = generator(2);
  set_segment(node, 1, 50.0, 0.5, 0.0);
  const MsegEditorModel model = model_of(node);
  // Proposing the values the segment already has yields an empty list, which is a valid answer and
  // not a refusal.
  const auto same = mseg_segment_changes(model, 1, DomainValue::binary32(50.0f),
                                         DomainValue::binary32(0.5f), DomainValue::binary32(0.0f));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());
  // -0.0f equals 0.0f as a number, but its sign bit differs. Comparing bits therefore counts it as
  // a change, where a plain == would drop it.
  const auto signed_zero = mseg_segment_changes(
      model, 1, DomainValue::absent(), DomainValue::absent(), DomainValue::binary32(-0.0f));
  ASSERT_TRUE(signed_zero);
  ASSERT_EQ(signed_zero->size(), 1u);
  EXPECT_EQ((*signed_zero)[0].key, ParameterId::member(ParameterKind::SegmentCurve, 1));
  const auto all = mseg_segment_changes(model, 1, DomainValue::binary32(60.0f),
                                        DomainValue::binary32(0.25f), DomainValue::binary32(1.0f));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  // The order is time, target, curvature; the editor's tests read the list by position and depend
  // on it.
  EXPECT_EQ((*all)[0].key, ParameterId::member(ParameterKind::SegmentTime, 1));
  EXPECT_EQ((*all)[1].key, ParameterId::member(ParameterKind::SegmentValue, 1));
  EXPECT_EQ((*all)[2].value.f32_value, 1.0f);
  // The node is binary32, so a binary64 proposal is refused even though 60 is exact in both;
  // nothing is converted on the way.
  EXPECT_FALSE(mseg_segment_changes(model, 1, DomainValue::binary64(60.0), DomainValue::absent(),
                                    DomainValue::absent()));
  EXPECT_FALSE(mseg_segment_changes(model, 1, DomainValue::absent(), DomainValue::absent(),
                                    DomainValue::binary32(8.5f)));
  // The index is checked first of all: segment 2 does not exist in a module of two, so even an
  // empty proposal is refused.
  EXPECT_FALSE(mseg_segment_changes(model, 2, DomainValue::absent(), DomainValue::absent(),
                                    DomainValue::absent()));
}

// ---- drafts against the authoring baseline ---------------------------------

synth::Patch motion_patch(std::uint8_t segments) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::NodeSpec node = generator(segments);
  // Replaces the id 7 that `generator` gives, so the added module can be told from the models that
  // the tests build separately.
  node.id = 40;
  patch.nodes.push_back(node);
  return patch;
}

// Admits the patch and moves the session out of the result; a refusal throws with the authoring
// error's text.
sound::SoundEditSession session_of(const synth::Patch& patch) {
  auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

TEST(MsegDrafts, SettleKeepsDraftsOnlyWhileTheBaselineHolds) {
  const sound::SoundEditSession session = session_of(motion_patch(5));
  const PanelContext context{session};
  synth::NodeSpec node = generator(5);
  const MsegEditorModel model = model_of(node);
  MsegEditorState state;
  // With an empty state the first call records the baseline and opens the transaction, so the
  // later calls have something to compare with.
  settle_parameter_draft_against_baseline(state, context, model);
  ASSERT_TRUE(state.baseline);
  ASSERT_TRUE(state.transaction);
  EXPECT_EQ(state.transaction->label, kAuthoringBaselineLabel);
  // The 15 stands for the time, target and curvature of five segments; the baseline also holds the
  // module's other values.
  EXPECT_EQ(state.baseline->values.size(), 10u + 15u);

  state.dirty = false;
  // A stand-alone draft put in by hand serves as a marker: if it is still there after settling,
  // the baseline was judged unchanged.
  state.field_drafts.drafts[1] = ColdNumberDraft{1.0, 2.0, false};
  settle_parameter_draft_against_baseline(state, context, model);
  EXPECT_EQ(state.field_drafts.drafts.size(), 1u);
  EXPECT_FALSE(state.dirty);

  // A value, the precision or the count changed elsewhere at the same revision.
  synth::NodeSpec changed = node;
  set(changed, ParameterId::member(ParameterKind::SegmentValue, 3), 0.75);
  synth::NodeSpec precise = node;
  precise.function_numerics = synth::NodeNumerics::Binary64;
  for (const synth::NodeSpec& other : {changed, precise, generator(4)}) {
    // Goes back to the original model first, so that each round differs from its baseline in one
    // respect. That step may itself drop drafts and set `dirty`, so the marker and the flag are
    // set after it.
    settle_parameter_draft_against_baseline(state, context, model);
    state.dirty = false;
    state.field_drafts.drafts[1] = ColdNumberDraft{1.0, 2.0, false};
    settle_parameter_draft_against_baseline(state, context, model_of(other));
    EXPECT_TRUE(state.field_drafts.drafts.empty());
    EXPECT_FALSE(state.field_drafts.revision_valid);
    EXPECT_TRUE(state.dirty);
    // The old drafts are gone, but a transaction is open again, so editing can go on against the
    // new baseline.
    EXPECT_TRUE(state.transaction);
  }

  // An undo elsewhere: a new revision drops the draft with its typed text.
  settle_parameter_draft_against_baseline(state, context, model);
  state.dirty = false;
  state.field_drafts.drafts[1] = ColdNumberDraft{1.0, 2.0, false};
  // The same content under the next revision number. The model passed below is unchanged, so the
  // revision alone has to drop the draft.
  sound::SoundEditSession later = session;
  later.revision += 1;
  settle_parameter_draft_against_baseline(state, PanelContext{later}, model);
  EXPECT_TRUE(state.field_drafts.drafts.empty());
  EXPECT_TRUE(state.dirty);
  EXPECT_EQ(state.baseline->revision, later.revision);
}

TEST(MsegDrafts, SelectionFollowsTheSegmentCountAndReadOnlyOpensNoTransaction) {
  const sound::SoundEditSession session = session_of(motion_patch(5));
  MsegEditorState state;
  settle_parameter_draft_against_baseline(state, PanelContext{session}, model_of(generator(5)));
  state.selected_segment = 4;
  settle_parameter_draft_against_baseline(state, PanelContext{session}, model_of(generator(3)));
  // Index 4 was the last of five segments. With three left it moves to the last valid index, 2,
  // and not back to the first.
  EXPECT_EQ(state.selected_segment, 2u);

  MsegEditorState viewer;
  // A read-only panel still records a baseline, since the view needs its values, but opens no
  // transaction.
  settle_parameter_draft_against_baseline(viewer, PanelContext{session, nullptr, true},
                                          model_of(generator(3)));
  EXPECT_TRUE(viewer.baseline);
  EXPECT_FALSE(viewer.transaction);
}

TEST(MsegDrafts, EffectiveModelCarriesThePreviewWhileADragRuns) {
  synth::NodeSpec node = generator(2);
  set_segment(node, 1, 50.0, 0.5, 1.0);
  const MsegEditorModel model = model_of(node);
  MsegEditorState state;
  state.drag_segment = 1;
  state.preview.target = DomainValue::binary32(0.75f);
  // The preview already holds 0.75, but no drag is running, so the model keeps its own 0.5.
  EXPECT_EQ(effective_segment_model(state, model).segments[1].target.f32_value, 0.5f);
  state.drag = mseg_begin_drag(model, 1, MsegHandleKind::Point, *mseg_segment_viewport(model, 1),
                               kPlot, 0.0f, 0.0f);
  ASSERT_TRUE(state.drag);
  // The preview contains a target and nothing else. It replaces that one value, and the absent
  // duration and curvature fall back to the model's 50 and 1.
  const MsegEditorModel effective = effective_segment_model(state, model);
  EXPECT_EQ(effective.segments[1].target.f32_value, 0.75f);
  EXPECT_EQ(effective.segments[1].duration.f32_value, 50.0f);
  EXPECT_EQ(effective.segments[1].curve.f32_value, 1.0f);

  // Cancelling ends the drag, and with it the preview's effect on the model: the target reads 0.5
  // again.
  cancel_parameter_edit_draft(state);
  EXPECT_FALSE(state.drag);
  EXPECT_EQ(effective_segment_model(state, model).segments[1].target.f32_value, 0.5f);
}

}  // namespace
}  // namespace veltrane::workbench::mseg_tests
