/*
 * Folds the input to mono, delays it, smears it through four allpasses in series and feeds a tank
 * of four delay branches that feed each other; two branches make each wet side. The work exists in
 * two forms: one frame at a time, and in stretches that gather delayed samples first and run four
 * lanes at once. Both advance the same delay lines, filter states, LFO phases and smoothers, so a
 * change to the arithmetic of one must be made in the other. Settings are clamped on entry and
 * survive a reset, which clears only the signal state.
 */
#include "core/fx/units/reverb/plate_reverb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/history_stretch.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// Unlike ==, this treats a repeated NaN as unchanged and tells +0 from -0.
bool plate_same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Moves the value a fixed fraction of the remaining way and returns it after the move. In floating
// point it ends on a value that no longer changes, which the stretch code looks for.
double plate_smoother_step(PlateDiffusionSmoother& smoother) noexcept {
  smoother.value += (smoother.target - smoother.value) * smoother.coefficient;
  return smoother.value;
}

// The allpass every stage of the plate shares, on the sample its line
// returns. Subnormal results become 0 here and in the tank: without that the
// DC blocker holds the smallest subnormal for good, so the tail never ends
// and the node never reports silence.
float plate_allpass(HistoryLine& line, float coefficient, float x, float delayed) noexcept {
  // The caller reads `delayed` before this push, which may overwrite that slot. With coefficient
  // 0.5, input 1 and an empty line, the output is -0.5 and 0.75 is stored, which comes back as the
  // delayed sample.
  const float y = flush_subnormal(delayed - coefficient * x);
  history_line_push(line, flush_subnormal(x + coefficient * y));
  return y;
}

// The write index points at the oldest sample, the one the push is about to replace, so the delay
// is the line's full length.
float plate_fixed_allpass(PlateAllpass& stage, float coefficient, float x) noexcept {
  return plate_allpass(stage.line, coefficient, x, stage.line.items[stage.line.write_index]);
}

// std::round for the LFO's swing, which is never negative and small: the
// whole part and the fraction are exact there.
double plate_round(double x) noexcept {
  // From 2^52 upwards a double has no fraction; such values, negatives and NaN go to std::round.
  // Halves round up: 2.5 gives 3.
  if (!(x >= 0.0 && x < 4503599627370496.0)) return std::round(x);
  const auto whole = static_cast<double>(static_cast<std::uint64_t>(x));
  return x - whole >= 0.5 ? whole + 1.0 : whole;
}

// The branches start at 0, 60, 120 and 180 degrees, so their delays do not swing together.
void plate_reset_lfos(PlateReverb& unit) noexcept {
  for (std::size_t k = 0; k < unit.tank.size(); ++k) {
    unit.tank[k].lfo_phase = kPi * static_cast<double>(k) / 3.0;
  }
}

void plate_apply_wet(PlateReverb& unit, std::span<const double> values) {
  wet_output_stage_set(unit.wet, values[6], values[7], values[8]);
}

}  // namespace

// Builds from the layout alone, leaving the struct's default settings in place; plate_reverb_build
// applies the caller's values afterwards. The sample rate has to be stored before the damping
// call, which divides by it.
PlateReverb build_plate_reverb(const PlateReverbLayout& layout) {
  // The frame function asks for the vector level; its first reading runs a
  // one-time initialisation, which belongs here, not on the audio thread.
  static_cast<void>(unit_math_isa());
  PlateReverb unit;
  const double rate = layout.sample_rate;
  unit.sample_rate = rate;
  unit.predelay = history_line_new(layout.predelay);
  constexpr float kInputCoefficients[] = {0.75f, 0.75f, 0.625f, 0.625f};
  for (std::size_t k = 0; k < 4; ++k) {
    unit.input[k] = {history_line_new(layout.input[k]), kInputCoefficients[k]};
    PlateTankBranch& branch = unit.tank[k];
    branch.line = history_line_new(layout.tank[k]);
    branch.modulated = history_line_new(layout.modulated[k]);
    branch.modulated_tap = layout.modulated_tap[k];
    branch.lfo_increment = layout.lfo_increment[k];
  }
  // Outputs 0 and 1 serve the left side, 2 and 3 the right. Both sides use the same two lengths.
  for (std::size_t side = 0; side < 2; ++side) {
    unit.output[2 * side] = {history_line_new(layout.output[0]), 0.5f};
    unit.output[2 * side + 1] = {history_line_new(layout.output[1]), 0.5f};
  }
  unit.excursion = layout.excursion;
  plate_reset_lfos(unit);
  // A 25 Hz corner for the DC tracker: at 48000 Hz the coefficient is about 0.0033.
  unit.dc_coefficient = static_cast<float>(1.0 - math::exp(-kTwoPi * 25.0 / rate));
  // An 18 ms time constant, 864 frames at 48000 Hz. The lower bound on the rate keeps the divisor
  // above zero.
  const double smoothing = 1.0 - math::exp(-1.0 / (0.018 * std::max(rate, 1.0)));
  unit.input_diffusion = {1, 1, smoothing};
  unit.tank_diffusion = {1, 1, smoothing};
  unit.wet = wet_output_stage_new(rate);
  // Passing the current damping back in leaves it as it is and derives the filter coefficient from
  // it.
  plate_reverb_set_damping(unit, unit.damping);
  return unit;
}

PlateReverb plate_reverb_build(const PlateReverbLayout& layout, std::span<const double> values) {
  base::ensure(values.size() >= 4, "reverb requires its core values");
  PlateReverb unit = build_plate_reverb(layout);
  // Values the caller leaves out keep these defaults, and values beyond the ninth are ignored.
  // Given only four, both diffusions stay at 1 and the wet stage gets 0, 0, 1.
  std::array<double, kPlateReverbValueCount> all = {0.8, 0.4, 0.3, 20, 1, 1, 0, 0, 1};
  std::copy_n(values.begin(), std::min(values.size(), all.size()), all.begin());
  plate_reverb_set_core(unit, std::span<const double, 4>(all.data(), 4));
  // The unit has not run yet, so the diffusions take their values at once instead of gliding from
  // 1.
  plate_reverb_set_diffusion(unit, all[4], all[5]);
  plate_apply_wet(unit, all);
  unit.applied = all;
  return unit;
}

// A non-finite damping keeps the old one, but the coefficient is still recomputed.
void plate_reverb_set_damping(PlateReverb& unit, double damping) noexcept {
  if (std::isfinite(damping)) unit.damping = std::clamp(damping, 0.0, 0.999);
  // More damping lowers the cutoff: 0 gives 11000 Hz, 0.4 gives 7200 Hz and the limit of 0.999
  // about 1510 Hz.
  const double cutoff = (1.0 - unit.damping) * 9500.0 + 1500.0;
  unit.damping_coefficient =
      static_cast<float>(1.0 - math::exp(-kTwoPi * cutoff / unit.sample_rate));
}

// Each value is checked by itself, so one non-finite entry leaves its own setting alone and the
// others still apply. Decay stops at 0.999, which keeps the tank's feedback below unity.
void plate_reverb_set_core(PlateReverb& unit, std::span<const double, 4> values) noexcept {
  if (std::isfinite(values[0])) unit.decay = std::clamp(values[0], 0.0, 0.999);
  plate_reverb_set_damping(unit, values[1]);
  if (std::isfinite(values[2])) unit.mix = std::clamp(values[2], 0.0, 1.0);
  if (std::isfinite(values[3])) unit.predelay_ms = std::clamp(values[3], 0.0, 200.0);
}

// Before the first processed frame, and again after a reset, there is no sound to disturb, so the
// smoothers jump to the target. While running they glide.
void plate_reverb_set_diffusion(PlateReverb& unit, double input, double tank) noexcept {
  if (std::isfinite(input)) unit.input_diffusion.target = std::clamp(input, 0.0, 1.0);
  if (std::isfinite(tank)) unit.tank_diffusion.target = std::clamp(tank, 0.0, 1.0);
  if (!unit.running) {
    unit.input_diffusion.value = unit.input_diffusion.target;
    unit.tank_diffusion.value = unit.tank_diffusion.target;
  }
}

void plate_reverb_update(PlateReverb& unit, std::span<const double> values) {
  // A list of the wrong length changes nothing at all.
  if (values.size() != kPlateReverbValueCount) return;
  const auto changed = [&](std::size_t from, std::size_t to) {
    bool any = false;
    for (std::size_t i = from; i < to; ++i) any |= !plate_same_bits(values[i], unit.applied[i]);
    return any;
  };
  if (changed(0, 4)) {
    // The damping coefficient costs an exponential: only a new damping pays it.
    if (std::isfinite(values[0])) unit.decay = std::clamp(values[0], 0.0, 0.999);
    if (!plate_same_bits(values[1], unit.applied[1])) reverb_set_damping(unit, values[1]);
    if (std::isfinite(values[2])) unit.mix = std::clamp(values[2], 0.0, 1.0);
    if (std::isfinite(values[3])) unit.predelay_ms = std::clamp(values[3], 0.0, 200.0);
  }
  if (changed(4, 6)) reverb_set_diffusion(unit, values[4], values[5]);
  if (changed(6, 9)) plate_apply_wet(unit, values);
  // The raw values are kept, not the clamped ones, so the next comparison is with what was sent: a
  // repeated out-of-range value counts as unchanged.
  std::copy(values.begin(), values.end(), unit.applied.begin());
}

std::array<float, 2> plate_reverb_process(PlateReverb& unit, float left, float right) noexcept {
  // From here on, diffusion changes glide.
  unit.running = true;
  // Predelay: the sample just written when the delay is 0.
  history_line_push(unit.predelay, (left + right) * 0.5f);
  // Fractions of a frame are dropped: 20 ms at 44100 Hz is 882 frames. The clamp below holds the
  // read inside the line when the setting asks for more than the layout provides.
  const auto predelay_frames =
      static_cast<std::uint64_t>(unit.predelay_ms * unit.sample_rate / 1000.0);
  float x = history_at(unit.predelay, std::min(predelay_frames, unit.predelay.length - 1) + 1);

  const auto input_diffusion = static_cast<float>(plate_smoother_step(unit.input_diffusion));
  // Diffusion scales each stage's own coefficient. At 0 an allpass turns into a plain delay of its
  // line's length.
  for (PlateAllpass& stage : unit.input) {
    x = plate_fixed_allpass(stage, stage.coefficient * input_diffusion, x);
  }

  const float tank_coefficient =
      0.618f * static_cast<float>(plate_smoother_step(unit.tank_diffusion));
  std::array<float, 4> branch_out{};
  const auto excursion = static_cast<double>(unit.excursion);
  // The four branches' LFO sines together, in the processor's vector form.
  std::array<double, 4> sines;
  // The phases are copied out first because the sine call overwrites the array with its results.
  for (std::size_t k = 0; k < 4; ++k) sines[k] = unit.tank[k].lfo_phase;
  math::sin_block(unit_math_isa(), sines, sines);
  for (std::size_t k = 0; k < 4; ++k) {
    PlateTankBranch& branch = unit.tank[k];
    // The tank lines are read here and pushed only after all four branch outputs are known, since
    // each feed depends on all of them.
    const float oldest = branch.line.items[branch.line.write_index];
    branch.damping_state = flush_subnormal(branch.damping_state + (oldest - branch.damping_state) *
                                                                      unit.damping_coefficient);
    // This state follows the slow part of the damped signal. Subtracting it below makes a
    // high-pass that keeps DC from building up in the loop.
    branch.dc_state = flush_subnormal(branch.dc_state + (branch.damping_state - branch.dc_state) *
                                                            unit.dc_coefficient);
    const float signal = branch.damping_state - branch.dc_state;
    // Maps the sine from -1..1 to 0..excursion in whole frames. With an excursion of 16, a sine of
    // 0 gives 8 and a sine of 1 gives 16.
    const double swing = plate_round((sines[k] + 1.0) * 0.5 * excursion);
    const auto offset = std::min(static_cast<std::uint64_t>(swing), unit.excursion);
    // The phase advances after use, and one subtraction wraps it, so the increment must stay below
    // a full turn.
    branch.lfo_phase += branch.lfo_increment;
    if (branch.lfo_phase > kTwoPi) branch.lfo_phase -= kTwoPi;
    const float delayed = history_at(branch.modulated, branch.modulated_tap + offset);
    branch_out[k] = plate_allpass(branch.modulated, tank_coefficient, signal, delayed);
  }

  // Householder feedback: each line takes the others' mean minus itself.
  const float sum = (branch_out[0] + branch_out[1] + branch_out[2] + branch_out[3]) / 2.0f;
  const auto decay = static_cast<float>(unit.decay);
  // Outputs 1, 0, 0, 0 give a sum of 0.5 and feeds of -0.5, 0.5, 0.5, 0.5. The squares still add
  // up to 1, so the mixing itself neither gains nor loses energy; decay scales the result.
  for (std::size_t k = 0; k < 4; ++k) {
    float feed = (sum - branch_out[k]) * decay;
    // Left is taken from branches 0 and 1, right from 2 and 3, so each side has one branch fed
    // directly and one reached only through the feedback.
    if (k == 0 || k == 2) feed += x;
    history_line_push(unit.tank[k].line, flush_subnormal(feed));
  }

  float wet_left = 0.7f * (branch_out[0] + branch_out[1]);
  float wet_right = 0.7f * (branch_out[2] + branch_out[3]);
  wet_left = plate_fixed_allpass(unit.output[0], unit.output[0].coefficient, wet_left);
  wet_left = plate_fixed_allpass(unit.output[1], unit.output[1].coefficient, wet_left);
  wet_right = plate_fixed_allpass(unit.output[2], unit.output[2].coefficient, wet_right);
  wet_right = plate_fixed_allpass(unit.output[3], unit.output[3].coefficient, wet_right);
  // The wet stage runs even at mix 0, so its state keeps up with the tank. The dry pair is then
  // returned unchanged instead of being multiplied by 1.
  const std::array<float, 2> wet = wet_output_stage_process_f32(unit.wet, wet_left, wet_right);
  if (unit.mix == 0.0) return {left, right};
  const auto mix = static_cast<float>(unit.mix);
  return {wet[0] * mix + left * (1.0f - mix), wet[1] * mix + right * (1.0f - mix)};
}

namespace {

// This is the size of the local buffers below, so no stretch may be longer.
constexpr std::size_t kPlateStretch = kHistoryStretch;

// One fixed allpass over a stretch of samples in place.
// fpclassify's subnormal test on four lanes: subnormals become +0.
[[gnu::always_inline]] inline __m128 plate_flush4(__m128 x) noexcept {
  // Clearing the sign bit gives the magnitude. Zeros keep their sign, and NaN fails the less-than
  // test and passes through.
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 tiny =
      _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min())),
                 _mm_cmpneq_ps(x, _mm_setzero_ps()));
  return _mm_andnot_ps(tiny, x);
}

// One fixed allpass over a stretch of samples in place, frame i with
// coefficient `coefficient[i * step]`. A line at least as long as the
// stretch is read only where the stretch does not write: its reads come
// first, four frames a step, and it takes its writes after them.
void plate_allpass_run(PlateAllpass& stage, const float* coefficient, std::size_t step, float* x,
                       std::size_t count) noexcept {
  HistoryLine& line = stage.line;
  // In a line shorter than the stretch, later frames read what earlier ones wrote: with length 20,
  // frame 20 needs frame 0's result. Such lines go one sample at a time.
  if (line.length < count) {
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = plate_allpass(line, coefficient[i * step], x[i], line.items[line.write_index]);
    }
    return;
  }
  std::array<float, kPlateStretch> delayed;
  std::array<float, kPlateStretch> written;
  history_gather(line, line.length, count, delayed.data());
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // The step may only be 0, one coefficient for all frames, or 1, one per frame; the four-wide
    // load assumes consecutive values.
    const __m128 c = step == 0 ? _mm_set1_ps(coefficient[0]) : _mm_loadu_ps(coefficient + i);
    const __m128 in = _mm_loadu_ps(x + i);
    const __m128 y = plate_flush4(_mm_sub_ps(_mm_loadu_ps(delayed.data() + i), _mm_mul_ps(c, in)));
    _mm_storeu_ps(written.data() + i, plate_flush4(_mm_add_ps(in, _mm_mul_ps(c, y))));
    _mm_storeu_ps(x + i, y);
  }
  // Up to three frames remain when the count is not a multiple of four. They use the same
  // operations in the same order, so the frame count does not alter the result.
  for (; i < count; ++i) {
    const float c = coefficient[i * step];
    const float y = flush_subnormal(delayed[i] - c * x[i]);
    written[i] = flush_subnormal(x[i] + c * y);
    x[i] = y;
  }
  // All reads were gathered above, so the push can now replace the oldest samples.
  history_line_push_stretch(line, written.data(), count);
}

void plate_allpass_stretch(PlateAllpass& stage, const float* coefficient, float* x,
                           std::size_t count) noexcept {
  plate_allpass_run(stage, coefficient, 1, x, count);
}

// With step 0 only the first element is ever read, so the address of the parameter is enough.
void plate_allpass_stretch(PlateAllpass& stage, float coefficient, float* x,
                           std::size_t count) noexcept {
  plate_allpass_run(stage, &coefficient, 0, x, count);
}

// Whether every tank read of a stretch of `count` frames comes from before
// it: each line is read `length` pushes back, each modulated allpass at
// least its tap back.
bool plate_tank_reads_before(const PlateReverb& unit, std::size_t count) noexcept {
  // Equality is enough: with a tap of 32 and 32 frames, the last frame reads the sample pushed
  // just before the stretch. The LFO offset only adds to the tap, so the tap is the nearest read.
  for (const PlateTankBranch& branch : unit.tank) {
    if (branch.line.length < count || branch.modulated_tap < count) return false;
  }
  return true;
}

// The tank over a stretch whose reads all come from before it, the four
// branches side by side in the lanes of one register, each lane doing the
// frame function's operations in its order; the lines take their writes
// after the stretch.
// Four rows of a stretch into its frames of four, and back: four frames a
// step by one transpose.
void plate_transpose(const std::array<std::array<float, kPlateStretch>, 4>& rows,
                     std::array<std::array<float, 4>, kPlateStretch>& frames,
                     std::size_t count) noexcept {
  // Delay lines are gathered branch by branch, while the tank works frame by frame with one branch
  // per lane. This turns the first order into the second; the overload below turns it back.
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 a = _mm_loadu_ps(rows[0].data() + i);
    __m128 b = _mm_loadu_ps(rows[1].data() + i);
    __m128 c = _mm_loadu_ps(rows[2].data() + i);
    __m128 d = _mm_loadu_ps(rows[3].data() + i);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(frames[i].data(), a);
    _mm_storeu_ps(frames[i + 1].data(), b);
    _mm_storeu_ps(frames[i + 2].data(), c);
    _mm_storeu_ps(frames[i + 3].data(), d);
  }
  for (; i < count; ++i) {
    for (std::size_t k = 0; k < 4; ++k) frames[i][k] = rows[k][i];
  }
}

void plate_transpose(const std::array<std::array<float, 4>, kPlateStretch>& frames,
                     std::array<std::array<float, kPlateStretch>, 4>& rows,
                     std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 a = _mm_loadu_ps(frames[i].data());
    __m128 b = _mm_loadu_ps(frames[i + 1].data());
    __m128 c = _mm_loadu_ps(frames[i + 2].data());
    __m128 d = _mm_loadu_ps(frames[i + 3].data());
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(rows[0].data() + i, a);
    _mm_storeu_ps(rows[1].data() + i, b);
    _mm_storeu_ps(rows[2].data() + i, c);
    _mm_storeu_ps(rows[3].data() + i, d);
  }
  for (; i < count; ++i) {
    for (std::size_t k = 0; k < 4; ++k) rows[k][i] = frames[i][k];
  }
}

// Requires plate_tank_reads_before to hold for this same count, because no write of the stretch is
// visible to its reads. The unit's LFO phases were already advanced by the caller; only the filter
// states and lines move here.
void plate_tank_stretch(PlateReverb& unit, const float* x, const float* tank_coefficient,
                        const std::array<std::array<std::uint64_t, kPlateStretch>, 4>& offsets,
                        const std::array<bool, 4>& steady, float decay, std::size_t count,
                        float* wet_left, float* wet_right) noexcept {
  // Per frame, the four branches' oldest tank samples and modulated reads,
  // gathered line by line.
  std::array<std::array<float, 4>, kPlateStretch> oldest;
  std::array<std::array<float, 4>, kPlateStretch> delayed;
  {
    std::array<std::array<float, kPlateStretch>, 4> rows;
    for (std::size_t k = 0; k < 4; ++k) {
      history_gather(unit.tank[k].line, unit.tank[k].line.length, count, rows[k].data());
    }
    plate_transpose(rows, oldest, count);
    for (std::size_t k = 0; k < 4; ++k) {
      const PlateTankBranch& branch = unit.tank[k];
      const HistoryLine& modulated = branch.modulated;
      // A constant offset makes the reads one consecutive run, so a single gather does.
      if (steady[k]) {
        history_gather(modulated, branch.modulated_tap + offsets[k][0], count, rows[k].data());
        continue;
      }
      // A local cursor follows where the write index would stand at each frame, without pushing.
      // With length 100, write index 10 and a read 30 back, the slot is 10 + 100 - 30 = 80.
      std::uint64_t write = modulated.write_index;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t back = branch.modulated_tap + offsets[k][i];
        rows[k][i] =
            modulated.items[write >= back ? write - back : write + modulated.length - back];
        write = write + 1 == modulated.length ? 0 : write + 1;
      }
    }
    plate_transpose(rows, delayed, count);
  }
  __m128 damping = _mm_setr_ps(unit.tank[0].damping_state, unit.tank[1].damping_state,
                               unit.tank[2].damping_state, unit.tank[3].damping_state);
  __m128 dc = _mm_setr_ps(unit.tank[0].dc_state, unit.tank[1].dc_state, unit.tank[2].dc_state,
                          unit.tank[3].dc_state);
  const __m128 damping_coefficient = _mm_set1_ps(unit.damping_coefficient);
  const __m128 dc_coefficient = _mm_set1_ps(unit.dc_coefficient);
  const __m128 decay4 = _mm_set1_ps(decay);
  // The input enters the first and third lines.
  const __m128 fed = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
  std::array<std::array<float, 4>, kPlateStretch> tank_frames;
  std::array<std::array<float, 4>, kPlateStretch> modulated_frames;
  // Frames stay sequential because both filter states depend on the frame before; the gain comes
  // from doing four branches at once.
  for (std::size_t i = 0; i < count; ++i) {
    damping = plate_flush4(_mm_add_ps(
        damping,
        _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(oldest[i].data()), damping), damping_coefficient)));
    dc = plate_flush4(_mm_add_ps(dc, _mm_mul_ps(_mm_sub_ps(damping, dc), dc_coefficient)));
    const __m128 signal = _mm_sub_ps(damping, dc);
    const __m128 coefficient = _mm_set1_ps(tank_coefficient[i]);
    const __m128 y =
        plate_flush4(_mm_sub_ps(_mm_loadu_ps(delayed[i].data()), _mm_mul_ps(coefficient, signal)));
    const __m128 written = plate_flush4(_mm_add_ps(signal, _mm_mul_ps(coefficient, y)));
    std::array<float, 4> out;
    _mm_storeu_ps(out.data(), y);
    _mm_storeu_ps(modulated_frames[i].data(), written);
    // Added left to right in scalar form like the frame function, since another order could round
    // differently.
    const float sum = (out[0] + out[1] + out[2] + out[3]) / 2.0f;
    const __m128 feed = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(sum), y), decay4);
    // Computed for all four lanes; the mask then keeps it in lanes 0 and 2 and the plain feed in
    // the others.
    const __m128 with_input = _mm_add_ps(feed, _mm_set1_ps(x[i]));
    const __m128 feeds =
        plate_flush4(_mm_or_ps(_mm_and_ps(fed, with_input), _mm_andnot_ps(fed, feed)));
    _mm_storeu_ps(tank_frames[i].data(), feeds);
    wet_left[i] = 0.7f * (out[0] + out[1]);
    wet_right[i] = 0.7f * (out[2] + out[3]);
  }
  // The filter states go back to the branches, so the next stretch or single frame continues from
  // them.
  std::array<float, 4> states;
  _mm_storeu_ps(states.data(), damping);
  for (std::size_t k = 0; k < 4; ++k) unit.tank[k].damping_state = states[k];
  _mm_storeu_ps(states.data(), dc);
  for (std::size_t k = 0; k < 4; ++k) unit.tank[k].dc_state = states[k];
  std::array<std::array<float, kPlateStretch>, 4> tank_writes;
  std::array<std::array<float, kPlateStretch>, 4> modulated_writes;
  plate_transpose(tank_frames, tank_writes, count);
  plate_transpose(modulated_frames, modulated_writes, count);
  // The lines take their writes only now, when nothing in this stretch reads them any more.
  for (std::size_t k = 0; k < 4; ++k) {
    history_line_push_stretch(unit.tank[k].modulated, modulated_writes[k].data(), count);
    history_line_push_stretch(unit.tank[k].line, tank_writes[k].data(), count);
  }
}

// Whether every frame of a stretch whose LFO phases rise from `first` to
// `last` rounds its swing to one whole offset, and which. Between its peaks
// the sine moves one way, so every frame's sine lies between the two ends'
// (up to 1 or down to -1 where a peak lies between them); the engine's sine
// is within an ulp of it, far inside the margin, and the swing's arithmetic
// and rounding never reverse an order.
bool plate_steady_offset(double first, double last, double excursion,
                         std::uint64_t& offset) noexcept {
  // The negated tests also reject NaN. Up to one radian past a full turn, the sine's only extremes
  // are at 0.5, 1.5 and 2.5 pi, the ones checked below.
  if (!(first <= last) || !(first >= 0.0) || !(last <= kTwoPi + 1.0)) return false;
  constexpr double kMargin = 1e-9;
  double low = math::sin(first);
  double high = math::sin(last);
  if (low > high) std::swap(low, high);
  // Widened by the margin, so an end just short of a peak counts as reaching it.
  const auto between = [&](double peak) {
    return first <= peak + kMargin && last >= peak - kMargin;
  };
  if (between(0.5 * kPi) || between(2.5 * kPi)) high = 1.0;
  if (between(1.5 * kPi)) low = -1.0;
  // With an excursion of 16, sines from 0.50 to 0.52 give swings of 12.0 to 12.16, both 12, so the
  // offset is steady. Up to 0.60 the top is 12.8, which rounds to 13, and the answer is no.
  const double lowest = plate_round((low - kMargin + 1.0) * 0.5 * excursion);
  const double highest = plate_round((high + kMargin + 1.0) * 0.5 * excursion);
  if (!(lowest == highest)) return false;
  offset = static_cast<std::uint64_t>(highest);
  return true;
}

// The stretch form of plate_reverb_process, stage by stage in the same order, replacing the
// interleaved samples in place. The count must lie between 1 and kPlateStretch.
void plate_stretch(PlateReverb& unit, float* io, std::size_t count, math::MathIsa isa) noexcept {
  unit.running = true;
  std::array<float, kPlateStretch> x;
  HistoryLine& predelay = unit.predelay;
  const auto predelay_frames =
      static_cast<std::uint64_t>(unit.predelay_ms * unit.sample_rate / 1000.0);
  const std::uint64_t back = std::min(predelay_frames, predelay.length - 1) + 1;
  // The frame function pushes before it reads, so the last frame's read lies before the stretch
  // only when `back` exceeds the count.
  if (back > count && back <= predelay.length) {
    // Every read reaches back before the stretch: the reads first, then the
    // writes.
    std::array<float, kPlateStretch> mono;
    for (std::size_t i = 0; i < count; ++i) mono[i] = (io[2 * i] + io[2 * i + 1]) * 0.5f;
    // The gather runs before the pushes, so each distance is one shorter than in the loop below.
    history_gather(predelay, back - 1, count, x.data());
    history_line_push_stretch(predelay, mono.data(), count);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      history_line_push(predelay, (io[2 * i] + io[2 * i + 1]) * 0.5f);
      x[i] = history_at(predelay, back);
    }
  }
  std::array<float, kPlateStretch> input_diffusion;
  std::array<float, kPlateStretch> tank_coefficient;
  // A smoother whose next step gives its value's bits stays there.
  const auto resting = [](const PlateDiffusionSmoother& smoother) {
    // Steps a copy, so asking does not move the real smoother.
    PlateDiffusionSmoother next = smoother;
    return plate_same_bits(plate_smoother_step(next), smoother.value);
  };
  if (resting(unit.input_diffusion)) {
    // Skipping the steps is exact here, since each would return these same bits.
    std::fill_n(input_diffusion.begin(), count, static_cast<float>(unit.input_diffusion.value));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      input_diffusion[i] = static_cast<float>(plate_smoother_step(unit.input_diffusion));
    }
  }
  if (resting(unit.tank_diffusion)) {
    std::fill_n(tank_coefficient.begin(), count,
                0.618f * static_cast<float>(unit.tank_diffusion.value));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      tank_coefficient[i] = 0.618f * static_cast<float>(plate_smoother_step(unit.tank_diffusion));
    }
  }
  std::array<float, kPlateStretch> coefficient;
  for (PlateAllpass& stage : unit.input) {
    for (std::size_t i = 0; i < count; ++i) {
      coefficient[i] = stage.coefficient * input_diffusion[i];
    }
    plate_allpass_stretch(stage, coefficient.data(), x.data(), count);
  }
  // Each branch's LFO offsets over the stretch: one offset throughout where
  // the swing cannot reach another whole frame, else every frame's sine in
  // the vector form.
  std::array<std::array<std::uint64_t, kPlateStretch>, 4> offsets;
  std::array<bool, 4> steady_offsets;
  {
    std::array<double, 4 * kPlateStretch> phases;
    std::array<std::size_t, 4> moving{};
    steady_offsets = {};
    std::size_t moving_count = 0;
    const auto excursion = static_cast<double>(unit.excursion);
    // The four phases step side by side.
    std::array<double, 4> phase;
    std::array<bool, 4> wrapped{};
    for (std::size_t k = 0; k < 4; ++k) phase[k] = unit.tank[k].lfo_phase;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        // Rows are packed `count` apart, not kPlateStretch, so that neighbouring rows form one
        // unbroken run for the sine call.
        phases[k * count + i] = phase[k];
        phase[k] += unit.tank[k].lfo_increment;
        if (phase[k] > kTwoPi) {
          phase[k] -= kTwoPi;
          // A wrap after the last frame belongs to the next stretch and does not break this one's
          // rising order.
          wrapped[k] = wrapped[k] || i + 1 < count;
        }
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      unit.tank[k].lfo_phase = phase[k];
      // Rows of moving branches are packed downwards. The destination never lies above row k, so
      // it replaces only rows already dealt with.
      const double* own = phases.data() + k * count;
      std::uint64_t steady = 0;
      // The steady test needs phases that rise throughout, so a branch that wrapped inside the
      // stretch always takes the sine path.
      if (!wrapped[k] && plate_steady_offset(own[0], own[count - 1], excursion, steady)) {
        std::fill_n(offsets[k].begin(), count, std::min(steady, unit.excursion));
        steady_offsets[k] = true;
      } else {
        // The moving branches' phases side by side, for one call.
        if (moving_count != k) std::copy_n(own, count, phases.data() + moving_count * count);
        moving[moving_count++] = k;
      }
    }
    const std::span<double> all(phases.data(), moving_count * count);
    if (moving_count != 0) math::sin_block(isa, all, all);
    // Row m belongs to branch moving[m], not to branch m, once a steady branch has been left out.
    for (std::size_t m = 0; m < moving_count; ++m) {
      const double* sine = phases.data() + m * count;
      for (std::size_t i = 0; i < count; ++i) {
        const double swing = plate_round((sine[i] + 1.0) * 0.5 * excursion);
        offsets[moving[m]][i] = std::min(static_cast<std::uint64_t>(swing), unit.excursion);
      }
    }
  }
  const auto decay = static_cast<float>(unit.decay);
  std::array<float, kPlateStretch> wet_left;
  std::array<float, kPlateStretch> wet_right;
  if (plate_tank_reads_before(unit, count)) {
    plate_tank_stretch(unit, x.data(), tank_coefficient.data(), offsets, steady_offsets, decay,
                       count, wet_left.data(), wet_right.data());
  } else {
    // Some tank read would land inside this stretch, so each frame must push before the next one
    // reads. The steps match plate_reverb_process, with the offsets and coefficients worked out
    // above.
    for (std::size_t i = 0; i < count; ++i) {
      std::array<float, 4> branch_out{};
      for (std::size_t k = 0; k < 4; ++k) {
        PlateTankBranch& branch = unit.tank[k];
        const float oldest = branch.line.items[branch.line.write_index];
        branch.damping_state = flush_subnormal(
            branch.damping_state + (oldest - branch.damping_state) * unit.damping_coefficient);
        branch.dc_state = flush_subnormal(
            branch.dc_state + (branch.damping_state - branch.dc_state) * unit.dc_coefficient);
        const float signal = branch.damping_state - branch.dc_state;
        const float delayed = history_at(branch.modulated, branch.modulated_tap + offsets[k][i]);
        branch_out[k] = plate_allpass(branch.modulated, tank_coefficient[i], signal, delayed);
      }
      const float sum = (branch_out[0] + branch_out[1] + branch_out[2] + branch_out[3]) / 2.0f;
      for (std::size_t k = 0; k < 4; ++k) {
        float feed = (sum - branch_out[k]) * decay;
        if (k == 0 || k == 2) feed += x[i];
        history_line_push(unit.tank[k].line, flush_subnormal(feed));
      }
      wet_left[i] = 0.7f * (branch_out[0] + branch_out[1]);
      wet_right[i] = 0.7f * (branch_out[2] + branch_out[3]);
    }
  }
  // The output coefficients do not follow the diffusion settings, so one constant serves the whole
  // stretch.
  plate_allpass_stretch(unit.output[0], unit.output[0].coefficient, wet_left.data(), count);
  plate_allpass_stretch(unit.output[1], unit.output[1].coefficient, wet_left.data(), count);
  plate_allpass_stretch(unit.output[2], unit.output[2].coefficient, wet_right.data(), count);
  plate_allpass_stretch(unit.output[3], unit.output[3].coefficient, wet_right.data(), count);
  // When the stage reports that it passes, one call stands in for the per-frame ones and the wet
  // samples are used as they are.
  const bool passes = wet_output_stage_passes(unit.wet);
  if (passes) wet_output_stage_pass(unit.wet);
  const auto mix = static_cast<float>(unit.mix);
  for (std::size_t i = 0; i < count; ++i) {
    const float left = io[2 * i];
    const float right = io[2 * i + 1];
    std::array<float, 2> wet = {wet_left[i], wet_right[i]};
    if (!passes) wet = wet_output_stage_process_f32(unit.wet, wet[0], wet[1]);
    // At mix 0 the buffer keeps its dry samples, but only after the wet stage has had its frame.
    if (unit.mix == 0.0) continue;
    io[2 * i] = wet[0] * mix + left * (1.0f - mix);
    io[2 * i + 1] = wet[1] * mix + right * (1.0f - mix);
  }
}

}  // namespace

// Cuts the block into stretches, the last one taking the remainder; zero frames do nothing. The
// vector level is read once for the whole block.
void plate_reverb_process_block(PlateReverb& unit, float* interleaved,
                                std::size_t frames) noexcept {
  const math::MathIsa isa = unit_math_isa();
  for (std::size_t at = 0; at < frames; at += kPlateStretch) {
    plate_stretch(unit, interleaved + 2 * at, std::min(kPlateStretch, frames - at), isa);
  }
}

// Clears the sound but keeps the settings and the record of applied values. With `running` off
// again, diffusion changes made before the next frame take effect at once.
void plate_reverb_reset(PlateReverb& unit) noexcept {
  unit.running = false;
  unit.input_diffusion.value = unit.input_diffusion.target;
  unit.tank_diffusion.value = unit.tank_diffusion.target;
  wet_output_stage_reset(unit.wet);
  history_line_clear(unit.predelay);
  for (PlateAllpass& stage : unit.input) history_line_clear(stage.line);
  for (PlateAllpass& stage : unit.output) history_line_clear(stage.line);
  for (PlateTankBranch& branch : unit.tank) {
    history_line_clear(branch.line);
    history_line_clear(branch.modulated);
    branch.damping_state = 0;
    branch.dc_state = 0;
  }
  plate_reset_lfos(unit);
}

// Relies on each line's `non_zero` field instead of scanning its samples. LFO phases and smoothers
// are left out, since they make no sound by themselves. The test is for exact zeros, which the
// subnormal flushes let the tail reach.
bool plate_reverb_is_silent(const PlateReverb& unit) noexcept {
  if (unit.predelay.non_zero != 0) return false;
  for (const PlateAllpass& stage : unit.input) {
    if (stage.line.non_zero != 0) return false;
  }
  for (const PlateAllpass& stage : unit.output) {
    if (stage.line.non_zero != 0) return false;
  }
  for (const PlateTankBranch& branch : unit.tank) {
    if (branch.line.non_zero != 0 || branch.modulated.non_zero != 0) return false;
    if (branch.damping_state != 0 || branch.dc_state != 0) return false;
  }
  return wet_output_stage_is_silent(unit.wet);
}

// Compares the line lengths, taps, excursion and rate that a built unit is fixed to; settings such
// as decay or mix play no part. Both output sides are checked against the layout's one pair of
// lengths.
bool plate_reverb_matches_layout(const PlateReverb& unit,
                                 const PlateReverbLayout& layout) noexcept {
  if (unit.sample_rate != layout.sample_rate || unit.predelay.length != layout.predelay ||
      unit.excursion != layout.excursion) {
    return false;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const PlateTankBranch& branch = unit.tank[k];
    if (unit.input[k].line.length != layout.input[k] || branch.line.length != layout.tank[k] ||
        branch.modulated.length != layout.modulated[k] ||
        branch.modulated_tap != layout.modulated_tap[k]) {
      return false;
    }
  }
  for (std::size_t side = 0; side < 2; ++side) {
    if (unit.output[2 * side].line.length != layout.output[0] ||
        unit.output[2 * side + 1].line.length != layout.output[1]) {
      return false;
    }
  }
  return true;
}

}  // namespace veltrane::fx
