// Conversion of rendered binary32 values to the ten device sample formats,
// and each format's silence.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/base/numeric.hpp"

namespace veltrane::engine::output {

// NaN and infinities become 0, then the value is held to -1..=1.
inline float sanitize_sample(float value) noexcept {
  if (!std::isfinite(value)) return 0.0f;
  return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
}

// Converts a value already sanitized. Products are formed in single
// precision; the integer forms truncate toward zero and saturate, so full
// scale +1 gives each format's largest code. The unsigned forms offset the
// signed result with wrapping arithmetic.
template <class Sample>
Sample convert_sample(float v) noexcept {
  using base::saturating_cast;
  if constexpr (std::is_same_v<Sample, float>) {
    return v;
  } else if constexpr (std::is_same_v<Sample, double>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<Sample, std::int8_t>) {
    return saturating_cast<std::int8_t>(v * 128.0f);
  } else if constexpr (std::is_same_v<Sample, std::uint8_t>) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(convert_sample<std::int8_t>(v)) +
                                     128u);
  } else if constexpr (std::is_same_v<Sample, std::int16_t>) {
    return saturating_cast<std::int16_t>(v * 32768.0f);
  } else if constexpr (std::is_same_v<Sample, std::uint16_t>) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(convert_sample<std::int16_t>(v)) ^
                                      0x8000u);
  } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
    return saturating_cast<std::int32_t>(v * 2147483648.0f);
  } else if constexpr (std::is_same_v<Sample, std::uint32_t>) {
    return static_cast<std::uint32_t>(convert_sample<std::int32_t>(v)) + 2147483648u;
  } else if constexpr (std::is_same_v<Sample, std::int64_t>) {
    return saturating_cast<std::int64_t>(v * 9223372036854775808.0f);
  } else {
    static_assert(std::is_same_v<Sample, std::uint64_t>);
    return static_cast<std::uint64_t>(convert_sample<std::int64_t>(v)) ^ (std::uint64_t{1} << 63);
  }
}

template <class Sample>
constexpr Sample silence_value() noexcept {
  if constexpr (std::is_floating_point_v<Sample> || std::is_signed_v<Sample>) {
    return Sample{0};
  } else {
    return static_cast<Sample>(Sample{1} << (8 * sizeof(Sample) - 1));
  }
}

}  // namespace veltrane::engine::output
