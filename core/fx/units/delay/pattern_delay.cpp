/*
 * Plays several taps of a stereo history, each with its own time, level and pan, and feeds one
 * chosen tap back through filters, crossfeed and a soft limit. The tap sum goes through the wet
 * stage, is ducked by an envelope of the input and is mixed with the dry signal. Setting
 * parameters only stores them: a periodic control step turns some into coefficients, and the rest
 * are read per frame. The block call looks for stretches in which no fade or parameter moves and
 * runs those in passes over the whole stretch; other frames go through the single-frame call,
 * whose arithmetic the stretch code has to match. After a start or reset, the first frame places
 * the taps directly instead of fading to them.
 */
#include "core/fx/units/delay/pattern_delay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/history_stretch.hpp"
#include "core/fx/units/delay/pattern_delay_taps.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {
namespace {

// Indexes into the value array, in descriptor order. From kPatternFirstTap on, each tap takes
// three values: time as a multiple of the base time, level and pan.
enum PatternSlot : std::size_t {
  kPatternMix,
  kPatternBaseMs,
  kPatternDivision,
  kPatternFeedback,
  kPatternFeedbackTap,
  kPatternCrossfeed,
  kPatternFeedbackLow,
  kPatternFeedbackHigh,
  kPatternWetLow,
  kPatternWetHigh,
  kPatternDuckDb,
  kPatternDuckRelease,
  kPatternWidth,
  kPatternTrimDb,
  kPatternFirstTap,
};

// The cached group, in cache order.
constexpr std::array<PatternSlot, 8> kPatternCachedSlots = {
    kPatternFeedbackLow, kPatternFeedbackHigh, kPatternWetLow, kPatternWetHigh,
    kPatternDuckDb,      kPatternDuckRelease,  kPatternWidth,  kPatternTrimDb};

// Equal to nothing, itself included, so a cache filled with it makes the next control step compute
// the whole group.
constexpr double kPatternNan = std::numeric_limits<double>::quiet_NaN();

// With the first tap's values at 14, tap 2's pan (field 2) is value 14 + 6 + 2 = 22.
double pattern_tap_value(const PatternDelay& unit, std::size_t tap, std::size_t field) noexcept {
  return unit.values[kPatternFirstTap + 3 * tap + field];
}

// One-pole step per frame that leaves 1/e of the distance after `ms`; 100 ms at 48000 gives 1 -
// exp(-1/4800), about 0.00021.
float pattern_release_factor(double ms, double rate) noexcept {
  return static_cast<float>(1.0 - math::exp(-1000.0 / (ms * rate)));
}

// Runs every floor(rate / 2000) frames; recomputes only what changed.
void pattern_control_step(PatternDelay& unit) {
  if (unit.countdown != 0) {
    --unit.countdown;
    return;
  }
  const double period = std::floor(unit.rate / 2000.0);
  // At 48000 the period is 24 and the count restarts at 23, so the work falls on frames 0, 24, 48
  // and so on. Below 2000 the count stays 0 and the values are compared on each frame.
  unit.countdown = period >= 1.0 ? static_cast<std::uint64_t>(period) - 1 : 0;
  std::array<bool, 8> changed{};
  bool any = false;
  for (std::size_t i = 0; i < kPatternCachedSlots.size(); ++i) {
    changed[i] = !(unit.cache[i] == unit.values[kPatternCachedSlots[i]]);
    any = any || changed[i];
  }
  if (!any) return;
  const auto& v = unit.values;
  // Both cuts go in together even if one changed. `running` is still false on the first frame
  // after a reset, because the process call sets it only after this step.
  if (changed[0] || changed[1]) {
    cut_filter_pair_set(unit.feedback_filters, v[kPatternFeedbackLow], v[kPatternFeedbackHigh],
                        unit.running);
  }
  // Index 6 is the width, which the wet stage takes in the same call as its two cuts.
  if (changed[2] || changed[3] || changed[6]) {
    wet_output_stage_set(unit.wet, v[kPatternWetLow], v[kPatternWetHigh], v[kPatternWidth]);
  }
  // Kept as the gain ratio minus 1, so that 0 dB gives 0 and no ducking. For 12 dB it is 2.981,
  // and a full envelope then divides the wet signal by 3.981, which is 12 dB down.
  if (changed[4]) unit.duck_depth = static_cast<float>(math::pow(10.0, v[kPatternDuckDb] / 20) - 1);
  if (changed[5]) unit.release_factor = pattern_release_factor(v[kPatternDuckRelease], unit.rate);
  if (changed[7]) unit.trim_gain = static_cast<float>(math::pow(10.0, v[kPatternTrimDb] / 20));
  for (std::size_t i = 0; i < kPatternCachedSlots.size(); ++i)
    unit.cache[i] = v[kPatternCachedSlots[i]];
}

// A cast that saturates, as the stepped index is read: NaN and negatives 0.
std::uint64_t pattern_index(double value) noexcept {
  if (!(value > 0)) return 0;
  // The literal rounds to 2^64 as a double, the first value that no longer fits; casting it or
  // anything larger would be undefined.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

double pattern_division_beats(std::uint64_t division) noexcept {
  // Entry 0 stands for no division, in which case the caller keeps its time in milliseconds.
  // Indexes past the end use the last entry.
  constexpr std::array<double, 8> kBeats = {0, 1, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25};
  return kBeats[std::min<std::uint64_t>(division, 7)];
}

double pattern_base_time_ms(double base_ms, double division, double tempo) noexcept {
  // A stepped value may arrive between steps: 3.6 rounds to 4, which is half a beat, or 250 ms at
  // 120 beats per minute. Anything that rounds to 0 or less, and NaN, selects the plain time.
  const double rounded = std::round(division);
  const std::uint64_t d = rounded > 0 ? pattern_index(rounded) : 0;
  double time = base_ms;
  if (d != 0) {
    // A missing or senseless tempo counts as 120, which also keeps the division below away from 0.
    const double bpm = std::isfinite(tempo) && tempo > 0 ? tempo : 120.0;
    time = pattern_division_beats(d) * 60000.0 / bpm;
  }
  // NaN has to be caught here because std::clamp would return it. The range is applied to tempo
  // times as well: one beat at 30 beats per minute is 2000 ms and becomes 1500.
  if (std::isnan(time)) return 360.0;
  return std::clamp(time, 20.0, 1500.0);
}

PatternDelay pattern_delay_new(const DelayLayout& layout, std::span<const double> values) {
  if (values.size() != kPatternDelayValueCount || layout.lines.size() != 2) {
    base::internal_error("pattern delay descriptor shape");
  }
  PatternDelay unit;
  unit.rate = layout.sample_rate;
  unit.left = history_line_new(layout.lines[0].frames);
  unit.right = history_line_new(layout.lines[1].frames);
  const std::uint64_t frames = delay_crossfade_frames(unit.rate);
  // Position 0 is only a placeholder; what matters here is the fade length, which the first frame
  // keeps when it puts each tap at its real position.
  for (DelayCrossfade& tap : unit.taps) tap = delay_crossfade_new(0, frames);
  unit.feedback_tap = delay_crossfade_new(0, frames);
  unit.cache.fill(kPatternNan);
  std::copy(values.begin(), values.end(), unit.values.begin());
  unit.feedback_filters = cut_filter_pair_new(unit.rate);
  unit.wet = wet_output_stage_new(unit.rate);
  // The attack is fixed at 4 ms and depends on the rate alone, so it is set once here and not in
  // the control step.
  unit.attack_factor = static_cast<float>(1.0 - math::exp(-1000.0 / (4.0 * unit.rate)));
  return unit;
}

// Tap values, feedback, crossfeed and mix take effect on the next frame; the cached group waits
// for the control step, up to one period later. A list of the wrong size is ignored as a whole.
void pattern_delay_set_parameters(PatternDelay& unit, std::span<const double> values) noexcept {
  if (values.size() != kPatternDelayValueCount) return;
  std::copy(values.begin(), values.end(), unit.values.begin());
}

float pattern_tap_read(const CrossfadeStep& tap, const HistoryLine& line) noexcept {
  const float next = history_read_cubic(line, tap.new_value).value;
  // A weight of 1 means that the fade is over, so the old position need not be read.
  if (tap.weight == 1.0f) return next;
  return crossfade_blend(history_read_cubic(line, tap.old_value).value, next, tap.weight);
}

// Reads at the chosen tap's own fading position, so the feedback follows a change of that tap's
// time. The index has to lie inside the tap table.
float pattern_feedback_tap_read(std::span<const CrossfadeStep, kPatternTapCount> taps,
                                const HistoryLine& line, std::uint64_t index) {
  base::ensure(index < kPatternTapCount, "pattern delay feedback tap outside the tap table");
  const CrossfadeStep& tap = taps[index];
  const float next = history_read_linear(line, tap.new_value);
  if (tap.weight == 1.0f) return next;
  return crossfade_blend(history_read_linear(line, tap.old_value), next, tap.weight);
}

// Two fades can nest here: the switch from one feedback tap to another, and the time fade of each
// of those taps. With both under way this takes four linear reads per line.
float pattern_feedback_read(const CrossfadeStep& feedback_tap,
                            std::span<const CrossfadeStep, kPatternTapCount> taps,
                            const HistoryLine& line) {
  const float next =
      pattern_feedback_tap_read(taps, line, static_cast<std::uint64_t>(feedback_tap.new_value));
  if (feedback_tap.weight == 1.0f) return next;
  const float old =
      pattern_feedback_tap_read(taps, line, static_cast<std::uint64_t>(feedback_tap.old_value));
  return crossfade_blend(old, next, feedback_tap.weight);
}

namespace {

// The soft limit inline, for the loops that keep their states in registers.
[[gnu::always_inline]] inline float pattern_limit(float x) noexcept {
  const float magnitude = std::fabs(x);
  // Above 1 the curve is 2 - 1/|x|, which meets the straight part at 1 with the same slope and
  // approaches 2: an input of 2 gives 1.5 and -4 gives -1.75. The negated test also returns NaN
  // unchanged.
  if (!(magnitude > 1.0f)) return x;
  return std::copysign(2.0f - 1.0f / magnitude, x);
}

}  // namespace

float pattern_soft_limit(float x) noexcept { return pattern_limit(x); }

// The order matters: coefficients first, then the fades, then all reads, and only then the pushes,
// since a push moves the position that the reads count from.
std::array<float, 2> pattern_delay_process(PatternDelay& unit, float in_left, float in_right,
                                           double tempo) noexcept {
  pattern_control_step(unit);
  const auto& v = unit.values;
  const double time_ms = pattern_base_time_ms(v[kPatternBaseMs], v[kPatternDivision], tempo);
  const double base_frames = unit.rate * 0.001 * time_ms;

  std::array<CrossfadeStep, kPatternTapCount> steps;
  for (std::size_t k = 0; k < kPatternTapCount; ++k) {
    // A base time of 500 ms at 48000 is 24000 frames, so a tap value of 0.75 asks for 18000.
    const double wanted = pattern_tap_value(unit, k, 0) * base_frames;
    // On the first frame the fade is rebuilt at the wanted position, so the tap does not fade in
    // from position 0.
    if (!unit.running) unit.taps[k] = delay_crossfade_new(wanted, unit.taps[k].length);
    steps[k] = delay_crossfade_step(unit.taps[k], wanted);
  }
  const std::uint64_t wanted_tap = pattern_index(v[kPatternFeedbackTap]);
  if (!unit.running) {
    unit.feedback_tap =
        delay_crossfade_new(static_cast<double>(wanted_tap), unit.feedback_tap.length);
    // Set after the control step and the tap loop, both of which still have to see the first frame
    // as a start.
    unit.running = true;
  }
  const CrossfadeStep feedback_step = delay_index_crossfade_step(unit.feedback_tap, wanted_tap);

  float wet_left = 0.0f;
  float wet_right = 0.0f;
  for (std::size_t k = 0; k < kPatternTapCount; ++k) {
    const auto level = static_cast<float>(pattern_tap_value(unit, k, 1));
    // The tap's fade has already stepped above, so a muted tap is in the right place when its
    // level returns.
    if (level == 0.0f) continue;
    const float h = pattern_tap_read(steps[k], unit.left);
    const float i = pattern_tap_read(steps[k], unit.right);
    const auto pan = static_cast<float>(pattern_tap_value(unit, k, 2));
    const float spread = std::fabs(pan);
    // The pan moves sound across instead of just turning one side down. At -1 the left side gets
    // (h + i) * 0.7071 and the right side nothing; at -0.5 the right keeps half of its own signal
    // and the left gets half of its own plus 0.3536 * (h + i); at 0 both sides pass unchanged.
    const float mono = (h + i) * 0.70710677f * spread;
    if (pan < 0.0f) {
      wet_left += (h * (1.0f - spread) + mono) * level;
      wet_right += i * (1.0f - spread) * level;
    } else {
      wet_left += h * (1.0f - spread) * level;
      wet_right += (i * (1.0f - spread) + mono) * level;
    }
  }

  // Taken from the chosen tap whatever its level is, so a muted tap can still feed back.
  const float fb_left = pattern_feedback_read(feedback_step, steps, unit.left);
  const float fb_right = pattern_feedback_read(feedback_step, steps, unit.right);
  const StereoPair filtered = cut_filter_pair_process(unit.feedback_filters, {fb_left, fb_right});
  const auto fl = static_cast<float>(filtered[0]);
  const auto fr = static_cast<float>(filtered[1]);
  const auto c = static_cast<float>(v[kPatternCrossfeed]);
  // A crossfeed of 0 keeps each side to itself and 1 swaps them. The limit comes before the
  // feedback gain, so what returns to a line is at most twice that gain in size, however loud the
  // line has become.
  const float cross_left = pattern_soft_limit(c * fr + (1.0f - c) * fl);
  const float cross_right = pattern_soft_limit(c * fl + (1.0f - c) * fr);
  const auto feedback = static_cast<float>(v[kPatternFeedback]);
  history_line_push(unit.left, flush_subnormal(cross_left * feedback + in_left));
  history_line_push(unit.right, flush_subnormal(cross_right * feedback + in_right));

  // The louder side of the dry input, at most 1. A NaN sample is left out, as it would otherwise
  // stay in the envelope for good.
  float level = 0.0f;
  if (!std::isnan(in_left)) level = std::fabs(in_left);
  if (!std::isnan(in_right)) level = std::max(level, std::fabs(in_right));
  level = std::min(level, 1.0f);
  // Rises with the attack factor and falls with the release factor.
  const float factor = level > unit.envelope ? unit.attack_factor : unit.release_factor;
  unit.envelope = flush_subnormal(unit.envelope + factor * (level - unit.envelope));

  // Runs even at a mix of 0, so the filter states keep following the signal.
  const auto wet = wet_output_stage_process_f32(unit.wet, wet_left, wet_right);
  if (v[kPatternMix] == 0.0) return {in_left, in_right};
  const float gain = unit.trim_gain / (unit.duck_depth * unit.envelope + 1.0f);
  const auto mix = static_cast<float>(v[kPatternMix]);
  return {in_left * (1.0f - mix) + wet[0] * gain * mix,
          in_right * (1.0f - mix) + wet[1] * gain * mix};
}

namespace {

// The taps a stretch at rest reads: each active tap's cubic reads and the
// feedback tap's linear ones.
struct PatternRest {
  // Filled in for active taps only; the positions count from the write index at the start of the
  // stretch.
  std::array<HistoryTap, kPatternTapCount> taps{};
  std::array<bool, kPatternTapCount> active{};
  HistoryTap feedback;
};

// How many of the next `wanted` frames run at rest, 0 when the next frame
// must run alone: every crossfade idle at the position its frame asks for,
// the control step with nothing to apply, and every read far enough back.
// The AVX form with both filter pairs at rest takes longer stretches.
std::size_t pattern_rest_frames(const PatternDelay& unit, double tempo, std::size_t wanted,
                                PatternRest& rest) noexcept {
  // The first frame after a reset has to place the taps, which only the single-frame call does.
  if (!unit.running) return 0;
  const auto& v = unit.values;
  for (std::size_t i = 0; i < kPatternCachedSlots.size(); ++i) {
    // A pending change sends frames through the single-frame call until the countdown runs out and
    // the control step applies it.
    if (!(unit.cache[i] == v[kPatternCachedSlots[i]])) return 0;
  }
  const double time_ms = pattern_base_time_ms(v[kPatternBaseMs], v[kPatternDivision], tempo);
  const double base_frames = unit.rate * 0.001 * time_ms;
  const auto idle = [](const DelayCrossfade& fade, double position) {
    // Exact comparison works because the position is computed by the same expression as in the
    // single-frame call.
    return fade.counter >= fade.length && position == fade.new_value;
  };
  std::array<double, kPatternTapCount> positions;
  for (std::size_t k = 0; k < kPatternTapCount; ++k) {
    positions[k] = pattern_tap_value(unit, k, 0) * base_frames;
    if (!idle(unit.taps[k], positions[k])) return 0;
  }
  const std::uint64_t feedback_tap = pattern_index(v[kPatternFeedbackTap]);
  // An index outside the table is left to the single-frame call, which has the check for it.
  if (feedback_tap >= kPatternTapCount ||
      !idle(unit.feedback_tap, static_cast<double>(feedback_tap))) {
    return 0;
  }
  // Both lines are read at the left line's taps.
  if (unit.left.length != unit.right.length || unit.left.write_index != unit.right.write_index) {
    return 0;
  }
  bool low_off = false;
  bool high_off = false;
  // The wide length is allowed only here because the pass version used with moving filters has
  // buffers of kHistoryStretch frames, and the other reads also take at most that many.
  const bool wide = cpu::active_vector_level() >= cpu::VectorLevel::Avx &&
                    cut_filter_pair_rests(unit.feedback_filters, low_off, high_off) &&
                    wet_output_stage_rests(unit.wet, low_off, high_off);
  std::uint64_t nearest =
      std::min<std::uint64_t>(wanted, wide ? kPatternWideStretch : kHistoryStretch);
  for (std::size_t k = 0; k < kPatternTapCount; ++k) {
    rest.active[k] = static_cast<float>(pattern_tap_value(unit, k, 1)) != 0.0f;
    if (!rest.active[k]) continue;
    if (!history_cubic_tap(unit.left, positions[k], rest.taps[k])) return 0;
    // A cubic read also touches the sample one frame newer than `whole`. With `whole` at 10, nine
    // frames can run before a read would need a sample that the stretch itself has yet to push.
    nearest = std::min(nearest, rest.taps[k].whole - 1);
  }
  // Checked apart from the active taps, since the feedback tap may be muted. A linear read needs
  // nothing newer than `whole`, so it allows one frame more.
  if (!history_linear_tap(unit.left, positions[feedback_tap], rest.feedback)) return 0;
  nearest = std::min(nearest, rest.feedback.whole);
  return static_cast<std::size_t>(nearest);
}

// The feedback filters, the pushes and the envelope, then the wet stage,
// each over the stretch in turn: `h` and `g` hold the feedback reads and
// take the pushed samples.
void pattern_rest_passes(PatternDelay& unit, const float* x, std::size_t count, float* h, float* g,
                         float* wet_left, float* wet_right, float* envelope) noexcept {
  const auto& v = unit.values;
  // Sized for kHistoryStretch, which bounds `count` here. The block filter works on doubles, and
  // floats survive the trip there and back unchanged.
  std::array<double, kHistoryStretch> fb_left;
  std::array<double, kHistoryStretch> fb_right;
  for (std::size_t i = 0; i < count; ++i) {
    fb_left[i] = h[i];
    fb_right[i] = g[i];
  }
  cut_filter_pair_process_block(unit.feedback_filters, fb_left.data(), fb_right.data(), count);
  const auto c = static_cast<float>(v[kPatternCrossfeed]);
  const auto feedback = static_cast<float>(v[kPatternFeedback]);
  for (std::size_t i = 0; i < count; ++i) {
    const float in_left = x[2 * i];
    const float in_right = x[2 * i + 1];
    const auto fl = static_cast<float>(fb_left[i]);
    const auto fr = static_cast<float>(fb_right[i]);
    const float cross_left = pattern_limit(c * fr + (1.0f - c) * fl);
    const float cross_right = pattern_limit(c * fl + (1.0f - c) * fr);
    // The stretch reads nothing it writes: the lines take these after it.
    fb_left[i] = flush_subnormal(cross_left * feedback + in_left);
    fb_right[i] = flush_subnormal(cross_right * feedback + in_right);
    float level = 0.0f;
    if (!std::isnan(in_left)) level = std::fabs(in_left);
    if (!std::isnan(in_right)) level = std::max(level, std::fabs(in_right));
    level = std::min(level, 1.0f);
    const float factor = level > unit.envelope ? unit.attack_factor : unit.release_factor;
    unit.envelope = flush_subnormal(unit.envelope + factor * (level - unit.envelope));
    // Kept per frame because the mix loop runs later and needs the envelope as it stood at each
    // frame.
    envelope[i] = unit.envelope;
  }
  for (std::size_t i = 0; i < count; ++i) {
    h[i] = static_cast<float>(fb_left[i]);
    g[i] = static_cast<float>(fb_right[i]);
  }
  // The pushes can wait until here because no read of the stretch reaches a sample made in it.
  history_line_push_stretch(unit.left, h, count);
  history_line_push_stretch(unit.right, g, count);
  wet_output_stage_process_block_f32(unit.wet, wet_left, wet_right, count);
}

// The same with both filter pairs at rest (`off` their sections' off
// flags, feedback low and high, then wet), in one loop: the feedback
// filters, the envelope and the wet stage are three chains of one frame
// after the next that run beside each other.
template <bool kFeedbackLow, bool kFeedbackHigh, bool kWetLow, bool kWetHigh>
void pattern_rest_fused(PatternDelay& unit, const float* x, std::size_t count, float* h, float* g,
                        float* wet_left, float* wet_right, float* envelope,
                        const std::array<bool, 4>& off) noexcept {
  const auto& v = unit.values;
  const auto c = static_cast<float>(v[kPatternCrossfeed]);
  const auto feedback = static_cast<float>(v[kPatternFeedback]);
  // Copies of the filter states with left and right side by side in one vector; they have to be
  // stored back after the loop.
  CutFilterPairLanes feedback_lanes = cut_filter_pair_lanes(unit.feedback_filters, off[0], off[1]);
  CutFilterPairLanes wet_lanes = cut_filter_pair_lanes(unit.wet.filters, off[2], off[3]);
  // Which sections run is fixed for the loop's code, so the unused
  // sections' lanes take no registers.
  feedback_lanes.low_on = kFeedbackLow;
  feedback_lanes.high_on = kFeedbackHigh;
  wet_lanes.low_on = kWetLow;
  wet_lanes.high_on = kWetHigh;
  const double w = unit.wet.width;
  // Held in a local during the loop and written back to the unit at the end.
  float follow = unit.envelope;
  for (std::size_t i = 0; i < count; ++i) {
    const float in_left = x[2 * i];
    const float in_right = x[2 * i + 1];
    alignas(16) std::array<float, 4> filtered;
    // Filtered in double and rounded to float before the crossfeed, as in the single-frame call,
    // so that the results agree.
    _mm_store_ps(filtered.data(),
                 _mm_cvtpd_ps(cut_filter_pair_lanes_step(
                     feedback_lanes, _mm_cvtps_pd(_mm_setr_ps(h[i], g[i], 0.0f, 0.0f)))));
    const float fl = filtered[0];
    const float fr = filtered[1];
    const float cross_left = pattern_limit(c * fr + (1.0f - c) * fl);
    const float cross_right = pattern_limit(c * fl + (1.0f - c) * fr);
    // The stretch reads nothing it writes: the lines take these after it.
    h[i] = flush_subnormal(cross_left * feedback + in_left);
    g[i] = flush_subnormal(cross_right * feedback + in_right);
    float level = 0.0f;
    if (!std::isnan(in_left)) level = std::fabs(in_left);
    if (!std::isnan(in_right)) level = std::max(level, std::fabs(in_right));
    level = std::min(level, 1.0f);
    const float factor = level > follow ? unit.attack_factor : unit.release_factor;
    follow = flush_subnormal(follow + factor * (level - follow));
    envelope[i] = follow;
    __m128d y = cut_filter_pair_lanes_step(
        wet_lanes, _mm_cvtps_pd(_mm_setr_ps(wet_left[i], wet_right[i], 0.0f, 0.0f)));
    if (w != 1.0) {
      const double a = _mm_cvtsd_f64(y);
      const double b = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
      // Width 0 writes one mid value to both sides, so they come out identical.
      if (w == 0.0) {
        const double mid = (a + b) / 2.0;
        y = _mm_set1_pd(mid);
      } else {
        // Scales the difference of the sides by the width and keeps their sum: with a = 1, b = 0
        // and width 2, e is 0.5 and the sides become 1.5 and -0.5.
        const double e = (w - 1.0) * (a - b) / 2.0;
        y = _mm_setr_pd(a + e, b - e);
      }
    }
    alignas(16) std::array<float, 4> out;
    _mm_store_ps(out.data(), _mm_cvtpd_ps(y));
    wet_left[i] = out[0];
    wet_right[i] = out[1];
  }
  cut_filter_pair_lanes_store(feedback_lanes, unit.feedback_filters);
  cut_filter_pair_lanes_store(wet_lanes, unit.wet.filters);
  // The wet stage's own process function is not called on this path, so its flag is set here.
  unit.wet.running = true;
  unit.envelope = follow;
  history_line_push_stretch(unit.left, h, count);
  history_line_push_stretch(unit.right, g, count);
}

// A set bit switches its section off. Form 5 has bits 1 and 4 set, so both low cuts are left out
// and both high cuts run. The bits have to match those the caller builds from the off flags.
template <std::size_t... kForm>
constexpr auto pattern_fused_forms(std::index_sequence<kForm...>) noexcept {
  return std::array{&pattern_rest_fused<(kForm & 1) == 0, (kForm & 2) == 0, (kForm & 4) == 0,
                                        (kForm & 8) == 0>...};
}

// By the sections that are off: feedback low 1, high 2, wet low 4, high 8.
constexpr auto kPatternFusedForms = pattern_fused_forms(std::make_index_sequence<16>{});

// The same in AVX registers, the mix with it.
void pattern_rest_lanes(PatternDelay& unit, float* x, std::size_t count, float* h, float* g,
                        float* wet_left, float* wet_right,
                        const std::array<bool, 4>& off) noexcept {
  const auto& v = unit.values;
  PatternRestLanes lanes;
  const std::array<const CutFilterPair*, 2> pairs = {&unit.feedback_filters, &unit.wet.filters};
  for (std::size_t p = 0; p < 2; ++p) {
    const CutFilterPair& pair = *pairs[p];
    for (std::size_t side = 0; side < 2; ++side) {
      // Lanes 0 and 1 are the feedback filters' left and right, 2 and 3 those of the wet stage, so
      // both filter pairs advance in one register.
      const std::size_t lane = 2 * p + side;
      lanes.low_g[lane] = pair.low_cut.coefficient;
      lanes.low_a[lane] = pair.low_cut.amount;
      lanes.high_g[lane] = pair.high_cut.coefficient;
      lanes.high_a[lane] = pair.high_cut.amount;
      lanes.low_state[lane] = side == 0 ? pair.low_cut.state_left : pair.low_cut.state_right;
      lanes.high_state[lane] = side == 0 ? pair.high_cut.state_left : pair.high_cut.state_right;
      lanes.low_on[lane] = !off[2 * p];
      lanes.high_on[lane] = !off[2 * p + 1];
    }
  }
  lanes.state_floor = kCutFilterStateFloor;
  lanes.width = unit.wet.width;
  lanes.crossfeed = static_cast<float>(v[kPatternCrossfeed]);
  lanes.feedback = static_cast<float>(v[kPatternFeedback]);
  lanes.attack = unit.attack_factor;
  lanes.release = unit.release_factor;
  lanes.envelope = unit.envelope;
  lanes.trim = unit.trim_gain;
  lanes.duck = unit.duck_depth;
  lanes.mix = static_cast<float>(v[kPatternMix]);
  // Decided on the double, as the single-frame call does: a mix too small for a float still counts
  // as mixing.
  lanes.mixing = v[kPatternMix] != 0.0;
  pattern_rest_lanes_avx(lanes, x, count, h, g, wet_left, wet_right);
  for (std::size_t p = 0; p < 2; ++p) {
    CutFilterPair& pair = p == 0 ? unit.feedback_filters : unit.wet.filters;
    // The lanes hold copies, so the states go back to their sections, two lanes at a time.
    cut_filter_section_lanes_store(!off[2 * p], _mm_load_pd(lanes.low_state + 2 * p), pair.low_cut);
    cut_filter_section_lanes_store(!off[2 * p + 1], _mm_load_pd(lanes.high_state + 2 * p),
                                   pair.high_cut);
  }
  unit.wet.running = true;
  unit.envelope = lanes.envelope;
  history_line_push_stretch(unit.left, h, count);
  history_line_push_stretch(unit.right, g, count);
}

void pattern_rest_stretch(PatternDelay& unit, float* x, std::size_t count,
                          const PatternRest& rest) noexcept {
  const auto& v = unit.values;
  // The control step's count alone, `count` steps at once: nothing changed.
  // It counts down to 0, and the step after 0 starts it again at `restart`.
  if (count <= unit.countdown) {
    unit.countdown -= count;
  } else {
    const double period = std::floor(unit.rate / 2000.0);
    const std::uint64_t restart = period >= 1.0 ? static_cast<std::uint64_t>(period) - 1 : 0;
    // The steps left after the one that restarts the count. With a restart of 23, a countdown of 5
    // and 10 frames, the sixth step sets 23 and the 4 left over bring it to 19; the remainder
    // takes care of stretches that pass several restarts.
    const std::uint64_t after = count - (unit.countdown + 1);
    unit.countdown = restart - after % (restart + 1);
  }
  // Start at zero because each tap adds to them.
  std::array<float, kPatternWideStretch> wet_left{};
  std::array<float, kPatternWideStretch> wet_right{};
  std::array<float, kPatternWideStretch> h;
  std::array<float, kPatternWideStretch> g;
  const bool avx = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
  for (std::size_t k = 0; k < kPatternTapCount; ++k) {
    if (!rest.active[k]) continue;
    const auto level = static_cast<float>(pattern_tap_value(unit, k, 1));
    if (avx) {
      // The windows, read in place or gathered.
      std::array<float, kPatternWideStretch + 3> left;
      std::array<float, kPatternWideStretch + 3> right;
      // Four-point reads over `count` frames share one window of count + 3 samples. With `whole`
      // at 100 and 64 frames it runs from 102 back to 36 frames ago.
      const std::uint64_t oldest = rest.taps[k].whole + 2;
      const PatternTapStretch tap{history_window(unit.left, oldest, count + 3, left.data()),
                                  history_window(unit.right, oldest, count + 3, right.data()),
                                  count,
                                  rest.taps[k].fraction,
                                  level,
                                  static_cast<float>(pattern_tap_value(unit, k, 2))};
      pattern_tap_sum_avx(tap, wet_left.data(), wet_right.data());
      continue;
    }
    // Here `h` and `g` are scratch space for one tap at a time; the feedback reads below overwrite
    // them.
    history_stretch_cubic(unit.left, rest.taps[k], count, h.data());
    history_stretch_cubic(unit.right, rest.taps[k], count, g.data());
    const auto pan = static_cast<float>(pattern_tap_value(unit, k, 2));
    const float spread = std::fabs(pan);
    for (std::size_t i = 0; i < count; ++i) {
      const float mono = (h[i] + g[i]) * 0.70710677f * spread;
      if (pan < 0.0f) {
        wet_left[i] += (h[i] * (1.0f - spread) + mono) * level;
        wet_right[i] += g[i] * (1.0f - spread) * level;
      } else {
        wet_left[i] += h[i] * (1.0f - spread) * level;
        wet_right[i] += (g[i] * (1.0f - spread) + mono) * level;
      }
    }
  }
  // The feedback reads in pieces the shared reads take, each piece's frames
  // that many pushes nearer.
  for (std::size_t at = 0; at < count; at += kHistoryStretch) {
    // The subtraction cannot wrap, because the stretch is never longer than the feedback tap's
    // whole delay.
    const HistoryTap piece{rest.feedback.whole - at, rest.feedback.fraction};
    const std::size_t length = std::min(kHistoryStretch, count - at);
    history_stretch_linear(unit.left, piece, length, h.data() + at);
    history_stretch_linear(unit.right, piece, length, g.data() + at);
  }
  std::array<float, kPatternWideStretch> envelope;
  std::array<bool, 4> off{};
  // Asked again to get the off flags. Nothing since the stretch was measured has touched the
  // filters, so a wide stretch cannot end up in the pass version.
  if (cut_filter_pair_rests(unit.feedback_filters, off[0], off[1]) &&
      wet_output_stage_rests(unit.wet, off[2], off[3])) {
    if (avx) {
      // This version writes the mixed result into `x` itself, hence the early return.
      pattern_rest_lanes(unit, x, count, h.data(), g.data(), wet_left.data(), wet_right.data(),
                         off);
      return;
    }
    const std::size_t form =
        (off[0] ? 1 : 0) | (off[1] ? 2 : 0) | (off[2] ? 4 : 0) | (off[3] ? 8 : 0);
    kPatternFusedForms[form](unit, x, count, h.data(), g.data(), wet_left.data(), wet_right.data(),
                             envelope.data(), off);
  } else {
    pattern_rest_passes(unit, x, count, h.data(), g.data(), wet_left.data(), wet_right.data(),
                        envelope.data());
  }
  // The lines, filters and envelope have already moved on, so only the mixing is skipped and the
  // input stays as it was.
  if (v[kPatternMix] == 0.0) return;
  const auto mix = static_cast<float>(v[kPatternMix]);
  for (std::size_t i = 0; i < count; ++i) {
    const float gain = unit.trim_gain / (unit.duck_depth * envelope[i] + 1.0f);
    x[2 * i] = x[2 * i] * (1.0f - mix) + wet_left[i] * gain * mix;
    x[2 * i + 1] = x[2 * i + 1] * (1.0f - mix) + wet_right[i] * gain * mix;
  }
}

}  // namespace

void pattern_delay_process_block(PatternDelay& unit, float* interleaved, std::size_t frames,
                                 double tempo) noexcept {
  PatternRest rest;
  std::size_t f = 0;
  while (f < frames) {
    float* x = interleaved + 2 * f;
    // Asked again after each stretch and each single frame, so the block returns to stretches as
    // soon as a fade ends.
    const std::size_t count = pattern_rest_frames(unit, tempo, frames - f, rest);
    if (count == 0) {
      const std::array<float, 2> y = pattern_delay_process(unit, x[0], x[1], tempo);
      x[0] = y[0];
      x[1] = y[1];
      ++f;
      continue;
    }
    pattern_rest_stretch(unit, x, count, rest);
    f += count;
  }
}

// The stored values survive. Clearing `running`, the countdown and the cache makes the next frame
// compute its coefficients at once and place the taps without a fade.
void pattern_delay_reset(PatternDelay& unit) noexcept {
  history_line_clear(unit.left);
  history_line_clear(unit.right);
  for (CutFilterSection* section :
       {&unit.feedback_filters.low_cut, &unit.feedback_filters.high_cut}) {
    // Ends any glide by jumping to its target, so the filters start at their final settings.
    section->amount = section->amount_target;
    section->coefficient = section->coefficient_target;
    section->state_left = 0;
    section->state_right = 0;
  }
  wet_output_stage_reset(unit.wet);
  unit.running = false;
  unit.envelope = 0;
  unit.countdown = 0;
  unit.cache.fill(kPatternNan);
}

// The feedback filters count too, since what is left in them would still be pushed into the lines.
// The envelope is left out, as it only scales the wet signal.
bool pattern_delay_is_silent(const PatternDelay& unit) noexcept {
  const CutFilterPair& f = unit.feedback_filters;
  return unit.left.non_zero == 0 && unit.right.non_zero == 0 && f.low_cut.state_left == 0 &&
         f.low_cut.state_right == 0 && f.high_cut.state_left == 0 && f.high_cut.state_right == 0 &&
         wet_output_stage_is_silent(unit.wet);
}

}  // namespace veltrane::fx
