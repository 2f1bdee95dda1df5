// SipHash-1-3 with a zero key: the fast variant of the keyed hash, for
// summaries that views compare between frames, where a collision only costs
// a missed repaint.
#pragma once

#include <cstdint>
#include <span>

namespace veltrane::plugin {

std::uint64_t siphash13_zero_key(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace veltrane::plugin
