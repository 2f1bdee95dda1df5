/*
 * Computes an interleaved stereo sine for a range of frame numbers.
 */
#include "app/acceptance/sources_signal.hpp"

#include <cmath>
#include <numbers>

namespace veltrane::acceptance {

std::vector<float> sources_test_signal_frames(std::uint64_t i0, std::uint64_t i1) {
  std::vector<float> frames;
  if (i0 >= i1) return frames;
  frames.reserve(2 * (i1 - i0));
  for (std::uint64_t i = i0; i < i1; ++i) {
    // The phase comes from the absolute frame number and not from a running sum, so adjacent
    // ranges join into the same samples as one long range.
    const double a = ((static_cast<double>(i) * (2.0 * std::numbers::pi)) * 440.0) /
                     static_cast<double>(kSourcesTestSignalRate);
    frames.push_back(static_cast<float>(1.25 * std::sin(a)));
    frames.push_back(static_cast<float>(0.75 * std::sin(a + 0.3)));
  }
  return frames;
}

}  // namespace veltrane::acceptance
