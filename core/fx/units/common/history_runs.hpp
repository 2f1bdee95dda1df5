// The cubic and linear reads of a history line with their samples found at
// once where they lie side by side in the line (everywhere but at the
// wrap): the same values, bit for bit, as `history_read_cubic` and
// `history_read_linear`, which serve the reads that straddle the wrap.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/fx/units/common/delay_lines.hpp"

namespace veltrane::fx {

// The `count` samples from delay `newest + count - 1` up to delay `newest`
// (oldest first) when they lie side by side without a wrap, else null.
inline const float* history_run(const HistoryLine& line, std::uint64_t newest,
                                std::uint64_t count) noexcept {
  const std::uint64_t oldest = newest + count - 1;
  if (oldest >= line.length) return nullptr;
  const std::uint64_t w = line.write_index;
  if (w >= oldest) return line.items.data() + (w - oldest);
  if (w < newest) return line.items.data() + (w + line.length - oldest);
  return nullptr;
}

// `history_read_cubic(line, delay).value`.
inline float history_cubic_value(const HistoryLine& line, double delay) noexcept {
  const double whole = std::floor(delay);
  const std::uint64_t a = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  const float* run = a >= 1 ? history_run(line, a - 1, 4) : nullptr;
  if (run == nullptr) return history_read_cubic(line, delay).value;
  const double t = delay - static_cast<double>(a);
  const float p_minus = run[3];
  const float p0 = run[2];
  const float p1 = run[1];
  const float p2 = run[0];
  const float m0 = (p1 - p_minus) / 2.0f;
  const float m1 = (p2 - p0) / 2.0f;
  const float c3 = m1 + m0 - 2.0f * (p1 - p0);
  const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
  const auto tf = static_cast<float>(t);
  return ((c3 * tf + c2) * tf + m0) * tf + p0;
}

// `history_read_linear(line, delay)`.
inline float history_linear_value(const HistoryLine& line, double delay) noexcept {
  const double whole = std::floor(delay);
  const std::uint64_t m = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  const float* run = history_run(line, m, 2);
  if (run == nullptr) return history_read_linear(line, delay);
  const auto t = static_cast<float>(delay - static_cast<double>(m));
  const float y0 = run[1];
  const float y1 = run[0];
  return y0 + (y1 - y0) * t;
}

}  // namespace veltrane::fx
