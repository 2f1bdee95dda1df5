// The test stream's samples: frame n plays value(n) on the left and its
// negation on the right, never 0, so silence and misplaced frames show.
#pragma once

#include <cstdint>

namespace veltrane::audio_device {

inline float frame_value(std::uint64_t frame) { return static_cast<float>(frame % 100000 + 1); }

}  // namespace veltrane::audio_device
