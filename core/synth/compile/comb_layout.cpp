/*
 * Computes the delay line of one comb from its rate and lowest frequency, and supplies the text
 * for each way that can be refused. The result depends on the two arguments only, so the budget
 * check and the later layout of the same comb agree on the formula.
 */
#include "core/synth/compile/comb_layout.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/synth/kinds/node_kind.hpp"

namespace veltrane::synth {

std::string_view comb_construction_message(CombConstructionError error) noexcept {
  switch (error) {
    case CombConstructionError::InvalidSampleRate:
      return "comb sample rate must be finite and in 8000..=1536000 Hz";
    case CombConstructionError::InvalidMinimumFrequency:
      return "comb construction minimum must be in 20..=1000 Hz";
    case CombConstructionError::HistoryCapacityOverflow:
      return "comb history capacity or byte count exceeds addressable memory";
  }
  // Reached only by a value outside the enumerators, which a cast could produce.
  return "comb history capacity or byte count exceeds addressable memory";
}

tl::expected<CombLayout, CombConstructionError> comb_resonator_delay_capacity(
    double sample_rate, std::uint16_t minimum_frequency_hz) noexcept {
  if (!std::isfinite(sample_rate) || sample_rate < kCombMinimumSampleRate ||
      sample_rate > kCombMaximumSampleRate) {
    return tl::unexpected(CombConstructionError::InvalidSampleRate);
  }
  if (minimum_frequency_hz < kCombMinimumFrequencyLowHz ||
      minimum_frequency_hz > kCombMinimumFrequencyHighHz) {
    return tl::unexpected(CombConstructionError::InvalidMinimumFrequency);
  }
  // The ranges keep the quotient far below these limits; the checks guard the
  // conversions should the ranges ever widen.
  const double periods = std::ceil(sample_rate / static_cast<double>(minimum_frequency_hz));
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (!(periods < kTwoTo64)) return tl::unexpected(CombConstructionError::HistoryCapacityOverflow);
  const auto frames = static_cast<std::uint64_t>(periods);
  constexpr std::uint64_t kMaxBytes =
      static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  // Dividing the limit first keeps the test itself from overflowing, and guarantees that (frames +
  // 4) * 8 fits below.
  if (frames > kMaxBytes / sizeof(double) - 4) {
    return tl::unexpected(CombConstructionError::HistoryCapacityOverflow);
  }
  const std::uint64_t capacity = frames + 4;
  return CombLayout{sample_rate, capacity, capacity * sizeof(double), minimum_frequency_hz};
}

}  // namespace veltrane::synth
