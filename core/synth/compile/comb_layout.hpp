// The delay memory of a comb resonator node: how many binary64 history frames
// it needs at a processing rate for its lowest playable frequency.
//
// Plain arithmetic; allocates nothing and may run on any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::synth {

// Processing rates a comb is built for: 8 kHz up to 384 kHz at X4 quality.
inline constexpr double kCombMinimumSampleRate = 8000.0;
inline constexpr double kCombMaximumSampleRate = 1536000.0;

// Fields in this order: the rate, the history length in frames, its bytes and
// the lowest frequency the line must hold a period of.
struct CombLayout {
  double sample_rate = 0.0;
  std::uint64_t capacity = 0;  // ceil(sample_rate / minimum_frequency_hz) + 4
  std::uint64_t bytes = 0;     // capacity * 8
  std::uint16_t minimum_frequency_hz = 0;

  friend bool operator==(const CombLayout&, const CombLayout&) = default;
};

// Why no comb layout exists, in this order.
enum class CombConstructionError : std::uint8_t {
  InvalidSampleRate = 0,
  InvalidMinimumFrequency = 1,
  HistoryCapacityOverflow = 2,
};

// "comb sample rate must be finite and in 8000..=1536000 Hz", ...
std::string_view comb_construction_message(CombConstructionError error) noexcept;

// The layout of a comb's delay line; the rate is checked before the minimum.
tl::expected<CombLayout, CombConstructionError> comb_resonator_delay_capacity(
    double sample_rate, std::uint16_t minimum_frequency_hz) noexcept;

}  // namespace veltrane::synth
