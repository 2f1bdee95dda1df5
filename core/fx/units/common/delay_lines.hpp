// The pieces every delaying effect unit shares: the mono history line with
// its exact count of non-zero samples, its cubic, linear, modulated and near
// reads, and the smoothstep crossfade that covers a jump of a read position.
// Lines are allocated zeroed when a unit is built; nothing here allocates
// afterwards. The per-frame reads and the push are inline: every unit calls
// them many times a frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace veltrane::fx {

struct HistoryLine {
  std::vector<float> items;
  std::uint64_t length = 0;
  // Items not exactly 0 (either sign of zero counts as zero).
  std::uint64_t non_zero = 0;
  // Holds the oldest sample; the next push goes here.
  std::uint64_t write_index = 0;
};

HistoryLine history_line_new(std::uint64_t length);
inline void history_line_push(HistoryLine& line, float sample) noexcept {
  float& slot = line.items[line.write_index];
  line.non_zero = line.non_zero + (sample != 0.0f ? 1 : 0) - (slot != 0.0f ? 1 : 0);
  slot = sample;
  line.write_index = line.write_index + 1 == line.length ? 0 : line.write_index + 1;
}
void history_line_clear(HistoryLine& line) noexcept;
// Subnormal binary32 values become +0 before they reach a line.
inline float flush_subnormal(float sample) noexcept {
  // fpclassify's subnormal test as two compares the compiler keeps inline.
  return std::fabs(sample) < std::numeric_limits<float>::min() && sample != 0.0f ? 0.0f : sample;
}

// The sample written `delay` pushes ago; delay 1 is the latest.
inline float history_at(const HistoryLine& line, std::uint64_t delay) noexcept {
  // Reads stay within the line; the division only guards a wrong delay.
  const std::uint64_t back = delay < line.length ? delay : delay % line.length;
  const std::uint64_t index =
      line.write_index >= back ? line.write_index - back : line.write_index + line.length - back;
  return line.items[index];
}

struct CubicRead {
  float value = 0;
  double fraction = 0;
};

// Catmull-Rom between delays floor(x) and floor(x) + 1; callers keep x >= 2.
inline CubicRead history_read_cubic(const HistoryLine& line, double delay) noexcept {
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
inline float history_read_linear(const HistoryLine& line, double delay) noexcept {
  const double whole = std::floor(delay);
  const std::uint64_t m = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  const auto t = static_cast<float>(delay - static_cast<double>(m));
  const float y0 = history_at(line, m);
  const float y1 = history_at(line, m + 1);
  return y0 + (y1 - y0) * t;
}

struct ModulatedRead {
  float cubic = 0;
  float linear = 0;
};

// Reads at x + offset kept within 2..=2x - 2; a base below 2 frames is an
// internal error.
ModulatedRead history_read_modulated(const HistoryLine& line, double base, double offset);
// Below one frame the read blends towards the sample about to be written.
float history_read_linear_near(const HistoryLine& line, float incoming, double delay) noexcept;

// A read position (or tap index) that may jump; counter == length is idle.
struct DelayCrossfade {
  double old_value = 0;
  double new_value = 0;
  std::uint64_t counter = 0;
  std::uint64_t length = 0;
};

struct CrossfadeStep {
  double old_value = 0;
  double new_value = 0;
  // 0 at the old position, 1 at the new.
  float weight = 1;
};

struct PairCrossfadeStep {
  double old_base = 0;
  double old_spread = 0;
  double new_base = 0;
  double new_spread = 0;
  float weight = 1;
};

// Idle at `position`, so that no crossfade runs at start.
DelayCrossfade delay_crossfade_new(double position, std::uint64_t length) noexcept;
// 24 ms at the rate, to the nearest frame.
std::uint64_t delay_crossfade_frames(double sample_rate) noexcept;
CrossfadeStep delay_crossfade_step(DelayCrossfade& crossfade, double wanted) noexcept;
CrossfadeStep delay_index_crossfade_step(DelayCrossfade& crossfade, std::uint64_t wanted) noexcept;
// A base delay and a spread that jump together.
struct DelayPairCrossfade {
  double old_base = 0;
  double old_spread = 0;
  double new_base = 0;
  double new_spread = 0;
  std::uint64_t counter = 0;
  std::uint64_t length = 0;
};

PairCrossfadeStep delay_pair_crossfade_step(DelayPairCrossfade& crossfade, double wanted_base,
                                            double wanted_spread) noexcept;
// read(old) + (read(new) - read(old)) * weight; read(new) alone at weight 1.
inline float crossfade_blend(float old_read, float new_read, float weight) noexcept {
  if (weight == 1.0f) return new_read;
  return old_read + (new_read - old_read) * weight;
}

}  // namespace veltrane::fx
