/*
 * Delays each channel in its own history line and sums up to four voices read from it at
 * sine-swept positions, then filters the sum, scales it and mixes it with the input. Raw parameter
 * values are sanitized into settings, the settings become targets in frames and cycles, and
 * smoothers move towards those targets frame by frame, while a change of base delay or spread is
 * crossfaded instead. The block function works in stretches of up to 64 frames: a stretch with
 * everything at rest takes a batched path, and any other runs the frame function with sines
 * computed ahead. Both paths must give the bits of the single-frame function, so the order of
 * floating-point operations matters throughout. A unit that is not yet running jumps straight to
 * its targets, which is why a reset clears that flag before it applies the settings.
 */
#include "core/fx/units/delay/stereo_chorus.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/history_runs.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"
#include "core/math/math_sincos.hpp"

namespace veltrane::fx {
namespace {

// Phases are kept in cycles, so this factor turns them into radians just before a sine is taken.
constexpr double kStereoChorusTwoPi = 2.0 * std::numbers::pi;
// Rate of the slow drift that wanders each voice's phase; one drift cycle lasts about 5.9 seconds,
// whatever the sweep rate is.
constexpr double kStereoChorusDriftHz = 0.17;
// Phase excursion in cycles at full drift: 0.055 is about 20 degrees either way.
constexpr double kStereoChorusDriftCycles = 0.055;
// A fade towards 0 shrinks by a constant share per step, so it needs a floor to end. From 1 with
// the 18 ms glide it gets here after about 20.7 time constants, some 0.37 seconds.
constexpr double kStereoChorusEnableFloor = 1e-9;
// Phase offset and spread factor of each voice.
constexpr std::array<double, kStereoChorusVoices> kStereoChorusVoicePhase = {0, 0.5, 0.25, 0.75};
constexpr std::array<double, kStereoChorusVoices> kStereoChorusVoiceSpread = {0, 1, 1.0 / 3.0,
                                                                              2.0 / 3.0};

// `fallback` replaces a value that is absent or not finite; a finite value outside the limits is
// clamped to the nearer one instead.
struct StereoChorusRange {
  double low, high, fallback;
};

// Descriptor order after voices.
constexpr std::array<StereoChorusRange, kStereoChorusValueCount> kStereoChorusRanges = {{
    {1, 4, 3},
    {0.02, 12, 0.65},
    {0, 12, 3.2},
    {2, 48, 9},
    {0, 18, 7},
    {0, 1, 0.9},
    {0, 180, 110},
    {0, 1, 0},
    {0, 1, 0.18},
    {0, 2400, 120},
    {0, 20000, 9600},
    {0, 2, 1},
    {-18, 12, 0},
    {0, 1, 0.36},
    {0, 16, 0},
}};

// current + factor (target - current), exactly the target at factor 1; a
// non-finite difference blends target and current instead.
inline double one_pole_glide_step(double current, double target, double factor) noexcept {
  // Returning the target itself avoids the rounding of current + (target - current), which can
  // miss it by a last place.
  if (factor == 1.0) return target;
  const double difference = target - current;
  // Two finite values far apart can overflow when subtracted, such as 1e308 and -1e308. Scaling
  // each one before adding keeps the result finite.
  if (!std::isfinite(difference)) return target * factor + (1.0 - factor) * current;
  return current + factor * difference;
}

// One-pole factor for a time constant of 18 ms. At 48000 the product is 864 frames and the factor
// 1 - exp(-1/864), about 0.001157. A rate that is not finite gives 1, meaning no smoothing, and
// rates below 1 count as 1.
double stereo_chorus_glide_factor(double rate) noexcept {
  const double product = 0.018 * std::max(rate, 1.0);
  if (!std::isfinite(rate) || product <= 2.220446049250313e-16) return 1.0;
  return 1.0 - math::exp(-1.0 / product);
}

// A value that is not finite leaves the previous target standing, so it cannot enter the smoother
// and stay in its state.
void stereo_chorus_set_target(ChorusSmoother& smoother, double value) noexcept {
  if (std::isfinite(value)) smoother.target = value;
}

// Covers a fixed share of the remaining distance, so the approach is exponential and can stop a
// rounding error short of the target; see `stereo_chorus_glide_rests`.
void stereo_chorus_glide(ChorusSmoother& smoother) noexcept {
  smoother.current = one_pole_glide_step(smoother.current, smoother.target, smoother.factor);
}

// A value fading to 0 lands on exact 0, so that the voice stops being read.
void stereo_chorus_enable_step(ChorusSmoother& smoother) noexcept {
  stereo_chorus_glide(smoother);
  // Applies to a fade out alone: a value rising from 0 has a non-zero target and may pass below
  // the floor unhindered.
  if (smoother.target == 0.0 && smoother.current < kStereoChorusEnableFloor) {
    smoother.current = 0.0;
    // A target of -0.0 also passes the comparison above, so this store leaves a single form of
    // zero behind.
    smoother.target = 0.0;
  }
}

// Sweep rate in Hz. A positive `cycle_beats` ties it to the tempo, with the same limits as the
// free rate: at tempo 120 a cycle of 4 beats gives 120 / 240 = 0.5 Hz. At 0 beats the free rate
// holds.
double stereo_chorus_lfo_hz(const StereoChorus& unit) noexcept {
  const StereoChorusSettings& s = unit.settings;
  if (s.cycle_beats > 0) return std::clamp(unit.tempo / (60.0 * s.cycle_beats), 0.02, 12.0);
  return s.lfo_rate_hz;
}

// The smoothers that get their factor in `stereo_chorus_new` and jump to target in
// `stereo_chorus_apply`. A new smoother has to be listed here for both, and stepped in
// `stereo_chorus_frame` as well. The pointers refer into `unit`, so they must not outlive it or be
// kept across a move.
std::array<ChorusSmoother*, 12> stereo_chorus_smoothers(StereoChorus& unit) noexcept {
  return {&unit.enables[0],     &unit.enables[1], &unit.enables[2],   &unit.enables[3],
          &unit.increment,      &unit.excursion,  &unit.phase_spread, &unit.right_phase,
          &unit.triangle_blend, &unit.drift,      &unit.mix,          &unit.wet_gain};
}

// 0.5 + 0.5 sin, blended towards a triangle with the same peak and trough;
// `sine` gives sin(2 pi phase) from its argument.
template <class Sine>
double stereo_chorus_shape(double phase, double blend, Sine&& sine) noexcept {
  // The result runs from 0 to 1, so the sweep only lengthens a voice's delay, from its tap
  // position up to the full excursion beyond it.
  double shape = 0.5 + 0.5 * sine(kStereoChorusTwoPi * phase);
  if (blend != 0.0) {
    // The quarter-cycle shift lines the triangle up with the sine: phase 0.25 gives x = 0.5 and
    // the peak 1, phase 0.75 gives x = 1 and the trough 0. Taking the distance to the nearest
    // integer makes it periodic, so the phase need not be wrapped first.
    const double x = phase + 0.25;
    const double triangle = 2.0 * std::fabs(x - std::round(x));
    shape += (triangle - shape) * blend;
  }
  return shape;
}

// Voice k reads at base + f_k x spread + modulation, through the crossfade.
float stereo_chorus_tap_read(const PairCrossfadeStep& step, const HistoryLine& line,
                             std::size_t voice, double modulation) noexcept {
  // The modulation is the same for the old and the new position, so a crossfade blends two steady
  // taps under one sweep and does not bend the pitch by sliding the delay.
  const double factor = kStereoChorusVoiceSpread[voice];
  const float next =
      history_cubic_value(line, step.new_base + factor * step.new_spread + modulation);
  // At full weight the old position no longer counts, which saves the second read outside a
  // crossfade.
  if (step.weight == 1.0f) return next;
  const float old =
      history_cubic_value(line, step.old_base + factor * step.old_spread + modulation);
  return crossfade_blend(old, next, step.weight);
}

}  // namespace

// Truncates and does not round, so 2.9 means two voices. NaN gives 0, and the range kept here is 0
// to 255; the narrower limit of 1 to 4 is applied by `stereo_chorus_sanitize`.
double stereo_chorus_voice_value(double voices) noexcept {
  if (std::isnan(voices)) return 0.0;
  return std::trunc(std::clamp(voices, 0.0, 255.0));
}

// Accepts a list of any length: missing entries take their fallback, and entries past the last
// known value are ignored. The results are read by position below, so the order of the ranges
// table and of the assignments must stay the same.
StereoChorusSettings stereo_chorus_sanitize(std::span<const double> values) noexcept {
  std::array<double, kStereoChorusValueCount> v{};
  for (std::size_t i = 0; i < kStereoChorusValueCount; ++i) {
    const StereoChorusRange& range = kStereoChorusRanges[i];
    const double value = i < values.size() ? values[i] : range.fallback;
    v[i] = std::isfinite(value) ? value : range.fallback;
    // Entry 0, the voice count, is skipped because it is truncated first and limited afterwards:
    // 0.5 becomes 0 and then 1.
    if (i != 0) v[i] = std::clamp(v[i], range.low, range.high);
  }
  const double voices = stereo_chorus_voice_value(v[0]);
  StereoChorusSettings s;
  s.voices = static_cast<std::uint8_t>(std::clamp(voices, 1.0, 4.0));
  s.lfo_rate_hz = v[1];
  s.excursion_ms = v[2];
  s.base_delay_ms = v[3];
  s.tap_spread_ms = v[4];
  s.phase_spread = v[5];
  s.right_phase_degrees = v[6];
  s.triangle_blend = v[7];
  s.drift = v[8];
  s.wet_low_cut_hz = v[9];
  s.wet_high_cut_hz = v[10];
  s.width = v[11];
  s.wet_gain_db = v[12];
  s.mix = v[13];
  s.cycle_beats = v[14];
  return s;
}

// Needs exactly one value per range and two lines, left first; another shape is reported as an
// internal error, not repaired.
StereoChorus stereo_chorus_new(const DelayLayout& layout, std::span<const double> values) {
  if (values.size() != kStereoChorusValueCount || layout.lines.size() != 2) {
    base::internal_error("stereo chorus descriptor shape");
  }
  StereoChorus unit;
  unit.rate = layout.sample_rate;
  unit.left = history_line_new(layout.lines[0].frames);
  unit.right = history_line_new(layout.lines[1].frames);
  const double factor = stereo_chorus_glide_factor(unit.rate);
  // Each smoother shares one factor, as it depends on the sample rate alone.
  for (ChorusSmoother* smoother : stereo_chorus_smoothers(unit)) smoother->factor = factor;
  unit.settings = stereo_chorus_sanitize(values);
  const double frames_per_ms = unit.rate * 0.001;
  unit.base_frames = unit.settings.base_delay_ms * frames_per_ms;
  unit.spread_frames = unit.settings.tap_spread_ms * frames_per_ms;
  const std::uint64_t length = delay_crossfade_frames(unit.rate);
  // Old and new positions are equal and the counter already stands at the length, which is a
  // finished crossfade. The length must be stored before `stereo_chorus_apply`, which carries it
  // over when it rebuilds this state.
  unit.crossfade = {
      unit.base_frames, unit.spread_frames, unit.base_frames, unit.spread_frames, length, length};
  unit.wet = wet_output_stage_new(unit.rate);
  stereo_chorus_apply(unit);
  return unit;
}

void stereo_chorus_set_parameters(StereoChorus& unit, std::span<const double> values) {
  const StereoChorusSettings settings = stereo_chorus_sanitize(values);
  if (settings == unit.settings) return;
  unit.settings = settings;
  stereo_chorus_apply(unit);
}

// Zero, negative and non-finite tempos are ignored and the last good one stays. The increment is
// the one quantity derived from tempo, so nothing else is recomputed; without `cycle_beats` its
// target comes out unchanged.
void stereo_chorus_set_tempo(StereoChorus& unit, double tempo) noexcept {
  if (!std::isfinite(tempo) || !(tempo > 0) || tempo == unit.tempo) return;
  unit.tempo = tempo;
  stereo_chorus_set_target(unit.increment, stereo_chorus_lfo_hz(unit) / unit.rate);
  if (!unit.running) unit.increment.current = unit.increment.target;
}

// Converts the settings into the units the frames work in: delays in frames, phases in cycles,
// gain as a linear factor. While the unit runs, this moves targets and leaves current values to
// glide.
void stereo_chorus_apply(StereoChorus& unit) {
  const StereoChorusSettings& s = unit.settings;
  const double r = unit.rate;
  // Base and spread have no smoother. The frame function hands them to the crossfade, which
  // compares them with the positions it holds.
  unit.base_frames = s.base_delay_ms * r * 0.001;
  unit.spread_frames = s.tap_spread_ms * r * 0.001;
  // Cycles per frame: 0.65 Hz at 48000 is about 0.0000135, so a full sweep takes roughly 73800
  // frames.
  stereo_chorus_set_target(unit.increment, stereo_chorus_lfo_hz(unit) / r);
  stereo_chorus_set_target(unit.excursion, s.excursion_ms * r * 0.001);
  stereo_chorus_set_target(unit.phase_spread, s.phase_spread);
  stereo_chorus_set_target(unit.right_phase, s.right_phase_degrees / 360.0);
  stereo_chorus_set_target(unit.triangle_blend, s.triangle_blend);
  stereo_chorus_set_target(unit.drift, s.drift * kStereoChorusDriftCycles);
  for (std::size_t k = 0; k < kStereoChorusVoices; ++k) {
    // The first `voices` voices fade to 1 and the rest to 0; with 3 voices the targets are 1, 1,
    // 1, 0.
    unit.enables[k].target = s.voices > k ? 1.0 : 0.0;
  }
  stereo_chorus_set_target(unit.mix, s.mix);
  // Decibels to amplitude: -6 dB gives 10 to the power -0.3, about 0.501.
  stereo_chorus_set_target(unit.wet_gain, math::pow(10.0, s.wet_gain_db * 0.05));
  // Before the first frame there is no sound to protect from a jump, so everything starts at its
  // target and the crossfade starts finished. This has to follow the target updates above, or the
  // old targets would be copied.
  if (!unit.running) {
    for (ChorusSmoother* smoother : stereo_chorus_smoothers(unit))
      smoother->current = smoother->target;
    unit.crossfade = {unit.base_frames,   unit.spread_frames,    unit.base_frames,
                      unit.spread_frames, unit.crossfade.length, unit.crossfade.length};
  }
  wet_output_stage_set(unit.wet, s.wet_low_cut_hz, s.wet_high_cut_hz, s.width);
}

namespace {

// The engine's sines and cosines, one call each.
struct StereoChorusDirectTrig {
  // The voice and channel arguments go unused here; they exist so that `StereoChorusStretchTrig`
  // can find its slot through the same interface.
  double drift_sin(double x) const noexcept { return math::sin(x); }
  double drift_cos(double x) const noexcept { return math::cos(x); }
  double voice_sin(std::size_t, std::size_t, double x) const noexcept { return math::sin(x); }
};

// One frame; `trig` gives the drift's sine and cosine and each voice's sine
// (voice k, channel) from their arguments.
template <class Trig>
std::array<float, 2> stereo_chorus_frame(StereoChorus& unit, float in_left, float in_right,
                                         const Trig& trig) noexcept {
  // From here on, parameter and tempo changes glide instead of jumping, until a reset.
  unit.running = true;
  stereo_chorus_glide(unit.increment);
  // The voices use the phase from before the step, so the first frame after a reset sweeps from
  // phase 0. `stereo_chorus_take_trig` and the settled stretch keep the same order.
  const double p0 = unit.phase;
  unit.phase = p0 + unit.increment.current;
  // One subtraction is enough while a step is below a whole cycle; 12 Hz at 48000 steps by
  // 0.00025.
  if (unit.phase >= 1.0) unit.phase -= 1.0;
  const double d0 = unit.drift_phase;
  unit.drift_phase = d0 + kStereoChorusDriftHz / unit.rate;
  if (unit.drift_phase >= 1.0) unit.drift_phase -= 1.0;
  for (ChorusSmoother* smoother : {&unit.excursion, &unit.phase_spread, &unit.right_phase,
                                   &unit.triangle_blend, &unit.drift}) {
    stereo_chorus_glide(*smoother);
  }
  for (ChorusSmoother& enable : unit.enables) stereo_chorus_enable_step(enable);
  // The mix takes the enable step so that a fade to dry reaches exact 0, the value that lets the
  // voice reads below be skipped.
  stereo_chorus_enable_step(unit.mix);
  stereo_chorus_glide(unit.wet_gain);
  // Taken on each frame, even with the mix at 0, so that a crossfade runs on in time while nothing
  // is heard of it.
  const PairCrossfadeStep step =
      delay_pair_crossfade_step(unit.crossfade, unit.base_frames, unit.spread_frames);

  float wet_left = 0.0f;
  float wet_right = 0.0f;
  const auto mix = static_cast<float>(unit.mix.current);
  if (mix != 0.0f) {
    const double s = trig.drift_sin(kStereoChorusTwoPi * d0);
    const double c = trig.drift_cos(kStereoChorusTwoPi * d0);
    // The four offsets lie a quarter turn apart and add up to 0, so with four voices the drift
    // moves them against each other without shifting their average phase.
    const std::array<double, kStereoChorusVoices> drift_offset = {s, c, -s, -c};
    double total = 0.0;
    // Dividing by the sum of the enables keeps the weights adding to 1 while voices fade. With
    // three voices at 1 and one at 0.5 the total is 3.5 and the weights are 0.286 three times and
    // 0.143.
    for (const ChorusSmoother& enable : unit.enables) total += enable.current;
    for (std::size_t k = 0; k < kStereoChorusVoices; ++k) {
      const double enable = unit.enables[k].current;
      // Saves the two reads of a silent voice, and also keeps 0 / 0 out of the weight when all
      // enables are 0.
      if (enable == 0.0) continue;
      const auto weight = static_cast<float>(enable / total);
      // The spread setting scales the fixed offsets: at 0.9 voice 1 runs 0.45 cycles ahead of
      // voice 0, and at 0 the voices differ by their drift alone.
      const double phase_left = p0 + kStereoChorusVoicePhase[k] * unit.phase_spread.current +
                                drift_offset[k] * unit.drift.current;
      const double phase_right = phase_left + unit.right_phase.current;
      const double blend = unit.triangle_blend.current;
      const double excursion = unit.excursion.current;
      const auto sine_left = [&trig, k](double x) { return trig.voice_sin(k, 0, x); };
      const auto sine_right = [&trig, k](double x) { return trig.voice_sin(k, 1, x); };
      wet_left +=
          stereo_chorus_tap_read(step, unit.left, k,
                                 stereo_chorus_shape(phase_left, blend, sine_left) * excursion) *
          weight;
      wet_right +=
          stereo_chorus_tap_read(step, unit.right, k,
                                 stereo_chorus_shape(phase_right, blend, sine_right) * excursion) *
          weight;
    }
  }
  // The input goes in after the reads, so delays count from the previous frame's sample. It is
  // pushed at mix 0 too, so the lines hold recent sound when the mix rises again.
  history_line_push(unit.left, flush_subnormal(in_left));
  history_line_push(unit.right, flush_subnormal(in_right));
  // Runs on zeros when the voices were skipped, so the filters' tails die away instead of freezing
  // and sounding later.
  auto wet = wet_output_stage_process_f32(unit.wet, wet_left, wet_right);
  // Returns the input as it came, without the subnormal flush that the pushed copy had.
  if (mix == 0.0f) return {in_left, in_right};
  const auto gain = static_cast<float>(unit.wet_gain.current);
  wet[0] *= gain;
  wet[1] *= gain;
  // A full mix returns the wet samples themselves, as in + (wet - in) could round away from them.
  if (mix == 1.0f) return wet;
  return {in_left + (wet[0] - in_left) * mix, in_right + (wet[1] - in_right) * mix};
}

// Sizes the work arrays below and sets how often the choice of path is made. It is a multiple of
// 4, so full stretches qualify for reads of four frames at a time: 130 frames split into 64, 64
// and 2.
constexpr std::size_t kStereoChorusStretch = 64;

// A stretch's sines and cosines, taken ahead over the block from a copy of
// the sweep's state. Each is handed out only for the argument it was taken
// for, bit for bit; any other argument gets its own call, so the frames give
// the frame function's bits whatever the copy predicted.
struct StereoChorusStretchTrig {
  struct Value {
    double argument;
    double result;
  };
  std::array<Value, kStereoChorusStretch> drift_sine;
  std::array<Value, kStereoChorusStretch> drift_cosine;
  // Frame, voice, channel.
  std::array<Value, kStereoChorusStretch * kStereoChorusVoices * 2> voice_sine;
  // Selects the slots of the current frame; `stereo_chorus_process_block` sets it before each call
  // of the frame function.
  std::size_t frame = 0;

  static double look_up(const Value& value, double x, double (*f)(double)) noexcept {
    // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which `==` does.
    if (std::bit_cast<std::uint64_t>(value.argument) == std::bit_cast<std::uint64_t>(x)) {
      return value.result;
    }
    return f(x);
  }
  double drift_sin(double x) const noexcept {
    return look_up(drift_sine[frame], x, [](double y) { return math::sin(y); });
  }
  double drift_cos(double x) const noexcept {
    return look_up(drift_cosine[frame], x, [](double y) { return math::cos(y); });
  }
  double voice_sin(std::size_t k, std::size_t channel, double x) const noexcept {
    // Frame 2, voice 1, right channel is slot (2 * 4 + 1) * 2 + 1 = 19.
    return look_up(voice_sine[(frame * kStereoChorusVoices + k) * 2 + channel], x,
                   [](double y) { return math::sin(y); });
  }
};

// A phase and a step in [0, 1) keep every phase there (the wrap is exact),
// so every angle of a stretch within a turn.
bool stereo_chorus_within_turn(double phase, double step) noexcept {
  // NaN fails each of these comparisons, so an odd state falls back to the general form.
  return phase >= 0 && phase < 1 && step >= 0 && step < 1;
}

// Angles within a turn take the shorter form, with the same bits.
void stereo_chorus_sincos(math::MathIsa isa, bool in_turn, std::span<const double> angles,
                          std::span<double> sines, std::span<double> cosines) {
  // Both callers pass the angles' own storage as `sines`, so the angles are overwritten; whoever
  // still needs them must copy them first.
  if (in_turn) {
    math::sincos_in_turn_block(isa, angles, sines, cosines);
  } else {
    math::sincos_block(isa, angles, sines, cosines);
  }
}

// The arguments the next `count` frames will ask for, from a copy of the
// sweep's state stepped as the frame steps it, and their sines and cosines
// in the processor's vector form.
void stereo_chorus_take_trig(const StereoChorus& unit, StereoChorusStretchTrig& trig,
                             std::size_t count, math::MathIsa isa) noexcept {
  // Copies of the four smoothers that feed sine arguments; `unit` itself is not advanced, as the
  // frame function still has to do that. If this stepping ever differs from the frame's, the
  // output stays right but the mismatched sines are computed again one by one.
  ChorusSmoother increment = unit.increment;
  ChorusSmoother phase_spread = unit.phase_spread;
  ChorusSmoother right_phase = unit.right_phase;
  ChorusSmoother drift = unit.drift;
  double phase = unit.phase;
  double drift_phase = unit.drift_phase;
  const bool drift_in_turn =
      stereo_chorus_within_turn(drift_phase, kStereoChorusDriftHz / unit.rate);
  std::array<double, kStereoChorusStretch> p0;
  // The first half holds the angles and then their sines, the second half the cosines.
  std::array<double, kStereoChorusStretch * 2> drift_values;
  for (std::size_t f = 0; f < count; ++f) {
    stereo_chorus_glide(increment);
    p0[f] = phase;
    phase = phase + increment.current;
    if (phase >= 1.0) phase -= 1.0;
    const double d0 = drift_phase;
    drift_phase = d0 + kStereoChorusDriftHz / unit.rate;
    if (drift_phase >= 1.0) drift_phase -= 1.0;
    stereo_chorus_glide(phase_spread);
    stereo_chorus_glide(right_phase);
    stereo_chorus_glide(drift);
    const double angle = kStereoChorusTwoPi * d0;
    // Stored now because the sine call below overwrites the angles in `drift_values`.
    trig.drift_sine[f].argument = angle;
    trig.drift_cosine[f].argument = angle;
    drift_values[f] = angle;
    // The voice phases need this frame's drift, so their arguments wait
    // for its sines; the smoothers' values are kept in the slots meanwhile.
    for (std::size_t k = 0; k < kStereoChorusVoices; ++k) {
      StereoChorusStretchTrig::Value* slot = &trig.voice_sine[(f * kStereoChorusVoices + k) * 2];
      slot[0].argument = phase_spread.current;
      slot[0].result = drift.current;
      slot[1].argument = right_phase.current;
    }
  }
  stereo_chorus_sincos(isa, drift_in_turn, std::span<const double>(drift_values.data(), count),
                       std::span<double>(drift_values.data(), count),
                       std::span<double>(drift_values.data() + kStereoChorusStretch, count));
  // A voice faded out to exactly 0 stays out for the stretch and is not
  // read, so its sines are not taken.
  std::array<bool, kStereoChorusVoices> live{};
  for (std::size_t k = 0; k < kStereoChorusVoices; ++k) {
    // The target counts as well: a voice about to fade in still has a current value of 0 here but
    // is read from the first frame of the stretch.
    live[k] = unit.enables[k].current != 0.0 || unit.enables[k].target != 0.0;
  }
  // Arguments of live voices are packed without gaps for one block call, and `places` remembers
  // the slot of each. The largest slot is 64 * 4 * 2 - 1 = 511, well within 16 bits.
  std::array<double, kStereoChorusStretch * kStereoChorusVoices * 2> arguments;
  std::array<std::uint16_t, kStereoChorusStretch * kStereoChorusVoices * 2> places;
  std::size_t taken = 0;
  for (std::size_t f = 0; f < count; ++f) {
    const double s = drift_values[f];
    const double c = drift_values[kStereoChorusStretch + f];
    trig.drift_sine[f].result = s;
    trig.drift_cosine[f].result = c;
    const std::array<double, kStereoChorusVoices> drift_offset = {s, c, -s, -c};
    for (std::size_t k = 0; k < kStereoChorusVoices; ++k) {
      const std::size_t at = (f * kStereoChorusVoices + k) * 2;
      // The three smoothed values parked in the slots must be taken out before the slots are
      // cleared below.
      const double spread = trig.voice_sine[at].argument;
      const double drift_now = trig.voice_sine[at].result;
      const double right = trig.voice_sine[at + 1].argument;
      // Has to add in the same order as `stereo_chorus_frame`; a different grouping could change
      // the last bit, and the lookup would then miss.
      const double phase_left =
          p0[f] + kStereoChorusVoicePhase[k] * spread + drift_offset[k] * drift_now;
      const double phase_right = phase_left + right;
      // Every slot holds an argument and its sine, 0 and 0 where unused.
      trig.voice_sine[at] = {0.0, 0.0};
      trig.voice_sine[at + 1] = {0.0, 0.0};
      if (!live[k]) continue;
      for (std::size_t channel = 0; channel < 2; ++channel) {
        arguments[taken] = kStereoChorusTwoPi * (channel == 0 ? phase_left : phase_right);
        places[taken] = static_cast<std::uint16_t>(at + channel);
        ++taken;
      }
    }
  }
  // Must come before the sine call, which replaces `arguments` with the results.
  for (std::size_t i = 0; i < taken; ++i) trig.voice_sine[places[i]].argument = arguments[i];
  math::sin_block(isa, std::span<const double>(arguments.data(), taken),
                  std::span<double>(arguments.data(), taken));
  for (std::size_t i = 0; i < taken; ++i) trig.voice_sine[places[i]].result = arguments[i];
}

// Stricter than `==` for zeros of different sign, and true for identical NaNs.
bool stereo_chorus_same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Whether the smoother's next step leaves it as it is, bit for bit.
bool stereo_chorus_glide_rests(const ChorusSmoother& smoother) noexcept {
  // Tries the step on a copy because a glide can come to rest without reaching its target: near 1
  // at 48000 it stalls about 5e-14 short, where the increment rounds away. Waiting for equality
  // with the target might never end.
  ChorusSmoother next = smoother;
  stereo_chorus_glide(next);
  return stereo_chorus_same_bits(next.current, smoother.current);
}

bool stereo_chorus_enable_rests(const ChorusSmoother& smoother) noexcept {
  ChorusSmoother next = smoother;
  stereo_chorus_enable_step(next);
  // The enable step can rewrite the target too, so both fields are compared.
  return stereo_chorus_same_bits(next.current, smoother.current) &&
         stereo_chorus_same_bits(next.target, smoother.target);
}

// Every smoother at rest and no crossfade running or about to start: each
// frame of the stretch then sees the same settings.
bool stereo_chorus_settled(const StereoChorus& unit) noexcept {
  for (const ChorusSmoother* smoother :
       {&unit.increment, &unit.excursion, &unit.phase_spread, &unit.right_phase,
        &unit.triangle_blend, &unit.drift, &unit.wet_gain}) {
    if (!stereo_chorus_glide_rests(*smoother)) return false;
  }
  for (const ChorusSmoother& enable : unit.enables) {
    if (!stereo_chorus_enable_rests(enable)) return false;
  }
  if (!stereo_chorus_enable_rests(unit.mix)) return false;
  const DelayPairCrossfade& fade = unit.crossfade;
  // The settled stretch reads at `base_frames` and `spread_frames` directly and never steps the
  // crossfade, so a pending change of either must send the stretch down the frame-by-frame path.
  return fade.counter >= fade.length && unit.base_frames == fade.new_base &&
         unit.spread_frames == fade.new_spread;
}

// Four cubic reads at once, lane i of `lines[i]` at `delays[i]`: the
// values `history_cubic_value` gives, each lane in its order of
// operations. Every delay lies within [2, limit], where the four samples
// lie inside the line and truncation is the floor; else the reads are
// taken one at a time.
struct StereoChorusLines {
  std::array<const HistoryLine*, 4> lines;
  double limit;
};

// `history_cubic_value(line, delay)` as it was `lag` pushes ago, for a
// read whose samples, `lag` further back, all lie within the line.
float stereo_chorus_lagged_cubic(const HistoryLine& line, double delay,
                                 std::uint64_t lag) noexcept {
  // Splits the delay into whole frames and a fraction; the four samples around that point are then
  // taken `lag` further back.
  const double whole = std::floor(delay);
  const std::uint64_t a = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
  const double t = delay - static_cast<double>(a);
  const std::uint64_t w = line.write_index;
  const std::uint64_t n = line.length;
  const auto at = [&line, w, n](std::uint64_t back) {
    // Wraps at most once, so `back` must not exceed the length. With a write index of 2 in a line
    // of 8, going back 5 lands on item 2 + 8 - 5 = 5.
    return line.items[w >= back ? w - back : w + n - back];
  };
  // With a delay of at least 2 the unsigned a - 1 cannot wrap below zero.
  const float p_minus = at(a - 1 + lag);
  const float p0 = at(a + lag);
  const float p1 = at(a + 1 + lag);
  const float p2 = at(a + 2 + lag);
  // Slopes at the two inner samples, each half the difference of its neighbours. The cubic built
  // from them equals `p0` at fraction 0 and `p1` at fraction 1, so it joins smoothly as the delay
  // crosses whole frames.
  const float m0 = (p1 - p_minus) / 2.0f;
  const float m1 = (p2 - p0) / 2.0f;
  const float c3 = m1 + m0 - 2.0f * (p1 - p0);
  const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
  const auto tf = static_cast<float>(t);
  return ((c3 * tf + c2) * tf + m0) * tf + p0;
}

// With `kLagged`, lane i reads as the line was `lags[i]` pushes ago, and
// the caller has made sure that every delay lies within [2, limit].
template <bool kLagged = false>
[[gnu::always_inline]] inline __m128 stereo_chorus_cubic4(
    const StereoChorusLines& lines, const std::array<double, 4>& delays,
    const std::array<std::uint64_t, 4>& lags = {}) noexcept {
  const __m128d low = _mm_set_pd(delays[1], delays[0]);
  const __m128d high = _mm_set_pd(delays[3], delays[2]);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d limit = _mm_set1_pd(lines.limit);
  const __m128d inside = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(low, two), _mm_cmple_pd(low, limit)),
                                    _mm_and_pd(_mm_cmpge_pd(high, two), _mm_cmple_pd(high, limit)));
  // A mask of 3 means that both halves of the combined test held, so all four delays are in range.
  // NaN fails the comparisons and takes the single reads.
  if (!kLagged && _mm_movemask_pd(inside) != 3) {
    return _mm_set_ps(history_cubic_value(*lines.lines[3], delays[3]),
                      history_cubic_value(*lines.lines[2], delays[2]),
                      history_cubic_value(*lines.lines[1], delays[1]),
                      history_cubic_value(*lines.lines[0], delays[0]));
  }
  const __m128i whole_low = _mm_cvttpd_epi32(low);
  const __m128i whole_high = _mm_cvttpd_epi32(high);
  // The fraction is formed in double precision and narrowed afterwards, as the single read does;
  // narrowing the delay first would lose bits of the fraction.
  const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(low, _mm_cvtepi32_pd(whole_low))),
                                 _mm_cvtpd_ps(_mm_sub_pd(high, _mm_cvtepi32_pd(whole_high))));
  alignas(16) std::int32_t whole[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(whole), _mm_unpacklo_epi64(whole_low, whole_high));
  // Each lane's four samples side by side, oldest first, as `history_run`
  // finds them; a read that straddles the wrap sends all four lanes to the
  // one-at-a-time reads.
  std::array<const float*, 4> runs;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto a = static_cast<std::uint64_t>(whole[i]);
    // The run ends at the sample a - 1 + lag back, the newest of the four, and starts at a + 2 +
    // lag.
    runs[i] = history_run(*lines.lines[i], a - 1 + lags[i], 4);
  }
  if (runs[0] == nullptr || runs[1] == nullptr || runs[2] == nullptr || runs[3] == nullptr) {
    if constexpr (kLagged) {
      // The plain read knows no lag, so the lagged case needs its own one-at-a-time form.
      return _mm_set_ps(stereo_chorus_lagged_cubic(*lines.lines[3], delays[3], lags[3]),
                        stereo_chorus_lagged_cubic(*lines.lines[2], delays[2], lags[2]),
                        stereo_chorus_lagged_cubic(*lines.lines[1], delays[1], lags[1]),
                        stereo_chorus_lagged_cubic(*lines.lines[0], delays[0], lags[0]));
    }
    return _mm_set_ps(history_cubic_value(*lines.lines[3], delays[3]),
                      history_cubic_value(*lines.lines[2], delays[2]),
                      history_cubic_value(*lines.lines[1], delays[1]),
                      history_cubic_value(*lines.lines[0], delays[0]));
  }
  // The names fit after the transpose. Until then each register holds one lane's four samples;
  // afterwards each holds the same tap point for all four lanes.
  __m128 p2 = _mm_loadu_ps(runs[0]);
  __m128 p1 = _mm_loadu_ps(runs[1]);
  __m128 p0 = _mm_loadu_ps(runs[2]);
  __m128 p_minus = _mm_loadu_ps(runs[3]);
  _MM_TRANSPOSE4_PS(p2, p1, p0, p_minus);
  const __m128 two_f = _mm_set1_ps(2.0f);
  const __m128 m0 = _mm_div_ps(_mm_sub_ps(p1, p_minus), two_f);
  const __m128 m1 = _mm_div_ps(_mm_sub_ps(p2, p0), two_f);
  const __m128 rise = _mm_sub_ps(p1, p0);
  // Separate multiplies and adds in the scalar order; regrouping or fusing them would change the
  // rounding and part this path from the single reads.
  const __m128 c3 = _mm_sub_ps(_mm_add_ps(m1, m0), _mm_mul_ps(_mm_set1_ps(2.0f), rise));
  const __m128 c2 = _mm_sub_ps(
      _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(3.0f), rise), _mm_mul_ps(_mm_set1_ps(2.0f), m0)), m1);
  return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), m0), t),
                    p0);
}

// `count` frames of a settled unit, each as `stereo_chorus_frame` gives it:
// the settings are taken once; the sweep's phases, then their sines over
// the stretch in the processor's vector form (the same arguments as the
// frame's, so the same values); then the voices' reads frame by frame and
// the wet stage over the stretch.
void stereo_chorus_settled_stretch(StereoChorus& unit, float* x, std::size_t count,
                                   math::MathIsa isa) noexcept {
  // A stretch can be the first thing a unit plays, so the flag is set here as in the frame
  // function.
  unit.running = true;
  const double increment = unit.increment.current;
  const double drift_step = kStereoChorusDriftHz / unit.rate;
  const auto mix = static_cast<float>(unit.mix.current);
  double total = 0.0;
  for (const ChorusSmoother& enable : unit.enables) total += enable.current;
  std::array<std::size_t, kStereoChorusVoices> voices{};
  std::array<float, kStereoChorusVoices> weights{};
  std::array<double, kStereoChorusVoices> taps{};
  std::size_t live = 0;
  for (std::size_t k = 0; k < kStereoChorusVoices; ++k) {
    const double enable = unit.enables[k].current;
    if (enable == 0.0) continue;
    // Packs the enabled voices to the front, so that the loops below run over `live` entries.
    // Voices 0 and 2 alone would give `voices` 0, 2 and `live` 2.
    voices[live] = k;
    weights[live] = static_cast<float>(enable / total);
    // The fixed part of the delay, added up in the order used by `stereo_chorus_tap_read`, with
    // the modulation coming last.
    taps[live] = unit.base_frames + kStereoChorusVoiceSpread[k] * unit.spread_frames;
    ++live;
  }
  const double spread = unit.phase_spread.current;
  const double right_phase = unit.right_phase.current;
  const double blend = unit.triangle_blend.current;
  const double excursion = unit.excursion.current;
  const double drift = unit.drift.current;

  std::array<double, kStereoChorusStretch> p0;
  std::array<double, kStereoChorusStretch> drift_sin;
  std::array<double, kStereoChorusStretch> drift_cos;
  const bool drift_in_turn = stereo_chorus_within_turn(unit.drift_phase, drift_step);
  // Advances both phases over the whole stretch before any audio is handled, and at mix 0 too, so
  // that the sweep keeps its place in time.
  for (std::size_t f = 0; f < count; ++f) {
    p0[f] = unit.phase;
    unit.phase = p0[f] + increment;
    if (unit.phase >= 1.0) unit.phase -= 1.0;
    const double d0 = unit.drift_phase;
    unit.drift_phase = d0 + drift_step;
    if (unit.drift_phase >= 1.0) unit.drift_phase -= 1.0;
    drift_sin[f] = kStereoChorusTwoPi * d0;
  }
  std::array<float, kStereoChorusStretch> wet_left;
  std::array<float, kStereoChorusStretch> wet_right;
  if (mix != 0.0f) {
    stereo_chorus_sincos(isa, drift_in_turn, std::span<const double>(drift_sin.data(), count),
                         std::span<double>(drift_sin.data(), count),
                         std::span<double>(drift_cos.data(), count));
    // Voice v's phases, left then right, `count` each; then their sines.
    std::array<double, kStereoChorusStretch * kStereoChorusVoices * 2> phases;
    std::array<double, kStereoChorusStretch * kStereoChorusVoices * 2> sines;
    for (std::size_t v = 0; v < live; ++v) {
      const std::size_t k = voices[v];
      // Blocks are packed by `count`, not by the stretch size, so the values form one gapless run
      // for the sine call. With 64 frames the second live voice has its left phases at 128 and its
      // right phases at 192.
      double* left = phases.data() + 2 * v * count;
      double* right = left + count;
      // Offsets s, c, -s, -c for voices 0 to 3.
      const double* offsets = k % 2 == 0 ? drift_sin.data() : drift_cos.data();
      // Together with the choice above, voice 3 takes the cosine with a minus sign. Multiplying by
      // 1 or -1 is exact, so the offsets keep their bits.
      const double sign = k < 2 ? 1.0 : -1.0;
      const double voice_phase = kStereoChorusVoicePhase[k] * spread;
      double* left_sines = sines.data() + 2 * v * count;
      double* right_sines = left_sines + count;
      for (std::size_t f = 0; f < count; ++f) {
        const double offset = sign * offsets[f];
        const double phase = p0[f] + voice_phase + offset * drift;
        left[f] = phase;
        right[f] = phase + right_phase;
        left_sines[f] = kStereoChorusTwoPi * phase;
        right_sines[f] = kStereoChorusTwoPi * (phase + right_phase);
      }
    }
    const std::size_t taken = 2 * live * count;
    // The voice phases carry spread, drift and channel offsets and can leave the first turn, so
    // the general sine form is used here and not the in-turn one.
    math::sin_block(isa, std::span<const double>(sines.data(), taken),
                    std::span<double>(sines.data(), taken));
    // Each voice's delays: the shape of its sine, blended towards the
    // triangle of its phase.
    for (std::size_t v = 0; v < live; ++v) {
      for (std::size_t c = 0; c < 2; ++c) {
        double* values = sines.data() + (2 * v + c) * count;
        const double* phase = phases.data() + (2 * v + c) * count;
        // Without a triangle share the phase is not needed, and the loop matches
        // `stereo_chorus_shape` at blend 0.
        if (blend == 0.0) {
          const double tap = taps[v];
          for (std::size_t f = 0; f < count; ++f) {
            values[f] = tap + (0.5 + 0.5 * values[f]) * excursion;
          }
          continue;
        }
        for (std::size_t f = 0; f < count; ++f) {
          const double sine = values[f];
          // The sine is already known, so the callable ignores its argument and returns it.
          values[f] = taps[v] + stereo_chorus_shape(phase[f], blend, [sine](double) {
                                  return sine;
                                }) * excursion;
        }
      }
    }
    // The lanes' delays stay within both lines: a - 1 down to delay 1,
    // a + 2 up to the line's length.
    const StereoChorusLines lines = {
        {&unit.left, &unit.right, &unit.left, &unit.right},
        static_cast<double>(std::min(unit.left.length, unit.right.length)) - 3.0};
    // When every delay of the stretch stays `count` frames short of that,
    // the inputs are pushed first and each channel of each voice is read
    // four frames at a time, frame f as the line was `count - f` pushes
    // ago.
    const double lagged_limit = lines.limit - static_cast<double>(count);
    // Two delays a step (`taken` is even); NaN fails both compares.
    __m128d inside = _mm_castsi128_pd(_mm_set1_epi32(-1));
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d limit = _mm_set1_pd(lagged_limit);
    for (std::size_t i = 0; i < taken; i += 2) {
      const __m128d delay = _mm_loadu_pd(sines.data() + i);
      inside = _mm_and_pd(inside, _mm_and_pd(_mm_cmpge_pd(delay, two), _mm_cmple_pd(delay, limit)));
    }
    // The lagged path takes four frames a step and has no tail loop, so a count such as 2 goes
    // through the frame-by-frame loop.
    const bool fits = count % 4 == 0 && _mm_movemask_pd(inside) == 3;
    if (fits) {
      // All pushes precede the reads here; the lags below are counted from this state of the
      // lines.
      for (std::size_t f = 0; f < count; ++f) {
        history_line_push(unit.left, flush_subnormal(x[2 * f]));
        history_line_push(unit.right, flush_subnormal(x[2 * f + 1]));
      }
      const StereoChorusLines left_lines = {{&unit.left, &unit.left, &unit.left, &unit.left},
                                            lagged_limit};
      const StereoChorusLines right_lines = {{&unit.right, &unit.right, &unit.right, &unit.right},
                                             lagged_limit};
      __m128 left_sum[kStereoChorusStretch / 4];
      __m128 right_sum[kStereoChorusStretch / 4];
      for (std::size_t i = 0; i < kStereoChorusStretch / 4; ++i) {
        left_sum[i] = _mm_setzero_ps();
        right_sum[i] = _mm_setzero_ps();
      }
      // Voices are added in the same order as in the frame function, because float sums depend on
      // it.
      for (std::size_t v = 0; v < live; ++v) {
        const __m128 weight = _mm_set1_ps(weights[v]);
        for (std::size_t f = 0; f < count; f += 4) {
          // The frame function reads before it pushes, so frame f has to look past its own sample
          // and all later ones. In a stretch of 64 the first frame has lag 64 and the last lag 1.
          const std::array<std::uint64_t, 4> lags = {count - f, count - f - 1, count - f - 2,
                                                     count - f - 3};
          const double* left = sines.data() + 2 * v * count + f;
          const double* right = left + count;
          const __m128 l =
              stereo_chorus_cubic4<true>(left_lines, {left[0], left[1], left[2], left[3]}, lags);
          const __m128 r = stereo_chorus_cubic4<true>(
              right_lines, {right[0], right[1], right[2], right[3]}, lags);
          left_sum[f / 4] = _mm_add_ps(left_sum[f / 4], _mm_mul_ps(l, weight));
          right_sum[f / 4] = _mm_add_ps(right_sum[f / 4], _mm_mul_ps(r, weight));
        }
      }
      for (std::size_t f = 0; f < count; f += 4) {
        _mm_storeu_ps(wet_left.data() + f, left_sum[f / 4]);
        _mm_storeu_ps(wet_right.data() + f, right_sum[f / 4]);
      }
    }
    // Keeps the read-then-push order of each frame, as it must where a delay comes too close to
    // the line's end for the lagged limit.
    for (std::size_t f = 0; !fits && f < count; ++f) {
      // Two voices at a time, both channels each; a lone last voice is
      // read twice.
      alignas(16) std::array<float, 2 * kStereoChorusVoices> reads;
      for (std::size_t v = 0; v < live; v += 2) {
        // Pairing a lone voice with itself keeps all four lanes valid. The duplicate lands past
        // the live entries, and the sum below does not reach it.
        const std::size_t w = v + 1 < live ? v + 1 : v;
        const std::array<double, 4> delays = {
            sines[2 * v * count + f], sines[(2 * v + 1) * count + f], sines[2 * w * count + f],
            sines[(2 * w + 1) * count + f]};
        // `v` is even, so the offset is a multiple of four floats and the aligned store holds.
        _mm_store_ps(reads.data() + 2 * v, stereo_chorus_cubic4(lines, delays));
      }
      float left = 0.0f;
      float right = 0.0f;
      for (std::size_t v = 0; v < live; ++v) {
        left += reads[2 * v] * weights[v];
        right += reads[2 * v + 1] * weights[v];
      }
      history_line_push(unit.left, flush_subnormal(x[2 * f]));
      history_line_push(unit.right, flush_subnormal(x[2 * f + 1]));
      wet_left[f] = left;
      wet_right[f] = right;
    }
  } else {
    // At mix 0 no voice is read, but the lines still take the input and the wet stage still gets
    // zeros, as in the frame function.
    for (std::size_t f = 0; f < count; ++f) {
      history_line_push(unit.left, flush_subnormal(x[2 * f]));
      history_line_push(unit.right, flush_subnormal(x[2 * f + 1]));
      wet_left[f] = 0.0f;
      wet_right[f] = 0.0f;
    }
  }
  wet_output_stage_process_block_f32(unit.wet, wet_left.data(), wet_right.data(), count);
  // Dry output is the input, which is still in `x`, so nothing is written.
  if (mix == 0.0f) return;
  const auto gain = static_cast<float>(unit.wet_gain.current);
  for (std::size_t f = 0; f < count; ++f) {
    const float l = wet_left[f] * gain;
    const float r = wet_right[f] * gain;
    float* y = x + 2 * f;
    if (mix == 1.0f) {
      y[0] = l;
      y[1] = r;
    } else {
      y[0] = y[0] + (l - y[0]) * mix;
      y[1] = y[1] + (r - y[1]) * mix;
    }
  }
}

}  // namespace

// The reference for the block form: each sine gets its own call, and a caller may alternate freely
// between single frames and blocks.
std::array<float, 2> stereo_chorus_process(StereoChorus& unit, float in_left,
                                           float in_right) noexcept {
  return stereo_chorus_frame(unit, in_left, in_right, StereoChorusDirectTrig{});
}

// Works in place on interleaved pairs. The path is chosen at the start of each stretch, so a glide
// that ends inside one is finished frame by frame and the next stretch can take the settled path.
void stereo_chorus_process_block(StereoChorus& unit, float* interleaved,
                                 std::size_t frames) noexcept {
  StereoChorusStretchTrig trig;
  const math::MathIsa isa = unit_math_isa();
  for (std::size_t at = 0; at < frames; at += kStereoChorusStretch) {
    const std::size_t count = std::min(kStereoChorusStretch, frames - at);
    if (stereo_chorus_settled(unit)) {
      stereo_chorus_settled_stretch(unit, interleaved + 2 * at, count, isa);
      continue;
    }
    // Must run on the state the first frame of the stretch will start from, before any of its
    // frames is processed.
    stereo_chorus_take_trig(unit, trig, count, isa);
    for (std::size_t f = 0; f < count; ++f) {
      trig.frame = f;
      float* x = interleaved + 2 * (at + f);
      const std::array<float, 2> y = stereo_chorus_frame(unit, x[0], x[1], trig);
      x[0] = y[0];
      x[1] = y[1];
    }
  }
}

// Empties the lines, the phases and the wet stage but keeps settings and tempo. Clearing `running`
// before applying makes the smoothers jump and ends any crossfade, so no old glide carries over.
void stereo_chorus_reset(StereoChorus& unit) {
  history_line_clear(unit.left);
  history_line_clear(unit.right);
  unit.phase = 0;
  unit.drift_phase = 0;
  wet_output_stage_reset(unit.wet);
  unit.running = false;
  stereo_chorus_apply(unit);
}

// Looks at stored sound alone: neither line holds a non-zero sample and the wet stage reports
// silence. Sweep phases and smoothers still in motion do not count.
bool stereo_chorus_is_silent(const StereoChorus& unit) noexcept {
  return unit.left.non_zero == 0 && unit.right.non_zero == 0 &&
         wet_output_stage_is_silent(unit.wet);
}

}  // namespace veltrane::fx
