/*
 * Turns a function generator node's stored parameters into a checked model, maps that model onto
 * plot pixels, and turns pointer travel back into proposed parameter values. The usual path runs
 * from `build_mseg_editor_model` to a viewport, then to polylines and handle positions computed
 * with that same viewport. A drag keeps its own copy of the model, viewport and plot rectangle, so
 * previews are measured from where it began. Proposals end in `mseg_segment_changes`, which checks
 * them against the descriptors and reduces them to the values that differ. There is no shared
 * mutable state, and refused input comes back as an empty optional, an absent value or false.
 */
#include "app/workbench/mseg/mseg_model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/nodes/envelope/curve.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::workbench {

namespace {

using synth::ParameterDescriptor;
using synth::ParameterId;
using synth::ParameterKind;

// Samples per segment of non-zero duration. With the start point in front, one selected segment
// gives 25 points and an overview of n segments at most 24n + 1.
constexpr int kCurvePoints = 24;
// Window width used when there is no duration to show. A zero-width window would fail
// `plot_viewport_is_valid` and leave nothing to draw on.
constexpr double kEmptyWindowMs = 100.0;

// Keeps the stored width instead of widening to double, because later comparisons look at the tag
// and the exact bits.
DomainValue from_parameter_value(const synth::ParameterValue& value) {
  if (const auto* narrow = std::get_if<synth::ParameterValue::Binary32>(&value.number)) {
    return DomainValue::binary32(narrow->value);
  }
  return DomainValue::binary64(std::get<synth::ParameterValue::Binary64>(value.number).value);
}

// The authored value of `key`, or the descriptor's default in the node's
// domain; absent when the kind has no such parameter or the value is refused.
std::optional<DomainValue> read_model_value(const synth::NodeSpec& node, ParameterId key,
                                            const ParameterDescriptor** descriptor_out) {
  // The lookup depends on the node kind as well as the key, so a key that is valid for one kind
  // can be missing for another.
  const ParameterDescriptor* descriptor = synth::parameter_descriptor_for(node.kind, key);
  if (descriptor == nullptr) return std::nullopt;
  DomainValue value;
  if (const std::optional<synth::ParameterValue> authored =
          synth::parameter_values_get(node.parameters, key)) {
    // An authored value keeps its own tag; the two branches below give a default the tag of the
    // node's domain, so that an unset parameter can be compared with a proposal in that domain.
    value = from_parameter_value(*authored);
  } else if (node.parameters.domain() == synth::ParameterDomain::Binary64) {
    value = DomainValue::binary64(descriptor->default_value);
  } else {
    value = DomainValue::binary32(descriptor->default_value);
  }
  // Defaults pass through the same check as authored values. `descriptor_out` is written after it,
  // so on refusal the caller's pointer is left untouched.
  if (!parameter_descriptor_accepts(*descriptor, value)) return std::nullopt;
  if (descriptor_out != nullptr) *descriptor_out = descriptor;
  return value;
}

// Compares bits, not numbers: going from +0 to -0 counts as a change, while an identical NaN does
// not. A different tag also counts as a change. The proposal must be present, since anything not
// tagged binary64 is treated as binary32 here; `mseg_segment_changes` skips absent proposals
// first.
bool values_differ(const DomainValue& current, const DomainValue& proposed) {
  if (proposed.tag == DomainValue::kBinary64) {
    return current.tag != DomainValue::kBinary64 ||
           std::bit_cast<std::uint64_t>(current.f64_value) !=
               std::bit_cast<std::uint64_t>(proposed.f64_value);
  }
  return current.tag != DomainValue::kBinary32 ||
         std::bit_cast<std::uint32_t>(current.f32_value) !=
             std::bit_cast<std::uint32_t>(proposed.f32_value);
}

// Translates the model's domain byte into a `DomainValue` tag. Any byte other than
// `kMsegBinary64Domain` is taken as binary32, the same rule `clamp_to_descriptor_domain` follows.
std::uint32_t domain_tag(std::uint8_t domain) {
  return domain == kMsegBinary64Domain ? DomainValue::kBinary64 : DomainValue::kBinary32;
}

}  // namespace

double DomainValue::number() const noexcept {
  if (tag == kBinary32) return f32_value;
  if (tag == kBinary64) return f64_value;
  // An absent value reads the same as a stored zero, so code that must tell them apart has to ask
  // `present()` first.
  return 0.0;
}

bool domain_values_bit_equal(const DomainValue& a, const DomainValue& b) noexcept {
  if (a.tag != b.tag) return false;
  if (a.tag == DomainValue::kBinary32) {
    return std::bit_cast<std::uint32_t>(a.f32_value) == std::bit_cast<std::uint32_t>(b.f32_value);
  }
  return std::bit_cast<std::uint64_t>(a.f64_value) == std::bit_cast<std::uint64_t>(b.f64_value);
}

// An index equal to the segment count is accepted and gives the final level. With three segments,
// index 3 returns the third target, while index 4 falls back to `initial_value`.
double MsegEditorModel::start_level(std::size_t segment) const noexcept {
  if (segment == 0 || segment > segments.size()) return initial_value.number();
  return segments[segment - 1].target.number();
}

// Sums stored durations without applying `time_scale`. An index past the end gives the total
// length, because the loop also stops at the last segment.
double MsegEditorModel::start_time(std::size_t segment) const noexcept {
  double time = 0.0;
  for (std::size_t i = 0; i < segment && i < segments.size(); ++i) {
    time += segments[i].duration.number();
  }
  return time;
}

// All or nothing: one missing or refused parameter, even a global one that is not edited here,
// drops the whole model. Code that receives a model can therefore rely on its values being finite
// and within their descriptors' ranges.
std::optional<MsegEditorModel> build_mseg_editor_model(const synth::NodeSpec& node) {
  const auto* kind = std::get_if<synth::NodeKind::FunctionGenerator>(&node.kind.payload);
  if (kind == nullptr || kind->segments < 1 ||
      kind->segments > synth::kMaxFunctionGeneratorSegments) {
    return std::nullopt;
  }
  MsegEditorModel model;
  model.segments.reserve(kind->segments);
  for (std::uint8_t i = 0; i < kind->segments; ++i) {
    MsegSegment segment;
    // A successful read also fills the descriptor pointer. Once the three reads have passed, the
    // descriptors are non-null, which `mseg_drag_preview` relies on when it dereferences them. The
    // model holds plain pointers and does not own the descriptors.
    const auto duration = read_model_value(node, ParameterId::member(ParameterKind::SegmentTime, i),
                                           &segment.duration_descriptor);
    const auto target = read_model_value(node, ParameterId::member(ParameterKind::SegmentValue, i),
                                         &segment.target_descriptor);
    const auto curve = read_model_value(node, ParameterId::member(ParameterKind::SegmentCurve, i),
                                        &segment.curve_descriptor);
    if (!duration || !target || !curve) return std::nullopt;
    segment.duration = *duration;
    segment.target = *target;
    segment.curve = *curve;
    model.segments.push_back(segment);
  }
  // Pairs a parameter kind with the model member that receives it, so a single loop reads and
  // validates the globals. Their descriptors are not kept, hence the null pointer passed below.
  const struct {
    ParameterKind kind;
    DomainValue MsegEditorModel::*field;
  } globals[] = {
      {ParameterKind::InitialValue, &MsegEditorModel::initial_value},
      {ParameterKind::TimeScale, &MsegEditorModel::time_scale},
      {ParameterKind::Gain, &MsegEditorModel::gain},
      {ParameterKind::Offset, &MsegEditorModel::offset},
      {ParameterKind::LoopMode, &MsegEditorModel::loop_mode},
      {ParameterKind::LoopStart, &MsegEditorModel::loop_start},
      {ParameterKind::LoopEnd, &MsegEditorModel::loop_end},
      {ParameterKind::SustainPoint, &MsegEditorModel::sustain_point},
      {ParameterKind::ReleaseStart, &MsegEditorModel::release_start},
      {ParameterKind::Retrigger, &MsegEditorModel::retrigger},
  };
  for (const auto& global : globals) {
    const auto value = read_model_value(node, ParameterId::fixed(global.kind), nullptr);
    if (!value) return std::nullopt;
    model.*global.field = *value;
  }
  model.node_kind = node.kind;
  model.node_id = node.id;
  // Curve precision and parameter storage are separate settings taken from different node fields.
  // A node may evaluate curves in binary64 while storing binary32 parameters, so neither flag may
  // stand in for the other.
  model.binary64_curves = node.function_numerics == synth::NodeNumerics::Binary64;
  model.parameter_domain = node.parameters.domain() == synth::ParameterDomain::Binary64
                               ? kMsegBinary64Domain
                               : kMsegBinary32Domain;
  return model;
}

// Both bounds are inclusive. For an integer scale the number must also have no fractional part:
// 2.0 passes and 2.5 is refused.
bool parameter_descriptor_accepts(const ParameterDescriptor& descriptor,
                                  const DomainValue& value) noexcept {
  if (!value.present()) return false;
  const double x = value.number();
  // Must come before the range test: comparisons with NaN are false, so a NaN would otherwise slip
  // past both bounds.
  if (!std::isfinite(x)) return false;
  if (x < static_cast<double>(descriptor.minimum) || x > static_cast<double>(descriptor.maximum)) {
    return false;
  }
  return descriptor.scale != synth::ParameterScale::Integer || std::trunc(x) == x;
}

DomainValue clamp_to_descriptor_domain(double x, const ParameterDescriptor& descriptor,
                                       std::uint8_t domain) {
  if (!std::isfinite(x)) return DomainValue::absent();
  const double low = descriptor.minimum;
  const double high = descriptor.maximum;
  // `std::clamp` has undefined behaviour when the low bound exceeds the high one. Writing the test
  // as a negated `<=` also catches a NaN bound.
  if (!(low <= high)) base::internal_error("parameter descriptor minimum above its maximum");
  const double clamped = std::clamp(x, low, high);
  if (domain == kMsegBinary64Domain) return DomainValue::binary64(clamped);
  return DomainValue::binary32(static_cast<float>(clamped));
}

// In the binary32 case the curvature is narrowed to float before evaluation while `u` stays a
// double. Curvatures that round to the same float therefore give the same fraction, which matters
// to the search in `mseg_drag_preview`.
std::optional<double> mseg_curve_fraction(const MsegEditorModel& model, double u,
                                          double curvature) noexcept {
  if (model.binary64_curves) return synth::shape_normalized_curve_f64(u, curvature);
  return synth::shape_normalized_curve_f32(u, static_cast<float>(curvature));
}

// Finite ends are not enough, because the mapping divides by the widths. A range from -1e308 to
// 1e308 has finite ends, but its width overflows to infinity and is refused.
bool plot_viewport_is_valid(const PlotViewport& v) noexcept {
  return std::isfinite(v.time_from) && std::isfinite(v.time_to) && std::isfinite(v.value_from) &&
         std::isfinite(v.value_to) && v.time_from < v.time_to && v.value_from < v.value_to &&
         std::isfinite(v.time_to - v.time_from) && std::isfinite(v.value_to - v.value_from);
}

std::optional<PlotViewport> plot_viewport_with_margin(double end_time, double low,
                                                      double high) noexcept {
  PlotViewport viewport;
  viewport.time_from = 0.0;
  viewport.time_to = end_time;
  // Both viewport builders below include zero in their range, so for them equal bounds mean that
  // every level is zero. The fixed window of -1 to 1 then puts the flat line halfway up.
  if (low == high) {
    viewport.value_from = -1.0;
    viewport.value_to = 1.0;
  } else {
    // A tenth of the range is added at both ends: levels from 0 to 1 give a window from -0.1 to
    // 1.1, which keeps the extremes off the plot's border.
    const double margin = 0.1 * (high - low);
    viewport.value_from = low - margin;
    viewport.value_to = high + margin;
  }
  if (!plot_viewport_is_valid(viewport)) return std::nullopt;
  return viewport;
}

// Time in this window is local to the segment and starts at zero, whatever the segment's place in
// the envelope.
std::optional<PlotViewport> mseg_segment_viewport(const MsegEditorModel& model,
                                                  std::size_t segment) noexcept {
  if (segment >= model.segments.size()) return std::nullopt;
  const double start = model.start_level(segment);
  const double target = model.segments[segment].target.number();
  const double duration = model.segments[segment].duration.number();
  // The extra quarter leaves room to the right of the end point. A 200 ms segment gets a 250 ms
  // window, so its end sits at 80 percent of the width.
  const double end_time = duration > 0.0 ? 1.25 * duration : kEmptyWindowMs;
  // Zero is always part of the value range: a segment from 0.5 to 1 is plotted over 0 to 1 before
  // margins.
  const double low = std::min(std::min(start, target), 0.0);
  const double high = std::max(std::max(start, target), 0.0);
  return plot_viewport_with_margin(end_time, low, high);
}

// Covers the whole envelope, including the initial level, on a time axis that starts at the first
// segment. A total of 1000 ms gives a window of 1050 ms.
std::optional<PlotViewport> mseg_overview_viewport(const MsegEditorModel& model) noexcept {
  double total = 0.0;
  double low = std::min(model.initial_value.number(), 0.0);
  double high = std::max(model.initial_value.number(), 0.0);
  for (const MsegSegment& segment : model.segments) {
    total += segment.duration.number();
    low = std::min(low, segment.target.number());
    high = std::max(high, segment.target.number());
  }
  const double end_time = total > 0.0 ? 1.05 * total : kEmptyWindowMs;
  return plot_viewport_with_margin(end_time, low, high);
}

std::optional<ui::Vec2> plot_viewport_to_screen(const PlotViewport& viewport, const ui::Rect& rect,
                                                double time, double value) noexcept {
  if (!plot_viewport_is_valid(viewport)) return std::nullopt;
  if (!std::isfinite(rect.min.x) || !std::isfinite(rect.min.y) || !std::isfinite(rect.max.x) ||
      !std::isfinite(rect.max.y) || !std::isfinite(rect.max.x - rect.min.x)) {
    return std::nullopt;
  }
  if (!std::isfinite(time) || !std::isfinite(value)) return std::nullopt;
  // A time outside the window lands on the nearest vertical edge of the rectangle instead of
  // beyond it; levels are treated likewise below.
  const double fx =
      std::clamp((time - viewport.time_from) / (viewport.time_to - viewport.time_from), 0.0, 1.0);
  // Measured down from `value_to` because screen y grows downwards. With a window of -0.1 to 1.1
  // and a rectangle 120 px high, level 1 gives 0.1 / 1.2 and lands 10 px below the top.
  const double fy =
      std::clamp((viewport.value_to - value) / (viewport.value_to - viewport.value_from), 0.0, 1.0);
  const double x = rect.min.x + (static_cast<double>(rect.max.x) - rect.min.x) * fx;
  const double y = rect.min.y + (static_cast<double>(rect.max.y) - rect.min.y) * fy;
  return ui::Vec2{static_cast<float>(x), static_cast<float>(y)};
}

// On failure the points already appended stay in `points`, so the caller must discard the vector,
// as both polyline builders here do.
bool mseg_append_segment_polyline(std::vector<ui::Vec2>& points, const MsegEditorModel& model,
                                  std::size_t segment, double start_time, const ui::Rect& rect,
                                  const PlotViewport& viewport) {
  if (segment >= model.segments.size()) return false;
  const MsegSegment& entry = model.segments[segment];
  const double start = model.start_level(segment);
  const double target = entry.target.number();
  const double duration = entry.duration.number();
  // A segment without duration is an instant jump. One point at the same time as the previous one
  // draws it as a vertical line.
  if (duration == 0.0) {
    const auto step = plot_viewport_to_screen(viewport, rect, start_time, target);
    if (!step) return false;
    points.push_back(*step);
    return true;
  }
  for (int k = 1; k <= kCurvePoints; ++k) {
    const double u = static_cast<double>(k) / kCurvePoints;
    const auto fraction = mseg_curve_fraction(model, u, entry.curve.number());
    if (!fraction) return false;
    // The last sample takes the target itself instead of the interpolated level, so rounding
    // cannot open a gap to the next segment, which starts from that same target.
    const double level = k == kCurvePoints ? target : start + *fraction * (target - start);
    const auto point = plot_viewport_to_screen(viewport, rect, start_time + u * duration, level);
    if (!point) return false;
    points.push_back(*point);
  }
  return true;
}

std::optional<std::vector<ui::Vec2>> mseg_selected_segment_polyline(const MsegEditorModel& model,
                                                                    std::size_t segment,
                                                                    const ui::Rect& rect,
                                                                    const PlotViewport& viewport) {
  if (segment >= model.segments.size()) return std::nullopt;
  // The segment is drawn from local time zero, so the viewport should come from
  // `mseg_segment_viewport` and not from the overview.
  const auto first = plot_viewport_to_screen(viewport, rect, 0.0, model.start_level(segment));
  if (!first) return std::nullopt;
  std::vector<ui::Vec2> points;
  points.reserve(kCurvePoints + 1);
  points.push_back(*first);
  if (!mseg_append_segment_polyline(points, model, segment, 0.0, rect, viewport)) {
    return std::nullopt;
  }
  return points;
}

std::optional<std::vector<ui::Vec2>> mseg_overview_polyline(const MsegEditorModel& model,
                                                            const ui::Rect& rect,
                                                            const PlotViewport& viewport) {
  const auto first = plot_viewport_to_screen(viewport, rect, 0.0, model.initial_value.number());
  if (!first) return std::nullopt;
  std::vector<ui::Vec2> points;
  points.reserve(model.segments.size() * kCurvePoints + 1);
  points.push_back(*first);
  double time = 0.0;
  for (std::size_t i = 0; i < model.segments.size(); ++i) {
    if (!mseg_append_segment_polyline(points, model, i, time, rect, viewport)) {
      return std::nullopt;
    }
    // The running sum equals `start_time(i)` for the next segment, without adding up the earlier
    // durations again for every segment.
    time += model.segments[i].duration.number();
  }
  return points;
}

std::optional<MsegHandlePositions> mseg_handle_positions(const MsegEditorModel& model,
                                                         std::size_t segment,
                                                         const ui::Rect& plot_rect,
                                                         const PlotViewport& viewport) noexcept {
  if (segment >= model.segments.size()) return std::nullopt;
  const MsegSegment& entry = model.segments[segment];
  const double start = model.start_level(segment);
  const double target = entry.target.number();
  const double duration = entry.duration.number();
  // Uses the duration as a local time, as the selected segment's polyline does, so the handle sits
  // on the end of that line when both get the same viewport and rectangle.
  const auto point = plot_viewport_to_screen(viewport, plot_rect, duration, target);
  if (!point) return std::nullopt;
  MsegHandlePositions handles;
  handles.point = *point;
  // Sits 10 px below the plot, in line with the point handle. Its x comes from the mapped point,
  // so it is held at the plot's edge in the same way.
  handles.time = {point->x, plot_rect.max.y + 10.0f};
  // An unordered comparison (a NaN) counts as different.
  if (duration > 0.0 && !(start == target)) {
    // A curve handle needs both duration and a level difference; without the latter, curvature has
    // no visible effect and the drag would have to divide by zero. The handle sits on the curve at
    // half the duration, which need not be halfway between the two levels.
    const auto fraction = mseg_curve_fraction(model, 0.5, entry.curve.number());
    if (!fraction) return std::nullopt;
    const auto curve = plot_viewport_to_screen(viewport, plot_rect, duration / 2.0,
                                               start + *fraction * (target - start));
    if (!curve) return std::nullopt;
    handles.curve = *curve;
    // Boxes of ±10 px overlap when they overlap on both axes; touching counts.
    const auto overlaps = [&](ui::Vec2 other) {
      return std::fabs(other.x - curve->x) <= 20.0f && std::fabs(other.y - curve->y) <= 20.0f;
    };
    // The position stays filled in even when the handle is hidden, so readers must check
    // `curve_shown`. In a window from `mseg_segment_viewport` the curve and point handles are 0.4
    // of the width apart, so they can overlap only when the plot is about 50 px wide or less.
    handles.curve_shown = !overlaps(handles.point) && !overlaps(handles.time);
  }
  return handles;
}

// Copies the model, viewport and rectangle into the drag, so a model rebuilt in a later frame does
// not shift the values the drag started from. An unknown segment is refused through the handle
// lookup, and a hidden curve handle cannot be grabbed.
std::optional<MsegDragState> mseg_begin_drag(const MsegEditorModel& model, std::size_t segment,
                                             MsegHandleKind handle, const PlotViewport& viewport,
                                             const ui::Rect& plot_rect, float x, float y) {
  const auto handles = mseg_handle_positions(model, segment, plot_rect, viewport);
  if (!handles || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  if (handle == MsegHandleKind::Curve && !handles->curve_shown) return std::nullopt;
  MsegDragState drag;
  drag.model = model;
  drag.segment = segment;
  drag.viewport = viewport;
  drag.plot_rect = plot_rect;
  drag.start_x = x;
  drag.start_y = y;
  drag.handle = handle;
  return drag;
}

std::optional<MsegPreview> mseg_drag_preview(const MsegDragState& drag, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y) || drag.segment >= drag.model.segments.size()) {
    return std::nullopt;
  }
  const MsegEditorModel& model = drag.model;
  const std::size_t index = static_cast<std::size_t>(drag.segment);
  const MsegSegment& segment = model.segments[index];
  const PlotViewport& v = drag.viewport;
  const ui::Rect& rect = drag.plot_rect;
  const double dx = static_cast<double>(x) - drag.start_x;
  const double dy = static_cast<double>(y) - drag.start_y;
  const double value_per_px =
      (v.value_to - v.value_from) / (static_cast<double>(rect.max.y) - rect.min.y);
  MsegPreview preview;
  // The point handle moves duration and target together, the time handle duration alone. Without
  // horizontal travel the duration stays absent, meaning unchanged.
  if ((drag.handle == MsegHandleKind::Point || drag.handle == MsegHandleKind::Time) && dx != 0.0) {
    // Pixels become milliseconds at the scale of the frozen viewport. With a 250 ms window over
    // 500 px, moving 40 px right turns 200 ms into 220 ms.
    const double moved =
        segment.duration.number() +
        dx * (v.time_to - v.time_from) / (static_cast<double>(rect.max.x) - rect.min.x);
    preview.duration =
        clamp_to_descriptor_domain(moved, *segment.duration_descriptor, model.parameter_domain);
    if (!preview.duration.present()) return std::nullopt;
  }
  if (drag.handle == MsegHandleKind::Point && dy != 0.0) {
    // Subtracted because upward travel has a negative `dy`: at 0.01 per pixel, moving 10 px up
    // raises the target by 0.1.
    const double moved = segment.target.number() - dy * value_per_px;
    preview.target =
        clamp_to_descriptor_domain(moved, *segment.target_descriptor, model.parameter_domain);
    if (!preview.target.present()) return std::nullopt;
  }
  if (drag.handle == MsegHandleKind::Curve && dy != 0.0) {
    const double start = model.start_level(index);
    const double target = segment.target.number();
    const auto middle = mseg_curve_fraction(model, 0.5, segment.curve.number());
    if (!middle) return std::nullopt;
    // The level at the handle's position when the drag began. The vertical travel is added to it,
    // and the search below finds a curvature whose midpoint comes closest to the result.
    const double level = start + *middle * (target - start);
    const double wanted = level - dy * value_per_px;
    // Travel too small to alter the level in double arithmetic leaves the curve absent, so the
    // stored curvature is not replaced by a search result.
    if (wanted != level) {
      double lo = segment.curve_descriptor->minimum;
      double hi = segment.curve_descriptor->maximum;
      const auto at = [&](double curvature) { return mseg_curve_fraction(model, 0.5, curvature); };
      const auto f_hi = at(hi);
      const auto f_lo = at(lo);
      if (!f_hi || !f_lo) return std::nullopt;
      // Dividing by the signed difference makes rising and falling segments alike. Falling from 1
      // to 0 with a wanted level of 0.25 gives a goal of 0.75.
      double goal = (wanted - start) / (target - start);
      if (std::isnan(goal)) return std::nullopt;
      // The search treats the midpoint fraction as falling while curvature rises, so `lo` gives
      // the largest fraction and `hi` the smallest. A goal beyond what the descriptor's range can
      // reach settles on the nearer end. NaN is refused first because min and max would not
      // reliably remove it.
      goal = std::max(*f_hi, std::min(goal, *f_lo));
      for (int round = 0; round < 64; ++round) {
        double mid = (lo + hi) / 2.0;
        // A binary32 curve sees its curvature as a float, so the midpoint is rounded to one. The
        // search then ends at neighbouring floats instead of splitting doubles the curve cannot
        // tell apart.
        if (!model.binary64_curves) mid = static_cast<float>(mid);
        // The midpoint has met an end, so no representable value is left between them.
        if (mid == lo || mid == hi) break;
        const auto f_mid = at(mid);
        if (!f_mid) return std::nullopt;
        // Too large a fraction means the curvature must rise, so the lower end moves up; otherwise
        // the upper end comes down. The goal stays between the fractions at the two ends.
        if (*f_mid > goal) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      const auto end_lo = at(lo);
      const auto end_hi = at(hi);
      if (!end_lo || !end_hi) return std::nullopt;
      // Takes whichever remaining end comes closer to the goal; a tie goes to `lo`.
      const double chosen = std::fabs(*end_hi - goal) < std::fabs(*end_lo - goal) ? hi : lo;
      preview.curve = model.parameter_domain == kMsegBinary64Domain
                          ? DomainValue::binary64(chosen)
                          : DomainValue::binary32(static_cast<float>(chosen));
    }
  }
  // Called for its validation alone; the list of writes is dropped. An empty list still counts as
  // success, so a drag that has not moved yields a preview with every value absent.
  if (!mseg_segment_changes(model, index, preview.duration, preview.target, preview.curve)) {
    return std::nullopt;
  }
  return preview;
}

std::optional<std::vector<ParameterChange>> mseg_segment_changes(const MsegEditorModel& model,
                                                                 std::size_t segment,
                                                                 const DomainValue& duration,
                                                                 const DomainValue& target,
                                                                 const DomainValue& curve) {
  if (segment >= model.segments.size()) return std::nullopt;
  const MsegSegment& entry = model.segments[segment];
  // Holds references to the arguments and the model entry, so the table must not outlive this
  // call. Its order sets the order of the resulting writes.
  const struct {
    const DomainValue& proposed;
    const DomainValue& current;
    const ParameterDescriptor* descriptor;
  } slots[] = {
      {duration, entry.duration, entry.duration_descriptor},
      {target, entry.target, entry.target_descriptor},
      {curve, entry.curve, entry.curve_descriptor},
  };
  std::vector<ParameterChange> changes;
  for (const auto& slot : slots) {
    if (!slot.proposed.present()) continue;
    // One refused proposal rejects the whole edit, so a caller does not receive a partial list.
    // The tag must match the model's domain; a binary64 number is not converted for a binary32
    // node.
    if (slot.proposed.tag != domain_tag(model.parameter_domain) || slot.descriptor == nullptr ||
        !parameter_descriptor_accepts(*slot.descriptor, slot.proposed)) {
      return std::nullopt;
    }
    // A proposal identical to the stored value produces no write. If the duration stays at 200 and
    // the target goes from 0.5 to 0.6, the list holds the target alone.
    if (values_differ(slot.current, slot.proposed)) {
      changes.push_back(ParameterChange{slot.descriptor->key, slot.proposed});
    }
  }
  return changes;
}

}  // namespace veltrane::workbench
