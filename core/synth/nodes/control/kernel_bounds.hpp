// The bounds failure of a node kernel handed fewer inputs, controls or
// outputs than it reads. The compiler sizes every node's ports and controls,
// so this only fires on a broken program; it raises an internal error and
// allocates nothing.
#pragma once

#include <cstddef>

#include "core/base/internal_error_format.hpp"

namespace veltrane::synth {

inline void require_node_slots(std::size_t have, std::size_t need, const char* what) {
  if (have < need) {
    base::internal_error_format("index out of bounds: node kernel reads {} {} of {}", need, what,
                                have);
  }
}

}  // namespace veltrane::synth
