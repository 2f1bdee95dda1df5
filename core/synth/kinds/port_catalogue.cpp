// The port catalogue's lookups: each kind's row says which list the primary
// byte selects (see port_tables.hpp for the lists).
#include "core/synth/kinds/port_catalogue.hpp"

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/node_kind_info.hpp"

namespace veltrane::synth {

std::span<const PortDescriptor> node_input_ports(NodeKindTag kind, std::uint8_t primary) noexcept {
  const NodeKindInfo& row = node_kind_info(kind);
  return row.inputs.select(row.primary, primary);
}

std::span<const PortDescriptor> node_output_ports(NodeKindTag kind, std::uint8_t primary) noexcept {
  const NodeKindInfo& row = node_kind_info(kind);
  return row.outputs.select(row.primary, primary);
}

std::span<const PortDescriptor> node_input_ports(const NodeKind& kind) noexcept {
  return node_input_ports(kind.tag(), node_kind_primary_field(kind));
}

std::span<const PortDescriptor> node_output_ports(const NodeKind& kind) noexcept {
  return node_output_ports(kind.tag(), node_kind_primary_field(kind));
}

}  // namespace veltrane::synth
