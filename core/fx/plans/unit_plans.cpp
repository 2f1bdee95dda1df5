/*
 * Works out how many frames and bytes the effect units' delay lines and histories need at a given
 * sample rate. The studio units hand fixed line times to a pair, quad, six or eight helper, which
 * ends in one shared routine that sizes each line and sums bytes and allocations with overflow
 * checks. The room reverb joins four such groups into one layout, while the plate reverb scales
 * frame counts given at 48 kHz. Layout functions return a failure to the caller, but the two
 * storage functions that return a bare size stop the program instead. No state is kept between
 * calls.
 */
#include "core/fx/plans/unit_plans.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/base/time_units.hpp"

namespace veltrane::fx {
namespace {

// Keeping every line below 2^61 frames means that multiplying by 4 bytes stays below 2^63 and
// cannot wrap.
constexpr std::uint64_t kLineLimitFrames = std::uint64_t{1} << 61;
constexpr std::uint64_t kSampleBytes = 4;
constexpr std::uint64_t kHistoryFrameBytes = 8;

tl::expected<std::uint64_t, StorageLayoutError> line_frames(double ms, double sample_rate) {
  const double product = std::ceil(ms * sample_rate * 0.001);
  // Written as a negated comparison so that NaN lands here along with zero and negative products.
  if (!(product > 0)) return 3;
  // Must come before the cast, because converting a double that is out of range for the integer is
  // undefined. An infinite product is refused here too. For an ordinary line, 20 ms at 48 kHz
  // gives 960, so 963 frames and 3852 bytes.
  if (product >= static_cast<double>(kLineLimitFrames)) {
    return tl::unexpected(StorageLayoutError::CapacityOverflow);
  }
  const auto frames = static_cast<std::uint64_t>(product) + 3;
  if (frames >= kLineLimitFrames) return tl::unexpected(StorageLayoutError::CapacityOverflow);
  return frames;
}

// The rate the stereo chorus plans with.
double clamped_rate(double sample_rate) {
  // Tested first because std::clamp would pass NaN through. Infinity also becomes 48 kHz here, not
  // the 384 kHz upper bound.
  if (!std::isfinite(sample_rate)) return 48000.0;
  return std::clamp(sample_rate, 8000.0, 384000.0);
}

// n frames at 48 kHz scaled to the rate, halves away from zero, at least 1.
std::uint64_t scaled(double n, double rate) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(n * rate / 48000.0)));
}

}  // namespace

// Lines keep the order of the times, which callers rely on to tell them apart. The first line that
// fails ends the plan with its error, and no partial layout is returned.
tl::expected<DelayLayout, StorageLayoutError> delay_layout_from_times(
    double sample_rate, std::span<const double> times_ms) {
  DelayLayout layout;
  layout.sample_rate = sample_rate;
  layout.lines.reserve(times_ms.size());
  StorageSize total;
  for (const double ms : times_ms) {
    auto frames = line_frames(ms, sample_rate);
    if (!frames) return tl::unexpected(frames.error());
    const DelayLine line{*frames, *frames * kSampleBytes};
    auto next = storage::checked_add(total, StorageSize{line.bytes, 1});
    if (!next) return tl::unexpected(next.error());
    total = *next;
    layout.lines.push_back(line);
  }
  layout.total_bytes = total.bytes;
  layout.allocations = total.allocations;
  return layout;
}

tl::expected<DelayLayout, StorageLayoutError> delay_pair_storage_size(double sample_rate, double a,
                                                                      double b) {
  const double times[] = {a, b};
  return delay_layout_from_times(sample_rate, times);
}
// The array type fixes the number of lines. Extra times do not compile, but missing ones in a
// braced list become zeros, and so lines of 3 frames.
tl::expected<DelayLayout, StorageLayoutError> delay_quad_storage_size(
    double sample_rate, const std::array<double, 4>& times_ms) {
  return delay_layout_from_times(sample_rate, times_ms);
}
tl::expected<DelayLayout, StorageLayoutError> delay_six_storage_size(
    double sample_rate, const std::array<double, 6>& times_ms) {
  return delay_layout_from_times(sample_rate, times_ms);
}
tl::expected<DelayLayout, StorageLayoutError> delay_eight_storage_size(
    double sample_rate, const std::array<double, 8>& times_ms) {
  return delay_layout_from_times(sample_rate, times_ms);
}

// The rate goes through unclamped, so a NaN or negative rate yields 3-frame lines and an infinite
// one CapacityOverflow.
tl::expected<DelayLayout, StorageLayoutError> stereo_delay_layout(double sample_rate) {
  return delay_pair_storage_size(sample_rate, 2006, 2006);
}
tl::expected<DelayLayout, StorageLayoutError> pattern_delay_layout(double sample_rate) {
  return delay_pair_storage_size(sample_rate, 6000, 6000);
}
tl::expected<DelayLayout, StorageLayoutError> flanger_layout(double sample_rate) {
  return delay_pair_storage_size(sample_rate, 20, 20);
}
tl::expected<DelayLayout, StorageLayoutError> stereo_chorus_layout(double sample_rate) {
  // The layout records the clamped rate, which can differ from the one passed in. At 48 kHz each
  // line has 3744 + 3 = 3747 frames.
  return delay_pair_storage_size(clamped_rate(sample_rate), 78, 78);
}
tl::expected<DelayLayout, StorageLayoutError> stereo_detune_layout(double sample_rate) {
  return delay_pair_storage_size(sample_rate, 147, 147);
}

tl::expected<DelayLayout, StorageLayoutError> rotary_speaker_layout(double sample_rate) {
  // 2.57 m at 343 m/s.
  constexpr double kMs = 7.49271137026239;
  return delay_quad_storage_size(sample_rate, {kMs, kMs, kMs, kMs});
}

std::array<double, 8> room_tank_line_times(const std::array<double, 8>& tank_ms) noexcept {
  std::array<double, 8> out{};
  // The first room tank time, 21.48 ms, becomes a line of 44.96 ms.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = 2 * tank_ms[i] + 2;
  return out;
}

tl::expected<DelayLayout, StorageLayoutError> room_reverb_layout(double sample_rate) {
  // Built as a pair, a pair, a group of six and a group of eight.
  auto first = delay_pair_storage_size(sample_rate, 250, 250);
  if (!first) return first;
  auto second = delay_pair_storage_size(sample_rate, 54.6, 63.4);
  if (!second) return second;
  auto diffusers = delay_six_storage_size(sample_rate, {2.31, 4.93, 8.17, 2.83, 5.59, 9.71});
  if (!diffusers) return diffusers;
  auto tank = delay_eight_storage_size(
      sample_rate, room_tank_line_times({21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98}));
  if (!tank) return tank;
  DelayLayout layout;
  layout.sample_rate = sample_rate;
  StorageSize total;
  // The group order fixes the line indices: 0-1 and 2-3 are the pairs, 4-9 the group of six and
  // 10-17 the tank.
  for (const DelayLayout* group : {&*first, &*second, &*diffusers, &*tank}) {
    auto next = storage::checked_add(total, group->storage());
    if (!next) return tl::unexpected(next.error());
    total = *next;
    layout.lines.insert(layout.lines.end(), group->lines.begin(), group->lines.end());
  }
  layout.total_bytes = total.bytes;
  layout.allocations = total.allocations;
  return layout;
}

tl::expected<PlateReverbLayout, StorageLayoutError> plate_reverb_layout(double sample_rate) {
  const double rate = clamped_rate(sample_rate);
  PlateReverbLayout layout;
  layout.sample_rate = rate;
  // At 48 kHz this is 3072 + 9600 = 12672 frames, the second term being a fifth of a second.
  layout.predelay = scaled(3072, rate) + static_cast<std::uint64_t>(std::floor(rate / 5));
  const double input[] = {147, 112, 384, 282};
  const double taps[] = {142, 107, 379, 277};
  const double tank[] = {672, 4453, 1800, 3720};
  const double increments[] = {0.00053, 0.00089, 0.00101, 0.00121};
  layout.excursion = scaled(4, rate);
  for (std::size_t i = 0; i < 4; ++i) {
    layout.input[i] = scaled(input[i], rate);
    layout.modulated_tap[i] = scaled(taps[i], rate);
    // Leaves one frame beyond the tap's furthest excursion. The parts are rounded separately, so
    // the sum can differ from the input line of the same index: at 96 kHz 284 + 8 + 1 = 293
    // against 294.
    layout.modulated[i] = layout.modulated_tap[i] + layout.excursion + 1;
    layout.tank[i] = scaled(tank[i], rate);
    // Scales inversely to the rate, so the sweep takes the same time at any planned rate.
    layout.lfo_increment[i] = increments[i] * 48000.0 / rate;
  }
  layout.output = {scaled(677, rate), scaled(913, rate)};
  StorageSize total;
  // Adds one allocation per line and leaves the total untouched on failure. The && chains below
  // then skip the remaining lines.
  auto add_line = [&](std::uint64_t frames) {
    if (frames > UINT64_MAX / kSampleBytes) return false;
    auto next = storage::checked_add(total, StorageSize{frames * kSampleBytes, 1});
    if (!next) return false;
    total = *next;
    return true;
  };
  bool ok = add_line(layout.predelay);
  for (std::size_t i = 0; i < 4; ++i) ok = ok && add_line(layout.input[i]);
  for (std::size_t i = 0; i < 4; ++i) ok = ok && add_line(layout.modulated[i]);
  for (std::size_t i = 0; i < 4; ++i) ok = ok && add_line(layout.tank[i]);
  for (int side = 0; side < 2; ++side) {
    ok = ok && add_line(layout.output[0]) && add_line(layout.output[1]);
  }
  if (!ok) return tl::unexpected(StorageLayoutError::CapacityOverflow);
  // At 48 kHz the 17 lines hold 28347 frames, or 113388 bytes.
  layout.storage = total;
  return layout;
}

StorageSize plate_reverb_storage_size(double sample_rate) {
  auto layout = plate_reverb_layout(sample_rate);
  // The clamped rate keeps the total under 1 MB, so a failure here would be a programming error,
  // not bad input.
  if (!layout) base::internal_error("reverb histories must have addressable storage layouts");
  return layout->storage;
}

std::uint64_t echo_history_frames(float maximum_delay_ms, double sample_rate) noexcept {
  const double ms = std::max(static_cast<double>(maximum_delay_ms), 1.0);
  const double frames =
      std::ceil(ms * std::max(sample_rate, 1000.0) / base::kMillisecondsPerSecond);
  // Saturates for capacities and rates no document reaches, so that the
  // byte count below refuses them.
  const auto whole = base::saturating_cast<std::uint64_t>(frames);
  // Adding 4 near the maximum would wrap to a tiny history. At 8 kHz, 1 ms is 8 frames, raised to
  // 12 and returned as 16.
  return whole > UINT64_MAX - 4 ? UINT64_MAX : std::max<std::uint64_t>(whole, 12) + 4;
}

std::uint64_t echo_history_storage_bytes(float maximum_delay_ms, double sample_rate) {
  const std::uint64_t frames = echo_history_frames(maximum_delay_ms, sample_rate);
  if (frames > UINT64_MAX / kHistoryFrameBytes) {
    base::internal_error("echo histories must have an addressable storage layout");
  }
  return frames * kHistoryFrameBytes;
}

std::uint64_t chorus_history_frames(double sample_rate) noexcept {
  // At 48 kHz, 2880 + 8 = 2888 frames.
  return base::saturating_cast<std::uint64_t>(
             std::ceil(60 * sample_rate / base::kMillisecondsPerSecond)) +
         8;
}

ResonanceAnalysisPlan resonance_analysis_plan(double sample_rate) noexcept {
  ResonanceAnalysisPlan plan;
  plan.sample_rate = sample_rate;
  // The minimum of 1 keeps the divisor below from being zero at low rates.
  plan.decimation =
      std::max<std::uint64_t>(1, base::saturating_cast<std::uint64_t>(sample_rate / 36000));
  plan.analysis_rate = sample_rate / static_cast<double>(plan.decimation);
  const auto wanted = base::saturating_cast<std::uint64_t>(std::ceil(plan.analysis_rate / 38));
  // Finds the smallest power of two that covers the wanted length. At 72 kHz the decimation is 2,
  // the analysis rate 36 kHz, 948 samples are wanted and the frame is 1024. The bound in the loop
  // stops at 2^63, since one more shift would give zero and never end.
  std::uint64_t size = 1;
  while (size < wanted && size <= UINT64_MAX / 2) size <<= 1;
  plan.frame_size = wanted < 2 ? 1 : size;
  return plan;
}

std::uint64_t resonance_history_bytes(const ResonanceAnalysisPlan& plan) noexcept {
  return 16 * plan.frame_size;
}

}  // namespace veltrane::fx
