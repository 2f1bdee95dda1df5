// Automatic module placement: columns by signal flow (a module one column
// right of the furthest module feeding it, loops sharing a column), then
// tall columns wrapped when that fits the view at a larger scale.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::workbench {

using ui::Rect;
using ui::Vec2;

using PlacementPositions = std::map<synth::NodeId, Vec2>;
// Depth -> (node, module height) in ascending node order.
using PlacementColumns = std::map<std::uint32_t, std::vector<std::pair<synth::NodeId, float>>>;

PlacementPositions place_graph_modules(const synth::Patch& patch, float viewport_width,
                                       float viewport_height);
PlacementPositions wrap_placement_columns(const PlacementColumns& columns, float column_width,
                                          const PlacementPositions& unwrapped, float viewport_width,
                                          float viewport_height);
float placement_fit_scale(const PlacementColumns& columns, float column_width,
                          const PlacementPositions& positions, float viewport_width,
                          float viewport_height);
Rect extend_module_bounds(Rect bounds, const PlacementPositions& positions, float column_width,
                          std::pair<synth::NodeId, float> entry);

}  // namespace veltrane::workbench
