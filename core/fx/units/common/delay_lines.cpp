#include "core/fx/units/common/delay_lines.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"

namespace veltrane::fx {

namespace {

constexpr const char* kClampFailure = "min > max, or either was NaN";

float smoothstep_weight(std::uint64_t counter, std::uint64_t length) noexcept {
  const float u = static_cast<float>(counter) / static_cast<float>(length);
  return (3.0f - 2.0f * u) * u * u;
}

// Steps an active crossfade; the caller has checked counter < length.
float advance(std::uint64_t& counter, std::uint64_t length) noexcept {
  const float weight = smoothstep_weight(counter, length);
  ++counter;
  return weight;
}

}  // namespace

HistoryLine history_line_new(std::uint64_t length) {
  HistoryLine line;
  line.items.assign(length, 0.0f);
  line.length = length;
  return line;
}

void history_line_push(HistoryLine& line, float sample) noexcept {
  float& slot = line.items[line.write_index];
  line.non_zero = line.non_zero + (sample != 0.0f ? 1 : 0) - (slot != 0.0f ? 1 : 0);
  slot = sample;
  line.write_index = line.write_index + 1 == line.length ? 0 : line.write_index + 1;
}

void history_line_clear(HistoryLine& line) noexcept {
  std::fill(line.items.begin(), line.items.end(), 0.0f);
  line.non_zero = 0;
  line.write_index = 0;
}

float flush_subnormal(float sample) noexcept {
  return std::fpclassify(sample) == FP_SUBNORMAL ? 0.0f : sample;
}

float history_at(const HistoryLine& line, std::uint64_t delay) noexcept {
  // Reads stay within the line; the division only guards a wrong delay.
  const std::uint64_t back = delay < line.length ? delay : delay % line.length;
  const std::uint64_t index =
      line.write_index >= back ? line.write_index - back : line.write_index + line.length - back;
  return line.items[index];
}

CubicRead history_read_cubic(const HistoryLine& line, double delay) noexcept {
  const double whole = std::floor(delay);
  const std::uint64_t a = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  const double t = delay - static_cast<double>(a);
  const float p_minus = history_at(line, a == 0 ? 0 : a - 1);
  const float p0 = history_at(line, a);
  const float p1 = history_at(line, a + 1);
  const float p2 = history_at(line, a + 2);
  const float m0 = (p1 - p_minus) / 2.0f;
  const float m1 = (p2 - p0) / 2.0f;
  const float c3 = m1 + m0 - 2.0f * (p1 - p0);
  const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
  const auto tf = static_cast<float>(t);
  return {((c3 * tf + c2) * tf + m0) * tf + p0, t};
}

float history_read_linear(const HistoryLine& line, double delay) noexcept {
  const double whole = std::floor(delay);
  const std::uint64_t m = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  const auto t = static_cast<float>(delay - static_cast<double>(m));
  const float y0 = history_at(line, m);
  const float y1 = history_at(line, m + 1);
  return y0 + (y1 - y0) * t;
}

ModulatedRead history_read_modulated(const HistoryLine& line, double base, double offset) {
  const double low = 2.0 - base;
  const double high = base - 2.0;
  base::ensure(low <= high, kClampFailure);
  const double delay = base + std::min(high, std::max(low, offset));
  return {history_read_cubic(line, delay).value, history_read_linear(line, delay)};
}

float history_read_linear_near(const HistoryLine& line, float incoming, double delay) noexcept {
  if (delay < 1.0) {
    return incoming + (history_at(line, 1) - incoming) * static_cast<float>(delay);
  }
  return history_read_linear(line, delay);
}

DelayCrossfade delay_crossfade_new(double position, std::uint64_t length) noexcept {
  return {position, position, length, length};
}

std::uint64_t delay_crossfade_frames(double sample_rate) noexcept {
  const double frames = std::round(24.0 * sample_rate / 1000.0);
  return std::isfinite(frames) && frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

CrossfadeStep delay_crossfade_step(DelayCrossfade& crossfade, double wanted) noexcept {
  if (crossfade.counter >= crossfade.length) {
    if (wanted == crossfade.new_value) return {wanted, wanted, 1.0f};
    crossfade.old_value = crossfade.new_value;
    crossfade.new_value = wanted;
    crossfade.counter = 0;
    if (crossfade.length == 0) return {wanted, wanted, 1.0f};
  }
  const float weight = advance(crossfade.counter, crossfade.length);
  return {crossfade.old_value, crossfade.new_value, weight};
}

CrossfadeStep delay_index_crossfade_step(DelayCrossfade& crossfade, std::uint64_t wanted) noexcept {
  return delay_crossfade_step(crossfade, static_cast<double>(wanted));
}

PairCrossfadeStep delay_pair_crossfade_step(DelayPairCrossfade& crossfade, double wanted_base,
                                            double wanted_spread) noexcept {
  if (crossfade.counter >= crossfade.length) {
    if (wanted_base == crossfade.new_base && wanted_spread == crossfade.new_spread) {
      return {wanted_base, wanted_spread, wanted_base, wanted_spread, 1.0f};
    }
    crossfade.old_base = crossfade.new_base;
    crossfade.old_spread = crossfade.new_spread;
    crossfade.new_base = wanted_base;
    crossfade.new_spread = wanted_spread;
    crossfade.counter = 0;
    if (crossfade.length == 0)
      return {wanted_base, wanted_spread, wanted_base, wanted_spread, 1.0f};
  }
  const float weight = advance(crossfade.counter, crossfade.length);
  return {crossfade.old_base, crossfade.old_spread, crossfade.new_base, crossfade.new_spread,
          weight};
}

}  // namespace veltrane::fx
