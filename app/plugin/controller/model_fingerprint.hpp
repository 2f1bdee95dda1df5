// A cheap summary of the controller model that views compare between frames
// to notice changes the host or the processor made.
#pragma once

#include <cstdint>
#include <span>

#include "app/plugin/com/siphash.hpp"
#include "app/plugin/controller/controller_core.hpp"

namespace veltrane::plugin {

// The hash of the generation, the session, the host-written marks and the
// mirrored slot values; 0 on a poisoned lock.
std::uint64_t controller_model_fingerprint(ControllerCore& core);

}  // namespace veltrane::plugin
