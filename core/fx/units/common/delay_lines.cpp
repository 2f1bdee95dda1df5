/*
 * Reads delayed samples at fractional positions and fades between positions when one jumps. A
 * crossfade step returns the old and new positions with the weight for mixing their two reads, and
 * moves a running fade on, so it belongs once per frame. A target that changes during a fade waits
 * until the fade ends. All state lives in the caller's line or crossfade.
 */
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

void history_line_clear(HistoryLine& line) noexcept {
  std::fill(line.items.begin(), line.items.end(), 0.0f);
  // A push adjusts the count only by the slot it replaces, so a stale count would never correct
  // itself.
  line.non_zero = 0;
  line.write_index = 0;
}

ModulatedRead history_read_modulated(const HistoryLine& line, double base, double offset) {
  const double low = 2.0 - base;
  const double high = base - 2.0;
  base::ensure(low <= high, kClampFailure);
  // Base 10 holds the offset to -8..8 and the delay to 2..18; the cubic read then reaches back up
  // to 20 samples, so the line needs twice the base.
  const double delay = base + std::min(high, std::max(low, offset));
  return {history_read_cubic(line, delay).value, history_read_linear(line, delay)};
}

float history_read_linear_near(const HistoryLine& line, float incoming, double delay) noexcept {
  // Delay 0 in the line is the oldest sample, so incoming takes its place and must not be pushed
  // yet: incoming 1, latest 0 and delay 0.25 give 0.75.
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
  // 44100 Hz gives 1058 frames; a zero, negative or non-finite rate gives 0, which makes jumps
  // immediate.
  return std::isfinite(frames) && frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

CrossfadeStep delay_crossfade_step(DelayCrossfade& crossfade, double wanted) noexcept {
  if (crossfade.counter >= crossfade.length) {
    if (wanted == crossfade.new_value) return {wanted, wanted, 1.0f};
    crossfade.old_value = crossfade.new_value;
    crossfade.new_value = wanted;
    crossfade.counter = 0;
    // Going on with length 0 would divide 0 by 0 and return a NaN weight.
    if (crossfade.length == 0) return {wanted, wanted, 1.0f};
  }
  // Length 4 gives weights 0, 0.15625, 0.5 and 0.84375, then idle at 1.
  const float weight = advance(crossfade.counter, crossfade.length);
  return {crossfade.old_value, crossfade.new_value, weight};
}

CrossfadeStep delay_index_crossfade_step(DelayCrossfade& crossfade, std::uint64_t wanted) noexcept {
  return delay_crossfade_step(crossfade, static_cast<double>(wanted));
}

PairCrossfadeStep delay_pair_crossfade_step(DelayPairCrossfade& crossfade, double wanted_base,
                                            double wanted_spread) noexcept {
  if (crossfade.counter >= crossfade.length) {
    // A change in either value starts a fade of both, under one weight.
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
