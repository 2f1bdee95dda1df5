// The bounds failure of a node kernel handed fewer inputs, controls or
// outputs than it reads. The compiler sizes every node's ports and controls,
// so this only fires on a broken program; it raises an internal error and
// allocates nothing.
#pragma once

#include <cstddef>

#include "core/base/bounds.hpp"

namespace veltrane::synth {

// `slots` must reach index `needed - 1`; `what` names them for the reader of
// this header only, the text is the runtime's one bounds failure.
inline void require_node_slots(std::size_t slots, std::size_t needed, const char* /*what*/) {
  base::require_length(slots, needed);
}

}  // namespace veltrane::synth
