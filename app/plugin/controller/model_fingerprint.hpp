// A cheap summary of the controller model that views compare between frames
// to notice changes the host or the processor made.
#pragma once

#include <cstdint>
#include <span>

#include "app/plugin/controller/controller_core.hpp"

namespace veltrane::plugin {

// SipHash-1-3 with a zero key, the keyed hash's fast variant: collisions
// only cost a missed repaint, never correctness.
std::uint64_t siphash13_zero_key(std::span<const std::uint8_t> bytes) noexcept;

// The hash of the generation, the session, the host-written marks and the
// mirrored slot values; 0 on a poisoned lock.
std::uint64_t controller_model_fingerprint(ControllerCore& core);

}  // namespace veltrane::plugin
