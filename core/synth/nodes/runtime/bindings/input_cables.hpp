// Whether a node's input port has no cable: note starts act on the kinds
// whose gate is the note's own only then. A port beyond the node's plan is a
// bounds failure (compilation guarantees the ports).
#pragma once

#include <cstddef>

#include "core/base/internal_error_format.hpp"
#include "core/synth/compile/program.hpp"

namespace veltrane::synth {

inline bool input_port_cable_free(const ExecutableNode& node, std::size_t port) {
  if (port >= node.inputs.size()) {
    base::internal_error_format("index out of bounds: the len is {} but the index is {}",
                                node.inputs.size(), port);
  }
  return node.inputs[port].sources.empty();
}

}  // namespace veltrane::synth
