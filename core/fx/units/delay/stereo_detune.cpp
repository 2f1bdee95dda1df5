/*
 * Shifts the pitch of a stereo input with two voices, each reading a history line at a delay that
 * moves by one minus its pitch ratio per frame. Once that delay has strayed too far, the voice
 * crossfades to a better placed read position, found by comparing waveforms. Both voices read
 * before the frame's filtered input is pushed, so they hear earlier frames only. The frame and
 * block entry points share the per-voice code; with drift on, the block form works out drift and
 * input filtering a stretch ahead. Parameters must be set before a reset, which takes its starting
 * delays from them.
 */
#include "core/fx/units/delay/stereo_detune.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/history_runs.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// Indexes into the parameter values; the order must match the order in which callers pass them,
// since the values are copied and compared by position.
enum DetuneSlot : std::size_t {
  kDetuneDry,
  kDetuneWet,
  kVoiceADetune,
  kVoiceBDetune,
  kVoiceADelay,
  kVoiceALevel,
  kVoiceAPan,
  kVoiceBDelay,
  kVoiceBLevel,
  kVoiceBPan,
  kDetuneLowCut,
  kDetuneHighCut,
  kDetuneDriftCents,
  kDetuneDriftRate,
  kDetuneProtection,
  kDetuneRecoveryMs,
  kDetuneVoiceSource,
};

constexpr double kDetuneFilterQ = 0.7071067811865476;
constexpr std::size_t kDetuneReferenceReads = 32;
constexpr int kDetuneCoarseSteps = 48;

// Turns a subnormal into +0 and passes the rest through, so decaying filter states reach exact
// zero, which the silence test compares against.
double detune_flush_f64(double x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0 : x; }

// One-pole smoothing factor for a time constant in milliseconds: 5 ms at 48000 Hz gives 1 -
// exp(-1/240), about 0.00416 of the remaining distance per frame.
float detune_time_factor(double ms, float rate) noexcept {
  return static_cast<float>(1.0 - math::exp(-1000.0 / (ms * rate)));
}

void detune_set_pan(DetuneVoice& voice, double pan) noexcept {
  const double x = (pan + 1.0) / 2.0;
  voice.pan_left = static_cast<float>(std::sqrt(1.0 - x));
  voice.pan_right = static_cast<float>(std::sqrt(x));
}

// A cutoff of 0 switches the high-pass off. Its states are then cleared because
// `detune_filter_input` no longer ticks it: a leftover state would stay frozen, keep the unit from
// counting as silent and sound again when the filter returns.
void detune_set_low_cut(DetuneInputFilters& filters, double hz) noexcept {
  filters.low_cut_hz = hz;
  if (hz > 0) {
    filter::tpt_svf_f64_update(filters.high_pass, hz, kDetuneFilterQ);
  } else {
    filters.high_pass.ic1eq = 0;
    filters.high_pass.ic2eq = 0;
  }
}

void detune_clear_filters(DetuneInputFilters& filters) noexcept {
  for (filter::TptStateVariableFilterF64* f : {&filters.high_pass, &filters.low_pass}) {
    f->ic1eq = 0;
    f->ic2eq = 0;
  }
}

// High-pass first, then low-pass, in the order the paired version also keeps. States are flushed
// after the ticks, so a fading tail does not linger in subnormals.
double detune_filter_input(DetuneInputFilters& filters, double s) noexcept {
  if (filters.low_cut_hz > 0) s = filter::tpt_svf_tick(filters.high_pass, s).hp;
  s = filter::tpt_svf_tick(filters.low_pass, s).lp;
  for (filter::TptStateVariableFilterF64* f : {&filters.high_pass, &filters.low_pass}) {
    f->ic1eq = detune_flush_f64(f->ic1eq);
    f->ic2eq = detune_flush_f64(f->ic2eq);
  }
  return s;
}

bool detune_filters_zero(const DetuneInputFilters& filters) noexcept {
  return filters.high_pass.ic1eq == 0 && filters.high_pass.ic2eq == 0 &&
         filters.low_pass.ic1eq == 0 && filters.low_pass.ic2eq == 0;
}

// Puts the voice at its nominal delay with no splice running. Ratio and pans are kept, as they
// derive from parameters; the outgoing position, splice length and counter need no reset because
// they are read only during a splice, whose start sets them.
void detune_reset_voice(DetuneVoice& voice, double delay_ms, float rate,
                        double drift_phase) noexcept {
  voice.splicing = false;
  voice.base = delay_ms * rate * 0.001;
  voice.offset = 0;
  voice.fast = 0;
  voice.slow = 0;
  voice.hold = 0;
  voice.drift_phase = drift_phase;
}

struct DetuneVoiceParameters {
  double delay_ms;
  float level;
  double rate_multiplier;
};

// Settings common to both voices. The splice limit and length are in frames, and `protection` is
// already scaled to the largest share of gain a transient may remove.
struct DetuneFrame {
  double splice_limit;
  std::uint64_t splice_length;
  float protection;
  double drift_cents;
  double drift_rate;
  float wet;
};

// Mixes the voice's own line with the other channel's. A blend of exactly 0 skips the second cubic
// read, which is why `detune_blend_step` snaps onto its target.
inline float detune_read(const DetuneVoiceContext& voice, double position) noexcept {
  const float own = history_cubic_value(*voice.own, position);
  if (voice.blend == 0.0f) return own;
  return own + voice.blend * (history_cubic_value(*voice.other, position) - own);
}

// One voice's frame; adds its panned output to the wet pair.
// This frame's drift phase; the voice's moves on to the next frame.
double detune_drift_advance(const StereoDetune& unit, DetuneVoice& voice,
                            const DetuneVoiceParameters& parameters,
                            const DetuneFrame& frame) noexcept {
  // Returns the phase from before the step. The single subtraction keeps the phase in 0 to 1 only
  // while a step is less than one whole cycle.
  const double phase = voice.drift_phase;
  voice.drift_phase = phase + parameters.rate_multiplier * frame.drift_rate / unit.rate;
  if (voice.drift_phase >= 1.0) voice.drift_phase -= 1.0;
  return phase;
}

double detune_drift_angle(double phase) noexcept { return 2.0 * std::numbers::pi * phase; }

// Multiplies before dividing, as `detune_drift_block` does, so both routes round alike. With 6
// cents of drift, a sine of 1 gives 0.005 octaves.
double detune_drift_octaves(double sine, const DetuneFrame& frame) noexcept {
  return sine * frame.drift_cents / 1200.0;
}

// The voice's frame after its drift: `e` is the read position's change per
// frame, `moving` whether it moves at all.
[[gnu::always_inline]] inline void detune_voice_rest(StereoDetune& unit, DetuneVoice& voice,
                                                     const DetuneVoiceContext& context,
                                                     const DetuneVoiceParameters& parameters,
                                                     const DetuneFrame& frame, double e,
                                                     bool moving, std::array<float, 2>& wet);

// Derives the delay's change for a single frame. A ratio of 2 gives e = -1: the delay shrinks by a
// frame per frame, so the line is read at double speed, an octave up. A ratio below 1 lengthens
// the delay and lowers the pitch.
void detune_voice_step(StereoDetune& unit, DetuneVoice& voice, const DetuneVoiceContext& context,
                       const DetuneVoiceParameters& parameters, const DetuneFrame& frame,
                       std::array<float, 2>& wet) {
  const double phase = detune_drift_advance(unit, voice, parameters, frame);
  double e = 0;
  bool moving = true;
  if (frame.drift_cents != 0.0) {
    const double drift = detune_drift_octaves(math::sin(detune_drift_angle(phase)), frame);
    e = 1.0 - voice.ratio * math::exp2(drift);
  } else {
    e = 1.0 - voice.ratio;
    // Without drift, a ratio this close to 1 counts as standing still. The voice then stops
    // accumulating offset, and any offset left over is spliced away.
    moving = !(std::fabs(e) < 1e-8);
  }
  detune_voice_rest(unit, voice, context, parameters, frame, e, moving, wet);
}

// Runs in a fixed order: decide on a splice, read, move the position, crossfade, then duck
// transients and pan. The output is added to `wet`, so the caller must zero that pair before the
// first voice.
[[gnu::always_inline]] inline void detune_voice_rest(StereoDetune& unit, DetuneVoice& voice,
                                                     const DetuneVoiceContext& context,
                                                     const DetuneVoiceParameters& parameters,
                                                     const DetuneFrame& frame, double e,
                                                     bool moving, std::array<float, 2>& wet) {
  const double r = unit.rate;

  // The delay setting in frames, fractions included. The voice's actual delay is `base` plus the
  // `offset` its pitch shift has built up.
  const double wanted_base = parameters.delay_ms * r * 0.001;
  double position = voice.base + voice.offset;
  // No new splice may begin while one runs; a changed delay or an exceeded limit waits until the
  // crossfade has ended.
  if (!voice.splicing) {
    bool start = false;
    double next = wanted_base;
    // A changed delay setting, or a voice that no longer moves but is still off its base, goes
    // straight to the wanted delay without a search, leaving an offset of 0.
    if (wanted_base != voice.base || (!moving && std::fabs(voice.offset) > 0.01)) {
      start = true;
    } else {
      // The offset may reach 58% of the base, capped by the splice limit. At 48000 Hz a 10 ms
      // delay has base 480 and limit 278.4; at 30 ms, 835.2 is capped to 624. The sign test skips
      // a voice already on its way back, as drift can reverse it.
      const double limit = std::min(0.58 * voice.base, frame.splice_limit);
      if (std::fabs(voice.offset) >= limit && e * voice.offset > 0) {
        // The landing window lies mostly on the opposite side of the base, leaving room to move
        // again. Shifting up with base 480 and limit 278.4, f is -278.4: the window runs from
        // 382.56 to 758.4 and the preferred landing is 660.96. Which end is lower depends on the
        // sign of f, hence the min and max.
        const double f = std::copysign(limit, voice.offset);
        const DetuneWindow window{std::min(wanted_base + 0.35 * f, wanted_base - f),
                                  std::max(wanted_base + 0.35 * f, wanted_base - f)};
        next = detune_splice_search(context, position, window, wanted_base - 0.65 * f, r);
        start = true;
      }
    }
    // The old position lives on as `outgoing`, while base and offset describe the new one.
    // `position` must change too, so that this frame's read already comes from the new place.
    if (start) {
      voice.splicing = true;
      voice.outgoing = position;
      voice.splice_length = frame.splice_length;
      voice.splice_counter = 0;
      voice.base = wanted_base;
      voice.offset = next - wanted_base;
      position = next;
    }
  }

  // Reads come before the moves, so a splice's first frame uses the exact position the search
  // chose.
  float x = detune_read(context, position);
  if (moving) voice.offset += e;
  if (voice.splicing) {
    const float outgoing = detune_read(context, voice.outgoing);
    // The outgoing position moves by the same change, so both sides of the crossfade play at one
    // pitch.
    if (moving) voice.outgoing += e;
    // The count from before the increment gives u = 0 on the first frame, which is still wholly
    // the old read. The last frame stops just short of 1, and the next one plays the new read
    // alone.
    const std::uint64_t n = voice.splice_counter;
    voice.splice_counter = n + 1;
    if (voice.splice_counter >= voice.splice_length) voice.splicing = false;
    const float u = static_cast<float>(n) / static_cast<float>(voice.splice_length);
    // A smoothstep weight with level slope at both ends: u = 0.25 gives 0.15625 and u = 0.5 gives
    // 0.5.
    x = outgoing + (x - outgoing) * ((3.0f - 2.0f * u) * u * u);
  }

  // Transient detector: `fast` jumps to a peak and falls over 7 ms, `slow` trails it over 36 ms.
  // On a steady tone the two are close and `h` clamps to 0. A jump from silence to 0.5 leaves
  // `slow` near 0, so h is about 0.5 / 0.512, or 0.98. The 0.012 keeps very quiet input from
  // registering strongly and the divisor above 0.
  const float magnitude = std::fabs(x);
  voice.fast = flush_subnormal(std::max(magnitude, (1.0f - unit.fast_release_factor) * voice.fast));
  voice.slow = flush_subnormal(voice.slow + (voice.fast - voice.slow) * unit.slow_factor);
  const float h = std::clamp((voice.fast - 1.36f * voice.slow) / (voice.fast + 0.012f), 0.0f, 1.0f);
  // Rises at once with a transient and decays by the recovery time. The cut to 0 below ends the
  // decay before it reaches subnormals.
  voice.hold = std::max(h, (1.0f - unit.recovery_factor) * voice.hold);
  if (voice.hold < 1e-8f) voice.hold = 0.0f;

  // A transient lowers only the shifted voice; the dry signal is added later, untouched. With
  // `protection` at 0.78 and a full hold, 22% of the voice remains.
  const float y = (1.0f - voice.hold * frame.protection) * x * (parameters.level * frame.wet);
  wet[0] += y * voice.pan_left;
  wet[1] += y * voice.pan_right;
}

}  // namespace

// Gives the splice search the same blended read the voice plays, so candidates are judged on the
// sound that will be heard.
float detune_blend_read(const DetuneVoiceContext& voice, double position) noexcept {
  return detune_read(voice, position);
}

// Finds the delay in the window whose waveform best matches the one at `current`: a coarse scan, a
// finer scan around its winner, then a parabola through the peak. The result stays inside the
// window as long as `preferred` lies there. A window whose bounds are reversed or NaN fails the
// check.
double detune_splice_search(const DetuneVoiceContext& voice, double current, DetuneWindow window,
                            double preferred, double rate) {
  base::ensure(window.low <= window.high, "min > max, or either was NaN");
  // The 32 reads cover 8 ms going back from each position, 12 frames apart at 48000 Hz.
  const double step = rate * 0.008 / static_cast<double>(kDetuneReferenceReads);
  std::array<float, kDetuneReferenceReads> reference;
  double energy = 0.0;
  for (std::size_t k = 0; k < kDetuneReferenceReads; ++k) {
    reference[k] = detune_blend_read(voice, current + static_cast<double>(k) * step);
    energy += static_cast<double>(reference[k]) * reference[k];
  }
  // Near silence there is nothing to align, and the correlation would divide by almost 0.
  if (energy < 1e-8) return preferred;
  const double span = window.high - window.low;
  const auto correlation = [&](double n) {
    double cross = 0.0;
    double power = 0.0;
    for (std::size_t k = 0; k < kDetuneReferenceReads; ++k) {
      const double x = detune_blend_read(voice, n + static_cast<double>(k) * step);
      cross += reference[k] * x;
      power += x * x;
    }
    // Reaches 1 only when shape and level both match. The same waveform at half level has a
    // quarter of the power and scores 2 * 0.5 / 1.25 = 0.8.
    return 2.0 * cross / (power + energy);
  };
  // A small penalty, 0.002 per window width of distance, decides between near-equal matches, as a
  // periodic sound offers, in favour of the preferred delay. In a window of zero width the scores
  // are NaN and lose the comparisons, so `preferred` stands.
  const auto score = [&](double n) {
    return correlation(n) - 0.002 * std::fabs(n - preferred) / span;
  };
  // The preferred delay has no penalty, so its correlation is its score. Later candidates must be
  // strictly better, so ties keep the earlier choice.
  double best = preferred;
  double best_score = correlation(preferred);
  // Tries 49 points with both window ends included; a window 375.84 frames wide gives steps of
  // 7.83 frames.
  for (int j = 0; j <= kDetuneCoarseSteps; ++j) {
    const double n = window.low + j * span / kDetuneCoarseSteps;
    const double s = score(n);
    if (s > best_score) {
      best = n;
      best_score = s;
    }
  }
  // Steps of an eighth of the coarse one, seven to either side, fill the gap up to the
  // neighbouring coarse points. The centre is held in `coarse` because `best` changes during the
  // loop.
  const double p = span / kDetuneCoarseSteps * 0.125;
  const double coarse = best;
  for (int q = -7; q <= 7; ++q) {
    const double n = std::min(window.high, std::max(window.low, coarse + q * p));
    const double s = score(n);
    if (s > best_score) {
      best = n;
      best_score = s;
    }
  }
  // Both neighbours must lie in the window. Scores of 0.90, 0.98 and 0.94 give a curvature of
  // -0.12 and move the result by +0.167 p. The curvature test demands a real peak and avoids
  // dividing by almost 0; the clamp holds the move to half a step.
  if (window.low + p <= best && best <= window.high - p) {
    const double below = score(best - p);
    const double above = score(best + p);
    const double curvature = below - 2.0 * best_score + above;
    if (curvature < -1e-9) {
      best += p * std::clamp((below - above) * 0.5 / curvature, -0.5, 0.5);
    }
  }
  return best;
}

// Stops with an internal error unless it gets the expected number of values and exactly two lines.
// The order matters: the rate feeds the filters and time factors, and the reset needs the
// parameters stored.
StereoDetune stereo_detune_new(const DelayLayout& layout, std::span<const double> values) {
  if (values.size() != kStereoDetuneValueCount || layout.lines.size() != 2) {
    base::internal_error("stereo detune descriptor shape");
  }
  StereoDetune unit;
  unit.rate = static_cast<float>(layout.sample_rate);
  unit.left = history_line_new(layout.lines[0].frames);
  unit.right = history_line_new(layout.lines[1].frames);
  for (DetuneInputFilters* filters : {&unit.left_filters, &unit.right_filters}) {
    filters->high_pass = filter::tpt_svf_f64_new(unit.rate);
    filters->low_pass = filter::tpt_svf_f64_new(unit.rate);
  }
  // NaN equals nothing, so the first parameter call sees all values as changed and computes each
  // derived setting.
  unit.values.fill(std::numeric_limits<double>::quiet_NaN());
  unit.voice_input_factor = detune_time_factor(5.0, unit.rate);
  unit.fast_release_factor = detune_time_factor(7.0, unit.rate);
  unit.slow_factor = detune_time_factor(36.0, unit.rate);
  stereo_detune_set_parameters(unit, values);
  stereo_detune_reset(unit);
  return unit;
}

// Recomputes only what depends on a changed value; a wrong number of values is ignored. Delays,
// levels and drift have no derived state here: `detune_setup` reads them from the stored values,
// and a voice notices a new delay by itself and crossfades to it.
void stereo_detune_set_parameters(StereoDetune& unit, std::span<const double> values) noexcept {
  if (values.size() != kStereoDetuneValueCount) return;
  const auto changed = [&](DetuneSlot slot) { return !(values[slot] == unit.values[slot]); };
  bool any = false;
  for (std::size_t i = 0; i < kStereoDetuneValueCount; ++i) {
    any = any || !(values[i] == unit.values[i]);
  }
  if (!any) return;
  // Both channels are always set together, which keeps their coefficients equal for the paired
  // filter.
  if (changed(kDetuneLowCut) || changed(kDetuneHighCut)) {
    for (DetuneInputFilters* filters : {&unit.left_filters, &unit.right_filters}) {
      detune_set_low_cut(*filters, values[kDetuneLowCut]);
      filter::tpt_svf_f64_update(filters->low_pass, values[kDetuneHighCut], kDetuneFilterQ);
    }
  }
  if (changed(kVoiceADetune)) unit.voice_a.ratio = math::exp2(values[kVoiceADetune] / 1200.0);
  if (changed(kVoiceBDetune)) unit.voice_b.ratio = math::exp2(values[kVoiceBDetune] / 1200.0);
  if (changed(kVoiceAPan)) detune_set_pan(unit.voice_a, values[kVoiceAPan]);
  if (changed(kVoiceBPan)) detune_set_pan(unit.voice_b, values[kVoiceBPan]);
  if (changed(kDetuneRecoveryMs))
    unit.recovery_factor = detune_time_factor(values[kDetuneRecoveryMs], unit.rate);
  // Stored last, because the `changed` tests above compare against the old values.
  std::copy(values.begin(), values.end(), unit.values.begin());
}

namespace {

// What holds over frames at settled values.
struct DetuneSetup {
  DetuneFrame frame;
  DetuneVoiceParameters a;
  DetuneVoiceParameters b;
};

// At 48000 Hz the splice limit is 624 frames and a splice lasts 288. Voice B drifts the square
// root of 2 times as fast as voice A, so the two do not fall into a common cycle.
DetuneSetup detune_setup(const StereoDetune& unit) noexcept {
  const auto& v = unit.values;
  const double r = unit.rate;
  return {{13.0 * r * 0.001, static_cast<std::uint64_t>(std::round(6.0 * r * 0.001)),
           static_cast<float>(0.78 * v[kDetuneProtection]), v[kDetuneDriftCents],
           v[kDetuneDriftRate], static_cast<float>(v[kDetuneWet])},
          {v[kVoiceADelay], static_cast<float>(v[kVoiceALevel]), 1.0},
          {v[kVoiceBDelay], static_cast<float>(v[kVoiceBLevel]), std::numbers::sqrt2}};
}

// Must run once per frame, before the voices, which share its result. A full source setting gives
// 0.5, an equal mix of both lines for either voice. Snapping within 1e-6 makes the value exact, so
// a setting of 0 ends the second read.
float detune_blend_step(StereoDetune& unit) noexcept {
  const auto target = static_cast<float>(unit.values[kDetuneVoiceSource]);
  if (std::fabs(target - unit.voice_input) < 1e-6f) {
    unit.voice_input = target;
  } else {
    unit.voice_input += (target - unit.voice_input) * unit.voice_input_factor;
  }
  return 0.5f * unit.voice_input;
}

// The frame after both voices' wet sums, the lines given their filtered
// inputs.
std::array<float, 2> detune_finish_filtered(StereoDetune& unit, float in_left, float in_right,
                                            float filtered_left, float filtered_right,
                                            const std::array<float, 2>& wet) noexcept {
  // Flushed again after rounding to float, since a normal double can become a subnormal float. The
  // dry part uses the unfiltered input.
  history_line_push(unit.left, flush_subnormal(filtered_left));
  history_line_push(unit.right, flush_subnormal(filtered_right));
  const auto dry = static_cast<float>(unit.values[kDetuneDry]);
  return {in_left * dry + wet[0], in_right * dry + wet[1]};
}

std::array<float, 2> detune_finish(StereoDetune& unit, float in_left, float in_right,
                                   const std::array<float, 2>& wet) noexcept {
  const auto left = static_cast<float>(detune_filter_input(unit.left_filters, in_left));
  const auto right = static_cast<float>(detune_filter_input(unit.right_filters, in_right));
  return detune_finish_filtered(unit, in_left, in_right, left, right, wet);
}

// Compares bits rather than values, so 0 and -0 count as different and the paired filter runs only
// where it matches the separate ones.
bool detune_same_coefficients(const filter::TptStateVariableFilterF64& a,
                              const filter::TptStateVariableFilterF64& b) noexcept {
  const auto same = [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  };
  return same(a.k, b.k) && same(a.a1, b.a1) && same(a.a2, b.a2) && same(a.a3, b.a3);
}

// Both channels' input filters share their coefficients (they are set
// together), so the two run side by side in SSE2 lanes.
bool detune_filters_paired(const StereoDetune& unit) noexcept {
  const DetuneInputFilters& l = unit.left_filters;
  const DetuneInputFilters& r = unit.right_filters;
  return (l.low_cut_hz > 0) == (r.low_cut_hz > 0) &&
         detune_same_coefficients(l.high_pass, r.high_pass) &&
         detune_same_coefficients(l.low_pass, r.low_pass);
}

// One tick of a filter pair, as `filter::tpt_svf_tick` per lane; the
// high-pass output when `kHighPass`, else the low-pass.
template <bool kHighPass>
__m128d detune_pair_tick(const filter::TptStateVariableFilterF64& f, __m128d x, __m128d& ic1,
                         __m128d& ic2) noexcept {
  const __m128d a1 = _mm_set1_pd(f.a1);
  const __m128d a2 = _mm_set1_pd(f.a2);
  const __m128d a3 = _mm_set1_pd(f.a3);
  const __m128d two = _mm_set1_pd(2.0);
  // Both outputs must be computed from the old states before these are overwritten.
  const __m128d v = _mm_sub_pd(x, ic2);
  const __m128d bp = _mm_add_pd(_mm_mul_pd(v, a2), _mm_mul_pd(a1, ic1));
  const __m128d lp = _mm_add_pd(_mm_mul_pd(v, a3), _mm_add_pd(_mm_mul_pd(a2, ic1), ic2));
  ic1 = _mm_sub_pd(_mm_mul_pd(two, bp), ic1);
  ic2 = _mm_sub_pd(_mm_mul_pd(two, lp), ic2);
  if constexpr (kHighPass) {
    return _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(_mm_set1_pd(f.k), bp)), lp);
  } else {
    return lp;
  }
}

// Subnormal lanes become +0; zeros keep their sign.
__m128d detune_pair_flush(__m128d x) noexcept {
  // Clearing the sign bit gives the magnitude. A NaN fails both comparisons and passes through.
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
  const __m128d subnormal =
      _mm_and_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(std::numeric_limits<double>::min())),
                 _mm_cmpgt_pd(magnitude, _mm_setzero_pd()));
  return _mm_andnot_pd(subnormal, x);
}

// `count` frames of both channels' filtered inputs, as `detune_filter_input`
// gives them, rounded to binary32.
template <bool kLowCut>
void detune_filter_pair(StereoDetune& unit, const float* interleaved, float* filtered,
                        std::size_t count) noexcept {
  // The left channel sits in the low lane and the right in the high one. Coefficients are taken
  // from the left filters alone, so callers must first check `detune_filters_paired`.
  DetuneInputFilters& l = unit.left_filters;
  DetuneInputFilters& r = unit.right_filters;
  __m128d hp1 = _mm_set_pd(r.high_pass.ic1eq, l.high_pass.ic1eq);
  __m128d hp2 = _mm_set_pd(r.high_pass.ic2eq, l.high_pass.ic2eq);
  __m128d lp1 = _mm_set_pd(r.low_pass.ic1eq, l.low_pass.ic1eq);
  __m128d lp2 = _mm_set_pd(r.low_pass.ic2eq, l.low_pass.ic2eq);
  for (std::size_t i = 0; i < count; ++i) {
    // Loads one frame's two floats as a single 64-bit value and widens them to double.
    __m128d s = _mm_cvtps_pd(
        _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(interleaved + 2 * i))));
    if constexpr (kLowCut) s = detune_pair_tick<true>(l.high_pass, s, hp1, hp2);
    s = detune_pair_tick<false>(l.low_pass, s, lp1, lp2);
    hp1 = detune_pair_flush(hp1);
    hp2 = detune_pair_flush(hp2);
    lp1 = detune_pair_flush(lp1);
    lp2 = detune_pair_flush(lp2);
    _mm_store_sd(reinterpret_cast<double*>(filtered + 2 * i), _mm_castps_pd(_mm_cvtpd_ps(s)));
  }
  // The states return to both channels' filters, so the next stretch or a single-frame call
  // carries on from here.
  const auto unpack = [](__m128d v, double& left, double& right) {
    _mm_storel_pd(&left, v);
    _mm_storeh_pd(&right, v);
  };
  unpack(hp1, l.high_pass.ic1eq, r.high_pass.ic1eq);
  unpack(hp2, l.high_pass.ic2eq, r.high_pass.ic2eq);
  unpack(lp1, l.low_pass.ic1eq, r.low_pass.ic1eq);
  unpack(lp2, l.low_pass.ic2eq, r.low_pass.ic2eq);
}

// `count` frames of filtered input pairs.
void detune_filter_stretch(StereoDetune& unit, bool paired, const float* interleaved,
                           float* filtered, std::size_t count) noexcept {
  // Channels whose filters differ go through the scalar path, one sample at a time.
  if (!paired) {
    for (std::size_t i = 0; i < count; ++i) {
      filtered[2 * i] =
          static_cast<float>(detune_filter_input(unit.left_filters, interleaved[2 * i]));
      filtered[2 * i + 1] =
          static_cast<float>(detune_filter_input(unit.right_filters, interleaved[2 * i + 1]));
    }
  } else if (unit.left_filters.low_cut_hz > 0) {
    detune_filter_pair<true>(unit, interleaved, filtered, count);
  } else {
    detune_filter_pair<false>(unit, interleaved, filtered, count);
  }
}

// A stretch of one voice's read-position changes: the drift's sines and
// powers of two in the processor's vector form.
// Both voices' stretches at once: voice A's `count` changes in e[0, count),
// B's after them, each voice's phase stepped as `detune_drift_advance` steps
// it (its step per frame taken once).
void detune_drift_block(StereoDetune& unit, const DetuneSetup& setup, double* e, std::size_t count,
                        math::MathIsa isa) noexcept {
  DetuneVoice* const voices[] = {&unit.voice_a, &unit.voice_b};
  const DetuneVoiceParameters* const parameters[] = {&setup.a, &setup.b};
  for (std::size_t v = 0; v < 2; ++v) {
    DetuneVoice& voice = *voices[v];
    const double step = parameters[v]->rate_multiplier * setup.frame.drift_rate / unit.rate;
    double phase = voice.drift_phase;
    double* angles = e + v * count;
    for (std::size_t i = 0; i < count; ++i) {
      angles[i] = detune_drift_angle(phase);
      phase = phase + step;
      if (phase >= 1.0) phase -= 1.0;
    }
    voice.drift_phase = phase;
  }
  // The angles of both voices lie back to back, so one in-place call handles sines, and another
  // the powers of two, for the whole stretch.
  const std::span<double> values(e, 2 * count);
  math::sin_block(isa, values, values);
  const double cents = setup.frame.drift_cents;
  for (std::size_t i = 0; i < 2 * count; ++i) e[i] = e[i] * cents / 1200.0;
  math::exp2_block(isa, values, values);
  for (std::size_t v = 0; v < 2; ++v) {
    const double ratio = voices[v]->ratio;
    double* changes = e + v * count;
    // The same change `detune_voice_step` derives: one minus the ratio times the drift's power of
    // two.
    for (std::size_t i = 0; i < count; ++i) changes[i] = 1.0 - ratio * changes[i];
  }
}

}  // namespace

// Voice A reads the left line as its own and voice B the right, each blending in the opposite one.
std::array<float, 2> stereo_detune_process(StereoDetune& unit, float in_left,
                                           float in_right) noexcept {
  const float blend = detune_blend_step(unit);
  const DetuneSetup setup = detune_setup(unit);
  std::array<float, 2> wet{0.0f, 0.0f};
  detune_voice_step(unit, unit.voice_a, {&unit.left, &unit.right, blend}, setup.a, setup.frame,
                    wet);
  detune_voice_step(unit, unit.voice_b, {&unit.right, &unit.left, blend}, setup.b, setup.frame,
                    wet);
  return detune_finish(unit, in_left, in_right, wet);
}

void stereo_detune_process_block(StereoDetune& unit, float* interleaved, std::size_t frames) {
  const DetuneSetup setup = detune_setup(unit);
  // Without drift there are no sines or powers to batch, and the frame path also decides whether a
  // voice stands still.
  if (setup.frame.drift_cents == 0.0) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::array<float, 2> y =
          stereo_detune_process(unit, interleaved[2 * f], interleaved[2 * f + 1]);
      interleaved[2 * f] = y[0];
      interleaved[2 * f + 1] = y[1];
    }
    return;
  }
  constexpr std::size_t kStretch = 64;
  std::array<double, 2 * kStretch> e;
  // The lines' inputs depend on nothing the voices do, so a stretch of them
  // is filtered first.
  std::array<float, 2 * kStretch> filtered;
  const bool paired = detune_filters_paired(unit);
  const math::MathIsa isa = unit_math_isa();
  // For 150 frames the stretches are 64, 64 and 22. Voice B's changes start right after voice A's
  // `count`, so at 22 in the last one.
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    detune_drift_block(unit, setup, e.data(), count, isa);
    const double* e_a = e.data();
    const double* e_b = e.data() + count;
    // Must come before the loop below, which overwrites the input in place with the output.
    detune_filter_stretch(unit, paired, interleaved + 2 * at, filtered.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      float* x = interleaved + 2 * (at + i);
      const float blend = detune_blend_step(unit);
      std::array<float, 2> wet{0.0f, 0.0f};
      // `moving` is true here, as it is for nonzero drift in `detune_voice_step`.
      detune_voice_rest(unit, unit.voice_a, {&unit.left, &unit.right, blend}, setup.a, setup.frame,
                        e_a[i], true, wet);
      detune_voice_rest(unit, unit.voice_b, {&unit.right, &unit.left, blend}, setup.b, setup.frame,
                        e_b[i], true, wet);
      const std::array<float, 2> y =
          detune_finish_filtered(unit, x[0], x[1], filtered[2 * i], filtered[2 * i + 1], wet);
      x[0] = y[0];
      x[1] = y[1];
    }
  }
}

// Voice B starts its drift at 0.37 of a cycle, so the voices do not begin in step. The source
// blend jumps to its setting without gliding. Filter coefficients, ratios and pans are kept.
void stereo_detune_reset(StereoDetune& unit) noexcept {
  detune_reset_voice(unit.voice_a, unit.values[kVoiceADelay], unit.rate, 0.0);
  detune_reset_voice(unit.voice_b, unit.values[kVoiceBDelay], unit.rate, 0.37);
  unit.voice_input = static_cast<float>(unit.values[kDetuneVoiceSource]);
  history_line_clear(unit.left);
  history_line_clear(unit.right);
  detune_clear_filters(unit.left_filters);
  detune_clear_filters(unit.right_filters);
}

// Needs the lines and filter states to be exactly zero, which the flushing makes reachable.
// Envelopes and drift phases are left out, since they only shape what is read from the lines.
bool stereo_detune_is_silent(const StereoDetune& unit) noexcept {
  return unit.left.non_zero == 0 && unit.right.non_zero == 0 &&
         detune_filters_zero(unit.left_filters) && detune_filters_zero(unit.right_filters);
}

}  // namespace veltrane::fx
