// The output effects as a routing graph of boxes when they form no plain
// chain, on the kit's widget in the kit's theme and palette. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The graph in `area` under the identity "fixed-custom-effects", `height`
// high at most (0 for a negative height, 120 for one that is not finite),
// `selected` drawn selected and the boxes clickable when `interactive`.
kit::RoutingGraphResponse draw_fixed_custom_effects_graph(ui::Ui& ui,
                                                          const kit::RoutingGraph& graph,
                                                          float height,
                                                          std::optional<std::uint32_t> selected,
                                                          bool interactive, ui::Rect area);

}  // namespace veltrane::workbench
