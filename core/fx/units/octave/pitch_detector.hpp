// A monophonic pitch tracker for low voices: the input is band-limited at the
// full rate, decimated to about 3 kHz, and a sliding-window normalized
// autocorrelation is kept per lag, updated incrementally per detector sample;
// every hop the local maxima are searched with rules against octave errors.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/filter/state_variable.hpp"

namespace veltrane::fx {

inline constexpr std::uint32_t kPitchHistory = 512;
inline constexpr std::uint32_t kPitchLagSums = 275;
// The detector's one block: the history, then three sums per lag 0..275.
inline constexpr std::uint64_t kOctaveDetectorBytes =
    (2 * kPitchHistory + 3 * (kPitchLagSums + 1)) * sizeof(double);

struct PitchDetector {
  std::uint32_t decimation = 1;
  double rate = 3000;  // the detector rate
  std::uint32_t window = 0;
  std::uint32_t hop = 1;
  std::uint32_t max_lag = 0;
  std::uint32_t settle = 0;  // rounded 12 ms at the detector rate
  std::array<filter::TptStateVariableFilterF64, 2> high_pass{};
  std::array<std::array<filter::TptStateVariableFilterF64, 4>, 2> low_pass{};
  // One allocation: the history (left, right pairs), then the cross sums, the
  // current-side and the lagged-side energies, each indexed by lag 0..275.
  std::vector<double> store;
  std::uint32_t write_index = 0;
  std::uint32_t fill = 0;
  std::uint32_t decimation_countdown = 1;
  std::uint32_t hop_countdown = 1;
};

enum class PitchResultKind : std::uint8_t { NoAnalysis, NoPitch, Pitch };

struct PitchResult {
  PitchResultKind kind = PitchResultKind::NoAnalysis;
  double frequency = 0;
  double score = 0;
};

PitchDetector pitch_detector_new(float sample_rate);
// Filters the pair in place; `upper_hz` is the tracking limit the octave
// rules look above.
PitchResult pitch_detector_step(PitchDetector& detector, std::array<double, 2>& pair,
                                double upper_hz) noexcept;
void pitch_detector_reset(PitchDetector& detector) noexcept;

// Views into the detector's lag sums (index = lag).
inline const double* pitch_cross_sums(const PitchDetector& d) noexcept {
  return d.store.data() + 2 * kPitchHistory;
}
inline const double* pitch_current_energies(const PitchDetector& d) noexcept {
  return pitch_cross_sums(d) + (kPitchLagSums + 1);
}
inline const double* pitch_lagged_energies(const PitchDetector& d) noexcept {
  return pitch_current_energies(d) + (kPitchLagSums + 1);
}

}  // namespace veltrane::fx
