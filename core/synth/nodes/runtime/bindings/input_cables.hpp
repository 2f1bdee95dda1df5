// Whether a node's input port has no cable: note starts act on the kinds
// whose gate is the note's own only then. A port beyond the node's plan is a
// bounds failure (compilation guarantees the ports).
#pragma once

#include <cstddef>

#include "core/base/bounds.hpp"
#include "core/synth/compile/program.hpp"

namespace veltrane::synth {

inline bool input_port_cable_free(const ExecutableNode& node, std::size_t port) {
  base::check_index(port, node.inputs.size());
  return node.inputs[port].sources.empty();
}

}  // namespace veltrane::synth
