/*
 * Computes a compressor's gain reduction in decibels from a signal level, with soft knee, range
 * limit, hold and program-dependent release. Levels are first converted to decibels, then stepped
 * one by one through the detector, and the reductions become linear gains with makeup. The block
 * conversions work in place and skip logarithms and powers whose result is already known. Settings
 * are clamped before coefficients are derived from them, and the gain step relies on that.
 */
#include "core/fx/units/dynamics/compressor_detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// Must stay at 256 or less, because the packed positions are stored as std::uint8_t.
constexpr std::size_t kCompressorLevelChunk = 64;

// Infinity takes the fallback too, not the nearest limit: an infinite ratio becomes 4, not 100.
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
  // Four times the set release; the gain step moves towards it as the program envelope rises.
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

// Changes settings and coefficients only. The reduction, the hold countdown, the range and the
// program amount stay, so it can be used on a running detector.
void sanitize_compressor_settings(CompressorDetector& detector,
                                  const CompressorSettings& settings) noexcept {
  detector.settings = sanitize_compressor_fields(settings);
  set_detector_coefficients(detector);
}

// Returns a new detector with no history, unlike sanitize_compressor_settings, which keeps it.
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
  // The floor of 1e-6 is -120 dB, so silence gives a finite level.
  return 20.0 * math::log10(std::max(std::fabs(level), 1e-6));
}

double compressor_quiet_level(const CompressorSettings& s) noexcept {
  // Below threshold - knee / 2 the target is 0; the last decibels' rounding
  // is below 1e-12 dB, the margin 0.0087 dB.
  const double edge_db = s.threshold_db - s.knee_db / 2.0;
  // Levels are floored at -120 dB, so an edge this low leaves nothing to skip, and 0 turns the
  // shortcut off. The negated comparisons also catch NaN.
  if (!(edge_db > -119.0) || !(edge_db < 1000.0)) return 0.0;
  // With a threshold of -20 and a knee of 6 the edge is -23 dB, so levels below about 0.0707 skip
  // the logarithm.
  return 0.999 * math::pow(10.0, edge_db / 20.0);
}

void compressor_levels_db(std::span<double> levels, double quiet) noexcept {
  // The levels that need a logarithm, packed; a finite level's logarithm is
  // finite, so NaN marks the non-finite ones.
  std::array<double, kCompressorLevelChunk> packed;
  std::array<std::uint8_t, kCompressorLevelChunk> index;
  for (std::size_t at = 0; at < levels.size(); at += kCompressorLevelChunk) {
    const std::size_t count = std::min(kCompressorLevelChunk, levels.size() - at);
    double* x = levels.data() + at;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!std::isfinite(x[i])) {
        x[i] = -120.0;
        continue;
      }
      const double a = std::max(std::fabs(x[i]), 1e-6);
      if (a < quiet) {
        // Minus infinity stands for "below the knee": the gain step gives it a target of 0, as the
        // true decibel value would.
        x[i] = -std::numeric_limits<double>::infinity();
        continue;
      }
      packed[n] = a;
      index[n] = static_cast<std::uint8_t>(i);
      ++n;
    }
    if (n == 0) continue;
    const std::span<double> logs(packed.data(), n);
    math::log10_block(unit_math_isa(), logs, logs);
    // Writes each logarithm back to the position it was packed from; the skipped entries already
    // hold their results.
    for (std::size_t k = 0; k < n; ++k) x[index[k]] = 20.0 * packed[k];
  }
}

void compressor_reduction_gains(std::span<double> reductions, double makeup) noexcept {
  // pow(10, 0) is 1: only the reductions that are not 0 take a power.
  std::array<double, kCompressorLevelChunk> packed;
  std::array<std::uint8_t, kCompressorLevelChunk> index;
  for (std::size_t at = 0; at < reductions.size(); at += kCompressorLevelChunk) {
    const std::size_t count = std::min(kCompressorLevelChunk, reductions.size() - at);
    double* r = reductions.data() + at;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (r[i] == 0.0) {
        // Keeps the same result as the power path, where 10^0 times makeup is makeup.
        r[i] = 1.0 * makeup;
        continue;
      }
      packed[n] = r[i] / 20.0;
      index[n] = static_cast<std::uint8_t>(i);
      ++n;
    }
    if (n == 0) continue;
    const std::span<double> gains(packed.data(), n);
    math::pow_block(unit_math_isa(), 10.0, gains, gains);
    for (std::size_t k = 0; k < n; ++k) r[index[k]] = packed[k] * makeup;
  }
}

double compressor_gain_step(CompressorDetector& d, double level_db) noexcept {
  const CompressorSettings& s = d.settings;
  const double over = level_db - s.threshold_db;
  // Decibels of reduction per decibel over the threshold, 0 or negative: a ratio of 4 gives -0.75,
  // so 12 dB over asks for -9 dB.
  const double slope = 1.0 / s.ratio - 1.0;
  const double half_knee = s.knee_db / 2.0;
  double target = 0.0;
  if (s.knee_db > 0 && std::fabs(over) < half_knee) {
    const double into = over + half_knee;
    // The quadratic meets both straight parts. With a 6 dB knee and ratio 4, the threshold itself
    // gives -0.75 * 9 / 12 = -0.5625 dB, and 3 dB over gives -2.25 dB, the same as the line.
    target = slope * into * into / (2.0 * s.knee_db);
  } else if (over > 0) {
    target = slope * over;
  }
  if (d.range_db > 0) {
    const double floor = -double{d.range_db};
    // std::max would pass a NaN target through, so it is replaced by the range limit. A range of 0
    // means no limit.
    target = std::isnan(target) ? floor : std::max(target, floor);
  }
  if (d.program_amount > 0) {
    // Full depth is 12 dB of target reduction; -6 dB gives 0.5.
    const double depth = std::clamp(target / -12.0, 0.0, 1.0);
    d.program += (depth - d.program) * d.program_coefficient;
  } else {
    d.program = 0.0;
  }
  double k;
  // Each frame that calls for at least the present reduction reloads the hold, so the countdown
  // starts only once the target has eased.
  if (target < 0 && d.reduction_db >= target) {
    k = d.attack_coefficient;
    d.hold_remaining = d.hold_frames;
  } else if (d.hold_remaining != 0) {
    --d.hold_remaining;
    // A coefficient of 0 freezes the reduction for the held frame.
    k = 0.0;
  } else {
    k = d.release_coefficient +
        d.program * d.program_amount * (d.slow_release_coefficient - d.release_coefficient);
  }
  d.reduction_db += (target - d.reduction_db) * k;
  return d.reduction_db;
}

// Keeps settings, coefficients, range and hold length; only the running state returns to zero.
void compressor_detector_clear(CompressorDetector& detector) noexcept {
  detector.reduction_db = 0.0;
  detector.program = 0.0;
  detector.hold_remaining = 0;
}

}  // namespace veltrane::fx
