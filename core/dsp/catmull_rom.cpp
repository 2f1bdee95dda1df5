/*
 * Evaluates a cubic through four neighbouring samples, clamping each index to the channel's ends.
 */
#include "core/dsp/catmull_rom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/base/numeric.hpp"

namespace veltrane::dsp {
float catmull_rom_interpolate(std::span<const float> samples, double position) noexcept {
  if (samples.empty() || !std::isfinite(position)) return 0.0f;
  const double floor = std::floor(position);
  // Position 2.25 gives i = 2, so samples 1 to 4 are read with t = 0.25.
  const std::int64_t i = base::saturating_cast<std::int64_t>(floor);
  const std::int64_t last = static_cast<std::int64_t>(samples.size()) - 1;
  const auto at = [&](std::int64_t offset) {
    return samples[static_cast<std::size_t>(
        std::clamp<std::int64_t>(base::saturating_add<std::int64_t>(i, offset), 0, last))];
  };
  const float p0 = at(-1);
  const float p1 = at(0);
  const float p2 = at(1);
  const float p3 = at(2);
  const float t = static_cast<float>(position - floor);

  // Horner coefficients: t = 0 yields p1 and t = 1 yields p2. Regrouping the sums could change the
  // rounding.
  const float a3 = ((p1 * 1.5f + (-0.5f * p0)) - 1.5f * p2) + p3 * 0.5f;
  const float a2 = ((p2 + p2) + (-2.5f * p1 + p0)) - 0.5f * p3;
  const float a1 = p2 * 0.5f + (-0.5f * p0);
  return ((a3 * t + a2) * t + a1) * t + p1;
}

}  // namespace veltrane::dsp
