/*
 * Maps preview series from the unit square into the visible part of a glyph rectangle and draws
 * each as a filled line, with a baseline chosen by the node kind.
 */
#include "app/workbench/glyphs/response_preview.hpp"

#include <vector>

#include "app/workbench/glyphs/glyphs.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {

namespace {

// A kind not listed here is filled to the middle.
bool baseline_at_bottom(synth::NodeKindTag kind) {
  using T = synth::NodeKindTag;
  switch (kind) {
    case T::CombResonator:
    case T::Envelope:
    case T::Filter:
    case T::StateVariableFilter:
    case T::LadderFilter:
    case T::FilterBank:
    case T::ContourEnvelope:
    case T::FunctionGenerator:
      return true;
    default:
      return false;
  }
}

}  // namespace

void draw_module_response_preview(ui::Painter& painter, ui::Rect rect, synth::NodeKindTag kind,
                                  const ModuleResponsePreview& preview, ui::Color32 accent,
                                  bool dark) {
  // Points scale to the clipped rectangle, so a partly hidden glyph shows a smaller curve, not a
  // cut one.
  const ui::Rect r = rect.intersect(painter.clip_rect());
  if (!r.is_valid()) return;
  const float baseline = baseline_at_bottom(kind) ? r.max.y - 2.0f : r.center().y;
  for (const PlotSeries& series : preview.series) {
    std::vector<ui::Vec2> points;
    points.reserve(series.points.size());
    for (const ui::Vec2& p : series.points) {
      // With r at (10, 20) and 100 by 50 in size, (0.5, 0.2) lands at (60, 30).
      points.push_back({r.min.x + p.x * r.width(), r.min.y + p.y * r.height()});
    }
    draw_filled_polyline(painter, points, baseline, accent, dark, 1.65f);
  }
}

}  // namespace veltrane::workbench
