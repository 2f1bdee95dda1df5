/*
 * Delays each channel through a swept multi-tap line and mixes the average of its voices with the
 * dry input. Settings arrive as doubles, are sanitized, and then take effect at once, except depth
 * and mix, which glide to their targets frame by frame. A frame has three steps in a fixed order:
 * the line takes the input, the voices are read at delays set by the sines of the present phase,
 * then phase and mix move on. The block path takes the sines ahead in stretches of 64 frames and
 * reads the voices in SSE lanes, turning to the scalar sum where the lanes cannot serve.
 */
#include "core/fx/units/delay/chorus.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

constexpr float kChorusTwoPi = 2.0f * std::numbers::pi_v<float>;

// The finite test comes first because std::clamp lets a NaN through. An infinity also takes the
// fallback and not the nearer limit: an infinite LFO rate becomes 0.8, not 16.
float chorus_finite_clamp(float value, float fallback, float low, float high) noexcept {
  return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

// One-pole glide factor, 1 - e^(-1/n) with n the time constant in frames. At 48000 and 0.025 s, n
// is 1200 and the factor about 0.00083. The floor of 1 on the rate keeps a zero rate from dividing
// by zero.
float chorus_smoothing_factor(float rate, float seconds) noexcept {
  return 1.0f - math::exp(-1.0f / (seconds * std::max(rate, 1.0f)));
}

// The negated test sends NaN to 0 along with zero and negatives. Large values saturate before the
// cast, which is undefined out of range. Fractions are cut: 2.9 gives 2, and 0.5 gives 0, which
// sanitizing then raises to 1.
std::uint32_t chorus_voice_count(double value) noexcept {
  if (!(value > 0)) return 0;
  return value >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(value);
}

// The index of each value is the contract with the callers, who must have checked that there are
// at least seven.
ChorusSettings chorus_settings_of(std::span<const double> values) noexcept {
  ChorusSettings s;
  s.voices = chorus_voice_count(values[0]);
  s.lfo_rate_hz = static_cast<float>(values[1]);
  s.depth = static_cast<float>(values[2]);
  s.spread = static_cast<float>(values[3]);
  s.mix = static_cast<float>(values[4]);
  s.base_delay_ms = static_cast<float>(values[5]);
  s.max_depth_ms = static_cast<float>(values[6]);
  return sanitize_chorus_settings(s);
}

// Depth and mix only get new targets here, so they glide without a click; the other settings are
// used from the next frame on. The settings must already be sanitized.
void chorus_engine_configure(ChorusEngine& engine, const ChorusSettings& settings) noexcept {
  engine.settings = settings;
  engine.depth_target = settings.depth;
  engine.mix_target = settings.mix;
}

ChorusEngine chorus_engine_new(std::uint64_t line_length, float rate,
                               const ChorusSettings& settings) {
  // The read delay is clamped to 2 up to length - 4, a range that is empty below a length of 6.
  if (line_length <= 5) base::internal_error("min > max, or either was NaN");
  ChorusEngine engine;
  engine.line = history_line_new(line_length);
  engine.rate = rate;
  engine.depth_factor = chorus_smoothing_factor(rate, 0.025f);
  engine.mix_factor = chorus_smoothing_factor(rate, 0.015f);
  chorus_engine_configure(engine, settings);
  // Both glides start at their targets, so a new engine does not fade in from the struct's
  // defaults.
  engine.depth = settings.depth;
  engine.mix = settings.mix;
  return engine;
}

// The sample written `frames` writes before the latest one.
float chorus_written_ago(const HistoryLine& line, std::uint64_t frames) noexcept {
  // history_at counts back from the write position, where 1 is the latest sample, hence the added
  // one.
  return history_at(line, frames + 1);
}

}  // namespace

// At least one voice keeps the divisions by the voice count valid, and at most four fit the SSE
// lanes. With these ranges the longest delay asked for is 1.81 * 30 + 12 = 66.3 ms; the shortest
// can fall below zero, and the read clamps it to 2 frames.
ChorusSettings sanitize_chorus_settings(const ChorusSettings& in) noexcept {
  ChorusSettings s;
  s.voices = std::clamp<std::uint32_t>(in.voices, 1, 4);
  s.lfo_rate_hz = chorus_finite_clamp(in.lfo_rate_hz, 0.8f, 0.01f, 16.0f);
  s.depth = chorus_finite_clamp(in.depth, 0.5f, 0.0f, 1.0f);
  s.spread = chorus_finite_clamp(in.spread, 0.7f, 0.0f, 1.0f);
  s.mix = chorus_finite_clamp(in.mix, 0.35f, 0.0f, 1.0f);
  s.base_delay_ms = chorus_finite_clamp(in.base_delay_ms, 14.0f, 1.0f, 30.0f);
  s.max_depth_ms = chorus_finite_clamp(in.max_depth_ms, 6.0f, 0.0f, 12.0f);
  return s;
}

ChorusUnit chorus_build(std::uint64_t line_length, float rate, std::span<const double> values) {
  if (values.size() < kChorusValueCount) base::internal_error("chorus descriptor shape");
  const ChorusSettings settings = chorus_settings_of(values);
  ChorusUnit unit{chorus_engine_new(line_length, rate, settings),
                  chorus_engine_new(line_length, rate, settings),
                  {}};
  // The raw values are kept, not the sanitized ones, so chorus_update compares like with like and
  // an out-of-range value sent again counts as unchanged.
  for (std::size_t i = 0; i < kChorusValueCount; ++i) {
    unit.applied[i] = static_cast<float>(values[i]);
  }
  return unit;
}

// A list that is too short is ignored and the old settings stay. Lines and phase are left alone on
// a change, so the sweep goes on from where it is.
void chorus_update(ChorusUnit& unit, std::span<const double> values) noexcept {
  if (values.size() < kChorusValueCount) return;
  std::array<float, kChorusValueCount> now{};
  bool same = true;
  for (std::size_t i = 0; i < kChorusValueCount; ++i) {
    now[i] = static_cast<float>(values[i]);
    // Comparing bits lets a repeated NaN count as unchanged, which == would not.
    same = same &&
           std::bit_cast<std::uint32_t>(now[i]) == std::bit_cast<std::uint32_t>(unit.applied[i]);
  }
  if (same) return;
  const ChorusSettings settings = chorus_settings_of(values);
  chorus_engine_configure(unit.left, settings);
  chorus_engine_configure(unit.right, settings);
  unit.applied = now;
}

namespace {

// What voice `i` adds to the LFO phase.
float chorus_voice_offset(const ChorusEngine& engine, std::uint32_t i) noexcept {
  // Spreads the voices over `spread` of a turn. Three voices at spread 0.7 sit at 0, 1.466 and
  // 2.932 radians; at spread 0 they all sweep together.
  const ChorusSettings& s = engine.settings;
  const auto voices = static_cast<float>(s.voices);
  const auto voice = static_cast<float>(i);
  return voice * kChorusTwoPi * s.spread / voices;
}

// The sine's argument of voice `i` at LFO phase `phase`.
float chorus_voice_angle(const ChorusEngine& engine, float phase, std::uint32_t i) noexcept {
  return phase + chorus_voice_offset(engine, i);
}

// fmod(a, 2 pi): exact, so below two turns it is a itself or a - 2 pi (which
// is exact there); anything else takes the library's.
float chorus_wrap(float a) noexcept {
  if (a >= 0.0f && a < kChorusTwoPi) return a;
  if (a >= kChorusTwoPi && a < 2.0f * kChorusTwoPi) return a - kChorusTwoPi;
  return std::fmod(a, kChorusTwoPi);
}

// The phase's step per frame.
float chorus_increment(const ChorusEngine& engine) noexcept {
  return kChorusTwoPi * engine.settings.lfo_rate_hz / engine.rate;
}

// Keeps the phase within one turn. fmod keeps the sign of its argument, so a negative remainder is
// lifted by a turn. At 0.8 Hz and 48000 the increment is about 0.000105, so one turn takes 60000
// frames.
float chorus_step_phase(float phase, float increment) noexcept {
  float next = chorus_wrap(phase + increment);
  if (next < 0) next += kChorusTwoPi;
  return next;
}

float chorus_next_phase(const ChorusEngine& engine, float phase) noexcept {
  return chorus_step_phase(phase, chorus_increment(engine));
}

// One sample; `sine(i)` is voice i's sine at the present phase, `next` the
// phase of the frame after.
template <class Sine>
float chorus_voices_sum(const ChorusEngine& engine, float amplitude, Sine&& sine) noexcept {
  const ChorusSettings& s = engine.settings;
  // The oldest sample read is f + 2 writes ago, which is history_at's f + 3. With f at most length
  // - 4 that stays at length - 1, inside the line.
  const auto highest = static_cast<float>(engine.line.length - 4);
  float sum = 0;
  for (std::uint32_t i = 0; i < s.voices; ++i) {
    const auto voice = static_cast<float>(i);
    // The voices' centres lie at 1, 1.27, 1.54 and 1.81 times the base delay: 14, 17.78, 21.56 and
    // 25.34 ms for a base of 14.
    const float delay_ms = (1.0f + 0.27f * voice) * s.base_delay_ms + amplitude * sine(i);
    // At 48000 a delay of 14.51 ms is 696.48 frames, so whole is 696, t is 0.48 and the samples
    // 695 to 698 writes ago are read.
    const float frames = std::clamp(delay_ms * engine.rate / 1000.0f, 2.0f, highest);
    const float whole = std::floor(frames);
    const float t = frames - whole;
    const auto f = static_cast<std::uint64_t>(whole);
    const float ym = chorus_written_ago(engine.line, f - 1);
    const float y0 = chorus_written_ago(engine.line, f);
    const float y1 = chorus_written_ago(engine.line, f + 1);
    const float y2 = chorus_written_ago(engine.line, f + 2);
    // Catmull-Rom cubic in Horner form: it gives y0 at t = 0 and y1 at t = 1, with matching slopes
    // where neighbouring intervals meet. On the ramp 0, 1, 2, 3 the square and cube terms vanish,
    // and t = 0.25 gives 1.25.
    sum += y0 + t * (0.5f * (y1 - ym) + t * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                             t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym))));
  }
  return sum;
}

// The line takes the sample and the depth glides; the amplitude of the
// sweep in ms.
float chorus_engine_enter(ChorusEngine& engine, float x) noexcept {
  // The push comes before the voices read, so delays count from the present input, which is 0
  // writes ago.
  history_line_push(engine.line, x);
  engine.depth += engine.depth_factor * (engine.depth_target - engine.depth);
  return engine.settings.max_depth_ms * engine.depth;
}

// Dividing by the voice count keeps the wet level from growing with the number of voices. The mix
// glides before it is used, so this frame already hears the step.
float chorus_engine_leave(ChorusEngine& engine, float x, float sum, float next) noexcept {
  const auto voices = static_cast<float>(engine.settings.voices);
  const float wet = sum / voices;
  engine.phase = next;
  engine.mix += engine.mix_factor * (engine.mix_target - engine.mix);
  return wet * engine.mix + x * (1.0f - engine.mix);
}

// The sum must run between the two calls: entering puts x into the line and yields the amplitude,
// leaving moves the phase on.
template <class Sine>
float chorus_engine_frame(ChorusEngine& engine, float x, Sine&& sine, float next) noexcept {
  const float amplitude = chorus_engine_enter(engine, x);
  return chorus_engine_leave(engine, x, chorus_voices_sum(engine, amplitude, sine), next);
}

// What holds for the voices over a block.
struct ChorusVoiceLanes {
  __m128 base;  // (1 + 0.27 voice) times the base delay, per voice
  __m128 rate;
  __m128 highest;
  std::uint32_t voices;
};

// Holds as long as the settings do, so it is taken anew for each stretch. All four bases are
// filled even when fewer voices run; the surplus lanes are left out of the sum.
ChorusVoiceLanes chorus_voice_lanes(const ChorusEngine& engine) noexcept {
  const ChorusSettings& s = engine.settings;
  alignas(16) std::array<float, 4> base;
  for (std::uint32_t i = 0; i < 4; ++i) {
    base[i] = (1.0f + 0.27f * static_cast<float>(i)) * s.base_delay_ms;
  }
  return {_mm_load_ps(base.data()), _mm_set1_ps(engine.rate),
          _mm_set1_ps(static_cast<float>(engine.line.length - 4)), s.voices};
}

// The voices' sum with the voices as SSE lanes, each lane in
// `chorus_voices_sum`'s order of operations, added up in voice order; the
// one-voice-at-a-time sum for a read position that is not a number.
float chorus_voices_sum_lanes(const ChorusEngine& engine, const ChorusVoiceLanes& lanes,
                              float amplitude, const float* sines) noexcept {
  // Four sines are loaded whatever the voice count, so the caller's buffer must be readable up to
  // three floats past the last voice.
  const __m128 delay_ms =
      _mm_add_ps(lanes.base, _mm_mul_ps(_mm_set1_ps(amplitude), _mm_loadu_ps(sines)));
  const __m128 scaled = _mm_div_ps(_mm_mul_ps(delay_ms, lanes.rate), _mm_set1_ps(1000.0f));
  // std::clamp(scaled, 2, highest).
  const __m128 two = _mm_set1_ps(2.0f);
  // Compares and masks, not min and max, so that a NaN fails both tests and comes through as NaN,
  // as it does from std::clamp.
  const __m128 above = _mm_cmplt_ps(lanes.highest, scaled);
  const __m128 upper = _mm_or_ps(_mm_and_ps(above, lanes.highest), _mm_andnot_ps(above, scaled));
  const __m128 below = _mm_cmplt_ps(scaled, two);
  const __m128 frames = _mm_or_ps(_mm_and_ps(below, two), _mm_andnot_ps(below, upper));
  // One bit per running voice: three voices give 7. The fourth lane then holds another frame's
  // sine or padding, and a NaN there must not count.
  const int active = (1 << lanes.voices) - 1;
  if ((_mm_movemask_ps(_mm_cmpunord_ps(frames, frames)) & active) != 0) {
    return chorus_voices_sum(engine, amplitude, [sines](std::uint32_t i) { return sines[i]; });
  }
  // At least 2 and below 2^31: truncation is the floor.
  const __m128i whole_int = _mm_cvttps_epi32(frames);
  const __m128 whole = _mm_cvtepi32_ps(whole_int);
  const __m128 t = _mm_sub_ps(frames, whole);
  alignas(16) std::array<std::int32_t, 4> whole_frames;
  _mm_store_si128(reinterpret_cast<__m128i*>(whole_frames.data()), whole_int);
  // Each voice's four samples, oldest first: y2, y1, y0, ym.
  const HistoryLine& line = engine.line;
  const float* items = line.items.data();
  const std::uint64_t w = line.write_index;
  __m128 rows[4];
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (i >= lanes.voices) {
      rows[i] = _mm_setzero_ps();
      continue;
    }
    const auto f = static_cast<std::uint64_t>(whole_frames[i]);
    // The four samples sit side by side in the array, ending at w - f. With w = 1000 and f = 696
    // one load takes items 301 to 304.
    if (w >= f + 3) {
      rows[i] = _mm_loadu_ps(items + (w - f - 3));
    } else if (w < f) {
      // Here all four lie beyond the wrap, so the same load is shifted up by the line's length.
      rows[i] = _mm_loadu_ps(items + (w + line.length - f - 3));
    } else {
      // With w from f to f + 2 the four straddle the array's end and are fetched one by one. For w
      // = 698 and f = 696, y2 is the last item and y1 the first.
      rows[i] = _mm_setr_ps(chorus_written_ago(line, f + 2), chorus_written_ago(line, f + 1),
                            chorus_written_ago(line, f), chorus_written_ago(line, f - 1));
    }
  }
  // Turns one row per voice into one register per sample position, so the cubic runs on all voices
  // at once.
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  const __m128 y2 = rows[0];
  const __m128 y1 = rows[1];
  const __m128 y0 = rows[2];
  const __m128 ym = rows[3];
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 a = _mm_mul_ps(half, _mm_sub_ps(y1, ym));
  const __m128 b =
      _mm_sub_ps(_mm_add_ps(_mm_sub_ps(ym, _mm_mul_ps(_mm_set1_ps(2.5f), y0)), _mm_mul_ps(two, y1)),
                 _mm_mul_ps(half, y2));
  const __m128 c = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y0, y1)),
                              _mm_mul_ps(half, _mm_sub_ps(y2, ym)));
  const __m128 value =
      _mm_add_ps(y0, _mm_mul_ps(t, _mm_add_ps(a, _mm_mul_ps(t, _mm_add_ps(b, _mm_mul_ps(t, c))))));
  alignas(16) std::array<float, 4> values;
  _mm_store_ps(values.data(), value);
  float sum = 0;
  // A plain loop in voice order rounds as the scalar sum does; a pairwise lane sum could differ in
  // the last bit.
  for (std::uint32_t i = 0; i < lanes.voices; ++i) sum += values[i];
  return sum;
}

// Whether two engines sweep alike: the same phase, voices, spread, rate and
// sample rate give the same angles, so the same sines, on every frame.
bool chorus_engines_agree(const ChorusEngine& a, const ChorusEngine& b) noexcept {
  // Depth, mix and delay times may differ between the two, since none of them enters an angle.
  const auto same = [](float x, float y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
  };
  return a.settings.voices == b.settings.voices && same(a.phase, b.phase) &&
         same(a.settings.spread, b.settings.spread) &&
         same(a.settings.lfo_rate_hz, b.settings.lfo_rate_hz) && same(a.rate, b.rate);
}

// The frames of a stretch of one channel, its voices' sines given.
void chorus_engine_stretch(ChorusEngine& engine, float* interleaved, std::size_t count,
                           const float* sines, const float* phases) noexcept {
  const std::uint32_t voices = engine.settings.voices;
  // The lanes read whole delays as 32-bit integers.
  if (engine.line.length - 4 >= (std::uint64_t{1} << 31)) {
    for (std::size_t f = 0; f < count; ++f) {
      float& x = interleaved[2 * f];
      // The sines are packed by frame with no gaps: with three voices, frame 5 starts at index 15.
      const float* at_frame = sines + f * voices;
      x = chorus_engine_frame(
          engine, x, [at_frame](std::uint32_t i) { return at_frame[i]; }, phases[f]);
    }
    return;
  }
  const ChorusVoiceLanes lanes = chorus_voice_lanes(engine);
  for (std::size_t f = 0; f < count; ++f) {
    float& x = interleaved[2 * f];
    const float amplitude = chorus_engine_enter(engine, x);
    const float sum = chorus_voices_sum_lanes(engine, lanes, amplitude, sines + f * voices);
    x = chorus_engine_leave(engine, x, sum, phases[f]);
  }
}

// `count` engines (one, or two that agree) over an interleaved block, engine
// i on channel i; the sines of a stretch of frames are taken first, once for
// all, in the processor's vector form.
void chorus_engines_block(ChorusEngine* const* engines, std::size_t count_engines,
                          float* interleaved, std::size_t frames, math::MathIsa isa) noexcept {
  constexpr std::size_t kStretch = 64;
  constexpr std::size_t kMostVoices = 4;
  // The first engine's phase, voices and rate stand for all, which is why two engines may be
  // passed only when they agree.
  const ChorusEngine& first = *engines[0];
  const std::uint32_t voices = first.settings.voices;
  // More than four voices would overrun the sine buffer, so such engines run frame by frame.
  if (voices > kMostVoices) {
    for (std::size_t e = 0; e < count_engines; ++e) {
      for (std::size_t f = 0; f < frames; ++f) {
        interleaved[2 * f + e] = chorus_engine_process(*engines[e], interleaved[2 * f + e]);
      }
    }
    return;
  }
  // Room for the lanes to read past the last frame's voices.
  std::array<float, kStretch * kMostVoices + kMostVoices> sines{};
  std::array<float, kStretch> phases;
  // Each voice's angle is the phase plus an offset of its own.
  std::array<float, kMostVoices> offsets{};
  for (std::uint32_t i = 0; i < voices; ++i) offsets[i] = chorus_voice_offset(first, i);
  const float increment = chorus_increment(first);
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    // Leaving the last frame of a stretch stored its next phase in the engine, so each stretch
    // picks up where the one before ended.
    float phase = first.phase;
    for (std::size_t f = 0; f < count; ++f) {
      // The same addition as in chorus_voice_angle, so block and single frames put the same angles
      // to the sine.
      for (std::uint32_t i = 0; i < voices; ++i) sines[f * voices + i] = phase + offsets[i];
      phase = chorus_step_phase(phase, increment);
      phases[f] = phase;
    }
    const std::span<float> block(sines.data(), count * voices);
    math::sin_block(isa, block, block);
    // The sines and phases are only read here, so a second engine can use the same set.
    for (std::size_t e = 0; e < count_engines; ++e) {
      chorus_engine_stretch(*engines[e], interleaved + 2 * at + e, count, sines.data(),
                            phases.data());
    }
  }
}

}  // namespace

float chorus_engine_process(ChorusEngine& engine, float x) noexcept {
  const float phase = engine.phase;
  return chorus_engine_frame(
      engine, x,
      [&engine, phase](std::uint32_t i) { return math::sin(chorus_voice_angle(engine, phase, i)); },
      chorus_next_phase(engine, phase));
}

std::array<float, 2> chorus_process(ChorusUnit& unit, float left, float right) noexcept {
  return {chorus_engine_process(unit.left, left), chorus_engine_process(unit.right, right)};
}

void chorus_process_block(ChorusUnit& unit, float* interleaved, std::size_t frames) noexcept {
  // The two channels' engines share no state; while they sweep alike one
  // set of sines serves both.
  const math::MathIsa isa = unit_math_isa();
  // Asked once per block: no setting changes inside it and both phases take equal steps, so
  // engines that agree at the start agree to the end.
  if (chorus_engines_agree(unit.left, unit.right)) {
    ChorusEngine* const engines[] = {&unit.left, &unit.right};
    chorus_engines_block(engines, 2, interleaved, frames, isa);
    return;
  }
  ChorusEngine* const left[] = {&unit.left};
  ChorusEngine* const right[] = {&unit.right};
  chorus_engines_block(left, 1, interleaved, frames, isa);
  chorus_engines_block(right, 1, interleaved + 1, frames, isa);
}

// Returning both phases to 0 lets the channels share their sines again. The settings and the
// applied values stay as they are.
void chorus_reset(ChorusUnit& unit) noexcept {
  for (ChorusEngine* engine : {&unit.left, &unit.right}) {
    history_line_clear(engine->line);
    engine->phase = 0;
    engine->depth = engine->depth_target;
    engine->mix = engine->mix_target;
  }
}

// Only the lines can still sound: once they hold nothing but zeros, zero input gives zero output
// whatever the phase or the glides.
bool chorus_is_silent(const ChorusUnit& unit) noexcept {
  return unit.left.line.non_zero == 0 && unit.right.line.non_zero == 0;
}

}  // namespace veltrane::fx
