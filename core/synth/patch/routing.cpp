/*
 * Builds the diagnostic texts from the inside out, a cable's text being made of the texts of its
 * endpoints and mapping numbers.
 */
#include "core/synth/patch/routing.hpp"

#include <fmt/format.h>

#include "core/json/number_text.hpp"

namespace veltrane::synth {

std::string node_id_debug(NodeId id) { return fmt::format("NodeId({})", id); }

std::string endpoint_debug(const Endpoint& endpoint) {
  // Doubled braces are fmt's escape for one literal brace, and fmt prints the 8-bit port as a
  // number.
  return fmt::format("Endpoint {{ node: {}, port: {} }}", node_id_debug(endpoint.node),
                     endpoint.port);
}

std::string mapping_value_debug(const MappingValue& value) {
  if (const auto* narrow = std::get_if<MappingValue::Binary32>(&value.number)) {
    return "Binary32(" + json::debug_binary32(narrow->value) + ")";
  }
  // The precision stays in the text because Binary32(0.5) and Binary64(0.5) also compare unequal
  // as values.
  return "Binary64(" + json::debug_binary64(std::get<MappingValue::Binary64>(value.number).value) +
         ")";
}

std::string cable_debug(const Cable& cable) {
  return fmt::format("Cable {{ from: {}, to: {}, scale: {}, offset: {} }}",
                     endpoint_debug(cable.from), endpoint_debug(cable.to),
                     mapping_value_debug(cable.scale), mapping_value_debug(cable.offset));
}

}  // namespace veltrane::synth
