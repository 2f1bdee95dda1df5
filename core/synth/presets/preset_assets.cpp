#include "core/synth/presets/preset_assets.hpp"

#include <cmath>
#include <numbers>

namespace veltrane::synth {

std::vector<float> preset_wavetable_frame(std::uint32_t harmonics) {
  std::vector<float> frame(kPresetWavetableFrameLength);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const double x = static_cast<double>(i) * (2.0 * std::numbers::pi) /
                     static_cast<double>(kPresetWavetableFrameLength);
    double sum = -0.0;
    for (std::uint32_t k = 1; k <= harmonics; ++k) {
      sum += std::sin(static_cast<double>(k) * x) / static_cast<double>(k);
    }
    frame[i] = static_cast<float>(sum) * 0.5f;
  }
  return frame;
}

std::vector<std::vector<float>> spectrum_pad_wavetable_frames() {
  return {preset_wavetable_frame(1), preset_wavetable_frame(8), preset_wavetable_frame(32)};
}

}  // namespace veltrane::synth
