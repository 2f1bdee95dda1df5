/*
 * Fills a wavetable, a stereo test tone and a table of partials from fixed formulas with no shared
 * state, so equal arguments give equal data. Sines, cosines and powers go through math::exact, and
 * the width and order of the arithmetic decide the last bits, so regrouping an expression can
 * change a preset's data.
 */
#include "core/synth/presets/preset_assets.hpp"

#include <cmath>
#include <numbers>

#include "core/math/exact_math.hpp"

namespace veltrane::synth {

std::vector<float> preset_wavetable_frame(std::uint32_t harmonics) {
  std::vector<float> frame(kPresetWavetableFrameLength);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const double x = static_cast<double>(i) * (2.0 * std::numbers::pi) /
                     static_cast<double>(kPresetWavetableFrameLength);
    // Negative zero is the exact identity of addition, so the first term enters unchanged even
    // when it is a signed zero.
    double sum = -0.0;
    for (std::uint32_t k = 1; k <= harmonics; ++k) {
      sum += math::exact::sin(static_cast<double>(k) * x) / static_cast<double>(k);
    }
    frame[i] = static_cast<float>(sum) * 0.5f;
  }
  return frame;
}

std::vector<std::vector<float>> spectrum_pad_wavetable_frames() {
  return {preset_wavetable_frame(1), preset_wavetable_frame(8), preset_wavetable_frame(32)};
}

std::vector<float> preset_sample_pcm() {
  std::vector<float> pcm;
  pcm.reserve(2 * kPresetSampleFrames);
  for (std::size_t i = 0; i < kPresetSampleFrames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double a = t * 1382.300767579509;                                     // 2π × 220
    // Swings from 1.0 at t = 0 down to 0.4 at t = 0.25 s; the 0.5 s buffer holds one whole swell
    // and 110 cycles of the main tone.
    const double swell = math::exact::cos(t * 12.566370614359172) * 0.3 + 0.7;  // 2π × 2
    const double left = (math::exact::sin(a) * 0.25 + math::exact::sin(a * 3.01) * 0.06) * swell;
    const double right =
        (math::exact::sin(a + 0.31) * 0.21 + math::exact::sin(a * 4.03) * 0.05) * swell;
    pcm.push_back(static_cast<float>(left));
    pcm.push_back(static_cast<float>(right));
  }
  return pcm;
}

std::vector<std::vector<SpectralPartial>> spectral_morph_preset_frames() {
  std::vector<std::vector<SpectralPartial>> frames(5);
  for (int g = 0; g < 5; ++g) {
    const auto frame = static_cast<float>(g);
    for (int k = 0; k < 32; ++k) {
      const auto e = static_cast<float>(k + 1);
      // The inverted partials move down one place per frame: k = 0, 3, 6 in frame 0, then k = 2,
      // 5, 8 in frame 1.
      const float sign = (g + k) % 3 == 0 ? -0.3f : 0.3f;
      SpectralPartial partial;
      partial.ratio = (frame * 0.00007f * e + 1.0f) * e;
      partial.level = (frame * 0.15f + 0.4f) * sign / math::exact::pow(e, 1.4f);
      partial.phase = static_cast<float>(k % 7) * ((frame - 2.0f) * 0.07f);
      frames[static_cast<std::size_t>(g)].push_back(partial);
    }
  }
  return frames;
}

}  // namespace veltrane::synth
