/*
 * Runs a stereo signal through a low cut and a high cut, then scales its width; a separate level
 * ducker turns one signal down by the level of another. The set functions write targets, and
 * processing moves the live values toward them a step per frame. `running` chooses between gliding
 * and jumping: processing sets it, a reset clears it, and settings made while it is clear take
 * effect at once. The block forms test whether the next glide step would change a value's bits; if
 * not, they hold the value and run the filter arithmetic alone, in the frame form's order of
 * operations.
 */
#include "core/fx/units/common/wet_stages.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {

namespace {

constexpr double kGlideSeconds = 0.012;
// An exponential glide only creeps toward 0, so a section fading out counts as off from here down.
// From 1 at 48 kHz that takes about 23 * 576, or some 13,000 frames.
constexpr double kAmountFloor = 1e-10;
constexpr double kStateFloor = kCutFilterStateFloor;

// The share of the remaining distance that a value covers per frame, with `kGlideSeconds` as the
// time constant: 48000 Hz gives 576 frames and a factor of about 0.0017. A rate that isn't finite
// gives 1.0, which `glide` takes as a jump.
double glide_factor(double sample_rate) noexcept {
  if (!std::isfinite(sample_rate)) return 1.0;
  const double frames = std::max(sample_rate, 1.0) * kGlideSeconds;
  if (!(frames > 2.220446049250313e-16)) return 1.0;
  return 1.0 - math::exp(-1.0 / frames);
}

double glide(double current, double target, double factor) noexcept {
  if (factor == 1.0) return target;
  const double difference = target - current;
  // Finite ends can lie so far apart that their difference overflows (1e308 to -1e308); the form
  // below weights each end before adding them.
  if (std::isfinite(difference)) return current + factor * difference;
  return target * factor + (1.0 - factor) * current;
}

// Writes targets only; the live values follow by gliding or through `jump_section`. A cutoff that
// is zero, negative or not finite turns the section off.
void set_section(CutFilterSection& section, double cutoff_hz, double sample_rate) {
  if (std::isfinite(cutoff_hz) && cutoff_hz > 0) {
    // Stays below half the rate, where the tangent would blow up. The check has to come before the
    // clamp, which needs ordered bounds, and it fails for a NaN rate too.
    const double high = 0.45 * sample_rate;
    base::ensure(10.0 <= high, "min > max, or either was NaN");
    // 12000 Hz at a rate of 48000 gives tan(pi / 4) = 1 and so a coefficient of 0.5.
    const double g = math::tan(std::numbers::pi * std::clamp(cutoff_hz, 10.0, high) / sample_rate);
    const double coefficient = g / (1.0 + g);
    if (std::isfinite(coefficient)) section.coefficient_target = coefficient;
    section.amount_target = 1.0;
  } else {
    // The coefficient target is left alone, so the section fades out at the cutoff it had.
    section.amount_target = 0.0;
  }
}

void jump_section(CutFilterSection& section) noexcept {
  section.amount = section.amount_target;
  section.coefficient = section.coefficient_target;
  section.state_left = 0;
  section.state_right = 0;
}

// One low-pass step; `state` carries the memory to the next frame. With g = 0.5, an empty state
// and a constant input of 1, the first call returns 0.5 and leaves the state at 1, and the second
// returns 1.
double filter_channel(double x, double& state, double g) noexcept {
  const double v = (x - state) * g;
  const double lp = state + v;
  state = lp + v;
  // `wet_output_stage_is_silent` looks for exact zeros, which a tail left to decay by itself would
  // take far longer to reach.
  if (std::fabs(state) < kStateFloor) state = 0;
  return lp;
}

}  // namespace

CutFilterPair cut_filter_pair_new(double sample_rate) noexcept {
  CutFilterPair pair;
  pair.sample_rate = sample_rate;
  const double factor = glide_factor(sample_rate);
  for (CutFilterSection* section : {&pair.low_cut, &pair.high_cut}) {
    section->coefficient_factor = factor;
    section->amount_factor = factor;
  }
  return pair;
}

void cut_filter_pair_set(CutFilterPair& pair, double low_cut_hz, double high_cut_hz, bool running) {
  set_section(pair.low_cut, low_cut_hz, pair.sample_rate);
  set_section(pair.high_cut, high_cut_hz, pair.sample_rate);
  // A stopped pair takes its settings at once and with empty filter memory; a running one keeps
  // its memory and glides.
  if (!running) {
    jump_section(pair.low_cut);
    jump_section(pair.high_cut);
  }
}

namespace {

// One frame of a section, shared by the frame and block forms.
template <bool kHighPass>
StereoPair cut_section_step(CutFilterSection& section, StereoPair frame) noexcept {
  section.amount = glide(section.amount, section.amount_target, section.amount_factor);
  // Tested after the glide step, so the frame that drops under the floor already passes unchanged.
  // A section turned on again starts from empty states, and its coefficient stays where it stood
  // while off.
  if (section.amount_target == 0.0 && section.amount <= kAmountFloor) {
    section.state_left = 0;
    section.state_right = 0;
    section.amount = 0;
    section.amount_target = 0;
    return frame;
  }
  section.coefficient =
      glide(section.coefficient, section.coefficient_target, section.coefficient_factor);
  const double g = section.coefficient;
  const double a = section.amount;
  const std::array<double*, 2> states = {&section.state_left, &section.state_right};
  for (std::size_t c = 0; c < 2; ++c) {
    const double x = frame[c];
    const double lp = filter_channel(x, *states[c], g);
    // `a` blends input and filtered sample: 0 gives x, 1 gives lp or, for the high-pass, x - lp.
    // The block forms repeat this grouping, so regrouping it in one place alone could make their
    // rounding differ.
    frame[c] = kHighPass ? x + a * ((x - lp) - x) : x + a * (lp - x);
  }
  return frame;
}

}  // namespace

StereoPair smoothed_gain_step_flush(CutFilterSection& section, StereoPair frame,
                                    bool high_pass) noexcept {
  return high_pass ? cut_section_step<true>(section, frame)
                   : cut_section_step<false>(section, frame);
}

StereoPair cut_filter_pair_process(CutFilterPair& pair, StereoPair frame) noexcept {
  frame = smoothed_gain_step_flush(pair.low_cut, frame, true);
  return smoothed_gain_step_flush(pair.high_cut, frame, false);
}

namespace {

// Stricter than ==: 0.0 and -0.0 differ, while a NaN matches its own bits. A glide rests once its
// step rounds away, which can happen slightly short of the target, so a comparison with the target
// would miss it.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One section over the frames: while its glides rest, their values are fixed
// and the frame's other arithmetic runs alone.
void section_block(CutFilterSection& section, double* left, double* right, std::size_t frames,
                   bool high_pass) noexcept {
  std::size_t i = 0;
  while (i < frames) {
    // Tries the next glide step without storing it. If it returns the value it started from, each
    // later step would too, since `glide` depends on nothing but these inputs.
    const double amount = glide(section.amount, section.amount_target, section.amount_factor);
    const double coefficient =
        glide(section.coefficient, section.coefficient_target, section.coefficient_factor);
    const bool off = section.amount_target == 0.0 && amount <= kAmountFloor;
    const bool rest =
        same_bits(amount, section.amount) && (off || same_bits(coefficient, section.coefficient));
    // A fade that has just dropped under the floor still comes through here: the frame step sets
    // its amount to 0, and the next turn of the loop finds it off and at rest.
    if (!rest) {
      const StereoPair y = smoothed_gain_step_flush(section, {left[i], right[i]}, high_pass);
      left[i] = y[0];
      right[i] = y[1];
      ++i;
      continue;
    }
    // The remaining samples pass through in place, so there is nothing to write to them.
    if (off) {
      section.state_left = 0;
      section.state_right = 0;
      section.amount = 0;
      section.amount_target = 0;
      return;
    }
    const double g = coefficient;
    const double a = amount;
    double state_left = section.state_left;
    double state_right = section.state_right;
    for (; i < frames; ++i) {
      const double x = left[i];
      const double lp = filter_channel(x, state_left, g);
      left[i] = high_pass ? x + a * ((x - lp) - x) : x + a * (lp - x);
      const double z = right[i];
      const double lz = filter_channel(z, state_right, g);
      right[i] = high_pass ? z + a * ((z - lz) - z) : z + a * (lz - z);
    }
    section.state_left = state_left;
    section.state_right = state_right;
  }
}

// Whether the section's next frame leaves its glides where they are, and
// whether it is then off (passing its input through).
bool section_rests(const CutFilterSection& section, bool& off) noexcept {
  const double amount = glide(section.amount, section.amount_target, section.amount_factor);
  const double coefficient =
      glide(section.coefficient, section.coefficient_target, section.coefficient_factor);
  off = section.amount_target == 0.0 && amount <= kAmountFloor;
  return same_bits(amount, section.amount) && (off || same_bits(coefficient, section.coefficient));
}

// `filter_channel` for both channels in SSE2 lanes, each lane in its order.
inline __m128d cut_filter_lanes(__m128d x, __m128d& state, __m128d g) noexcept {
  const __m128d v = _mm_mul_pd(_mm_sub_pd(x, state), g);
  const __m128d lp = _mm_add_pd(state, v);
  state = _mm_add_pd(lp, v);
  // Clearing the sign bit gives the magnitude. A NaN compares false and so stays in the state, as
  // it does in the scalar test.
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), state);
  state = _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(kStateFloor)), state);
  return lp;
}

// Both sections on and at rest: each frame passes the low cut, then the
// high cut, both channels in SSE2 lanes.
void pair_block_at_rest(CutFilterPair& pair, double* left, double* right,
                        std::size_t frames) noexcept {
  const __m128d low_g = _mm_set1_pd(pair.low_cut.coefficient);
  const __m128d low_a = _mm_set1_pd(pair.low_cut.amount);
  const __m128d high_g = _mm_set1_pd(pair.high_cut.coefficient);
  const __m128d high_a = _mm_set1_pd(pair.high_cut.amount);
  // `_mm_set_pd` takes the upper lane first: left sits in the lower lane, as the storel and storeh
  // calls expect.
  __m128d low_state = _mm_set_pd(pair.low_cut.state_right, pair.low_cut.state_left);
  __m128d high_state = _mm_set_pd(pair.high_cut.state_right, pair.high_cut.state_left);
  for (std::size_t i = 0; i < frames; ++i) {
    const __m128d x = _mm_set_pd(right[i], left[i]);
    const __m128d lp = cut_filter_lanes(x, low_state, low_g);
    const __m128d y = _mm_add_pd(x, _mm_mul_pd(low_a, _mm_sub_pd(_mm_sub_pd(x, lp), x)));
    const __m128d lz = cut_filter_lanes(y, high_state, high_g);
    const __m128d z = _mm_add_pd(y, _mm_mul_pd(high_a, _mm_sub_pd(lz, y)));
    _mm_storel_pd(left + i, z);
    _mm_storeh_pd(right + i, z);
  }
  // Only the states go back; at rest the amounts and coefficients already hold the bits a glide
  // step would give.
  _mm_storel_pd(&pair.low_cut.state_left, low_state);
  _mm_storeh_pd(&pair.low_cut.state_right, low_state);
  _mm_storel_pd(&pair.high_cut.state_left, high_state);
  _mm_storeh_pd(&pair.high_cut.state_right, high_state);
}

}  // namespace

bool cut_filter_pair_rests_on(const CutFilterPair& pair) noexcept {
  bool low_off = false;
  bool high_off = false;
  return section_rests(pair.low_cut, low_off) && section_rests(pair.high_cut, high_off) &&
         !low_off && !high_off;
}

void cut_filter_pair_process_block(CutFilterPair& pair, double* left, double* right,
                                   std::size_t frames) noexcept {
  bool low_off = false;
  bool high_off = false;
  if (frames > 0 && section_rests(pair.low_cut, low_off) &&
      section_rests(pair.high_cut, high_off) && !low_off && !high_off) {
    // Both on and at rest: each frame through both, both channels in SSE2
    // lanes.
    pair_block_at_rest(pair, left, right, frames);
    return;
  }
  // The sections act one after the other on each frame, and neither reads
  // the other's state: the low cut over every frame, then the high cut.
  section_block(pair.low_cut, left, right, frames, true);
  section_block(pair.high_cut, left, right, frames, false);
}

void wet_output_stage_process_block(WetOutputStage& stage, double* left, double* right,
                                    std::size_t frames) noexcept {
  if (wet_output_stage_passes(stage)) {
    wet_output_stage_pass(stage);
    return;
  }
  // One look decides for the whole block: a width that comes to rest midway still goes frame by
  // frame to the end.
  if (!same_bits(glide(stage.width, stage.width_target, stage.width_factor), stage.width)) {
    for (std::size_t i = 0; i < frames; ++i) {
      const StereoPair y = wet_output_stage_process(stage, left[i], right[i]);
      left[i] = y[0];
      right[i] = y[1];
    }
    return;
  }
  // A resting width can wait until the filters have finished the block, because it keeps no memory
  // from frame to frame.
  stage.running = true;
  cut_filter_pair_process_block(stage.filters, left, right, frames);
  const double w = stage.width;
  if (w == 1.0) return;
  for (std::size_t i = 0; i < frames; ++i) {
    const double a = left[i];
    const double b = right[i];
    // Gives both channels the same bits, which rounding in the general form need not do.
    if (w == 0.0) {
      const double mid = (a + b) / 2.0;
      left[i] = mid;
      right[i] = mid;
    } else {
      // Scales the difference and keeps the mean: a = 1, b = 0 and w = 2 give e = 0.5, hence 1.5
      // and -0.5.
      const double e = (w - 1.0) * (a - b) / 2.0;
      left[i] = a + e;
      right[i] = b - e;
    }
  }
}

bool cut_filter_pair_rests(const CutFilterPair& pair, bool& low_off, bool& high_off) noexcept {
  // Both calls run before the `&&`, so both flags are set even while the low cut still glides.
  const bool low = section_rests(pair.low_cut, low_off);
  const bool high = section_rests(pair.high_cut, high_off);
  return low && high;
}

// The flags are written only if the first two tests hold, so read them only after a true result.
bool wet_output_stage_rests(const WetOutputStage& stage, bool& low_off, bool& high_off) noexcept {
  return !wet_output_stage_passes(stage) &&
         same_bits(glide(stage.width, stage.width_target, stage.width_factor), stage.width) &&
         cut_filter_pair_rests(stage.filters, low_off, high_off);
}

// Works in double on stack pieces of up to 64 frames (150 frames run as 64, 64 and 22) and narrows
// only the finished samples. Each piece asks anew whether the stage passes, so once a fade has
// ended, later pieces are left untouched.
void wet_output_stage_process_block_f32(WetOutputStage& stage, float* left, float* right,
                                        std::size_t frames) noexcept {
  constexpr std::size_t kStretch = 64;
  std::array<double, kStretch> l;
  std::array<double, kStretch> r;
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    if (wet_output_stage_passes(stage)) {
      wet_output_stage_pass(stage);
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      l[i] = left[at + i];
      r[i] = right[at + i];
    }
    wet_output_stage_process_block(stage, l.data(), r.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      left[at + i] = static_cast<float>(l[i]);
      right[at + i] = static_cast<float>(r[i]);
    }
  }
}

WetOutputStage wet_output_stage_new(double sample_rate) noexcept {
  // The lower bound keeps 0.45 * rate at 3600 or more, so the check in `set_section` holds for a
  // stage made here.
  const double rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0) : 48000.0;
  WetOutputStage stage;
  stage.filters = cut_filter_pair_new(rate);
  stage.width_factor = 1.0 - math::exp(-1.0 / (kGlideSeconds * rate));
  return stage;
}

void wet_output_stage_set(WetOutputStage& stage, double low_cut_hz, double high_cut_hz,
                          double width) {
  cut_filter_pair_set(stage.filters, low_cut_hz, high_cut_hz, stage.running);
  // A width that isn't finite leaves the old target. 0 is mono, 1 changes nothing and 2 doubles
  // the difference between the channels.
  if (std::isfinite(width)) {
    stage.width_target = std::clamp(width, 0.0, 2.0);
    if (!stage.running) stage.width = stage.width_target;
  }
}

// Lands the glides on their targets and empties the filters, keeping the settings. The next
// `wet_output_stage_set` then jumps until a frame is processed.
void wet_output_stage_reset(WetOutputStage& stage) noexcept {
  for (CutFilterSection* section : {&stage.filters.low_cut, &stage.filters.high_cut}) {
    section->amount = section->amount_target;
    if (std::isfinite(section->coefficient_target)) {
      section->coefficient = section->coefficient_target;
    }
    section->state_left = 0;
    section->state_right = 0;
  }
  if (std::isfinite(stage.width_target)) stage.width = stage.width_target;
  stage.running = false;
}

StereoPair wet_output_stage_process(WetOutputStage& stage, double left, double right) noexcept {
  stage.running = true;
  StereoPair frame = cut_filter_pair_process(stage.filters, {left, right});
  // The width steps before it is used, so the block form's test of the next step covers its first
  // frame.
  stage.width = glide(stage.width, stage.width_target, stage.width_factor);
  const double w = stage.width;
  if (w == 1.0) return frame;
  if (w == 0.0) {
    const double mid = (frame[0] + frame[1]) / 2.0;
    return {mid, mid};
  }
  const double e = (w - 1.0) * (frame[0] - frame[1]) / 2.0;
  return {frame[0] + e, frame[1] - e};
}

std::array<float, 2> wet_output_stage_process_f32(WetOutputStage& stage, float left,
                                                  float right) noexcept {
  const StereoPair out = wet_output_stage_process(stage, left, right);
  return {static_cast<float>(out[0]), static_cast<float>(out[1])};
}

// True when the stage would hand back its input. The amounts must be exactly 0, not just under the
// floor; the frame step brings a faded section there.
bool wet_output_stage_passes(const WetOutputStage& stage) noexcept {
  const auto off = [](const CutFilterSection& section) {
    return section.amount_target == 0.0 && section.amount == 0.0;
  };
  return off(stage.filters.low_cut) && off(stage.filters.high_cut) && stage.width == 1.0 &&
         stage.width_target == 1.0;
}

// Stands in for processing while the stage passes: the filters are left empty, and `running` is
// set so that later settings glide.
void wet_output_stage_pass(WetOutputStage& stage) noexcept {
  stage.running = true;
  for (CutFilterSection* section : {&stage.filters.low_cut, &stage.filters.high_cut}) {
    section->state_left = 0;
    section->state_right = 0;
    section->amount = 0;
    section->amount_target = 0;
  }
}

// Looks at filter memory alone: with none left, zero input gives zero output.
bool wet_output_stage_is_silent(const WetOutputStage& stage) noexcept {
  const CutFilterPair& f = stage.filters;
  return f.low_cut.state_left == 0 && f.low_cut.state_right == 0 && f.high_cut.state_left == 0 &&
         f.high_cut.state_right == 0;
}

// Follows the louder channel of `level` with an envelope and lowers both channels of `ducked` by
// one shared gain, which keeps their balance.
std::array<float, 2> level_ducker_process(LevelDucker& ducker, std::array<float, 2> level,
                                          std::array<float, 2> ducked) noexcept {
  const float l = std::fabs(level[0]);
  const float r = std::fabs(level[1]);
  // A NaN in one channel gives way to the other channel's level.
  const float m = std::isnan(l) ? r : std::isnan(r) ? l : std::max(l, r);
  // Bends the level into a range from 0 to 1: 0.125 gives 0.5, and 0.375 gives 0.75.
  const float soft = m / (0.125f + m);
  const float c = soft > ducker.envelope ? ducker.attack : ducker.release;
  float envelope = ducker.envelope + c * (soft - ducker.envelope);
  // Ends a long release at 0 instead of carrying subnormal values from call to call.
  if (std::fpclassify(envelope) == FP_SUBNORMAL) envelope = 0.0f;
  ducker.envelope = envelope;
  // An envelope of 0.5 with an amount of 2 halves the signal; an amount of 0 leaves it as it is.
  const float gain = 1.0f / (envelope * ducker.amount + 1.0f);
  return {ducked[0] * gain, ducked[1] * gain};
}

}  // namespace veltrane::fx
