// The stereo test signal of the sources fixture's sample import: 440 Hz at
// 44100 Hz, the left channel at 1.25 (above full scale, which the import
// must keep), the right at 0.75 and 0.3 rad ahead.
#pragma once

#include <cstdint>
#include <vector>

namespace veltrane::acceptance {

inline constexpr std::uint32_t kSourcesTestSignalRate = 44100;

// Frames i0 to i1 - 1, left then right, each rounded once to single
// precision; empty when i0 >= i1.
std::vector<float> sources_test_signal_frames(std::uint64_t i0, std::uint64_t i1);

}  // namespace veltrane::acceptance
