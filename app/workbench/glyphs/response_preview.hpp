// A module's response preview as its glyph shows it: plot series in the
// unit square and the caption that lists what they were computed from, and
// their drawing into the glyph rectangle. The builders live with the
// preview reader (app/workbench/preview). UI thread only.
#pragma once

#include <string>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {
class Painter;
}

namespace veltrane::workbench {

// Points of the unit square, y down.
struct PlotSeries {
  std::vector<ui::Vec2> points;
};

struct ModuleResponsePreview {
  std::vector<PlotSeries> series;
  std::string caption;
};

// The series in the glyph rectangle (limited to the painter's clip) with the
// filled polyline in the accent colour, down to the bottom for the filter,
// comb and envelope kinds and to the middle for the others.
void draw_module_response_preview(ui::Painter& painter, ui::Rect rect, synth::NodeKindTag kind,
                                  const ModuleResponsePreview& preview, ui::Color32 accent,
                                  bool dark);

}  // namespace veltrane::workbench
