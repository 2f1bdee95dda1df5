#include "core/fx/units/modulation/stereo_motion.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {

double motion_waveform(double x, double symmetry, double shape) noexcept {
  const double u = x < symmetry ? 0.5 * x / symmetry : 0.5 + 0.5 * (x - symmetry) / (1 - symmetry);
  const double c = math::cos(6.283185307179586 * u);
  return c + shape * (7 * c / (6 * std::fabs(c) + 1) - c);
}

StereoMotion stereo_motion_new(float sample_rate, StereoMotionMode mode,
                               std::span<const double> values) {
  base::ensure(values.size() == kStereoMotionValueCount, "stereo motion descriptor shape");
  StereoMotion unit;
  unit.sample_rate = sample_rate;
  unit.mode = mode;
  std::copy(values.begin(), values.end(), unit.values.begin());
  return unit;
}

void stereo_motion_set_values(StereoMotion& unit, std::span<const double> values) noexcept {
  if (values.size() != kStereoMotionValueCount) return;
  std::copy(values.begin(), values.end(), unit.values.begin());
}

std::array<float, 2> stereo_motion_process(StereoMotion& unit, float left, float right,
                                           double tempo) noexcept {
  const auto& v = unit.values;
  const double rate = v[6] != 0 ? std::clamp(tempo / 60.0 / v[6], 0.02, 30.0) : v[0];
  const double phase = unit.phase;
  unit.phase += rate / static_cast<double>(unit.sample_rate);
  if (unit.phase >= 1) unit.phase -= 1;
  const double w = motion_waveform(phase, v[3], v[2]);
  float gain_left;
  float gain_right;
  if (unit.mode == StereoMotionMode::Tremolo) {
    double shifted = phase + v[4] / 360.0;
    shifted -= std::floor(shifted);
    const double w_right = motion_waveform(shifted, v[3], v[2]);
    gain_left = static_cast<float>(1 + (w - 1) * v[1] / 2);
    gain_right = static_cast<float>(1 + (w_right - 1) * v[1] / 2);
  } else {
    const double pan = std::clamp(v[4] + v[1] * w, -1.0, 1.0);
    gain_left = static_cast<float>(std::sqrt(1 - pan));
    gain_right = static_cast<float>(std::sqrt(1 + pan));
  }
  const auto mix = static_cast<float>(v[5]);
  if (mix == 0) return {left, right};
  return {left * (1 - mix) + left * gain_left * mix, right * (1 - mix) + right * gain_right * mix};
}

void stereo_motion_reset(StereoMotion& unit) noexcept { unit.phase = 0; }

}  // namespace veltrane::fx
