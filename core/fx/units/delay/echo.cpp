/*
 * A stereo echo: each frame reads both lines at a gliding fractional delay, low-passes the reads,
 * feeds them back with the input, straight or crossed, and mixes the unfiltered reads, passed
 * through the wet stage, with the dry signal. Parameter changes set targets, and delay, offset,
 * feedback and mix glide to them once frames have run; before that, delay and offset jump. The
 * block function uses the frame function while a glide moves, then handles whole stretches in a
 * tight loop that must give the same results and leave the same state.
 */
#include "core/fx/units/delay/echo.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

constexpr double kTinyProduct = 2.220446049250313e-16;

// Factor of a one-pole glide with a 15 ms time constant: at 48000 that is 720 frames and a factor
// of about 0.00139. A rate that is not finite gives 1, so the glide arrives in one frame.
double glide_factor_15ms(double rate) noexcept {
  const double product = 0.015 * std::max(rate, 1.0);
  if (!std::isfinite(rate) || product <= kTinyProduct) return 1.0;
  return 1.0 - math::exp(-1.0 / product);
}

// The difference of two finite values can overflow. From 1e308 to -1e308 it is infinite, while the
// weighted form at a factor of 0.5 gives 0.
double glide(double current, double target, double factor) noexcept {
  const double difference = target - current;
  if (!std::isfinite(difference)) return target * factor + (1.0 - factor) * current;
  return current + factor * difference;
}

double finite_or(double value, double fallback) noexcept {
  return std::isfinite(value) ? value : fallback;
}

// (1 - t) y[m] + t y[m + 1] in binary64.
double linear_read(const HistoryLine& line, double delay) noexcept {
  // A delay of 100.25 gives 0.75 of the sample 100 back and 0.25 of the one 101 back. The read of
  // m + 1 is why delays are held to length - 2.
  const double whole = std::floor(delay);
  const double t = delay - whole;
  const auto m = static_cast<std::uint64_t>(whole);
  return (1.0 - t) * history_at(line, m) + t * history_at(line, m + 1);
}

double flush_subnormal_f64(double x) noexcept {
  return std::fpclassify(x) == FP_SUBNORMAL ? 0.0 : x;
}

// Unlike ==, this finds a NaN equal to itself and tells 0 from -0.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void apply_wet(EchoUnit& unit, std::span<const double> values) {
  wet_output_stage_set(unit.wet, values[7], values[8], values[9]);
}

}  // namespace

EchoUnit echo_new(std::uint64_t line_length, double rate, std::span<const double, 6> values) {
  EchoUnit unit;
  unit.rate = rate;
  const double g15 = glide_factor_15ms(rate);
  unit.feedback_factor = g15;
  unit.mix_factor = g15;
  // The lines must exist before the parameters are set, because the delay target is limited by
  // their length.
  unit.left = history_line_new(line_length);
  unit.right = history_line_new(line_length);
  // The offset's conversion and glide use this guarded rate; the main parameters use the rate as
  // given.
  const double safe_rate = std::isfinite(rate) ? std::max(rate, 8000.0) : 48000.0;
  unit.frames_per_ms = safe_rate / 1000.0;
  // A 24 ms time constant for the offset: 1152 frames at 48000.
  unit.offset_factor = 1.0 - math::exp(-1.0 / (24.0 * unit.frames_per_ms));
  unit.wet = wet_output_stage_new(rate);
  echo_set_parameters(unit, values);
  // The glides start at their targets, so a new unit does not fade in from its defaults.
  if (std::isfinite(unit.feedback_target)) unit.feedback = unit.feedback_target;
  if (std::isfinite(unit.mix_target)) unit.mix = unit.mix_target;
  unit.delay = unit.delay_target;
  // Just the first six values are recorded here; echo_build then records all ten.
  std::copy(values.begin(), values.end(), unit.applied.begin());
  return unit;
}

// Values that are not given keep the defaults in the array, and values past the tenth are ignored.
// This differs from echo_update, which refuses a short list outright.
EchoUnit echo_build(std::uint64_t line_length, double rate, std::span<const double> values) {
  std::array<double, kEchoValueCount> all{350, 0.35, 0.25, 4500, 80, 0, 0, 0, 0, 1};
  std::copy_n(values.begin(), std::min(values.size(), all.size()), all.begin());
  EchoUnit unit = echo_new(line_length, rate, std::span<const double, 6>(all.data(), 6));
  echo_set_offset(unit, all[6]);
  apply_wet(unit, all);
  // Recording the filled-in list means a first update with the same ten values changes nothing.
  unit.applied = all;
  return unit;
}

void echo_set_parameters(EchoUnit& unit, std::span<const double, 6> values) {
  const double r = unit.rate;
  const auto length = static_cast<double>(unit.left.length);
  const double delay_ms = std::max(finite_or(values[0], 350.0), 0.0);
  // The delay in frames: 350 ms at 48000 is 16800. The limit by length is applied last, so it wins
  // over the floor of 1 if the two conflict.
  unit.delay_target = std::min(length - 2.0, std::max(1.0, delay_ms * r / 1000.0));
  const double slew_ms = std::clamp(finite_or(values[4], 80.0), 0.0, 5000.0);
  // The slew time as a one-pole factor: 80 ms at 48000 is 3840 frames, about 0.00026. A slew of 0
  // gives 1, which the frame function takes as a jump.
  unit.delay_factor = slew_ms > 0 ? 1.0 - math::exp(-1.0 / (slew_ms / 1000.0 * r)) : 1.0;
  const double damping_hz = std::clamp(finite_or(values[3], 4500.0), 200.0, 0.45 * r);
  // Coefficient of the one-pole low-pass in the feedback path: 4500 Hz at 48000 gives about 0.445.
  // A lower cutoff gives a smaller coefficient and darker repeats.
  unit.damping_factor = 1.0 - math::exp(-2.0 * std::numbers::pi * damping_hz / r);
  // The ceiling below 1 makes each pass round the loop lose level, so the echoes die away.
  unit.feedback_target = std::clamp(finite_or(values[1], 0.35), 0.0, 0.98);
  unit.mix_target = std::clamp(finite_or(values[2], 0.25), 0.0, 1.0);
  // A NaN fails the comparison and leaves ping-pong off.
  unit.ping_pong = values[5] >= 0.5;
  // Before the first frame there is nothing to glide from, so the delay jumps.
  if (!unit.running) unit.delay = unit.delay_target;
}

// An offset that is not finite leaves the former target in place. The range is 100 ms either way;
// 10 ms at 48000 becomes 480 frames.
void echo_set_offset(EchoUnit& unit, double offset_ms) noexcept {
  if (!std::isfinite(offset_ms)) return;
  unit.offset_target = std::clamp(offset_ms, -100.0, 100.0) * unit.frames_per_ms;
  if (!unit.offset_running) unit.offset = unit.offset_target;
}

// The values fall into three groups, each applied only if one of its bit patterns changed, so
// moving a wet filter does not recompute the delay or damping.
void echo_update(EchoUnit& unit, std::span<const double> values) {
  if (values.size() < kEchoValueCount) return;
  bool main_changed = false;
  for (std::size_t i = 0; i < 6; ++i) main_changed |= !same_bits(values[i], unit.applied[i]);
  if (main_changed) echo_set_parameters(unit, values.first<6>());
  if (!same_bits(values[6], unit.applied[6])) echo_set_offset(unit, values[6]);
  bool wet_changed = false;
  for (std::size_t i = 7; i < kEchoValueCount; ++i) {
    wet_changed |= !same_bits(values[i], unit.applied[i]);
  }
  if (wet_changed) apply_wet(unit, values);
  std::copy_n(values.begin(), kEchoValueCount, unit.applied.begin());
}

std::array<float, 2> echo_process_frame(EchoUnit& unit, float in_left, float in_right) noexcept {
  unit.running = true;
  if (unit.delay_factor < 1.0) {
    // The cap of half a frame per frame bounds the pitch bend: while the delay grows, the read
    // still advances at half speed or more. At a factor of 0.00026, a target 2400 frames away
    // would ask for 0.62 and gets 0.5.
    unit.delay += std::clamp(unit.delay_factor * (unit.delay_target - unit.delay), -0.5, 0.5);
  } else {
    unit.delay = unit.delay_target;
  }
  unit.offset_running = true;
  unit.offset += std::clamp(unit.offset_factor * (unit.offset_target - unit.offset), -0.25, 0.25);
  const double limit = static_cast<double>(unit.left.length) - 2.0;
  // The offset only ever adds delay, to one side: a negative one to the left, a positive one to
  // the right. A delay of 16800 with an offset of -480 gives 17280 left and 16800 right.
  double delay_left = std::min(limit, unit.delay + std::max(-unit.offset, 0.0));
  double delay_right = std::min(limit, unit.delay + std::max(unit.offset, 0.0));
  if (std::isnan(delay_left)) delay_left = limit;
  if (std::isnan(delay_right)) delay_right = limit;
  // Both reads come before the pushes, so a delay of 1 means the previous frame and the feedback
  // loop holds at least one frame.
  const double wet_left = linear_read(unit.left, delay_left);
  const double wet_right = linear_read(unit.right, delay_right);
  // A damping factor below one half leaves a decaying state stuck at the
  // smallest subnormal, so subnormal states become 0 for the tail to end.
  unit.damping_left =
      flush_subnormal_f64(unit.damping_left + unit.damping_factor * (wet_left - unit.damping_left));
  unit.damping_right = flush_subnormal_f64(unit.damping_right +
                                           unit.damping_factor * (wet_right - unit.damping_right));
  unit.feedback = glide(unit.feedback, unit.feedback_target, unit.feedback_factor);
  const double fb = unit.feedback;
  // Ping-pong crosses the damped signals, so a repeat heard on one side returns on the other.
  const double to_left = unit.ping_pong ? unit.damping_right : unit.damping_left;
  const double to_right = unit.ping_pong ? unit.damping_left : unit.damping_right;
  // Above a feedback of one half, fb times the smallest binary32 subnormal
  // rounds back to it and the tail would never end; the lines take no
  // subnormals, as every other delay unit's.
  history_line_push(unit.left, flush_subnormal(static_cast<float>(in_left + fb * to_left)));
  history_line_push(unit.right, flush_subnormal(static_cast<float>(in_right + fb * to_right)));
  unit.mix = glide(unit.mix, unit.mix_target, unit.mix_factor);
  // The wet stage takes the undamped reads and its output goes only to the mix, so its filters do
  // not build up from repeat to repeat.
  const StereoPair wet = wet_output_stage_process(unit.wet, wet_left, wet_right);
  const double mix = unit.mix;
  return {static_cast<float>(wet[0] * mix + in_left * (1.0 - mix)),
          static_cast<float>(wet[1] * mix + in_right * (1.0 - mix))};
}

namespace {

// fpclassify's subnormal test as two compares the compiler keeps inline.
double echo_flush64(double x) noexcept {
  // The zero test keeps the sign of -0, and a NaN fails the first compare and passes through, as
  // with fpclassify.
  return std::fabs(x) < std::numeric_limits<double>::min() && x != 0.0 ? 0.0 : x;
}

float echo_flush32(float x) noexcept {
  return std::fabs(x) < std::numeric_limits<float>::min() && x != 0.0f ? 0.0f : x;
}

// Whether the next frame leaves every glide where it is and its wet stage
// passes the wet signal through unchanged: then so does every frame after it
// until a value changes.
bool echo_at_rest(const EchoUnit& unit) noexcept {
  // Works out one step of each glide without storing it. A glide counts as resting when its step
  // rounds away, even if it stopped just short of its target. The wet stage is asked about by the
  // caller.
  const double delay =
      unit.delay_factor < 1.0
          ? unit.delay + std::clamp(unit.delay_factor * (unit.delay_target - unit.delay), -0.5, 0.5)
          : unit.delay_target;
  const double offset =
      unit.offset +
      std::clamp(unit.offset_factor * (unit.offset_target - unit.offset), -0.25, 0.25);
  return same_bits(delay, unit.delay) && same_bits(offset, unit.offset) &&
         same_bits(glide(unit.feedback, unit.feedback_target, unit.feedback_factor),
                   unit.feedback) &&
         same_bits(glide(unit.mix, unit.mix_target, unit.mix_factor), unit.mix);
}

struct EchoTap {
  std::uint64_t index;  // of the sample `whole` pushes ago
  double t;
  std::uint64_t whole;
};

EchoTap echo_tap(const HistoryLine& line, double delay) noexcept {
  const double whole = std::floor(delay);
  const auto m = static_cast<std::uint64_t>(whole);
  // Wraps by adding the length once, enough because the delay stays under it. With a write index
  // of 100, a length of 48000 and 16800 back, the index is 31300.
  const std::uint64_t index =
      line.write_index >= m ? line.write_index - m : line.write_index + line.length - m;
  return {index, delay - whole, m};
}

// Frames at rest, with both taps at least `count` frames back, so that every
// read comes from before the stretch.
// With `wet_left` and `wet_right` (room for `count`) the wet reads are left
// there for the wet stage, and the output is the caller's.
void echo_rest_stretch(EchoUnit& unit, float* x, std::size_t count, const EchoTap& left_tap,
                       const EchoTap& right_tap, double* wet_left_out = nullptr,
                       double* wet_right_out = nullptr) noexcept {
  HistoryLine& left = unit.left;
  HistoryLine& right = unit.right;
  const std::uint64_t length = left.length;
  // Indexes move one slot at a time, so a compare does the work of a modulo.
  const auto next = [length](std::uint64_t i) { return i + 1 == length ? 0 : i + 1; };
  const auto older = [length](std::uint64_t i) { return i == 0 ? length - 1 : i - 1; };
  std::uint64_t read_left = left_tap.index;
  std::uint64_t read_right = right_tap.index;
  // One write position serves both lines; the caller has checked that their indexes and lengths
  // match.
  std::uint64_t write = left.write_index;
  std::uint64_t held_left = left.non_zero;
  std::uint64_t held_right = right.non_zero;
  const double tl = left_tap.t;
  const double tr = right_tap.t;
  const double factor = unit.damping_factor;
  const double fb = unit.feedback;
  const double mix = unit.mix;
  const bool ping_pong = unit.ping_pong;
  double damping_left = unit.damping_left;
  double damping_right = unit.damping_right;
  float* items_left = left.items.data();
  float* items_right = right.items.data();
  for (std::size_t f = 0; f < count; ++f) {
    const double in_left = x[2 * f];
    const double in_right = x[2 * f + 1];
    // The older neighbour is the sample one further back, so this is linear_read's weighting with
    // the index already resolved.
    const double wet_left = (1.0 - tl) * items_left[read_left] + tl * items_left[older(read_left)];
    const double wet_right =
        (1.0 - tr) * items_right[read_right] + tr * items_right[older(read_right)];
    read_left = next(read_left);
    read_right = next(read_right);
    damping_left = echo_flush64(damping_left + factor * (wet_left - damping_left));
    damping_right = echo_flush64(damping_right + factor * (wet_right - damping_right));
    const double to_left = ping_pong ? damping_right : damping_left;
    const double to_right = ping_pong ? damping_left : damping_right;
    const float push_left = echo_flush32(static_cast<float>(in_left + fb * to_left));
    const float push_right = echo_flush32(static_cast<float>(in_right + fb * to_right));
    float& slot_left = items_left[write];
    float& slot_right = items_right[write];
    // Keeps the count of non-zero samples exact without a scan: a non-zero push over a zero slot
    // adds 1, the reverse takes 1 away, like over like changes nothing. The old sample must be
    // looked at before it is overwritten.
    held_left = held_left + (push_left != 0.0f ? 1 : 0) - (slot_left != 0.0f ? 1 : 0);
    held_right = held_right + (push_right != 0.0f ? 1 : 0) - (slot_right != 0.0f ? 1 : 0);
    slot_left = push_left;
    slot_right = push_right;
    write = next(write);
    // Damping and feedback are finished by now, so the caller can run the wet stage and the mix
    // later; x keeps its dry input.
    if (wet_left_out != nullptr) {
      wet_left_out[f] = wet_left;
      wet_right_out[f] = wet_right;
      continue;
    }
    x[2 * f] = static_cast<float>(wet_left * mix + in_left * (1.0 - mix));
    x[2 * f + 1] = static_cast<float>(wet_right * mix + in_right * (1.0 - mix));
  }
  // The loop worked on local copies, so the lines and the unit are brought up to date here, once.
  left.write_index = write;
  right.write_index = write;
  left.non_zero = held_left;
  right.non_zero = held_right;
  unit.damping_left = damping_left;
  unit.damping_right = damping_right;
}

}  // namespace

void echo_process_block(EchoUnit& unit, float* interleaved, std::size_t frames) noexcept {
  std::size_t f = 0;
  while (f < frames) {
    float* x = interleaved + 2 * f;
    const double limit = static_cast<double>(unit.left.length) - 2.0;
    const double delay_left = std::min(limit, unit.delay + std::max(-unit.offset, 0.0));
    const double delay_right = std::min(limit, unit.delay + std::max(unit.offset, 0.0));
    // The frame function's reads, taken apart once: both positions at least
    // a frame back and inside the lines.
    const bool readable = delay_left >= 1.0 && delay_right >= 1.0 &&
                          unit.left.write_index == unit.right.write_index &&
                          unit.left.length == unit.right.length;
    // Tested again after each single frame, so the fast path starts with the first frame at which
    // every glide rests.
    if (!readable || !echo_at_rest(unit)) {
      const std::array<float, 2> y = echo_process_frame(unit, x[0], x[1]);
      x[0] = y[0];
      x[1] = y[1];
      ++f;
      continue;
    }
    const EchoTap left_tap = echo_tap(unit.left, delay_left);
    const EchoTap right_tap = echo_tap(unit.right, delay_right);
    // Bounded by the nearer tap, since a longer stretch would read slots it has itself just
    // written. Both delays are at least 1, so the count is too and the loop moves on: a delay of
    // 1.5 gives stretches of one frame.
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(frames - f, std::min(left_tap.whole, right_tap.whole)));
    // The frame function sets these flags too; without them a later change of delay or offset
    // would jump.
    unit.running = true;
    unit.offset_running = true;
    if (wet_output_stage_passes(unit.wet)) {
      wet_output_stage_pass(unit.wet);
      echo_rest_stretch(unit, x, count, left_tap, right_tap);
      f += count;
      continue;
    }
    // The wet stage over the stretch's wet reads, then the mix.
    constexpr std::size_t kStretch = 64;
    // The wet reads are held in stack buffers of 64 frames, so long stretches are taken in pieces.
    count = std::min(count, kStretch);
    std::array<double, kStretch> wet_left;
    std::array<double, kStretch> wet_right;
    std::array<float, 2 * kStretch> dry;
    std::copy_n(x, 2 * count, dry.begin());
    echo_rest_stretch(unit, x, count, left_tap, right_tap, wet_left.data(), wet_right.data());
    // Nothing from the wet stage returns to the lines, so filtering after the whole stretch gives
    // what filtering frame by frame would.
    wet_output_stage_process_block(unit.wet, wet_left.data(), wet_right.data(), count);
    const double mix = unit.mix;
    for (std::size_t i = 0; i < count; ++i) {
      x[2 * i] = static_cast<float>(wet_left[i] * mix + dry[2 * i] * (1.0 - mix));
      x[2 * i + 1] = static_cast<float>(wet_right[i] * mix + dry[2 * i + 1] * (1.0 - mix));
    }
    f += count;
  }
}

// Clears all that could still sound and puts each glide on its target. With both running flags
// down, a delay or offset set before the next frame jumps.
void echo_reset(EchoUnit& unit) noexcept {
  unit.offset = unit.offset_target;
  unit.offset_running = false;
  wet_output_stage_reset(unit.wet);
  history_line_clear(unit.left);
  history_line_clear(unit.right);
  unit.damping_left = 0;
  unit.damping_right = 0;
  unit.delay = unit.delay_target;
  unit.running = false;
  if (std::isfinite(unit.feedback_target)) unit.feedback = unit.feedback_target;
  if (std::isfinite(unit.mix_target)) unit.mix = unit.mix_target;
}

// Empty lines are not enough: the damping states would still feed the lines, and the wet filters
// can ring on after them.
bool echo_is_silent(const EchoUnit& unit) noexcept {
  return unit.left.non_zero == 0 && unit.right.non_zero == 0 && unit.damping_left == 0 &&
         unit.damping_right == 0 && wet_output_stage_is_silent(unit.wet);
}

}  // namespace veltrane::fx
