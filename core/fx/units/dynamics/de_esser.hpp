// The de-esser: a band-pass per channel isolates the sibilance, its RMS
// level drives the compressor's gain computer, and the reduction falls on
// the band alone, the whole signal or a blend, never beyond a floor.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/filter/state_variable.hpp"
#include "core/fx/units/dynamics/compressor_detector.hpp"

namespace veltrane::fx {

// The `de_esser` kind's values, in descriptor order.
inline constexpr std::size_t kDeEsserValueCount = 13;

struct DeEsser {
  std::array<filter::TptStateVariableFilterF64, 2> band;
  std::array<CompressorDetector, 2> detector;
  std::array<float, 2> mean_square{};
  double mean_square_coefficient = 1.0;
  double floor_gain = 1.0;
  // NaN until the first update, so that it applies everything.
  std::array<double, kDeEsserValueCount> values{};
};

// Stops the program unless given exactly 13 values.
DeEsser de_esser_new(float rate, std::span<const double> values);
void de_esser_update(DeEsser& unit, std::span<const double> values) noexcept;
std::array<float, 2> de_esser_process(DeEsser& unit, float left, float right) noexcept;
// de_esser_process over `frames` interleaved stereo frames, in place.
void de_esser_process_block(DeEsser& unit, float* interleaved, std::size_t frames) noexcept;
void de_esser_reset(DeEsser& unit) noexcept;
bool de_esser_is_silent(const DeEsser& unit) noexcept;

}  // namespace veltrane::fx
