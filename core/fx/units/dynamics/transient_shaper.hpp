// The transient shaper: a fast and a slow envelope per channel tell attacks
// (fast above slow) from sustain (slow above fast), and each gets its own
// gain.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace veltrane::fx {

// The `transient_shaper` kind's values, in descriptor order.
inline constexpr std::size_t kTransientShaperValueCount = 8;

struct TransientShaper {
  std::array<double, kTransientShaperValueCount> values{};
  std::array<float, 2> high_pass{};
  std::array<float, 2> fast{};
  std::array<float, 2> slow{};
  double rate = 48000.0;
  double fast_coefficient = 1.0;
  double slow_coefficient = 1.0;
  // 0 feeds the detectors the full band.
  double low_cut_coefficient = 0.0;
  double output_gain = 1.0;
  // The block form's exponents of a full attack and a full sustain, then
  // their powers: taken again when those gains change.
  std::array<double, 4> saturated{};
  bool saturated_known = false;
};

// Stops the program unless given exactly 8 values.
TransientShaper transient_shaper_new(double rate, std::span<const double> values);
void transient_shaper_update(TransientShaper& unit, std::span<const double> values) noexcept;
std::array<float, 2> transient_shaper_process(TransientShaper& unit, float left,
                                              float right) noexcept;
// transient_shaper_process over `frames` interleaved stereo frames, in
// place, the gains of a block in one pass of the engine's pow.
void transient_shaper_process_block(TransientShaper& unit, float* interleaved,
                                    std::size_t frames) noexcept;
void transient_shaper_reset(TransientShaper& unit) noexcept;

}  // namespace veltrane::fx
