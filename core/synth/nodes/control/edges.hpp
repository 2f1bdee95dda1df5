// Edge detection shared by the value-holding control nodes: the Schmitt
// edge (threshold and hysteresis width) and the fixed 0.5 edge, over binary32
// or binary64 inputs. Header-only; nothing here allocates.
#pragma once

#include <cmath>

namespace veltrane::synth {

struct SchmittEdge {
  bool rising = false;
  bool falling = false;
  // The latch after this sample.
  bool level = false;
};

// `threshold` and `width` are already sanitised; the comparison runs in the
// signal's precision. A disconnected or non-finite input drops its latch
// silently, so a cable that comes back is not taken for an edge unless it
// really rises.
template <class Value>
inline SchmittEdge schmitt_edge(bool& latch, Value input, bool connected, float threshold,
                                float width) noexcept {
  SchmittEdge edge;
  if (!connected || !std::isfinite(input)) {
    latch = false;
    return edge;
  }
  const Value half = static_cast<Value>(width) / Value(2);
  if (latch) {
    if (input < static_cast<Value>(threshold) - half) {
      latch = false;
      edge.falling = true;
    }
  } else if (input >= static_cast<Value>(threshold) + half) {
    latch = true;
    edge.rising = true;
  }
  edge.level = latch;
  return edge;
}

// High at 0.5 or more; reports the sample on which the input becomes high.
template <class Value>
inline bool fixed_rising_edge(bool& latch, Value input, bool connected) noexcept {
  const bool high = connected && input >= Value(0.5);
  const bool rose = high && !latch;
  latch = high;
  return rose;
}

}  // namespace veltrane::synth
