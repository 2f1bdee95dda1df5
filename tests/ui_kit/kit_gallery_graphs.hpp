// The gallery's page of graph widgets: a node graph with cables, a routed
// cable, a pending cable, port dots and fitted labels; a routing graph with
// a mixer; and the on-screen piano with held keys, in the installed theme.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit::gallery {

struct GraphsPageState {
  std::optional<std::uint32_t> selected_effect = 2;
};

void show_graphs_page(ui::Context& context, GraphsPageState& state);

}  // namespace veltrane::kit::gallery
