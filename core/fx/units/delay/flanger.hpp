// The flanger: one short modulated delay per channel, the right channel's
// modulation shifted by a phase, with feedback through a damping low-pass.
// It glides through the runtime's parameter smoothing alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"

namespace veltrane::fx {

// Values in the kind's descriptor order.
inline constexpr std::size_t kFlangerValueCount = 8;

struct Flanger {
  HistoryLine left;
  HistoryLine right;
  double rate = 48000;
  float damping_left = 0;
  float damping_right = 0;
  double phase = 0;
  double sin_phi = 0;
  double cos_phi = 1;
  std::array<double, kFlangerValueCount> values{};
  float damping_factor = 1;
};

// Stops the program unless given exactly 8 values.
Flanger flanger_new(const DelayLayout& layout, std::span<const double> values);
void flanger_set_parameters(Flanger& unit, std::span<const double> values) noexcept;
std::array<float, 2> flanger_process(Flanger& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as `flanger_process`
// gives it, the LFO's sines and cosines taken over the block.
void flanger_process_block(Flanger& unit, float* interleaved, std::size_t frames) noexcept;
void flanger_reset(Flanger& unit) noexcept;
bool flanger_is_silent(const Flanger& unit) noexcept;

}  // namespace veltrane::fx
