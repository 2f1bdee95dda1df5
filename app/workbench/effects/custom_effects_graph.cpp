/*
 * Draws a prepared routing graph inside its own toolkit scope by packing the arguments into the
 * kit widget's parameters and handing back the widget's response unchanged.
 */
#include "app/workbench/effects/custom_effects_graph.hpp"

#include <algorithm>
#include <cmath>

#include "kit/ui/toolkit/id.hpp"

namespace veltrane::workbench {

kit::RoutingGraphResponse draw_fixed_custom_effects_graph(ui::Ui& ui,
                                                          const kit::RoutingGraph& graph,
                                                          float height,
                                                          std::optional<std::uint32_t> selected,
                                                          bool interactive, ui::Rect area) {
  kit::RoutingGraphParams params;
  params.graph = &graph;
  params.selected = selected;
  params.id_source = "fixed-custom-effects";
  // The finite test comes first because std::max would pass a NaN straight through; -5 becomes 0,
  // while infinity becomes 120.
  params.height = std::isfinite(height) ? std::max(height, 0.0f) : 120.0f;
  params.interactive = interactive;
  kit::RoutingGraphResponse response;
  // The closure fills the local response by reference, so it must run before the return.
  ui.scope(ui::Id::make("fixed-custom-effects"), area,
           [&](ui::Ui& inner) { response = kit::routing_graph_show(inner, params); });
  return response;
}

}  // namespace veltrane::workbench
