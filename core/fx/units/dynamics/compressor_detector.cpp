#include "core/fx/units/dynamics/compressor_detector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

float sanitize_field(float value, float fallback, float low, float high) noexcept {
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, low, high);
}

// One-pole coefficient for a time in seconds at `rate`, the time floored at
// a microsecond.
double detector_time_coefficient(double seconds, double rate) noexcept {
  return 1.0 - math::exp(-1.0 / (std::max(seconds, 1e-6) * rate));
}

void set_detector_coefficients(CompressorDetector& detector) noexcept {
  const double r = detector.rate;
  const CompressorSettings& s = detector.settings;
  detector.attack_coefficient = detector_time_coefficient(s.attack_ms / 1000.0, r);
  detector.release_coefficient = detector_time_coefficient(s.release_ms / 1000.0, r);
  detector.slow_release_coefficient = detector_time_coefficient(4.0 * s.release_ms / 1000.0, r);
  detector.program_coefficient = detector_time_coefficient(0.12, r);
  detector.makeup_gain = math::pow(10.0, s.makeup_db / 20.0);
}

}  // namespace

CompressorSettings sanitize_compressor_fields(const CompressorSettings& s) noexcept {
  return {sanitize_field(s.threshold_db, -20.0f, -120.0f, 0.0f),
          sanitize_field(s.ratio, 4.0f, 1.0f, 100.0f),
          sanitize_field(s.attack_ms, 10.0f, 0.01f, 1000.0f),
          sanitize_field(s.release_ms, 120.0f, 1.0f, 5000.0f),
          sanitize_field(s.knee_db, 6.0f, 0.0f, 48.0f),
          sanitize_field(s.makeup_db, 0.0f, -24.0f, 48.0f)};
}

void sanitize_compressor_settings(CompressorDetector& detector,
                                  const CompressorSettings& settings) noexcept {
  detector.settings = sanitize_compressor_fields(settings);
  set_detector_coefficients(detector);
}

CompressorDetector prepare_compressor_detector(double rate,
                                               const CompressorSettings& settings) noexcept {
  CompressorDetector detector;
  detector.rate = std::max(rate, 1000.0);
  detector.settings = sanitize_compressor_fields(settings);
  set_detector_coefficients(detector);
  return detector;
}

double compressor_level_db(double level) noexcept {
  if (!std::isfinite(level)) return -120.0;
  return 20.0 * math::log10(std::max(std::fabs(level), 1e-6));
}

void compressor_levels_db(std::span<double> levels) noexcept {
  // A finite level's logarithm is finite, so NaN marks the non-finite ones.
  for (double& x : levels) {
    x = std::isfinite(x) ? std::max(std::fabs(x), 1e-6) : std::numeric_limits<double>::quiet_NaN();
  }
  math::log10_block(unit_math_isa(), levels, levels);
  for (double& x : levels) x = std::isnan(x) ? -120.0 : 20.0 * x;
}

void compressor_reduction_gains(std::span<double> reductions, double makeup) noexcept {
  for (double& r : reductions) r = r / 20.0;
  math::pow_block(unit_math_isa(), 10.0, reductions, reductions);
  for (double& g : reductions) g = g * makeup;
}

double compressor_gain_step(CompressorDetector& d, double level_db) noexcept {
  const CompressorSettings& s = d.settings;
  const double over = level_db - s.threshold_db;
  const double slope = 1.0 / s.ratio - 1.0;
  const double half_knee = s.knee_db / 2.0;
  double target = 0.0;
  if (s.knee_db > 0 && std::fabs(over) < half_knee) {
    const double into = over + half_knee;
    target = slope * into * into / (2.0 * s.knee_db);
  } else if (over > 0) {
    target = slope * over;
  }
  if (d.range_db > 0) {
    const double floor = -double{d.range_db};
    target = std::isnan(target) ? floor : std::max(target, floor);
  }
  if (d.program_amount > 0) {
    const double depth = std::clamp(target / -12.0, 0.0, 1.0);
    d.program += (depth - d.program) * d.program_coefficient;
  } else {
    d.program = 0.0;
  }
  double k;
  if (target < 0 && d.reduction_db >= target) {
    k = d.attack_coefficient;
    d.hold_remaining = d.hold_frames;
  } else if (d.hold_remaining != 0) {
    --d.hold_remaining;
    k = 0.0;
  } else {
    k = d.release_coefficient +
        d.program * d.program_amount * (d.slow_release_coefficient - d.release_coefficient);
  }
  d.reduction_db += (target - d.reduction_db) * k;
  return d.reduction_db;
}

void compressor_detector_clear(CompressorDetector& detector) noexcept {
  detector.reduction_db = 0.0;
  detector.program = 0.0;
  detector.hold_remaining = 0;
}

}  // namespace veltrane::fx
