/*
 * Produces oscillator samples one step at a time, for single states, for groups of binary32 lanes
 * and for binary64 saws taken several to a register. A step clamps the pulse width, brings the
 * frequency up to date, evaluates the waveform at the current phase, moves the phase on and scales
 * the value by the level. The variant decides which half of the state is live: Original runs on
 * `single`, the others on `precise`. The grouped forms copy states into columns, step those and
 * write them back, so in between the columns of a packed group or held lane own the phase. The
 * vector forms repeat the scalar formulas in the same operand order, so a change to one formula
 * belongs in all its copies.
 */
#include "core/synth/nodes/oscillator/oscillator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "core/base/bounds.hpp"
#include "core/base/numeric.hpp"
#include "core/math/fused_multiply_add.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/oscillator/phase_lanes.hpp"
#include "core/synth/nodes/runtime/lanes/lane_vectors.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

constexpr float kTwoPiF32 = 6.2831855f;
constexpr double kOscillatorTwoPi = 6.283185307179586;
// Both the lowest accepted rate and the substitute for a rate that is too low or not finite, so
// the divisions by the sample rate below have a divisor of at least 8000.
constexpr double kMinimumRate = 8000.0;
// Stands in for a non-finite frequency and is also the tuning of a newly constructed state until
// its first step.
constexpr float kFallbackFrequency = 440.0f;

template <class T>
void require_length(std::span<const T> values, std::size_t needed) {
  base::require_length(values.size(), needed);
}

// The residual that turns a naive step at position t (cycles since the edge)
// into a band-limited one for increment d.
float polyblep_correction(float t, float d) noexcept {
  // Just after the edge u runs from 0 to 1 and the result from -1 to 0. With d = 0.01 and t =
  // 0.0025, u = 0.25 and the result is 0.5 - 0.0625 - 1 = -0.5625. An increment of 0 fails this
  // test and the next for a phase in [0, 1), so the division by d is not reached.
  if (t < d) {
    const float u = t / d;
    return (2.0f * u - u * u) - 1.0f;
  }
  // The mirror image just before the edge: u runs from -1 to 0 and the result from 0 to +1, so t =
  // 0.9975 with d = 0.01 gives +0.5625. Increments are limited to 0.45, which keeps this region
  // (above 0.55 at the least) apart from the one above.
  if (t > 1.0f - d) {
    const float u = (t - 1.0f) / d;
    return (2.0f * u + u * u) + 1.0f;
  }
  return 0.0f;
}

// The pulse jumps up at phase 0 and down at `width`, so the correction is added for the first edge
// and subtracted for the second. At t = 0 the naive +1 and the correction -1 sum to 0, the middle
// of the jump.
float polyblep_pulse_f32(float t, float width, float d) noexcept {
  const float naive = t < width ? 1.0f : -1.0f;
  float tw = t - width;
  // Turns the distance to the falling edge into cycles since that edge, which is what the
  // correction expects: t = 0.2 and width = 0.5 give -0.3, read as 0.7 of a cycle since the
  // previous falling edge.
  if (tw < 0.0f) tw += 1.0f;
  return (polyblep_correction(t, d) + naive) - polyblep_correction(tw, d);
}

// The phase of a start-phase control: modulo 1, non-finite as 0, and a
// negative remainder that rounds up to 1 read as 0.
float wrapped_phase_f32(float phase) noexcept {
  if (!std::isfinite(phase)) return 0.0f;
  // fmod keeps the sign of its argument, so -0.25 becomes 0.75 here. A tiny negative such as -1e-9
  // plus 1 rounds to exactly 1.0f, which the last line maps to 0 to keep the result inside [0, 1).
  float wrapped = std::fmod(phase, 1.0f);
  if (wrapped < 0.0f) wrapped += 1.0f;
  return wrapped >= 1.0f ? 0.0f : wrapped;
}

// Gives -1 at phase 0, 0 at 0.25 and +1 at 0.5. It starts the integrator on the waveform, so that
// a triangle does not first have to leak its way there from another value.
float triangle_at(float phase) noexcept { return 1.0f - 4.0f * std::fabs(phase - 0.5f); }

// The triangle's exact value at the accumulator's phase, read near the
// nearer zero crossing.
void seed_triangle(Binary64Oscillator& state) noexcept {
  // The first half cycle rises and the second falls. Phase 0.3 gives 4 x 0.05 = 0.2 and phase 0.7
  // gives -4 x -0.05 = 0.2. The integrator in `binary64_oscillator_sample` climbs while the square
  // is +1, so these signs must match the pulse's.
  if (phase_accumulator_read(state.accumulator, 0.5) <= 0.0) {
    state.integrator = 4.0 * phase_accumulator_read(state.accumulator, 0.25);
  } else {
    state.integrator = -4.0 * phase_accumulator_read(state.accumulator, 0.75);
  }
  // The running error belongs to the integrator value just replaced; kept, it would be subtracted
  // from the first sum of the new one.
  state.compensation = 0.0;
}

// Split in two so that the caller can sum the whole-number jumps first, which is exact, and only
// then add the small polynomial parts. `step + smooth` is the same curve as `polyblep_correction`.
struct EdgeCorrection {
  double step = 0.0;    // the naive jump the edge region replaces
  double smooth = 0.0;  // its polynomial part
};

// x: signed distance in cycles from an upward edge.
EdgeCorrection edge_correction(double x, double d) noexcept {
  // With x = 0.0025 and d = 0.01, g = 0.25 and smooth = 1.75 x 0.25 = 0.4375, which with the step
  // of -1 gives -0.5625, as in binary32. The test on d keeps a stopped oscillator from dividing by
  // zero; it gets the all-zero result at the end.
  if (d > 0.0 && x >= 0.0 && x < d) {
    const double g = x / d;
    return {-1.0, (2.0 - g) * g};
  }
  if (d > 0.0 && x > -d && x < 0.0) {
    const double g = x / d;
    return {1.0, (2.0 + g) * g};
  }
  return {};
}

// Frequency = inputs[0] x ratio control x 2^(semitones / 12) + inputs[2], where the semitones are
// inputs[1], the transpose and a hundredth of the fine tune. With inputs[0] = 440, a ratio of 1
// and a transpose of 12, x is 1, the cached power 2 and the result 880. Only the power is cached,
// so the product and the offset are evaluated on each call. The result may be negative or
// non-finite; `oscillator_set_frequency_f64` deals with that.
template <class Input, class Control>
double tuning_f64(TuningCacheF64& cache, std::span<const Input> inputs,
                  std::span<const Control> controls) {
  require_length(inputs, 3);
  require_length(controls, 3);
  double x = static_cast<double>(controls[kOscillatorFineTune]) / 100.0 +
             (static_cast<double>(inputs[1]) + static_cast<double>(controls[kOscillatorTranspose]));
  // Limits the shift to 192 semitones either way before the division, so the exponent stays within
  // 16 octaves up or down.
  x = base::clamp_propagating_nan(x, -192.0, 192.0) / 12.0;
  // Compared as bit patterns, so a NaN matches itself and is not recomputed on every call. Zeros
  // of opposite sign count as different, which costs one extra exp2 and nothing else.
  if (base::bits_of(x) != cache.key) {
    cache.key = base::bits_of(x);
    cache.ratio = math::exp2(x);
  }
  return math::fma(
      static_cast<double>(controls[kOscillatorFrequencyRatio]) * static_cast<double>(inputs[0]),
      cache.ratio, static_cast<double>(inputs[2]));
}

// The retune of `wide_step_prelude`, out of line: a pitch moves in few
// samples.
template <class Control>
[[gnu::noinline]] void wide_step_retune(OscillatorState& state, std::span<const double> inputs,
                                        std::span<const Control> controls,
                                        const std::array<std::uint64_t, 6>& key) {
  // The tuning has to come first: the key and the flag state that the stored frequency belongs to
  // these operands, and later steps skip the tuning on their word.
  oscillator_set_frequency_f64(state.precise, tuning_f64(state.tuning_f64, inputs, controls));
  state.precise_pitch_key = key;
  state.precise_pitch_known = true;
}

// The binary64 kernel's pulse width from its control and input.
template <class Control>
[[gnu::always_inline]] inline double wide_pulse_width(std::span<const double> inputs,
                                                      std::span<const Control> controls) {
  // The single-precision numbers nearest 0.05 and 0.95, so that both
  // precisions clamp to the same widths.
  constexpr double kNarrowest = 0.05000000074505806;
  constexpr double kWidest = 0.949999988079071;
  const double width = static_cast<double>(controls[kOscillatorPulseWidth]) + inputs[3];
  // The finite test comes before the clamp because clamping would turn an infinite sum into an end
  // of the range and would leave a NaN as it is. Both read as a plain square, 0.5.
  return std::isfinite(width) ? std::clamp(width, kNarrowest, kWidest) : 0.5;
}

// The binary64 tuning's operands by bit pattern, widened to binary64.
template <class Control>
[[gnu::always_inline]] inline std::array<std::uint64_t, 6> wide_pitch_key(
    std::span<const double> inputs, std::span<const Control> controls) {
  // The key covers controls 0 to 2, so the frequency ratio, transpose and fine tune must stay the
  // first three controls; a tuning control at another index could move without a retune. Widening
  // binary32 to binary64 is exact, so equal controls give the same key from either span type.
  return {base::bits_of(inputs[0]),
          base::bits_of(inputs[1]),
          base::bits_of(inputs[2]),
          base::bits_of(static_cast<double>(controls[0])),
          base::bits_of(static_cast<double>(controls[1])),
          base::bits_of(static_cast<double>(controls[2]))};
}

// The binary64 kernel's work before its sample: the pulse width, and the
// frequency again when the pitch operands changed.
template <class Control>
[[gnu::always_inline]] inline void wide_step_prelude(OscillatorState& state,
                                                     std::span<const double> inputs,
                                                     std::span<const Control> controls) {
  // Written on every step, outside the pitch memo, because the width has its own input and can
  // move while the pitch stands still.
  state.precise.pulse_width = wide_pulse_width(inputs, controls);
  const std::array<std::uint64_t, 6> key = wide_pitch_key(inputs, controls);
  const std::array<std::uint64_t, 6>& known = state.precise_pitch_key;
  // Without a branch per operand.
  const std::uint64_t differs = ((key[0] ^ known[0]) | (key[1] ^ known[1])) |
                                ((key[2] ^ known[2]) | (key[3] ^ known[3])) |
                                ((key[4] ^ known[4]) | (key[5] ^ known[5]));
  // The flag is tested as well as the key because the binary32 step path retunes the same
  // `precise` without updating the key and clears the flag to say so.
  if (!state.precise_pitch_known || differs != 0) wide_step_retune(state, inputs, controls, key);
}

// Original and Accurate take binary32 operands, so their inputs and controls are narrowed and go
// through `oscillator_step`. The other two variants tune and sample in binary64 here. The length
// checks come first since both ways index up to the minimum counts.
template <class Control>
double wide_step(OscillatorState& state, std::span<const double> inputs,
                 std::span<const Control> controls) {
  require_length(controls, kOscillatorMinimumControls);
  require_length(inputs, kOscillatorMinimumInputs);
  if (state.variant == OscillatorVariant::Original ||
      state.variant == OscillatorVariant::Accurate) {
    std::array<float, kOscillatorMinimumInputs> narrow_inputs{};
    std::array<float, kOscillatorMinimumControls> narrow_controls{};
    for (std::size_t i = 0; i < narrow_inputs.size(); ++i) {
      narrow_inputs[i] = static_cast<float>(inputs[i]);
    }
    for (std::size_t i = 0; i < narrow_controls.size(); ++i) {
      narrow_controls[i] = static_cast<float>(controls[i]);
    }
    return oscillator_step(state, narrow_inputs, narrow_controls);
  }
  wide_step_prelude(state, inputs, controls);
  double value = binary64_oscillator_sample(state.precise);
  // PrecisePitch rounds the sample to binary32 before the level is applied, and the product itself
  // is then binary64. Rounding after the product would give other bits, and the saw lanes below
  // use this same order.
  if (state.variant == OscillatorVariant::PrecisePitch) value = static_cast<float>(value);
  return value * static_cast<double>(controls[kOscillatorLevel]);
}

}  // namespace

// The binary32 counterpart of `tuning_f64`, with differences that matter to its results: the cache
// key is the semitone sum before the division by 12, the additions are grouped the other way
// round, and the final product and sum are separate roundings. Regrouping any of them can change
// the last bit of the frequency.
float oscillator_tuning_f32(TuningCacheF32& cache, std::span<const float> inputs,
                            std::span<const float> controls) {
  require_length(inputs, 3);
  require_length(controls, 3);
  float s = (controls[kOscillatorFineTune] / 100.0f + controls[kOscillatorTranspose]) + inputs[1];
  s = base::clamp_propagating_nan(s, -192.0f, 192.0f);
  if (base::bits_of(s) != cache.key) {
    cache.key = base::bits_of(s);
    cache.ratio = math::exp2(s / 12.0f);
  }
  return inputs[2] + (inputs[0] * controls[kOscillatorFrequencyRatio]) * cache.ratio;
}

// The three overloads share one template body, which widens each binary32 operand before doing
// arithmetic on it, so all of them work in binary64 throughout.
double oscillator_tuning_f64(TuningCacheF64& cache, std::span<const double> inputs,
                             std::span<const double> controls) {
  return tuning_f64(cache, inputs, controls);
}
double oscillator_tuning_f64(TuningCacheF64& cache, std::span<const double> inputs,
                             std::span<const float> controls) {
  return tuning_f64(cache, inputs, controls);
}
double oscillator_tuning_f64(TuningCacheF64& cache, std::span<const float> inputs,
                             std::span<const float> controls) {
  return tuning_f64(cache, inputs, controls);
}

namespace {

// Shared by the single state and the group lanes so that both derive the same increment and leak
// from a frequency. The frequency is held to [0, 0.45 x rate], which is 21600 at a rate of 48000,
// so the increment never exceeds about 0.45 and one subtraction is enough to wrap the phase.
[[gnu::always_inline]] inline void set_frequency_fields(float sample_rate, float hz,
                                                        float& increment, float& leak) noexcept {
  const float limit = 0.45f * sample_rate;
  if (!std::isfinite(hz)) hz = kFallbackFrequency;
  hz = std::min(limit, std::max(0.0f, hz));
  increment = hz / sample_rate;
  // `leak` here is the part of the integrator that is kept per sample. At 48000 and 440 Hz the
  // loss is the larger of 1 / 7200 and 0.00917 / 4, so about 0.9977 is kept. The increment term
  // takes over above roughly 26.7 Hz at any rate; below that the fixed term still drains the
  // integrator, even at 0 Hz.
  leak = 1.0f - base::max_ignoring_nan(1.0f / (0.15f * sample_rate), increment * 0.25f);
}

}  // namespace

void oscillator_set_frequency_f32(PolyBlepOscillator& state, float hz) noexcept {
  set_frequency_fields(state.sample_rate, hz, state.increment, state.leak);
}

void oscillator_set_frequency_f64(Binary64Oscillator& state, double hz) noexcept {
  // Worked out in binary32 like the limit in `set_frequency_fields`, so that both precisions stop
  // at the same frequency.
  const double limit = 0.45f * static_cast<float>(state.sample_rate);
  if (!std::isfinite(hz)) hz = kFallbackFrequency;
  state.frequency = std::min(limit, std::max(0.0, hz));
  state.increment = state.frequency / state.sample_rate;
  // In this state `leak` is the loss itself, not the kept part as in `PolyBlepOscillator`: about
  // 0.0023 at 48000 and 440 Hz against 0.9977 there. The triangle in `binary64_oscillator_sample`
  // subtracts it accordingly, so the two fields must not be exchanged.
  state.leak = base::max_ignoring_nan(1.0 / (0.15 * state.sample_rate), state.increment * 0.25);
}

void oscillator_set_frequency_f64(Binary64Oscillator& state, float hz) noexcept {
  oscillator_set_frequency_f64(state, static_cast<double>(hz));
}

namespace {

// The sample, inlined where the node steps it every sample.
[[gnu::always_inline]] inline float oscillator_polyblep_sample(PolyBlepOscillator& state) noexcept {
  // The value is taken at the phase as it stands and the phase moves on at the end, so the first
  // sample after a reset lies at the start phase itself. The grouped form in `run_group` follows
  // these operations one for one.
  const float t = state.phase;
  const float d = state.increment;
  float value = 0.0f;
  switch (state.waveform) {
    case Waveform::Saw:
      // The saw rises through the cycle and falls at the wrap, so the upward-edge correction is
      // subtracted. At t = 0 that is -1 - (-1) = 0, halfway down the jump.
      value = (2.0f * t - 1.0f) - polyblep_correction(t, d);
      break;
    case Waveform::Pulse:
      value = polyblep_pulse_f32(t, state.pulse_width, d);
      break;
    case Waveform::Triangle: {
      // The triangle is the leaky integral of a square. Adding 4 x d per sample over the 0.5 / d
      // samples of a half cycle moves it by 2, from -1 to +1. The stored value is bounded at 2
      // rather than 1, which leaves room for an overshoot; only the output is cut to 1.
      const float square = polyblep_pulse_f32(t, 0.5f, d);
      state.integrator =
          std::min(2.0f, std::max(-2.0f, 4.0f * d * square + state.leak * state.integrator));
      value = state.integrator;
      break;
    }
    case Waveform::Sine:
    default:
      value = math::sin(kTwoPiF32 * t);
      break;
  }
  // The operand order matters for a NaN: std::max(-1, NaN) returns its first argument, so the
  // output becomes -1 rather than NaN. The integrator's bounds above work in the same way and fall
  // to -2.
  value = std::min(1.0f, std::max(-1.0f, value));
  float next = t + d;
  if (next >= 1.0f) next -= 1.0f;
  state.phase = next;
  return value;
}

}  // namespace

float polyblep_oscillator_sample(PolyBlepOscillator& state) noexcept {
  return oscillator_polyblep_sample(state);
}

double polyblep_pulse_f64(const PhaseAccumulator64& accumulator, double width,
                          double increment) noexcept {
  // Gives the signed distance to the nearest rising edge, in about -0.5 to 0.5. Past mid-cycle the
  // phase is read again relative to 1 instead of subtracting 1 from the first read, so the short
  // distance does not inherit the rounding of the long one.
  double rising = phase_accumulator_read(accumulator, 0.0);
  if (rising > 0.5) rising = phase_accumulator_read(accumulator, 1.0);
  const double unwrapped = phase_accumulator_read(accumulator, width);
  double falling = unwrapped;
  // The falling edge repeats each cycle, so its nearest copy may lie in the neighbouring one. With
  // width 0.95 and phase 0.02 the first read is -0.93, and the edge at width - 1 = -0.05 gives the
  // useful distance 0.07.
  if (falling > 0.5) {
    falling = phase_accumulator_read(accumulator, width + 1.0);
  } else if (falling < -0.5) {
    falling = phase_accumulator_read(accumulator, width - 1.0);
  }
  const EdgeCorrection up = edge_correction(rising, increment);
  const EdgeCorrection down = edge_correction(falling, increment);
  // Uses the read before wrapping. In the example of phase 0.02 and width 0.95, -0.93 correctly
  // says the pulse is still high, while the wrapped 0.07 would call it low.
  const double naive = unwrapped < 0.0 ? 1.0 : -1.0;
  // The first bracket adds only whole numbers and is exact; near a rising edge -1 and +1 cancel
  // there. Adding the polynomial parts last keeps their low bits.
  return ((up.step + naive) - down.step) + (up.smooth - down.smooth);
}

namespace {

// The band-limited saw from its phase reads, for increment d.
[[gnu::always_inline]] inline double binary64_saw_value(double d,
                                                        const PhaseSawReads& reads) noexcept {
  double value = 0.0;
  // s is the signed distance to the nearest wrap, taken from whichever read is the short one.
  const double s = reads.from_zero > 0.5 ? reads.from_one : reads.from_zero;
  if (d > 0.0 && s >= 0.0 && s < d) {
    const double g = s / d;
    // This is 2t - 1 less the edge correction, with the ones cancelled on paper so that no digits
    // are lost to them. For s = 0.0025 and d = 0.01, g = 0.25 and the value is 0.0625 + 2 x
    // (-0.2475) = -0.4325, the same as -0.995 + 0.5625. The branch below is the same rearrangement
    // on the other side of the wrap, and away from the edge 2t - 1 is simply twice the read
    // relative to 0.5.
    value = g * g + 2.0 * (s - g);
  } else if (d > 0.0 && s > -d && s < 0.0) {
    const double g = s / d;
    value = -g * g + 2.0 * (s - g);
  } else {
    value = 2.0 * reads.from_half;
  }
  return std::min(1.0, std::max(-1.0, value));
}

}  // namespace

double binary64_oscillator_sample(Binary64Oscillator& state) {
  const PhaseAccumulator64& phase = state.accumulator;
  const double d = state.increment;
  double value = 0.0;
  switch (state.waveform) {
    case Waveform::Saw: {
      // The phase moves on after the reads, as below for the other shapes.
      return binary64_saw_value(d, phase_accumulator_saw_step(state.accumulator, state.frequency));
    }
    case Waveform::Pulse:
      value = polyblep_pulse_f64(phase, state.pulse_width, d);
      break;
    case Waveform::Triangle: {
      const double square = polyblep_pulse_f64(phase, 0.5, d);
      // The change for this sample: the square's contribution of 4d less the leaked part of the
      // integrator. Computing the change alone, rather than the new total as binary32 does, is
      // what lets the next lines carry its rounding error.
      const double x = math::fma(4.0 * d, square, -(state.leak * state.integrator));
      // Compensated summation: the part of the previous change that rounding added or dropped is
      // taken off this one, and the new error is recovered from the sum as (sum - integrator) - y.
      // A compiler allowed to reassociate floating point would reduce that expression to zero.
      const double y = x - state.compensation;
      const double sum = state.integrator + y;
      const double clamped = std::min(2.0, std::max(-2.0, sum));
      // A clamped sum has no running error worth carrying.
      state.compensation = clamped == sum ? (sum - state.integrator) - y : 0.0;
      state.integrator = clamped;
      value = clamped;
      break;
    }
    case Waveform::Sine:
    default: {
      // The sine's argument never exceeds a quarter cycle from its reference.
      const double r = phase_accumulator_read(phase, 0.5);
      // Near mid-cycle sin(2 pi phase) equals -sin(2 pi r), and elsewhere the phase is read from
      // the closer end of the cycle. Phase 0.9 has r = 0.4, so it is read relative to 1 as -0.1.
      // Small arguments keep the precision that the phase accumulator carries.
      if (std::fabs(r) <= 0.25) {
        value = math::sin(-kOscillatorTwoPi * r);
      } else {
        value = math::sin(kOscillatorTwoPi * phase_accumulator_read(phase, r < 0.0 ? 0.0 : 1.0));
      }
      break;
    }
  }
  value = std::min(1.0, std::max(-1.0, value));
  if (state.frequency != 0.0)
    phase_accumulator_advance_sum(state.accumulator, state.frequency, 1.0);
  return value;
}

void oscillator_set_waveform_f64(Binary64Oscillator& state, Waveform waveform) noexcept {
  // The other shapes do not update the integrator, so on a change to triangle it is set to the
  // value for the current phase. Choosing triangle when it is already running leaves the
  // integrator alone, and the output continues without a step.
  if (waveform == Waveform::Triangle && state.waveform != Waveform::Triangle) seed_triangle(state);
  state.waveform = waveform;
}

void oscillator_set_phase_f64(Binary64Oscillator& state, double phase) noexcept {
  // A non-finite phase counts as 0. The triangle is seeded after the phase because it reads the
  // accumulator, and it is seeded for every waveform.
  phase_accumulator_set(state.accumulator, std::isfinite(phase) ? phase : 0.0);
  seed_triangle(state);
}

// Only the half of the state that the variant uses is set up: `single` for Original, `precise` for
// the rest. The variant must therefore not be changed on a finished state, since the other half
// has not been given its rate or phase.
OscillatorState oscillator_construct(double rate, Waveform waveform, OscillatorVariant variant,
                                     double start_phase) noexcept {
  OscillatorState state;
  state.variant = variant;
  if (variant == OscillatorVariant::Original) {
    PolyBlepOscillator& single = state.single;
    const float rate_f32 = static_cast<float>(rate);
    // A NaN or infinite rate fails the finite test and a low one the comparison; both run at 8000.
    // The rate must be in place before the frequency is set, which divides by it.
    single.sample_rate = std::isfinite(rate_f32) && rate_f32 >= static_cast<float>(kMinimumRate)
                             ? rate_f32
                             : static_cast<float>(kMinimumRate);
    single.waveform = waveform;
    single.pulse_width = 0.5f;
    oscillator_set_frequency_f32(single, kFallbackFrequency);
    single.phase = wrapped_phase_f32(static_cast<float>(start_phase));
    single.integrator = triangle_at(single.phase);
    return state;
  }
  Binary64Oscillator& precise = state.precise;
  precise.sample_rate = std::isfinite(rate) && rate >= kMinimumRate ? rate : kMinimumRate;
  // The accumulator's period is the sample rate and each sample adds the frequency in hertz, so at
  // 48000 and 440 Hz a cycle lasts 48000 / 440, about 109.09 samples. The phase thus does not
  // depend on the rounded quotient kept in `increment`, which serves the edge shapes.
  precise.accumulator = {0.0, 0.0, precise.sample_rate};
  precise.pulse_width = 0.5;
  oscillator_set_frequency_f64(precise, static_cast<double>(kFallbackFrequency));
  precise.integrator = -1.0;
  precise.compensation = 0.0;
  // Set to something other than triangle first, so that a request for triangle counts as a change
  // in the next call. The start phase follows last and seeds the integrator again at its final
  // position.
  precise.waveform = Waveform::Saw;
  oscillator_set_waveform_f64(precise, waveform);
  oscillator_set_phase_f64(precise, start_phase);
  return state;
}

// Moves the phase and puts the integrator on the triangle for it. Frequency, pulse width, tuning
// cache and pitch key are left as they were, so no retune follows from a reset.
void oscillator_reset(OscillatorState& state, double start_phase) noexcept {
  if (state.variant == OscillatorVariant::Original) {
    state.single.phase = wrapped_phase_f32(static_cast<float>(start_phase));
    state.single.integrator = triangle_at(state.single.phase);
  } else {
    oscillator_set_phase_f64(state.precise, start_phase);
  }
}

void oscillator_note_on(OscillatorState& state, double start_phase,
                        float restart_on_note) noexcept {
  // Below 0.5 the oscillator runs on freely across notes. A NaN fails the comparison and also
  // leaves it running.
  if (restart_on_note >= 0.5f) oscillator_reset(state, start_phase);
}

namespace {

[[gnu::always_inline]] inline float oscillator_step_inline(OscillatorState& state,
                                                           std::span<const float> inputs,
                                                           std::span<const float> controls) {
  require_length(controls, kOscillatorMinimumControls);
  require_length(inputs, kOscillatorMinimumInputs);
  float width = controls[kOscillatorPulseWidth] + inputs[3];
  // A non-finite sum gives 0.5, since std::clamp would pass a NaN through to the comparisons of
  // the pulse.
  width = std::isfinite(width) ? std::clamp(width, 0.05f, 0.95f) : 0.5f;
  float value = 0.0f;
  switch (state.variant) {
    case OscillatorVariant::Original: {
      const std::array<std::uint32_t, 6> key{
          base::bits_of(inputs[0]),   base::bits_of(inputs[1]),   base::bits_of(inputs[2]),
          base::bits_of(controls[0]), base::bits_of(controls[1]), base::bits_of(controls[2])};
      // Unchanged operands skip both the tuning and the divisions that set the increment and leak.
      // The key and flag are written only after the new frequency is in place.
      if (!state.single_pitch_known || key != state.single_pitch_key) {
        oscillator_set_frequency_f32(state.single,
                                     oscillator_tuning_f32(state.tuning_f32, inputs, controls));
        state.single_pitch_key = key;
        state.single_pitch_known = true;
      }
      state.single.pulse_width = width;
      value = oscillator_polyblep_sample(state.single);
      break;
    }
    case OscillatorVariant::Accurate:
      // Accurate combines the binary32 tuning with the binary64 phase and shapes. It has no key of
      // its own, so the frequency fields are derived on every step; the cache in `tuning_f32`
      // still spares the exp2.
      oscillator_set_frequency_f64(state.precise,
                                   oscillator_tuning_f32(state.tuning_f32, inputs, controls));
      state.precise.pulse_width = width;
      value = static_cast<float>(binary64_oscillator_sample(state.precise));
      break;
    case OscillatorVariant::PrecisePitch:
    case OscillatorVariant::Native64:
    default:
      // Retuned here without the wide step's operand memo, which must not
      // then trust its last operands.
      state.precise_pitch_known = false;
      oscillator_set_frequency_f64(state.precise,
                                   oscillator_tuning_f64(state.tuning_f64, inputs, controls));
      state.precise.pulse_width = width;
      value = static_cast<float>(binary64_oscillator_sample(state.precise));
      break;
  }
  return value * controls[kOscillatorLevel];
}

}  // namespace

float oscillator_step(OscillatorState& state, std::span<const float> inputs,
                      std::span<const float> controls) {
  return oscillator_step_inline(state, inputs, controls);
}

namespace {

// `polyblep_correction` over lanes: the division takes the numerator of the
// branch the lane is in.
template <class V>
[[gnu::always_inline]] inline V correction_lanes(const V& t, const V& d) noexcept {
  using namespace lanes;
  const V one = splat<V>(1.0f);
  const V two = splat<V>(2.0f);
  const auto early = t < d;
  const auto late = t > one - d;
  // All lanes divide, including those away from an edge and those with an increment of 0, where
  // the quotient may be infinite or NaN. The selects below drop such results: with d = 0 and t in
  // [0, 1) neither mask is set and the lane takes 0. `early` is chosen first, as in the scalar's
  // order of tests.
  const V u = select<V>(early, t, t - one) / d;
  const V rising = (two * u - u * u) - one;
  const V falling = (two * u + u * u) + one;
  return select<V>(early, rising, select<V>(late, falling, splat<V>(0.0f)));
}

template <class V>
[[gnu::always_inline]] inline V pulse_lanes(const V& t, const V& width, const V& d) noexcept {
  using namespace lanes;
  const V one = splat<V>(1.0f);
  const V naive = select<V>(t < width, one, splat<V>(-1.0f));
  V tw = t - width;
  // The sum is formed for every lane and kept only where the difference is negative, in place of
  // the scalar's conditional addition.
  tw = select<V>(tw < splat<V>(0.0f), tw + one, tw);
  return (correction_lanes(t, d) + naive) - correction_lanes(tw, d);
}

// `oscillator_polyblep_sample` after the width and tuning, over the group's
// arrays `kWidth<V>` lanes at a time.
template <class V, Waveform kWave>
[[gnu::always_inline]] inline void run_group(OscillatorGroup& group, std::size_t count) noexcept {
  using namespace lanes;
  // Steps by whole registers, so lanes from `count` up to the next multiple of the width are also
  // read and written. The group's arrays must hold that many, and values there mean nothing;
  // `oscillator_lanes_store` copies back only the first `count`.
  for (std::size_t k = 0; k < count; k += kWidth<V>) {
    const V t = load<V>(group.phase + k);
    const V d = load<V>(group.increment + k);
    const V sum = load<V>(group.width_sum + k);
    // `width_sum` is the control plus the input, left unclamped by `oscillator_lanes_step` so that
    // the clamp and the finite test run here across the lanes.
    const V width =
        select<V>(finite(sum), clamp_of(sum, splat<V>(0.05f), splat<V>(0.95f)), splat<V>(0.5f));
    store(group.pulse_width + k, width);
    V value;
    // The waveform is a template argument, so this choice is made at compile time and the loop has
    // no branch on the shape.
    if constexpr (kWave == Waveform::Saw) {
      value = (splat<V>(2.0f) * t - splat<V>(1.0f)) - correction_lanes(t, d);
    } else if constexpr (kWave == Waveform::Pulse) {
      value = pulse_lanes(t, width, d);
    } else {
      const V square = pulse_lanes(t, splat<V>(0.5f), d);
      const V integrator = min_of(
          splat<V>(2.0f),
          max_of(splat<V>(-2.0f), splat<V>(4.0f) * d * square +
                                      load<V>(group.leak + k) * load<V>(group.integrator + k)));
      store(group.integrator + k, integrator);
      value = integrator;
    }
    value = min_of(splat<V>(1.0f), max_of(splat<V>(-1.0f), value));
    // The wrap is chosen per lane, since lanes of different pitch wrap on different samples. One
    // subtraction is enough because t is below 1 and d at most about 0.45.
    V next = t + d;
    next = select<V>(next >= splat<V>(1.0f), next - splat<V>(1.0f), next);
    store(group.phase + k, next);
    store(group.value + k, value * load<V>(group.level + k));
  }
}

template <class V>
[[gnu::always_inline]] inline void run_group_wave(OscillatorGroup& group,
                                                  std::size_t count) noexcept {
  switch (group.waveform) {
    case Waveform::Saw:
      run_group<V, Waveform::Saw>(group, count);
      break;
    case Waveform::Pulse:
      run_group<V, Waveform::Pulse>(group, count);
      break;
    // `oscillator_lanes_place` marks a group as packed only for saw, pulse and triangle, so for a
    // packed group what remains here is the triangle.
    default:
      run_group<V, Waveform::Triangle>(group, count);
      break;
  }
}

void run_group_one(OscillatorGroup& group, std::size_t count) noexcept {
  run_group_wave<float>(group, count);
}
void run_group_sse(OscillatorGroup& group, std::size_t count) noexcept {
  run_group_wave<lanes::LanesX4>(group, count);
}
// Called only where the level says AVX2.
[[gnu::target("avx2")]] void run_group_avx2(OscillatorGroup& group, std::size_t count) noexcept {
  run_group_wave<lanes::LanesX8>(group, count);
}

}  // namespace

void oscillator_lanes_place(OscillatorGroup& group, std::size_t index, OscillatorState& state,
                            std::span<const float> inputs, std::span<const float> controls,
                            float* output) {
  require_length(controls, kOscillatorMinimumControls);
  require_length(inputs, kOscillatorMinimumInputs);
  base::check_index(index, kOscillatorGroupLanes);
  const PolyBlepOscillator& single = state.single;
  // A lane can share registers only if it runs in binary32 with one of the three shapes that
  // `run_group` has. The sine is left out and takes the scalar path.
  const bool packs = state.variant == OscillatorVariant::Original &&
                     (single.waveform == Waveform::Saw || single.waveform == Waveform::Pulse ||
                      single.waveform == Waveform::Triangle);
  // Lane 0 starts the group: it resets the layout and picks the waveform and register width that
  // the others are held to. It must therefore be placed before the rest, and again whenever the
  // group is rebuilt.
  if (index == 0) {
    group.packed = packs;
    group.waveform = single.waveform;
    group.width = static_cast<unsigned char>(lanes::active_lane_width());
    group.stride = 1;
    group.columns = nullptr;
    group.column_output = nullptr;
  } else {
    // One lane that cannot pack, or has another waveform, unpacks the whole group: saw, saw, pulse
    // steps all three lanes through their states. The flag cannot turn true again until lane 0 is
    // placed anew.
    group.packed = group.packed && packs && single.waveform == group.waveform;
  }
  // The state, inputs, controls and output are kept as pointers, so their memory must stay in
  // place while the group is in use. The fields below are copies, and for a packed group they, not
  // the state, are what the steps advance.
  group.state[index] = &state;
  group.inputs[index] = inputs.data();
  group.controls[index] = controls.data();
  group.output[index] = output;
  group.phase[index] = single.phase;
  group.increment[index] = single.increment;
  group.leak[index] = single.leak;
  group.pulse_width[index] = single.pulse_width;
  group.integrator[index] = single.integrator;
  group.sample_rate[index] = single.sample_rate;
  std::copy(state.single_pitch_key.begin(), state.single_pitch_key.end(), group.pitch_key[index]);
  group.pitch_known[index] = state.single_pitch_known;
  group.tuning[index] = state.tuning_f32;
}

void oscillator_lanes_step(OscillatorGroup& group, std::size_t count) {
  // An unpacked group steps its states directly and the copied columns stay as they were placed.
  // The values still arrive in `group.value`, so the caller reads them from the same place either
  // way.
  if (!group.packed) {
    for (std::size_t j = 0; j < count; ++j) {
      group.value[j] = oscillator_step_inline(
          *group.state[j], std::span<const float>(group.inputs[j], kOscillatorMinimumInputs),
          std::span<const float>(group.controls[j], kOscillatorMinimumControls));
    }
    return;
  }
  const std::size_t stride = group.stride;
  if (group.columns != nullptr) {
    // The width's sums and the tuning keys' input part across the lanes;
    // only the lanes whose key moved retune, each as the loop below would.
    const float* columns = group.columns;
    for (std::size_t j = 0; j < count; ++j) {
      // Input i of lane j lies at columns[i * stride + j], so the width input is the fourth row.
      group.width_sum[j] = group.width_control[j] + columns[3 * stride + j];
    }
    std::uint32_t differs[kOscillatorGroupLanes];
    for (std::size_t j = 0; j < count; ++j) {
      // Only the three pitch inputs are compared here. The controls were compared once in
      // `oscillator_lanes_columns`, whose result is `retune`; while the columns are in use a
      // control changed behind the pointer is not noticed.
      differs[j] =
          ((base::bits_of(columns[j]) ^ group.column_key[0][j]) |
           (base::bits_of(columns[stride + j]) ^ group.column_key[1][j])) |
          ((base::bits_of(columns[2 * stride + j]) ^ group.column_key[2][j]) | group.retune[j]);
    }
    for (std::size_t j = 0; j < count; ++j) {
      if (differs[j] == 0) continue;
      const float inputs[kOscillatorMinimumInputs] = {
          columns[j], columns[stride + j], columns[2 * stride + j], columns[3 * stride + j]};
      const float* controls = group.controls[j];
      const float hz = oscillator_tuning_f32(
          group.tuning[j], std::span<const float>(inputs, kOscillatorMinimumInputs),
          std::span<const float>(controls, kOscillatorMinimumControls));
      set_frequency_fields(group.sample_rate[j], hz, group.increment[j], group.leak[j]);
      const std::uint32_t key[6] = {base::bits_of(inputs[0]),   base::bits_of(inputs[1]),
                                    base::bits_of(inputs[2]),   base::bits_of(controls[0]),
                                    base::bits_of(controls[1]), base::bits_of(controls[2])};
      // Both keys are brought up to date: `pitch_key` is the one written back to the state,
      // `column_key` holds the same three input words by row for the comparison above. The retune
      // request is cleared only once its work is done.
      std::copy(key, key + 6, group.pitch_key[j]);
      group.pitch_known[j] = true;
      for (std::size_t i = 0; i < 3; ++i) group.column_key[i][j] = key[i];
      group.retune[j] = 0;
    }
  }
  // The width's operands, the level and the tuning, lane by lane.
  for (std::size_t j = 0; j < count && group.columns == nullptr; ++j) {
    const float* lane_inputs = group.inputs[j];
    const float inputs[kOscillatorMinimumInputs] = {
        lane_inputs[0], lane_inputs[stride], lane_inputs[2 * stride], lane_inputs[3 * stride]};
    const float* controls = group.controls[j];
    group.width_sum[j] = controls[kOscillatorPulseWidth] + inputs[3];
    group.level[j] = controls[kOscillatorLevel];
    const std::uint32_t key[6] = {base::bits_of(inputs[0]),   base::bits_of(inputs[1]),
                                  base::bits_of(inputs[2]),   base::bits_of(controls[0]),
                                  base::bits_of(controls[1]), base::bits_of(controls[2])};
    std::uint32_t* known = group.pitch_key[j];
    // Without a branch per operand: a pitch moves in few samples.
    const std::uint32_t differs = ((key[0] ^ known[0]) | (key[1] ^ known[1])) |
                                  ((key[2] ^ known[2]) | (key[3] ^ known[3])) |
                                  ((key[4] ^ known[4]) | (key[5] ^ known[5]));
    if (!group.pitch_known[j] || differs != 0) {
      const float hz = oscillator_tuning_f32(
          group.tuning[j], std::span<const float>(inputs, kOscillatorMinimumInputs),
          std::span<const float>(controls, kOscillatorMinimumControls));
      set_frequency_fields(group.sample_rate[j], hz, group.increment[j], group.leak[j]);
      std::copy(key, key + 6, known);
      group.pitch_known[j] = true;
    }
  }
  // The width was recorded when lane 0 was placed, so it stays the same for the life of the group.
  // All three forms instantiate one template and differ only in how many lanes a register holds.
  switch (static_cast<lanes::LaneWidth>(group.width)) {
    case lanes::LaneWidth::Eight:
      run_group_avx2(group, count);
      break;
    case lanes::LaneWidth::Four:
      run_group_sse(group, count);
      break;
    case lanes::LaneWidth::One:
    default:
      run_group_one(group, count);
      break;
  }
}

bool oscillator_lanes_columns(OscillatorGroup& group, std::size_t count, const float* inputs,
                              float* outputs, std::size_t stride, bool fixed) noexcept {
  // An unpacked group is refused and left unchanged, and the caller must go on with the ordinary
  // inputs.
  if (!group.packed) return false;
  lanes::point_lanes_at_columns(group, count, inputs, outputs);
  group.stride = stride;
  if (!fixed) return true;
  // From here on the steps take the path that reads inputs by column and controls from the copies
  // made below. With `fixed` the caller promises that the controls stay as they are; to use new
  // ones this function has to be called again.
  group.columns = inputs;
  for (std::size_t j = 0; j < count; ++j) {
    const float* controls = group.controls[j];
    const std::uint32_t* known = group.pitch_key[j];
    for (std::size_t i = 0; i < 3; ++i) group.column_key[i][j] = known[i];
    const bool controls_moved = base::bits_of(controls[0]) != known[3] ||
                                base::bits_of(controls[1]) != known[4] ||
                                base::bits_of(controls[2]) != known[5];
    // Asks for a retune on the next step where the lane has no valid frequency yet or a tuning
    // control differs from the key. The step then needs to watch only the inputs.
    group.retune[j] = !group.pitch_known[j] || controls_moved ? 1u : 0u;
    group.width_control[j] = controls[kOscillatorPulseWidth];
    group.level[j] = controls[kOscillatorLevel];
  }
  return true;
}

void oscillator_lanes_store(const OscillatorGroup& group, std::size_t count) noexcept {
  // The states of an unpacked group were stepped directly, so writing the placed copies back would
  // return them to an earlier phase.
  if (!group.packed) return;
  for (std::size_t j = 0; j < count; ++j) {
    OscillatorState& state = *group.state[j];
    PolyBlepOscillator& single = state.single;
    single.phase = group.phase[j];
    single.increment = group.increment[j];
    single.leak = group.leak[j];
    single.pulse_width = group.pulse_width[j];
    single.integrator = group.integrator[j];
    // The key, the flag and the tuning cache go back together with the increment and leak they
    // describe, so the next single step does not need to retune.
    std::copy(group.pitch_key[j], group.pitch_key[j] + 6, state.single_pitch_key.begin());
    state.single_pitch_known = group.pitch_known[j];
    state.tuning_f32 = group.tuning[j];
  }
}

double oscillator_step_wide(OscillatorState& state, std::span<const double> inputs,
                            std::span<const double> controls) {
  return wide_step(state, inputs, controls);
}
double oscillator_step_wide(OscillatorState& state, std::span<const double> inputs,
                            std::span<const float> controls) {
  return wide_step(state, inputs, controls);
}

namespace {

using SawLanesX2 = double __attribute__((vector_size(16)));
using SawLanesX4 = double __attribute__((vector_size(32)));
using SawMaskX2 = std::int64_t __attribute__((vector_size(16)));
using SawMaskX4 = std::int64_t __attribute__((vector_size(32)));
using SawNarrowX2 = float __attribute__((vector_size(8)));
using SawNarrowX4 = float __attribute__((vector_size(16)));

template <class V>
[[gnu::always_inline]] inline V saw_splat(double x) noexcept {
  if constexpr (sizeof(V) == sizeof(double)) {
    return x;
  } else {
    V v;
    for (std::size_t i = 0; i < sizeof(V) / sizeof(double); ++i) v[i] = x;
    return v;
  }
}

// `binary64_saw_value` over lanes: both edge branches share the division,
// each lane takes the value of the branch it is in, and the clamp keeps
// std::min's and std::max's operand order.
template <class V>
[[gnu::always_inline]] inline V saw_value_lanes(V d, V from_zero, V from_one,
                                                V from_half) noexcept {
  // Every lane evaluates all three branches, and the masks are joined with & because vectors have
  // no short-circuit. A lane with an increment of 0 divides by zero, but `moving` is false for it
  // and it takes the middle value.
  const V zero = saw_splat<V>(0.0);
  const V one = saw_splat<V>(1.0);
  const V minus_one = saw_splat<V>(-1.0);
  const V two = saw_splat<V>(2.0);
  const V s = from_zero > saw_splat<V>(0.5) ? from_one : from_zero;
  const auto moving = d > zero;
  const auto rising = moving & (s >= zero) & (s < d);
  const auto falling = moving & (s > -d) & (s < zero);
  const V g = s / d;
  const V slope = two * (s - g);
  const V up = g * g + slope;
  const V down = -g * g + slope;
  const V value = rising ? up : (falling ? down : two * from_half);
  // Written as std::max(-1, value) and then std::min(1, raised) evaluate, so a NaN becomes -1 in a
  // lane just as it does in the scalar.
  const V raised = minus_one < value ? value : minus_one;
  return raised < one ? raised : one;
}

// The saws of one chunk after their phase reads: lane k's value, rounded to
// binary32 where `narrow[k]`, times its level, into `output[k]`. Every array
// holds whole registers (lanes past the count repeat lane 0).
struct SawChunk {
  double increment[8];
  double level[8];
  std::int64_t narrow[8];
  double from_zero[8];
  double from_one[8];
  double from_half[8];
  double* output[8];
};

template <class V>
[[gnu::always_inline]] inline V saw_load(const double* p) noexcept {
  V v;
  // Copied through memcpy, so the source needs no register alignment.
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V, class Mask, class Narrow>
[[gnu::always_inline]] inline void saw_chunk_values(const SawChunk& chunk,
                                                    std::size_t count) noexcept {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  for (std::size_t first = 0; first < count; first += kLanes) {
    // The flags are 64-bit integers so that a register of them lines up lane for lane with the
    // doubles and can select between them directly.
    Mask narrow;
    std::memcpy(&narrow, chunk.narrow + first, sizeof narrow);
    V value =
        saw_value_lanes(saw_load<V>(chunk.increment + first), saw_load<V>(chunk.from_zero + first),
                        saw_load<V>(chunk.from_one + first), saw_load<V>(chunk.from_half + first));
    // Converted as whole registers: GCC 12 folds an element-wise
    // double-to-float-to-double round trip away.
    const V rounded = __builtin_convertvector(__builtin_convertvector(value, Narrow), V);
    value = narrow != 0 ? rounded : value;
    value = value * saw_load<V>(chunk.level + first);
    // Results past the count come from filler lanes that have no output pointer, so the store
    // stops at the count.
    for (std::size_t j = 0; j < kLanes && first + j < count; ++j)
      *chunk.output[first + j] = value[j];
  }
}

void saw_chunk_values_one(const SawChunk& chunk, std::size_t count) noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    double value = binary64_saw_value(
        chunk.increment[k],
        PhaseSawReads{chunk.from_zero[k], chunk.from_one[k], chunk.from_half[k]});
    // Rounded before the level is applied, in the same order as `wide_step`.
    if (chunk.narrow[k] != 0) value = static_cast<float>(value);
    *chunk.output[k] = value * chunk.level[k];
  }
}

void saw_chunk_values_sse2(const SawChunk& chunk, std::size_t count) noexcept {
  saw_chunk_values<SawLanesX2, SawMaskX2, SawNarrowX2>(chunk, count);
}

// Called only where the level says AVX2.
[[gnu::target("avx2")]] void saw_chunk_values_avx2(const SawChunk& chunk,
                                                   std::size_t count) noexcept {
  saw_chunk_values<SawLanesX4, SawMaskX4, SawNarrowX4>(chunk, count);
}

// GCC only: clang refuses the shared vector helpers' 32-byte arguments
// inside a function built for AVX2 (it takes them as an ABI change even
// where they are inlined), so a clang build keeps the grouped saws'
// separate reads, values and advances, which give the same bits.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define VT_SAW_FUSED_FORMS 1
// The saws' phase reads, values and advances in one pass, four lanes a
// register, where the level reaches AVX2 and the processor has FMA (the
// phase's own lane forms take the fused instructions there too).
const bool kSawFma = [] {
  // Run once during static initialisation; the query reads processor data that __builtin_cpu_init
  // fills in, so that call goes first.
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

// Farther than this below 1 - d from the wrap, a phase's read relative to 1
// (within 2^-48 of the read relative to 0, less 1) lies below -d: that
// saw's value is its middle branch's, which reads neither it nor s / d.
constexpr double kSawEdgeMargin = 0x1p-20;

[[gnu::target("avx2")]] inline bool saw_any_lane(SawMaskX4 mask) noexcept {
  // A comparison sets all bits of a lane or none, so the sign bits collected here are enough to
  // tell whether any lane is set.
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) != 0;
}

// Lanes `first` to `first + count` (at most four) of a chunk: each lane's
// operations are `phase_accumulator_saw_step`'s reads and advance and
// `binary64_saw_value`'s, in their order; the read relative to 1 and the
// edge's quotient are taken only when some lane of the register can use
// them, as a lane that cannot takes the value that reads neither. Lanes
// past the count repeat the first's values; nothing is stored for them.
// One register's saws after their loads: each lane's value (rounded to
// binary32 where `narrow`, times its level) and its advanced phase sum.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void saw_fused_lanes(
    SawLanesX4 hi, SawLanesX4 lo, SawLanesX4 period, SawLanesX4 f, SawLanesX4 d, SawLanesX4 level,
    SawMaskX4 narrow, SawLanesX4& out, SawLanesX4& new_hi, SawLanesX4& new_lo) noexcept {
  using V = SawLanesX4;
  using M = SawMaskX4;
  const V zero = saw_splat<V>(0.0);
  const V half = saw_splat<V>(0.5);
  const V one = saw_splat<V>(1.0);
  const V two = saw_splat<V>(2.0);
  const V from_zero = phase_lanes_read<V, PhaseFused>(hi, lo, period, zero);
  const V from_half = phase_lanes_read<V, PhaseFused>(hi, lo, period, half);
  const M moving = d > zero;
  const M late = from_zero > half;
  // Selects lanes whose distance to the wrap may be shorter than one increment. With d = 0.01 the
  // bound is just under 0.99: a phase of 0.7 is past mid-cycle but does not need the read relative
  // to 1, while 0.995 does. The margin widens the selection slightly, so rounding cannot leave out
  // a lane that needs it.
  const M near_wrap = late & moving & (from_zero > saw_splat<V>(1.0 - kSawEdgeMargin) - d);
  // Lanes past mid-cycle start at minus infinity, which fails both edge tests and leads to the
  // middle value. If some lane is near the wrap, the next block replaces this by the real read for
  // all late lanes, which gives the distant ones the same outcome.
  V s = late ? saw_splat<V>(-std::numeric_limits<double>::infinity()) : from_zero;
  if (saw_any_lane(near_wrap)) {
    s = late ? phase_lanes_read<V, PhaseFused>(hi, lo, period, one) : from_zero;
  }
  const M rising = moving & (s >= zero) & (s < d);
  const M falling = moving & (s > -d) & (s < zero);
  V value = two * from_half;
  // The division and both edge curves are skipped while the whole register lies between edges. One
  // lane at an edge makes all of them compute, and the masks still pick per lane.
  if (saw_any_lane(rising | falling)) {
    const V g = s / d;
    const V slope = two * (s - g);
    const V up = g * g + slope;
    const V down = -g * g + slope;
    value = rising ? up : (falling ? down : value);
  }
  const V minus_one = saw_splat<V>(-1.0);
  const V raised = minus_one < value ? value : minus_one;
  value = raised < one ? raised : one;
  // Converted as whole registers: GCC 12 folds an element-wise
  // double-to-float-to-double round trip away.
  const V rounded = __builtin_convertvector(__builtin_convertvector(value, SawNarrowX4), V);
  value = narrow != 0 ? rounded : value;
  out = value * level;
  // Starts from the same hi and lo that the reads used and returns the new sums separately. The
  // caller stores them, and only for the lanes that are really present.
  phase_lanes_advance<V, M, PhaseFused>(hi, lo, period, f, new_hi, new_lo);
}

// Lanes `first` to `first + count` (at most four) of a chunk: each lane's
// operations are `phase_accumulator_saw_step`'s reads and advance and
// `binary64_saw_value`'s, in their order; the read relative to 1 and the
// edge's quotient are taken only when some lane of the register can use
// them, as a lane that cannot takes the value that reads neither. Lanes
// past the count repeat the first's values; nothing is stored for them.
[[gnu::target("avx2,fma")]] void saw_values_fused4(PhaseAccumulator64* const* accumulators,
                                                   const double* hz, const SawChunk& chunk,
                                                   std::size_t first, std::size_t count) noexcept {
  SawLanesX4 hi{}, lo{}, period{}, f{}, d{}, level{};
  SawMaskX4 narrow{};
  for (std::size_t j = 0; j < 4; ++j) {
    // `accumulators` and `hz` arrive already moved to this register's first lane, while `chunk` is
    // the whole chunk and is indexed from `first`. For the second register of a chunk, `first` is
    // 4, accumulators[0] belongs to lane 4 and so does chunk.increment[4].
    const std::size_t from = j < count ? j : 0;
    const PhaseAccumulator64& accumulator = *accumulators[from];
    hi[j] = accumulator.hi;
    lo[j] = accumulator.lo;
    period[j] = accumulator.period;
    f[j] = hz[from];
    d[j] = chunk.increment[first + from];
    level[j] = chunk.level[first + from];
    narrow[j] = chunk.narrow[first + from];
  }
  SawLanesX4 value, new_hi, new_lo;
  saw_fused_lanes(hi, lo, period, f, d, level, narrow, value, new_hi, new_lo);
  // The value and the advanced phase are stored together for the real lanes. Filler lanes repeat
  // lane `from` 0 and are dropped, so its phase advances once.
  for (std::size_t j = 0; j < count; ++j) {
    *chunk.output[first + j] = value[j];
    accumulators[j]->hi = new_hi[j];
    accumulators[j]->lo = new_lo[j];
  }
}

// Held lanes of a group's columns: lane `lane[k]` of the columns with its
// level and output.
struct SawColumnChunk {
  // Entries are packed from 0 in the order the lanes were taken, so `lane` may skip columns; it
  // maps an entry back to the column that holds its phase.
  std::uint8_t lane[kOscillatorWideColumnLanes];
  double level[kOscillatorWideColumnLanes];
  double* output[kOscillatorWideColumnLanes];
};

// `saw_values_fused4` on the columns: the same loads from the lanes'
// columns, the phase sums stored back into them.
[[gnu::target("avx2,fma")]] void saw_columns_fused4(OscillatorWideColumns& columns,
                                                    const SawColumnChunk& chunk, std::size_t first,
                                                    std::size_t count) noexcept {
  SawLanesX4 hi{}, lo{}, period{}, f{}, d{}, level{};
  SawMaskX4 narrow{};
  const std::size_t base = chunk.lane[first];
  // Four lanes in order, as a group's lanes mostly are: whole columns.
  const bool whole = count == 4 && base + 3 < kOscillatorWideColumnLanes &&
                     chunk.lane[first + 1] == base + 1 && chunk.lane[first + 2] == base + 2 &&
                     chunk.lane[first + 3] == base + 3;
  // Lanes 4, 5, 6, 7 load as whole registers. Lanes 4, 5, 7, 8 or a final group of three are
  // gathered one by one below, with missing lanes repeating the first.
  if (whole) {
    hi = saw_load<SawLanesX4>(columns.hi + base);
    lo = saw_load<SawLanesX4>(columns.lo + base);
    period = saw_load<SawLanesX4>(columns.period + base);
    f = saw_load<SawLanesX4>(columns.frequency + base);
    d = saw_load<SawLanesX4>(columns.increment + base);
    std::memcpy(&narrow, columns.narrow + base, sizeof narrow);
    for (std::size_t j = 0; j < 4; ++j) level[j] = chunk.level[first + j];
  } else {
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t from = first + (j < count ? j : 0);
      const std::size_t lane = chunk.lane[from];
      hi[j] = columns.hi[lane];
      lo[j] = columns.lo[lane];
      period[j] = columns.period[lane];
      f[j] = columns.frequency[lane];
      d[j] = columns.increment[lane];
      narrow[j] = columns.narrow[lane];
      level[j] = chunk.level[from];
    }
  }
  SawLanesX4 value, new_hi, new_lo;
  saw_fused_lanes(hi, lo, period, f, d, level, narrow, value, new_hi, new_lo);
  for (std::size_t j = 0; j < count; ++j) *chunk.output[first + j] = value[j];
  // All four columns were loaded and are present, so whole registers may be written. In the other
  // case only the columns named by the chunk are written, which leaves the phases of lanes outside
  // it untouched.
  if (whole) {
    std::memcpy(columns.hi + base, &new_hi, sizeof new_hi);
    std::memcpy(columns.lo + base, &new_lo, sizeof new_lo);
    return;
  }
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t lane = chunk.lane[first + j];
    columns.hi[lane] = new_hi[j];
    columns.lo[lane] = new_lo[j];
  }
}
#endif

}  // namespace

void oscillator_step_wide_lanes(std::span<const OscillatorWideLane> lanes) {
  constexpr std::size_t kChunk = 8;
  const cpu::VectorLevel level = cpu::active_vector_level();
#ifdef VT_SAW_FUSED_FORMS
  const bool fused = kSawFma && level >= cpu::VectorLevel::Avx2;
#endif
  std::array<PhaseAccumulator64*, kChunk> accumulators;
  std::array<double, kChunk> hz;
  // Left uninitialised: each step writes what it reads (clearing it would
  // cost a string store).
  SawChunk chunk;
  // Works in chunks of eight. Lanes other than binary64 saws are stepped at once, while saws are
  // collected and evaluated together at the end of the chunk. A state must not appear twice in a
  // chunk: both entries would start from the same phase.
  for (std::size_t first = 0; first < lanes.size(); first += kChunk) {
    const std::size_t count = std::min(kChunk, lanes.size() - first);
    std::size_t saw_count = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const OscillatorWideLane& lane = lanes[first + j];
      OscillatorState& state = *lane.state;
      // Leaves PrecisePitch and Native64 with the saw waveform, the cases for which `wide_step` is
      // a prelude, one saw sample and the level. That is exactly the work divided up below.
      const bool saw = state.variant != OscillatorVariant::Original &&
                       state.variant != OscillatorVariant::Accurate &&
                       state.precise.waveform == Waveform::Saw;
      if (!saw) {
        *lane.output = lane.wide_controls.empty()
                           ? wide_step(state, lane.inputs, lane.controls)
                           : wide_step(state, lane.inputs, lane.wide_controls);
        continue;
      }
      require_length(lane.inputs, kOscillatorMinimumInputs);
      // A lane carries either binary32 or binary64 controls; binary64 ones are used when present.
      // The lengths are checked before the prelude indexes them.
      if (lane.wide_controls.empty()) {
        require_length(lane.controls, kOscillatorMinimumControls);
        wide_step_prelude(state, lane.inputs, lane.controls);
        chunk.level[saw_count] = static_cast<double>(lane.controls[kOscillatorLevel]);
      } else {
        require_length(lane.wide_controls, kOscillatorMinimumControls);
        wide_step_prelude(state, lane.inputs, lane.wide_controls);
        chunk.level[saw_count] = lane.wide_controls[kOscillatorLevel];
      }
      accumulators[saw_count] = &state.precise.accumulator;
      // Read after the prelude, which may just have retuned the state; taken earlier, the
      // frequency and increment could be those of the previous pitch.
      hz[saw_count] = state.precise.frequency;
      chunk.increment[saw_count] = state.precise.increment;
      // -1 has all bits set and 0 none, the form of a lane mask.
      chunk.narrow[saw_count] = state.variant == OscillatorVariant::PrecisePitch ? -1 : 0;
      chunk.output[saw_count] = lane.output;
      ++saw_count;
    }
#ifdef VT_SAW_FUSED_FORMS
    if (fused) {
      // Takes up to four saws per register: with six saws the calls cover lanes 0 to 3 and then 4
      // and 5, the second with a count of 2.
      for (std::size_t at = 0; at < saw_count; at += 4) {
        saw_values_fused4(accumulators.data() + at, hz.data() + at, chunk, at,
                          std::min<std::size_t>(4, saw_count - at));
      }
      continue;
    }
#endif
    // Whole registers of the lanes' values; the reads fill theirs.
    for (std::size_t k = saw_count; k < ((saw_count + 3) & ~std::size_t{3}); ++k) {
      // The chunk starts uninitialised and the value routines load whole registers, so the gap is
      // filled from lane 0: five saws fill entries 5 to 7. With no saws the rounded bound is 0 and
      // nothing is copied.
      chunk.increment[k] = chunk.increment[0];
      chunk.level[k] = chunk.level[0];
      chunk.narrow[k] = chunk.narrow[0];
    }
    phase_accumulator_saw_step_lanes(
        accumulators.data(), hz.data(), saw_count,
        PhaseSawReadLanes{chunk.from_zero, chunk.from_one, chunk.from_half});
    if (level >= cpu::VectorLevel::Avx2) {
      saw_chunk_values_avx2(chunk, saw_count);
    } else if (level >= cpu::VectorLevel::Sse41) {
      saw_chunk_values_sse2(chunk, saw_count);
    } else {
      saw_chunk_values_one(chunk, saw_count);
    }
  }
}

void oscillator_wide_columns_place(OscillatorWideColumns& columns, std::size_t lane,
                                   OscillatorState& state) {
  base::check_index(lane, kOscillatorWideColumnLanes);
  columns.state[lane] = &state;
  // Only saws whose pitch key is valid are held. The preludes for held lanes therefore compare
  // keys without testing a flag, and a new state has to be stepped and tuned once on its own
  // before it can be held.
  const bool held = (state.variant == OscillatorVariant::PrecisePitch ||
                     state.variant == OscillatorVariant::Native64) &&
                    state.precise.waveform == Waveform::Saw && state.precise_pitch_known;
  // From here until `oscillator_wide_columns_store` a held lane's phase lives in the columns and
  // the accumulator in its state falls behind, so the lane must be stored before anything reads or
  // steps that state.
  columns.held[lane] = held;
  if (!held) return;
  const Binary64Oscillator& precise = state.precise;
  columns.hi[lane] = precise.accumulator.hi;
  columns.lo[lane] = precise.accumulator.lo;
  columns.period[lane] = precise.accumulator.period;
  columns.frequency[lane] = precise.frequency;
  columns.increment[lane] = precise.increment;
  columns.pulse_width[lane] = precise.pulse_width;
  for (std::size_t i = 0; i < 6; ++i) columns.key[i][lane] = state.precise_pitch_key[i];
  columns.narrow[lane] = state.variant == OscillatorVariant::PrecisePitch ? -1 : 0;
}

void oscillator_wide_columns_store(OscillatorWideColumns& columns, std::size_t lane) noexcept {
  // A lane that is not held has nothing newer than its state. Clearing the flag at the end makes a
  // second store do nothing, rather than write an old phase over a state that has since moved on.
  if (lane >= kOscillatorWideColumnLanes || !columns.held[lane]) return;
  // The frequency, increment, tuning and key went to the state when they
  // moved.
  Binary64Oscillator& precise = columns.state[lane]->precise;
  precise.accumulator.hi = columns.hi[lane];
  precise.accumulator.lo = columns.lo[lane];
  precise.pulse_width = columns.pulse_width[lane];
  columns.held[lane] = false;
}

namespace {

// `wide_step_retune` for a held lane: through its state, whose tuning and
// key stay current, then its columns.
template <class Control>
[[gnu::noinline]] void column_retune(OscillatorWideColumns& columns, std::size_t lane,
                                     std::span<const double> inputs,
                                     std::span<const Control> controls,
                                     const std::array<std::uint64_t, 6>& key) {
  OscillatorState& state = *columns.state[lane];
  // Going through the state keeps its frequency, increment, key and tuning cache current while the
  // lane is held, which is why storing a lane has only the phase and pulse width to copy.
  wide_step_retune(state, inputs, controls, key);
  columns.frequency[lane] = state.precise.frequency;
  columns.increment[lane] = state.precise.increment;
  for (std::size_t i = 0; i < 6; ++i) columns.key[i][lane] = key[i];
}

// `wide_step_prelude` for a held lane, on its columns.
template <class Control>
[[gnu::always_inline]] inline void column_prelude(OscillatorWideColumns& columns, std::size_t lane,
                                                  std::span<const double> inputs,
                                                  std::span<const Control> controls) {
  columns.pulse_width[lane] = wide_pulse_width(inputs, controls);
  const std::array<std::uint64_t, 6> key = wide_pitch_key(inputs, controls);
  const std::uint64_t differs =
      ((key[0] ^ columns.key[0][lane]) | (key[1] ^ columns.key[1][lane])) |
      ((key[2] ^ columns.key[2][lane]) | (key[3] ^ columns.key[3][lane])) |
      ((key[4] ^ columns.key[4][lane]) | (key[5] ^ columns.key[5][lane]));
  // No validity flag is tested: a lane is held only with a known key, and `column_retune` keeps
  // the columns' key in step with the frequency.
  if (differs != 0) column_retune(columns, lane, inputs, controls, key);
}

}  // namespace

void oscillator_step_wide_lanes(std::span<const OscillatorWideLane> lanes,
                                OscillatorWideColumns& columns, const std::uint8_t* index) {
#ifdef VT_SAW_FUSED_FORMS
  if (kSawFma && cpu::active_vector_level() >= cpu::VectorLevel::Avx2) {
    SawColumnChunk chunk;
    std::size_t held = 0;
    for (std::size_t k = 0; k < lanes.size(); ++k) {
      const OscillatorWideLane& lane = lanes[k];
      const std::size_t j = index[k];
      // Lanes without columns are stepped through their states straight away; the held ones wait
      // for the loop below. index[k] names the column of lanes[k], and a held column should appear
      // once per call, since repeated entries in a register would share one starting phase.
      if (j >= kOscillatorWideColumnLanes || !columns.held[j] ||
          held == kOscillatorWideColumnLanes) {
        oscillator_step_wide_lanes(lanes.subspan(k, 1));
        continue;
      }
      require_length(lane.inputs, kOscillatorMinimumInputs);
      if (lane.wide_controls.empty()) {
        require_length(lane.controls, kOscillatorMinimumControls);
        column_prelude(columns, j, lane.inputs, lane.controls);
        chunk.level[held] = static_cast<double>(lane.controls[kOscillatorLevel]);
      } else {
        require_length(lane.wide_controls, kOscillatorMinimumControls);
        column_prelude(columns, j, lane.inputs, lane.wide_controls);
        chunk.level[held] = lane.wide_controls[kOscillatorLevel];
      }
      chunk.lane[held] = static_cast<std::uint8_t>(j);
      chunk.output[held] = lane.output;
      ++held;
    }
    for (std::size_t at = 0; at < held; at += 4) {
      saw_columns_fused4(columns, chunk, at, std::min<std::size_t>(4, held - at));
    }
    return;
  }
#endif
  // Elsewhere a held lane's state takes its columns back for its step.
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    const std::size_t j = index[k];
    // Remembered before the store, which clears the flag; the lane is placed again afterwards only
    // if it was held at the start.
    const bool held = j < kOscillatorWideColumnLanes && columns.held[j];
    if (held) oscillator_wide_columns_store(columns, j);
    oscillator_step_wide_lanes(lanes.subspan(k, 1));
    // Placing the lane again copies the phase that the step has just advanced. The conditions for
    // holding are checked afresh, so a lane that no longer meets them stays with its state.
    if (held) oscillator_wide_columns_place(columns, j, *columns.state[j]);
  }
}

bool oscillator_wide_columns_direct() noexcept {
#ifdef VT_SAW_FUSED_FORMS
  // The same test as the fused path of `oscillator_step_wide_lanes`. True means held columns are
  // stepped in place; otherwise each step passes through the states.
  return kSawFma && cpu::active_vector_level() >= cpu::VectorLevel::Avx2;
#else
  return false;
#endif
}

void oscillator_wide_columns_fix(OscillatorWideColumns& columns, std::size_t lane,
                                 std::span<const float> controls,
                                 std::span<const double> wide_controls) {
  base::check_index(lane, kOscillatorWideColumnLanes);
  // Binary64 controls win when present, and the length is checked for whichever span is read.
  // Binary32 values are widened exactly, so the columns need only one type.
  const auto control = [&](std::size_t t) {
    if (wide_controls.empty()) {
      require_length(controls, kOscillatorMinimumControls);
      return static_cast<double>(controls[t]);
    }
    require_length(wide_controls, kOscillatorMinimumControls);
    return wide_controls[t];
  };
  // These copies are what `oscillator_step_wide_columns` reads, so a changed control takes effect
  // only after this function is called again. The tuning rows are compared in `column_preludes4`
  // with key rows 3, 4 and 5, which fixes their order as ratio, transpose, fine tune.
  columns.level[lane] = control(kOscillatorLevel);
  columns.width[lane] = control(kOscillatorPulseWidth);
  columns.tuning[0][lane] = control(kOscillatorFrequencyRatio);
  columns.tuning[1][lane] = control(kOscillatorTranspose);
  columns.tuning[2][lane] = control(kOscillatorFineTune);
}

namespace {

// A lane's inputs and laid-out controls as the kernels' spans read them:
// widened binary32 controls give the same operands as the binary32 ones.
struct ColumnLaneArguments {
  std::array<double, kOscillatorMinimumInputs> inputs;
  std::array<double, kOscillatorMinimumControls> controls;
};

ColumnLaneArguments column_lane_arguments(const OscillatorWideColumns& columns, std::size_t lane,
                                          const double* const* inputs) noexcept {
  ColumnLaneArguments args;
  // The inputs are laid out by column, one array per input with an entry per lane, and are
  // gathered here into the per-lane order that the tuning code indexes.
  for (std::size_t i = 0; i < kOscillatorMinimumInputs; ++i) args.inputs[i] = inputs[i][lane];
  args.controls[kOscillatorFrequencyRatio] = columns.tuning[0][lane];
  args.controls[kOscillatorTranspose] = columns.tuning[1][lane];
  args.controls[kOscillatorFineTune] = columns.tuning[2][lane];
  args.controls[kOscillatorLevel] = columns.level[lane];
  args.controls[kOscillatorPulseWidth] = columns.width[lane];
  return args;
}

#ifdef VT_SAW_FUSED_FORMS
// `column_prelude` for four lanes (lanes `first` on, `count` of them) in
// registers: the pulse widths as `wide_pulse_width` clamps them, the pitch
// keys compared at once, a lane whose key moved retuned on its own.
[[gnu::target("avx2,fma")]] void column_preludes4(OscillatorWideColumns& columns, std::size_t first,
                                                  std::size_t count,
                                                  const double* const* inputs) noexcept {
  constexpr double kNarrowest = 0.05000000074505806;
  constexpr double kWidest = 0.949999988079071;
  // Four lanes are loaded whatever the count, so the input arrays must be readable up to the next
  // multiple of four lanes.
  const SawLanesX4 in0 = saw_load<SawLanesX4>(inputs[0] + first);
  const SawLanesX4 in1 = saw_load<SawLanesX4>(inputs[1] + first);
  const SawLanesX4 in2 = saw_load<SawLanesX4>(inputs[2] + first);
  const SawLanesX4 in3 = saw_load<SawLanesX4>(inputs[3] + first);
  const SawLanesX4 width = saw_load<SawLanesX4>(columns.width + first) + in3;
  SawMaskX4 magnitude_bits;
  std::memcpy(&magnitude_bits, &width, sizeof width);
  // Clears the sign bit to get the magnitude. The comparison with infinity below is then false for
  // NaN and for either infinity, which gives those lanes a width of 0.5, as `std::isfinite` does
  // in the scalar.
  magnitude_bits &= std::numeric_limits<std::int64_t>::max();
  SawLanesX4 magnitude;
  std::memcpy(&magnitude, &magnitude_bits, sizeof magnitude);
  const SawLanesX4 narrowest = saw_splat<SawLanesX4>(kNarrowest);
  const SawLanesX4 widest = saw_splat<SawLanesX4>(kWidest);
  const SawLanesX4 clamped = width < narrowest ? narrowest : (widest < width ? widest : width);
  const SawLanesX4 pulse_width =
      magnitude < saw_splat<SawLanesX4>(std::numeric_limits<double>::infinity())
          ? clamped
          : saw_splat<SawLanesX4>(0.5);
  // Writes four widths even for a shorter count. Columns past the count receive a value too, so a
  // lane there must not be relying on its stored width.
  std::memcpy(columns.pulse_width + first, &pulse_width, sizeof pulse_width);
  const auto bits = [](SawLanesX4 v) {
    SawMaskX4 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  const auto key = [&](std::size_t i) {
    SawMaskX4 b;
    std::memcpy(&b, columns.key[i] + first, sizeof b);
    return b;
  };
  const SawMaskX4 differs =
      ((bits(in0) ^ key(0)) | (bits(in1) ^ key(1))) |
      ((bits(in2) ^ key(2)) | (bits(saw_load<SawLanesX4>(columns.tuning[0] + first)) ^ key(3))) |
      ((bits(saw_load<SawLanesX4>(columns.tuning[1] + first)) ^ key(4)) |
       (bits(saw_load<SawLanesX4>(columns.tuning[2] + first)) ^ key(5)));
  for (std::size_t j = 0; j < count; ++j) {
    // Lanes past the count are not examined, so whatever their keys hold cannot start a retune. A
    // lane whose pitch moved rebuilds its operands and tunes by the scalar route, which gives it
    // the same frequency as a single step would.
    if (differs[j] == 0) continue;
    const std::size_t lane = first + j;
    const ColumnLaneArguments args = column_lane_arguments(columns, lane, inputs);
    const std::array<std::uint64_t, 6> lane_key = {
        base::bits_of(args.inputs[0]),   base::bits_of(args.inputs[1]),
        base::bits_of(args.inputs[2]),   base::bits_of(args.controls[0]),
        base::bits_of(args.controls[1]), base::bits_of(args.controls[2])};
    column_retune(columns, lane, std::span<const double>(args.inputs),
                  std::span<const double>(args.controls), lane_key);
  }
}
#endif

}  // namespace

void oscillator_step_wide_columns(OscillatorWideColumns& columns, std::size_t count,
                                  const double* const* inputs, double* const* outputs) {
  // The subtraction is unsigned, so a count of 0 wraps to the largest value and fails the same
  // check as a count beyond the columns.
  base::check_index(count - 1, kOscillatorWideColumnLanes);
#ifdef VT_SAW_FUSED_FORMS
  if (oscillator_wide_columns_direct()) {
    // Whole chunks with a fixed trip count (a count-long copy would become
    // a string move); lanes past the count repeat lane 0's output.
    SawColumnChunk chunk;
    // The direct path works on the columns without looking at `held`, so lanes 0 to count - 1 must
    // all be held and have had their controls laid out by `oscillator_wide_columns_fix`.
    std::memcpy(chunk.level, columns.level, sizeof chunk.level);
    for (std::size_t j = 0; j < kOscillatorWideColumnLanes; ++j) {
      chunk.lane[j] = static_cast<std::uint8_t>(j);
      chunk.output[j] = outputs[j < count ? j : 0];
    }
    for (std::size_t at = 0; at < count; at += 4) {
      const std::size_t n = std::min<std::size_t>(4, count - at);
      // The prelude comes before the saws of the same four lanes because a retune rewrites the
      // frequency and increment columns that the saws load next. Groups start at multiples of
      // four, so a full one takes the whole-column route.
      column_preludes4(columns, at, n, inputs);
      saw_columns_fused4(columns, chunk, at, n);
    }
    return;
  }
#endif
  std::array<ColumnLaneArguments, kOscillatorWideColumnLanes> args;
  std::array<OscillatorWideLane, kOscillatorWideColumnLanes> lanes;
  std::array<std::uint8_t, kOscillatorWideColumnLanes> index;
  for (std::size_t j = 0; j < count; ++j) {
    args[j] = column_lane_arguments(columns, j, inputs);
    // The spans point into `args`, which is declared outside the loop so that they stay valid
    // until the call below. The binary32 controls are left empty, which makes the step read the
    // widened ones.
    lanes[j] =
        OscillatorWideLane{columns.state[j], args[j].inputs, {}, args[j].controls, outputs[j]};
    index[j] = static_cast<std::uint8_t>(j);
  }
  oscillator_step_wide_lanes(std::span<const OscillatorWideLane>(lanes.data(), count), columns,
                             index.data());
}

}  // namespace veltrane::synth

#undef VT_SAW_FUSED_FORMS
