// The gain computer with ballistics that the compressor, the linked bus
// dynamics, the de-esser and the multiband bands share: a soft-knee static
// curve, a reduction limit, attack with hold, and a release that slows down
// after deep, lasting reduction. Reductions are in dB, never above 0.
#pragma once

#include <cstdint>
#include <span>

namespace veltrane::fx {

struct CompressorSettings {
  float threshold_db = -20.0f;
  float ratio = 4.0f;
  float attack_ms = 10.0f;
  float release_ms = 120.0f;
  float knee_db = 6.0f;
  float makeup_db = 0.0f;
  friend bool operator==(const CompressorSettings&, const CompressorSettings&) = default;
};

struct CompressorDetector {
  CompressorSettings settings;
  std::uint64_t hold_frames = 0;
  std::uint64_t hold_remaining = 0;
  // 0 leaves the reduction unlimited.
  float range_db = 0.0f;
  // How far deep reduction slows the release, 0..1.
  double program_amount = 0.0;
  double program = 0.0;
  // 120 ms: how fast the program state follows the reduction.
  double program_coefficient = 1.0;
  // The release at four times its time.
  double slow_release_coefficient = 1.0;
  double rate = 48000.0;
  double attack_coefficient = 1.0;
  double release_coefficient = 1.0;
  double makeup_gain = 1.0;
  double reduction_db = 0.0;
};

// Non-finite fields take their defaults, then each is clamped to its range.
CompressorSettings sanitize_compressor_fields(const CompressorSettings& settings) noexcept;
// Takes new settings at the detector's rate, keeping hold, range, program
// amount and all state.
void sanitize_compressor_settings(CompressorDetector& detector,
                                  const CompressorSettings& settings) noexcept;
// A zeroed detector at max(rate, 1000).
CompressorDetector prepare_compressor_detector(double rate,
                                               const CompressorSettings& settings) noexcept;

// Detector level in dB of a linear level: -120 for a non-finite one, floored
// at 1e-6 otherwise.
double compressor_level_db(double level) noexcept;
// A linear level below which the gain computer of these settings aims at no
// reduction whatever the level (with a margin far above the rounding of its
// decibels); 0 where there is none.
double compressor_quiet_level(const CompressorSettings& settings) noexcept;
// Each level as compressor_gain_step takes it, in place: compressor_level_db
// with the same bits, the logarithms in one pass of the engine's block
// function, except that levels below `quiet` become -inf, for which the step
// gives what it gives for their decibels.
void compressor_levels_db(std::span<double> levels, double quiet = 0.0) noexcept;
// 10^(reduction / 20) times `makeup` for each reduction, in place, as
// pow(10, reduction / 20) * makeup gives it (no power is taken of 0).
void compressor_reduction_gains(std::span<double> reductions, double makeup) noexcept;
// One frame of the gain computer for a level in dB; returns the reduction.
double compressor_gain_step(CompressorDetector& detector, double level_db) noexcept;
// The same for a linear level.
inline double compressor_detector_step(CompressorDetector& detector, double level) noexcept {
  return compressor_gain_step(detector, compressor_level_db(level));
}
// Reduction, program state and hold counter back to 0.
void compressor_detector_clear(CompressorDetector& detector) noexcept;

}  // namespace veltrane::fx
