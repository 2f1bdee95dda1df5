// The chorus: per channel, up to four voices read one line at delays spaced
// by a fixed factor and swept by one sine with a phase offset per voice. Both
// channels run identical engines from the same phase. Binary32 throughout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fx/units/common/delay_lines.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kChorusValueCount = 7;

struct ChorusSettings {
  std::uint32_t voices = 3;
  float lfo_rate_hz = 0.8f;
  float depth = 0.5f;
  float spread = 0.7f;
  float mix = 0.35f;
  float base_delay_ms = 14;
  float max_depth_ms = 6;
};

struct ChorusEngine {
  HistoryLine line;
  ChorusSettings settings;
  float phase = 0;  // radians
  float rate = 48000;
  float depth = 0.5f;
  float depth_target = 0.5f;
  float depth_factor = 1;
  float mix = 0.35f;
  float mix_target = 0.35f;
  float mix_factor = 1;
};

struct ChorusUnit {
  ChorusEngine left;
  ChorusEngine right;
  // The values as last applied, voices as a binary32.
  std::array<float, kChorusValueCount> applied{};
};

// Voices 0 becomes 1 and above 4 becomes 4; other values fall back when not
// finite and are clamped to their ranges.
ChorusSettings sanitize_chorus_settings(const ChorusSettings& settings) noexcept;
// Lines of `line_length` frames; at least 7 values.
ChorusUnit chorus_build(std::uint64_t line_length, float rate, std::span<const double> values);
void chorus_update(ChorusUnit& unit, std::span<const double> values) noexcept;
float chorus_engine_process(ChorusEngine& engine, float x) noexcept;
std::array<float, 2> chorus_process(ChorusUnit& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as `chorus_process`
// gives it, the voices' sines taken over the block.
void chorus_process_block(ChorusUnit& unit, float* interleaved, std::size_t frames) noexcept;
void chorus_reset(ChorusUnit& unit) noexcept;
bool chorus_is_silent(const ChorusUnit& unit) noexcept;

}  // namespace veltrane::fx
