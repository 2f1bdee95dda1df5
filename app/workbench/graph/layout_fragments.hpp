// Small computations of the graph canvas, its module placement and the
// routing-graph layout over their own lists: the padded area of the modules
// to pack, the layout's height, the empty per-module maps of a placement
// and the length of a cable. Pure functions. UI thread only.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "core/synth/kinds/parameter_id.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::workbench {

using ui::Vec2;

// Gaps the packing keeps around each module: across, then down.
inline constexpr float kPackingGapAcross = 70.0f;
inline constexpr float kPackingGapDown = 36.0f;

// `start` plus (height + 36) × (`module_width` + 70) for every extent
// (width, height), in order.
float padded_module_area(std::span<const Vec2> extents, float module_width, float start);
// The lowest node's bottom edge (y + `node_size`), and at least `node_size`.
float routing_layout_height(std::span<const Vec2> positions, float node_size);

// (module, empty map) for each module, in the same order.
template <class Map>
std::vector<std::pair<synth::NodeId, Map>> empty_maps_by_module(
    std::span<const synth::NodeId> modules) {
  std::vector<std::pair<synth::NodeId, Map>> maps;
  maps.reserve(modules.size());
  for (const synth::NodeId module : modules) maps.emplace_back(module, Map{});
  return maps;
}

// The sum of the distances between consecutive points; 0 for fewer than two.
float cable_length(std::span<const Vec2> polyline);

}  // namespace veltrane::workbench
