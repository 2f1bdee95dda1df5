/*
 * Delays frames of four floats by a fixed count in a circular buffer, with one position serving
 * both read and write: a push takes out the oldest frame and stores the new one in its place.
 * `non_zero` follows each exchange, so silence shows without a scan of the buffer.
 */
#include "core/fx/units/common/lookahead_ring.hpp"

#include <algorithm>

namespace veltrane::fx {

std::uint32_t lookahead_frames(LookaheadLength length) noexcept {
  switch (length) {
    case LookaheadLength::Off:
      return 0;
    case LookaheadLength::Short:
      return 96;
    case LookaheadLength::Medium:
      return 240;
    case LookaheadLength::Long:
      return 480;
  }
  return 0;
}

LookaheadRing lookahead_ring_new(LookaheadLength length) {
  LookaheadRing ring;
  ring.frames = lookahead_frames(length);
  ring.buffer.assign(static_cast<std::size_t>(ring.frames) * 4, 0.0f);
  return ring;
}

std::array<float, 4> lookahead_ring_push(LookaheadRing& ring,
                                         const std::array<float, 4>& values) noexcept {
  if (ring.frames == 0) return values;
  std::array<float, 4> out;
  float* slot = ring.buffer.data() + static_cast<std::size_t>(ring.position) * 4;
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = slot[i];
    slot[i] = values[i];
    // Counts what enters and then what leaves: a 0.5 that replaces a 0.0 adds one.
    ring.non_zero += (values[i] != 0.0f ? 1 : 0);
    ring.non_zero -= (out[i] != 0.0f ? 1 : 0);
  }
  ring.position = ring.position + 1 == ring.frames ? 0 : ring.position + 1;
  return out;
}

void lookahead_ring_clear(LookaheadRing& ring) noexcept {
  std::fill(ring.buffer.begin(), ring.buffer.end(), 0.0f);
  ring.position = 0;
  ring.non_zero = 0;
}

}  // namespace veltrane::fx
