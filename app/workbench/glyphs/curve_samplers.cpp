#include "app/workbench/glyphs/curve_samplers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace veltrane::workbench {

namespace {

// Floats of this magnitude and above are whole numbers.
constexpr float kWholeFloats = 8388608.0f;

// The remainder by 1 with the sign of `v`: the fractional part, which a
// float always holds exactly, so this equals fmod(v, 1) up to the sign of a
// zero. Large values have none; infinities and NaN give NaN.
float remainder_by_one(float v) {
  if (!(std::fabs(v) < kWholeFloats)) return v - v;
  return v - static_cast<float>(static_cast<std::int32_t>(v));
}

// One pass over the positions with the shape chosen once.
template <class Value>
void sample_periodic_points(std::span<const float> positions, const PeriodicShapeSettings& settings,
                            std::vector<Vec2>& points, Value&& value) {
  for (const float x : positions) {
    const float v = value(periodic_shape_phase(settings, x));
    points.push_back({std::clamp(x, 0.0f, 1.0f), 0.5f - v * settings.depth});
  }
}

}  // namespace

float periodic_shape_phase(const PeriodicShapeSettings& settings, float x) {
  const float phase = remainder_by_one(settings.rate * x + settings.phase_offset);
  if (!(phase < 0.0f)) return phase;
  // A tiny negative remainder plus one rounds to 1, which is the next
  // period's start: a phase stays below 1, so a full pulse width stays high.
  const float wrapped = phase + 1.0f;
  return wrapped < 1.0f ? wrapped : 0.0f;
}

double fold_input(double f) {
  if (!std::isfinite(f)) return 0.0;
  const double r = std::fmod(f, 4.0);
  if (r >= 3.0) return r - 4.0;
  if (r >= 1.0) return 2.0 - r;
  if (r >= -1.0) return r;
  if (r >= -3.0) return -2.0 - r;
  return r + 4.0;
}

void sample_periodic_shape(std::span<const float> positions, const PeriodicShapeSettings& settings,
                           std::vector<Vec2>& points) {
  points.clear();
  points.reserve(positions.size());
  const float width = settings.pulse_width;
  switch (settings.shape) {
    case PeriodicShape::Sine:
      sample_periodic_points(positions, settings, points, [](float phase) {
        return std::sin(2.0f * std::numbers::pi_v<float> * phase);
      });
      return;
    case PeriodicShape::Ramp:
      sample_periodic_points(positions, settings, points,
                             [](float phase) { return 2.0f * phase - 1.0f; });
      return;
    case PeriodicShape::Square:
      sample_periodic_points(positions, settings, points,
                             [width](float phase) { return width > phase ? 1.0f : -1.0f; });
      return;
    case PeriodicShape::Triangle:
      sample_periodic_points(positions, settings, points,
                             [](float phase) { return 1.0f - 4.0f * std::fabs(phase - 0.5f); });
      return;
  }
}

void sample_folding_transfer(std::span<const double> positions,
                             const FoldingTransferSettings& settings, std::vector<Vec2>& points) {
  points.clear();
  points.reserve(positions.size());
  const double mix = settings.mix;
  for (const double x : positions) {
    const double e = 2.0 * x - 1.0;
    const double folded = fold_input((settings.drive * e + settings.bias) / settings.threshold);
    const double m = settings.output_offset +
                     settings.output_gain * (settings.threshold * folded * mix + e * (1.0 - mix));
    points.push_back(
        {static_cast<float>(x), static_cast<float>(0.5 - 0.4 * m / (std::fabs(m) + 1.0))});
  }
}

}  // namespace veltrane::workbench
