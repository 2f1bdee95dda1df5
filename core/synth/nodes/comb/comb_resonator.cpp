/*
 * Runs a tuned feedback comb one sample at a time. A step handles the reset input, gathers raw
 * settings, sanitises them and redesigns the loop if its tuning changed, then reads the delay
 * line, filters the result and writes it back with the new input. The design picks delay,
 * interpolation and feedback together, so that the damping filter's own lag does not pull the
 * resonance off pitch. The transfer functions evaluate that same loop by frequency without
 * touching any running state.
 */
#include "core/synth/nodes/comb/comb_resonator.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/internal_error_format.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// ln(1000): a decay of 60 dB.
constexpr double kLn1000 = 6.907755278982137;

// The fallback is clamped too: a NaN frequency under a lowest limit of 500 Hz gives 500, not 440.
double sanitize(double value, double fallback, double lo, double hi) noexcept {
  if (!std::isfinite(value)) value = fallback;
  return std::min(std::max(value, lo), hi);
}

float to_f32(double value) noexcept {
  // Converting a double beyond float's range is undefined, so large values are clamped before the
  // cast.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (!std::isfinite(value)) return 0.0f;
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

double finite_or_zero(double value) noexcept { return std::isfinite(value) ? value : 0.0; }

std::uint64_t saturating_floor(double d) noexcept {
  // Written as a negation so that NaN also gives 0. The next test catches 2^64 and above, where
  // the integer conversion would be undefined.
  if (!(d > 0.0)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::floor(d));
}

}  // namespace

CombParameters sanitize_comb_parameters(const CombParameters& p, const CombLayout& layout) {
  // At 48000 Hz the highest frequency is 6000 Hz, so a period spans at least 8 samples. A layout
  // minimum above that would leave the clamp with crossed limits.
  const double highest = 0.125 * layout.sample_rate;
  const double lowest = static_cast<double>(layout.minimum_frequency_hz);
  if (lowest > highest) base::internal_error("comb layout minimum frequency above rate / 8");
  CombParameters s;
  s.frequency = sanitize(p.frequency, 440.0, lowest, highest);
  s.feedback = sanitize(p.feedback, 0.8, -kCombFeedbackLimit, kCombFeedbackLimit);
  s.damping = sanitize(p.damping, 0.25, 0.0, 0.95);
  s.decay_ms = sanitize(p.decay_ms, 1000.0, 50.0, 60000.0);
  s.excitation_gain = sanitize(p.excitation_gain, 1.0, 0.0, 4.0);
  s.output_gain = sanitize(p.output_gain, 1.0, -4.0, 4.0);
  s.mix = sanitize(p.mix, 1.0, 0.0, 1.0);
  return s;
}

// Solves the loop for the point where one trip round delay line, interpolation and damping filter
// returns in phase. In the decay modes that point also carries the wanted decay, so r scales each
// sample of delay; in Feedback mode a is 0 and r is 1.
CombLoopDesign comb_resonator_loop_response(const CombLayout& layout, CombMode mode,
                                            const CombParameters& parameters) {
  const CombParameters s = sanitize_comb_parameters(parameters, layout);
  const double rate = layout.sample_rate;
  const double w = kTwoPi * s.frequency / rate;
  double a = 0.0;
  double sign = 1.0;
  if (mode == CombMode::Feedback) {
    // A feedback of exactly 0 counts as positive.
    sign = s.feedback < 0.0 ? -1.0 : 1.0;
  } else {
    // Decay per sample as an exponent: 1000 ms at 48000 Hz gives 6.9078 / 48000, or about
    // 0.000144, so the level falls to 1/1000 after 48000 samples.
    a = kLn1000 / (s.decay_ms * rate * 0.001);
    sign = mode == CombMode::DecayPositive ? 1.0 : -1.0;
  }
  const double r = math::exp(a);
  const double d = s.damping;
  // Real and imaginary parts of the damping filter's denominator at the resonance. Their angle phi
  // is the lag the filter adds, which the delay line must give up.
  const double re = 1.0 - math::cos(w) * r * d;
  const double im = r * d * math::sin(w);
  const double phi = math::atan2(im, re);
  // A negative loop resonates at half its period.
  const double loop_phase = sign > 0.0 ? kTwoPi : std::numbers::pi;
  // With no damping, 440 Hz at 48000 Hz in a positive Feedback loop needs 48000 / 440 = 109.09
  // samples, so n is 109 and about 0.09 is left for the interpolation.
  const double total_delay = (loop_phase - phi) / w;
  const std::uint64_t n = saturating_floor(total_delay);
  const double x = std::clamp((total_delay - static_cast<double>(n)) * w, 0.0, w);
  // Weight of the older tap, chosen so that the two taps together lag by exactly x at the tuned
  // frequency. A plain linear fraction would be slightly off pitch there.
  const double c = std::clamp(math::sin(x) / (math::sin(w - x) * r + math::sin(x)), 0.0, 1.0);

  CombLoopDesign design;
  design.sample_rate = rate;
  // Holds the request before clamping, which the refresh compares to notice a changed request.
  design.requested_frequency = std::isfinite(parameters.frequency) ? parameters.frequency : 440.0;
  design.frequency = s.frequency;
  design.delay = n;
  design.interpolation = c;
  design.damping = d;
  design.decay_ms = s.decay_ms;
  design.decay_per_sample = math::exp(-a);
  if (mode == CombMode::Feedback) {
    design.required_feedback = s.feedback;
  } else {
    // The feedback needed is the inverse of the gain the rest of the loop has at the resonance:
    // damping filter, interpolated taps and n samples of growth by r.
    const double damping_gain = (1.0 - d) / math::hypot(re, im);
    const double tap_gain = math::hypot(math::cos(w) * r * c + (1.0 - c), -math::sin(w) * c * r);
    design.required_feedback =
        sign / (damping_gain * tap_gain * math::exp(static_cast<double>(n) * a));
  }
  design.feedback = std::clamp(design.required_feedback, -kCombFeedbackLimit, kCombFeedbackLimit);
  // Only the decay modes compute their feedback and can exceed the limit; in Feedback mode the
  // value was already clamped as a parameter.
  design.limited =
      mode != CombMode::Feedback && std::fabs(design.required_feedback) > kCombFeedbackLimit;
  return design;
}

namespace {

// e^(i angle), by the engine's own cos and sin.
std::complex<double> unit_phasor(double angle) noexcept {
  return {math::cos(angle), math::sin(angle)};
}

}  // namespace

// Response from the excited input to the wet signal. The frequency is held between 0 and half the
// sample rate, and a non-finite one is evaluated at 0 Hz.
std::complex<double> comb_loop_transfer(const CombLoopDesign& design, double hz) noexcept {
  const double w = std::isfinite(hz)
                       ? std::clamp(hz, 0.0, design.sample_rate / 2.0) * kTwoPi / design.sample_rate
                       : 0.0;
  const std::complex<double> z1 = unit_phasor(-w);
  const double c = design.interpolation;
  const std::complex<double> line =
      unit_phasor(-static_cast<double>(design.delay) * w) * ((1.0 - c) + c * z1);
  const double d = design.damping;
  const std::complex<double> damping = (1.0 - d) / (1.0 - d * z1);
  // The wet signal is the line's output, and the damping filter sits only in the return path, so
  // it appears in the denominator alone.
  return line / (1.0 - design.feedback * damping * line);
}

// Expects sanitised output settings: the excitation gain is used without an absolute value because
// its range starts at 0. With mix 0 the response is flat at the product of the two gains.
double comb_output_magnitude(const CombLoopDesign& design, const CombParameters& output,
                             double hz) noexcept {
  const std::complex<double> h = comb_loop_transfer(design, hz);
  return math::hypot(output.mix * h.real() + (1.0 - output.mix), output.mix * h.imag()) *
         std::fabs(output.output_gain) * output.excitation_gain;
}

CombHistory comb_history_new(std::uint64_t capacity) {
  CombHistory history;
  history.entries.assign(capacity, 0.0);
  return history;
}

// Copies into the destination's existing storage, so both histories must have been built with the
// same capacity.
void comb_history_copy(CombHistory& destination, const CombHistory& source) {
  if (destination.entries.size() != source.entries.size()) {
    base::internal_error_format(
        "source slice length ({}) does not match destination slice length ({})",
        source.entries.size(), destination.entries.size());
  }
  std::copy(source.entries.begin(), source.entries.end(), destination.entries.begin());
  destination.position = source.position;
  destination.count = source.count;
}

CombResonatorState build_comb_resonator_state(const CombLayout& layout, CombMode mode) {
  CombResonatorState state;
  state.layout = layout;
  state.mode = mode;
  const CombParameters defaults;
  state.parameters = sanitize_comb_parameters(defaults, layout);
  // Designing the loop here gives the state a valid delay and feedback before its first step.
  state.loop = comb_resonator_loop_response(layout, mode, defaults);
  state.history = comb_history_new(layout.capacity);
  return state;
}

void refresh_comb_resonator_state(CombResonatorState& state, const CombParameters& raw) {
  const CombParameters next = sanitize_comb_parameters(raw, state.layout);
  const double requested = std::isfinite(raw.frequency) ? raw.frequency : 440.0;
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  // Refers to the stored parameters, so the comparison must finish before they are overwritten at
  // the end.
  const CombParameters& cached = state.parameters;
  // Gains and mix are left out because they do not enter the loop design, so moving them costs no
  // redesign. The request is compared as well, since two requests can clamp to the same frequency.
  if (!(same(next.frequency, cached.frequency) && same(next.feedback, cached.feedback) &&
        same(next.damping, cached.damping) && same(next.decay_ms, cached.decay_ms) &&
        same(requested, state.loop.requested_frequency))) {
    state.loop = comb_resonator_loop_response(state.layout, state.mode, raw);
  }
  state.parameters = next;
}

// Returns raw sums of input and control; they may be out of range or non-finite until the refresh
// sanitises them.
CombParameters comb_resonator_update_settings(CombResonatorState& state,
                                              std::span<const float> inputs,
                                              std::span<const float> controls) {
  base::require_length(inputs.size(), kCombInputs);
  base::require_length(controls.size(), kCombControls);
  // The tuning inputs follow the audio input.
  CombParameters raw;
  raw.frequency = oscillator_tuning_f32(state.tuning, inputs.subspan(1), controls);
  // The setting the mode does not use is held constant, so its input cannot trigger a redesign.
  if (state.mode == CombMode::Feedback) {
    raw.feedback = inputs[4] + controls[3];
    raw.decay_ms = 1000.0;
  } else {
    raw.decay_ms = inputs[6] + controls[3];
    raw.feedback = 0.8;
  }
  raw.damping = inputs[5] + controls[4];
  raw.excitation_gain = controls[5];
  raw.output_gain = controls[6];
  raw.mix = inputs[7] + controls[7];
  return raw;
}

void comb_resonator_step(CombResonatorState& state, std::span<const float> inputs,
                         std::span<const float> controls, std::span<float> outputs) {
  base::require_length(outputs.size(), kCombOutputs);
  base::require_length(inputs.size(), kCombInputs);
  // Clears only on the first sample above 0; a held input does nothing more until it drops to 0 or
  // below, or reads NaN. The clear comes before the delay reads, so this sample already sees an
  // empty line.
  if (inputs[8] > 0.0f) {
    if (!state.reset_armed) comb_resonator_clear(state);
    state.reset_armed = true;
  } else {
    state.reset_armed = false;
  }
  refresh_comb_resonator_state(state, comb_resonator_update_settings(state, inputs, controls));
  const CombParameters& p = state.parameters;
  const CombLoopDesign& loop = state.loop;
  CombHistory& history = state.history;

  const double x = std::isfinite(inputs[0]) ? static_cast<double>(inputs[0]) : 0.0;
  const double dry = finite_or_zero(p.excitation_gain * x);

  // Slots not written since the last clear read as 0.
  const std::uint64_t capacity = history.entries.size();
  const std::uint64_t n = loop.delay;
  const auto slot = [&](std::uint64_t back) {
    // Adding the capacity first keeps the unsigned subtraction from wrapping. With capacity 8,
    // position 2 and 5 samples back, the slot is (2 + 8 - 5) % 8 = 5.
    return (history.position + capacity - back % capacity) % capacity;
  };
  // With 3 samples stored and a delay of 3, this tap reads the oldest one and the next tap, 4
  // back, reads 0.
  const double a = n <= history.count ? history.entries[slot(n)] : 0.0;
  const double b = n < history.count ? history.entries[slot(n + 1)] : 0.0;
  const double c = loop.interpolation;
  const double wet = finite_or_zero(c * b + (1.0 - c) * a);

  // One-pole low-pass: damping 0 passes the wet signal unchanged. The finite check matters because
  // this value feeds the next sample, where a NaN would otherwise persist.
  state.damped = finite_or_zero(p.damping * state.damped + (1.0 - p.damping) * wet);
  const double feedback = finite_or_zero(loop.feedback * state.damped);
  const double fed = finite_or_zero(dry + feedback);
  // Must follow both tap reads, because a tap a full capacity back lies in this very slot.
  history.entries[history.position] = fed;
  history.position = (history.position + 1) % capacity;
  history.count = std::min(capacity, history.count + 1);

  // The dry part already includes the excitation gain, so the mix blends two signals that share
  // it.
  const double audio = finite_or_zero((p.mix * wet + (1.0 - p.mix) * dry) * p.output_gain);
  outputs[0] = to_f32(audio);
  outputs[1] = to_f32(wet);
  outputs[2] = to_f32(dry);
  outputs[3] = to_f32(fed);
  outputs[4] = to_f32(state.damped);
  outputs[5] = to_f32(feedback);
  outputs[6] = to_f32(loop.feedback);
  // Delay of the line alone, such as 109.09 samples; the damping filter's lag is not included.
  outputs[7] = to_f32(static_cast<double>(n) + c);
  outputs[8] = loop.limited ? 1.0f : 0.0f;
  outputs[9] = to_f32(p.frequency);
}

// Leaves the old samples in place: with count 0 the step reads them as 0 until they are
// overwritten, so the cost does not depend on capacity. Settings, loop design, tuning and the
// reset latch are kept.
void comb_resonator_clear(CombResonatorState& state) noexcept {
  state.history.position = 0;
  state.history.count = 0;
  state.damped = 0.0;
}

void comb_resonator_copy(CombResonatorState& to, const CombResonatorState& from) {
  // Goes first so that a capacity mismatch is reported before any other member has changed.
  comb_history_copy(to.history, from.history);
  to.layout = from.layout;
  to.parameters = from.parameters;
  to.damped = from.damped;
  to.loop = from.loop;
  to.mode = from.mode;
  to.tuning = from.tuning;
  to.reset_armed = from.reset_armed;
}

}  // namespace veltrane::synth
