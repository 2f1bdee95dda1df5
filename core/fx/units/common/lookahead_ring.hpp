// The expander's lookahead: a delay of a fixed number of frames of four
// values (left, right and the two sidechain samples), whatever the rate.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace veltrane::fx {

enum class LookaheadLength : std::uint8_t { Off, Short, Medium, Long };

struct LookaheadRing {
  std::vector<float> buffer;
  std::uint32_t frames = 0;
  std::uint32_t position = 0;
  // Values held that are not 0: none means the window is silent.
  std::uint32_t non_zero = 0;
};

std::uint32_t lookahead_frames(LookaheadLength length) noexcept;
LookaheadRing lookahead_ring_new(LookaheadLength length);
// Returns the four values pushed `frames` pushes earlier (the input itself
// when the ring is off).
std::array<float, 4> lookahead_ring_push(LookaheadRing& ring,
                                         const std::array<float, 4>& values) noexcept;
// Zeroes the buffer, its position and its count; allocates nothing.
void lookahead_ring_clear(LookaheadRing& ring) noexcept;

}  // namespace veltrane::fx
