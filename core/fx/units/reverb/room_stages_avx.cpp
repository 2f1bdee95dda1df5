/*
 * Runs the room's channel stages over a stretch of frames, eight or four at a time, then finishes
 * the leftover frames singly with the same operations in the same order. Nothing is kept between
 * calls: past samples arrive as windows, oldest first, and results go to the buffers given. A
 * window moves on one sample per frame, so a read from it holds only while the whole part of the
 * delay stays put. The three tank readers test this themselves and return the number of frames
 * done, leaving later output unwritten.
 */
#include <immintrin.h>

#include <cfloat>

#include "core/fx/units/reverb/room_hadamard_avx.hpp"
#include "core/fx/units/reverb/room_stages_lanes.hpp"

namespace veltrane::fx {

namespace {

// fpclassify's subnormal test on eight lanes: subnormals become +0.
inline __m256 room_stage_flush8(__m256 x) noexcept {
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  // The ordered compare is false for NaN and the second test spares zeros, so NaN passes through
  // and -0.0 keeps its sign. Only non-zero lanes below FLT_MIN are cleared.
  const __m256 tiny = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ),
                                    _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NEQ_UQ));
  return _mm256_andnot_ps(tiny, x);
}

// The one-sample form for leftover frames. It has to agree with the eight-lane form, or a frame's
// bits would depend on where the stretch ends.
inline float room_stage_flush(float x) noexcept {
  const float magnitude = x < 0.0f ? -x : x;
  return magnitude < FLT_MIN && x != 0.0f ? 0.0f : x;
}

// The cubic read over w[0..3] (p2, p1, p0, p-1). Halving is exact as a
// product with 0.5: the same bits as the quotient by 2.
inline __m256 room_stage_cubic8_of(__m256 p2, __m256 p1, __m256 p0, __m256 pm, __m256 t) noexcept {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 three = _mm256_set1_ps(3.0f);
  // Slopes at p0 and p1 by central differences, for a cubic that gives p0 at t = 0 and p1 at t =
  // 1. Products and sums stay separate: a fused multiply-add rounds once instead of twice and
  // could change the bits.
  const __m256 m0 = _mm256_mul_ps(_mm256_sub_ps(p1, pm), half);
  const __m256 m1 = _mm256_mul_ps(_mm256_sub_ps(p2, p0), half);
  const __m256 d = _mm256_sub_ps(p1, p0);
  const __m256 c3 = _mm256_sub_ps(_mm256_add_ps(m1, m0), _mm256_mul_ps(two, d));
  const __m256 c2 =
      _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(three, d), _mm256_mul_ps(two, m0)), m1);
  return _mm256_add_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), m0),
                    t),
      p0);
}

// Lane k reads w[k] to w[k + 3], so one step touches eleven samples, and a run of `count` frames
// needs count + 3 samples in its window.
inline __m256 room_stage_cubic8(const float* w, __m256 t) noexcept {
  return room_stage_cubic8_of(_mm256_loadu_ps(w), _mm256_loadu_ps(w + 1), _mm256_loadu_ps(w + 2),
                              _mm256_loadu_ps(w + 3), t);
}

// With w = {4, 3, 2, 1} both slopes are 1 and c3 and c2 are 0, so t = 0.5 gives 2.5, halfway from
// w[2] towards the older w[1].
inline float room_stage_cubic(const float* w, float t) noexcept {
  const float p2 = w[0], p1 = w[1], p0 = w[2], pm = w[3];
  const float m0 = (p1 - pm) * 0.5f;
  const float m1 = (p2 - p0) * 0.5f;
  const float c3 = m1 + m0 - 2.0f * (p1 - p0);
  const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
  return ((c3 * t + c2) * t + m0) * t + p0;
}

}  // namespace

// The taps are added in index order from zero, in the lanes as in the leftover frames; another
// order could round differently. With no taps the output is zeros.
void room_early_sum_avx(const float* const* window, const float* fraction, const float* gain,
                        std::size_t taps, std::size_t count, float* out) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (std::size_t k = 0; k < taps; ++k) {
      const __m256 y = room_stage_cubic8(window[k] + i, _mm256_set1_ps(fraction[k]));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(gain[k]), y));
    }
    _mm256_storeu_ps(out + i, sum);
  }
  // A count of 21 takes two steps of eight and five turns here; another full step would write past
  // `out`.
  for (; i < count; ++i) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) {
      sum += gain[k] * room_stage_cubic(window[k] + i, fraction[k]);
    }
    out[i] = sum;
  }
}

void room_cubic_cross_avx(const float* first, float first_fraction, const float* second,
                          float second_fraction, std::size_t count, float* out) noexcept {
  const __m256 t0 = _mm256_set1_ps(first_fraction);
  const __m256 t1 = _mm256_set1_ps(second_fraction);
  const __m256 g0 = _mm256_set1_ps(0.24f);
  const __m256 g1 = _mm256_set1_ps(0.12f);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 a = room_stage_cubic8(first + i, t0);
    const __m256 b = room_stage_cubic8(second + i, t1);
    _mm256_storeu_ps(out + i, _mm256_sub_ps(_mm256_mul_ps(g0, a), _mm256_mul_ps(g1, b)));
  }
  for (; i < count; ++i) {
    out[i] = 0.24f * room_stage_cubic(first + i, first_fraction) -
             0.12f * room_stage_cubic(second + i, second_fraction);
  }
}

// Fractions differ by frame but the window start moves exactly one sample a frame, so the delays
// of one call must share their whole part. Crossing to the next whole number needs another window.
void room_cubic_each_avx(const float* window, const float* fraction, std::size_t count,
                         float* out) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(out + i, room_stage_cubic8(window + i, _mm256_loadu_ps(fraction + i)));
  }
  for (; i < count; ++i) out[i] = room_stage_cubic(window + i, fraction[i]);
}

// A lane does not see what the other lanes of its step write, so the windows must already hold the
// delayed samples the step reads. Each window needs count + 1 samples, as a linear read takes two
// neighbours.
void room_diffusers_avx(const RoomDiffuserLanes& s) noexcept {
  const __m256 diffusion = _mm256_set1_ps(s.diffusion);
  __m256 gain[3];
  __m256 fraction[3];
  for (std::size_t j = 0; j < 3; ++j) {
    gain[j] = _mm256_set1_ps(s.gain[j]);
    fraction[j] = _mm256_set1_ps(s.fraction[j]);
  }
  std::size_t i = 0;
  for (; i + 8 <= s.count; i += 8) {
    const __m256 p = _mm256_loadu_ps(s.p + i);
    // Only this stored copy is flushed; the diffusers and the blend at the end take `p` as it
    // came.
    _mm256_storeu_ps(s.pushed + i, room_stage_flush8(p));
    __m256 u = p;
    for (std::size_t j = 0; j < 3; ++j) {
      const __m256 y1 = _mm256_loadu_ps(s.window[j] + i);
      const __m256 y0 = _mm256_loadu_ps(s.window[j] + i + 1);
      // y1 is the older sample, so a larger fraction leans towards it: y0 = 1, y1 = 2 and a
      // fraction of 0.25 give 1.25.
      const __m256 d = _mm256_add_ps(y0, _mm256_mul_ps(_mm256_sub_ps(y1, y0), fraction[j]));
      // An all-pass step: it stores the input plus gain times the delayed sample and passes on the
      // delayed sample minus gain times the stored one. With gain 0.5, u = 1 and d = 0 it stores 1
      // and hands -0.5 to the next stage. The output uses the flushed w, so it matches what is
      // stored.
      const __m256 w = room_stage_flush8(_mm256_add_ps(u, _mm256_mul_ps(gain[j], d)));
      _mm256_storeu_ps(s.written[j] + i, w);
      u = _mm256_sub_ps(d, _mm256_mul_ps(gain[j], w));
    }
    _mm256_storeu_ps(s.diffused + i,
                     _mm256_add_ps(p, _mm256_mul_ps(diffusion, _mm256_sub_ps(u, p))));
  }
  for (; i < s.count; ++i) {
    const float p = s.p[i];
    s.pushed[i] = room_stage_flush(p);
    float u = p;
    for (std::size_t j = 0; j < 3; ++j) {
      const float y1 = s.window[j][i];
      const float y0 = s.window[j][i + 1];
      const float d = y0 + (y1 - y0) * s.fraction[j];
      const float w = room_stage_flush(u + s.gain[j] * d);
      s.written[j][i] = w;
      u = d - s.gain[j] * w;
    }
    s.diffused[i] = p + s.diffusion * (u - p);
  }
}

void room_rows_to_frames_avx(const float* const* rows, float* frames, std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256 r[8];
    for (std::size_t k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(rows[k] + i);
    // Register k enters with eight frames of row k; afterwards register f holds the eight rows of
    // frame i + f. Thus rows[2][5] lands in frames[42].
    room_transpose8(r);
    for (std::size_t f = 0; f < 8; ++f) _mm256_storeu_ps(frames + 8 * (i + f), r[f]);
  }
  for (; i < count; ++i) {
    for (std::size_t k = 0; k < 8; ++k) frames[8 * i + k] = rows[k][i];
  }
}

void room_frames_to_rows_avx(const float* frames, float* const* rows, std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256 r[8];
    for (std::size_t f = 0; f < 8; ++f) r[f] = _mm256_loadu_ps(frames + 8 * (i + f));
    room_transpose8(r);
    for (std::size_t k = 0; k < 8; ++k) _mm256_storeu_ps(rows[k] + i, r[k]);
  }
  for (; i < count; ++i) {
    for (std::size_t k = 0; k < 8; ++k) rows[k][i] = frames[8 * i + k];
  }
}

// Old samples are counted before the store replaces them. Putting {2, 0, 3} over {0, 1, 0} returns
// 1, two non-zero samples in and one out; the result can be negative. Both pointers must cover
// `run` consecutive samples, with no wrap inside.
std::int64_t room_push_run_avx(float* slot, const float* in, std::size_t run) noexcept {
  // Per lane: the non-zero samples written and those replaced, counted in
  // binary32 (exact far beyond any run), two registers a step so that the
  // four sums do not wait on each other.
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  // The compare mask ANDed with the bits of 1.0 gives 1.0 or 0.0 per lane. NaN counts as non-zero,
  // as it does in the leftover loop.
  const auto non_zero = [&](__m256 v) {
    return _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_NEQ_UQ), one);
  };
  __m256 written[2] = {zero, zero};
  __m256 replaced[2] = {zero, zero};
  std::size_t j = 0;
  for (; j + 16 <= run; j += 16) {
    for (std::size_t h = 0; h < 2; ++h) {
      const __m256 next = _mm256_loadu_ps(in + j + 8 * h);
      const __m256 old = _mm256_loadu_ps(slot + j + 8 * h);
      written[h] = _mm256_add_ps(written[h], non_zero(next));
      replaced[h] = _mm256_add_ps(replaced[h], non_zero(old));
      _mm256_storeu_ps(slot + j + 8 * h, next);
    }
  }
  for (; j + 8 <= run; j += 8) {
    const __m256 next = _mm256_loadu_ps(in + j);
    const __m256 old = _mm256_loadu_ps(slot + j);
    written[0] = _mm256_add_ps(written[0], non_zero(next));
    replaced[0] = _mm256_add_ps(replaced[0], non_zero(old));
    _mm256_storeu_ps(slot + j, next);
  }
  // Whole numbers far below 2^24: the lanes' sum is exact in any order.
  const __m256 lanes =
      _mm256_sub_ps(_mm256_add_ps(written[0], written[1]), _mm256_add_ps(replaced[0], replaced[1]));
  // Folds eight lanes to four, two and one; the total is whole, so the rounding conversion to an
  // integer is exact.
  __m128 sum = _mm_add_ps(_mm256_castps256_ps128(lanes), _mm256_extractf128_ps(lanes, 1));
  sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 1, 1, 1)));
  auto change = static_cast<std::int64_t>(_mm_cvtss_si32(sum));
  for (; j < run; ++j) {
    change += (in[j] != 0.0f ? 1 : 0) - (slot[j] != 0.0f ? 1 : 0);
    slot[j] = in[j];
  }
  return change;
}

void room_linear_run_avx(const float* window, const float* fraction, std::size_t count,
                         float* out) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 y1 = _mm256_loadu_ps(window + i);
    const __m256 y0 = _mm256_loadu_ps(window + i + 1);
    const __m256 t = _mm256_loadu_ps(fraction + i);
    _mm256_storeu_ps(out + i, _mm256_add_ps(y0, _mm256_mul_ps(_mm256_sub_ps(y1, y0), t)));
  }
  for (; i < count; ++i) {
    const float y1 = window[i];
    const float y0 = window[i + 1];
    out[i] = y0 + (y1 - y0) * fraction[i];
  }
}

// The delay is formed in binary64 and only its fraction is narrowed, so long delays keep their
// precision: base 1000, scale 4 and trig 0.0625 give 1000.25, and with `whole` 1000 a fraction of
// 0.25.
std::size_t room_tank_linear_avx(double base, double scale, const double* trig, std::size_t frames,
                                 double whole, const float* window, float* out) noexcept {
  const __m256d base4 = _mm256_set1_pd(base);
  const __m256d scale4 = _mm256_set1_pd(scale);
  const __m256d whole4 = _mm256_set1_pd(whole);
  const __m256d next4 = _mm256_set1_pd(whole + 1.0);
  std::size_t j = 0;
  for (; j + 4 <= frames; j += 4) {
    const __m256d delay = _mm256_add_pd(base4, _mm256_mul_pd(scale4, _mm256_loadu_pd(trig + j)));
    const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(whole4, delay, _CMP_LE_OQ),
                                     _mm256_cmp_pd(delay, next4, _CMP_LT_OQ));
    // One failing lane gives up its whole step. If frame 6 is the first to leave the range, 4 is
    // returned and frames 4 and 5 stay unwritten, so the frame after the returned count may itself
    // still be in range.
    if (_mm256_movemask_pd(ok) != 15) return j;
    const __m128 t = _mm256_cvtpd_ps(_mm256_sub_pd(delay, whole4));
    const __m128 y1 = _mm_loadu_ps(window + j);
    const __m128 y0 = _mm_loadu_ps(window + j + 1);
    _mm_storeu_ps(out + j, _mm_add_ps(y0, _mm_mul_ps(_mm_sub_ps(y1, y0), t)));
  }
  for (; j < frames; ++j) {
    const double delay = base + scale * trig[j];
    if (!(whole <= delay && delay < whole + 1.0)) return j;
    const auto t = static_cast<float>(delay - whole);
    const float y1 = window[j];
    const float y0 = window[j + 1];
    out[j] = y0 + (y1 - y0) * t;
  }
  return j;
}

// A frame whose offset is exactly zero ends the run even when its delay is in range. A stop inside
// the eight-frame steps returns a multiple of eight.
std::size_t room_tank_cubic_avx(double base, double scale, const double* trig, std::size_t frames,
                                double floor, const float* window, float* out) noexcept {
  const __m256d base4 = _mm256_set1_pd(base);
  const __m256d scale4 = _mm256_set1_pd(scale);
  const __m256d floor4 = _mm256_set1_pd(floor);
  const __m256d next4 = _mm256_set1_pd(floor + 1.0);
  const auto fractions = [&](const double* at, bool& ok) {
    const __m256d offset = _mm256_mul_pd(scale4, _mm256_loadu_pd(at));
    const __m256d delay = _mm256_add_pd(base4, offset);
    // A NaN offset passes the unordered non-zero test but makes the delay NaN, which fails the
    // ordered range tests, so the lane is refused.
    const __m256d in = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(floor4, delay, _CMP_LE_OQ),
                                                   _mm256_cmp_pd(delay, next4, _CMP_LT_OQ)),
                                     _mm256_cmp_pd(offset, _mm256_setzero_pd(), _CMP_NEQ_UQ));
    ok = _mm256_movemask_pd(in) == 15;
    return _mm256_cvtpd_ps(_mm256_sub_pd(delay, floor4));
  };
  std::size_t j = 0;
  for (; j + 8 <= frames; j += 8) {
    bool low_ok = false;
    bool high_ok = false;
    const __m128 low = fractions(trig + j, low_ok);
    const __m128 high = fractions(trig + j + 4, high_ok);
    if (!low_ok || !high_ok) return j;
    _mm256_storeu_ps(out + j, room_stage_cubic8(window + j, _mm256_set_m128(high, low)));
  }
  for (; j < frames; ++j) {
    const double offset = scale * trig[j];
    const double delay = base + offset;
    if (!(floor <= delay && delay < floor + 1.0) || offset == 0) return j;
    out[j] = room_stage_cubic(window + j, static_cast<float>(delay - floor));
  }
  return j;
}

// Lets the modulation cross one whole number without ending the run. With `floor` 100, a delay of
// 100.25 reads window[j + 1] to window[j + 4] and 101.25 reads window[j] to window[j + 3], both at
// a fraction of 0.25. The window needs frames + 4 samples.
std::size_t room_tank_cubic_pair_avx(double base, double scale, const double* trig,
                                     std::size_t frames, double floor, const float* window,
                                     float* out) noexcept {
  const __m256d base4 = _mm256_set1_pd(base);
  const __m256d scale4 = _mm256_set1_pd(scale);
  const __m256d floor4 = _mm256_set1_pd(floor);
  const __m256d next4 = _mm256_set1_pd(floor + 1.0);
  const __m256d past4 = _mm256_set1_pd(floor + 2.0);
  // Each lane's fraction from its own floor; `upper` has the sign bit of
  // the lanes at the upper one (the double mask narrowed keeps its sign).
  const auto fractions = [&](const double* at, bool& ok, __m128& upper) {
    const __m256d offset = _mm256_mul_pd(scale4, _mm256_loadu_pd(at));
    const __m256d delay = _mm256_add_pd(base4, offset);
    const __m256d in = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(floor4, delay, _CMP_LE_OQ),
                                                   _mm256_cmp_pd(delay, past4, _CMP_LT_OQ)),
                                     _mm256_cmp_pd(offset, _mm256_setzero_pd(), _CMP_NEQ_UQ));
    ok = _mm256_movemask_pd(in) == 15;
    const __m256d high = _mm256_cmp_pd(next4, delay, _CMP_LE_OQ);
    upper = _mm256_cvtpd_ps(high);
    return _mm256_cvtpd_ps(_mm256_sub_pd(delay, _mm256_blendv_pd(floor4, next4, high)));
  };
  std::size_t j = 0;
  for (; j + 8 <= frames; j += 8) {
    bool low_ok = false;
    bool high_ok = false;
    __m128 low_upper;
    __m128 high_upper;
    const __m128 low = fractions(trig + j, low_ok, low_upper);
    const __m128 high = fractions(trig + j + 4, high_ok, high_upper);
    if (!low_ok || !high_ok) return j;
    // A lane at the upper floor reads its four samples a step nearer the
    // window's start.
    const __m256 upper = _mm256_set_m128(high_upper, low_upper);
    // Five overlapping loads cover both choices; each blend takes its second operand in the lanes
    // where `upper` has its sign bit set.
    const __m256 v0 = _mm256_loadu_ps(window + j);
    const __m256 v1 = _mm256_loadu_ps(window + j + 1);
    const __m256 v2 = _mm256_loadu_ps(window + j + 2);
    const __m256 v3 = _mm256_loadu_ps(window + j + 3);
    const __m256 v4 = _mm256_loadu_ps(window + j + 4);
    _mm256_storeu_ps(out + j, room_stage_cubic8_of(
                                  _mm256_blendv_ps(v1, v0, upper), _mm256_blendv_ps(v2, v1, upper),
                                  _mm256_blendv_ps(v3, v2, upper), _mm256_blendv_ps(v4, v3, upper),
                                  _mm256_set_m128(high, low)));
  }
  for (; j < frames; ++j) {
    const double offset = scale * trig[j];
    const double delay = base + offset;
    if (!(floor <= delay && delay < floor + 2.0) || offset == 0) return j;
    // At exactly floor + 1 the upper choice has fraction 0 and returns window[j + 2], the value
    // the lower one approaches at fraction 1, so the output does not jump.
    const bool at_upper = floor + 1.0 <= delay;
    const double lane_floor = at_upper ? floor + 1.0 : floor;
    out[j] =
        room_stage_cubic(window + j + (at_upper ? 0 : 1), static_cast<float>(delay - lane_floor));
  }
  return j;
}

// Rows are summed plain for the left and signed for the right. Four signs are plus and four minus,
// so equal rows cancel in the right late part. `wet` receives 2 * count samples.
void room_late_wet_avx(const float* const* rows, const float* early0, const float* early1,
                       float late_mix, std::size_t count, float* wet) noexcept {
  constexpr float kSigns[8] = {1, -1, 1, -1, -1, 1, -1, 1};
  constexpr float kNorm = 0.35355338f;
  const float early_mix = 1.0f - late_mix;
  std::size_t i = 0;
  const __m256 norm = _mm256_set1_ps(kNorm);
  const __m256 late8 = _mm256_set1_ps(late_mix);
  const __m256 early8 = _mm256_set1_ps(early_mix);
  for (; i + 8 <= count; i += 8) {
    __m256 sum = _mm256_setzero_ps();
    __m256 difference = _mm256_setzero_ps();
    for (std::size_t k = 0; k < 8; ++k) {
      const __m256 r = _mm256_loadu_ps(rows[k] + i);
      sum = _mm256_add_ps(sum, r);
      difference = _mm256_add_ps(difference, _mm256_mul_ps(_mm256_set1_ps(kSigns[k]), r));
    }
    const __m256 left = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(sum, norm), late8),
                                      _mm256_mul_ps(_mm256_loadu_ps(early0 + i), early8));
    const __m256 right = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(difference, norm), late8),
                                       _mm256_mul_ps(_mm256_loadu_ps(early1 + i), early8));
    // Unpacking works within each 128-bit half, so `low` holds frames 0, 1, 4, 5 and `high` frames
    // 2, 3, 6, 7; the permutes restore frame order.
    const __m256 low = _mm256_unpacklo_ps(left, right);
    const __m256 high = _mm256_unpackhi_ps(left, right);
    _mm256_storeu_ps(wet + 2 * i, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(wet + 2 * i + 8, _mm256_permute2f128_ps(low, high, 0x31));
  }
  for (; i < count; ++i) {
    float sum = 0;
    float difference = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      sum += rows[k][i];
      difference += kSigns[k] * rows[k][i];
    }
    wet[2 * i] = sum * kNorm * late_mix + early0[i] * early_mix;
    wet[2 * i + 1] = difference * kNorm * late_mix + early1[i] * early_mix;
  }
}

// Works in place and counts samples, not stereo frames. With x = 1, wet = 0.5 and mix = 0.25 the
// result is 0.75 + 0.125 = 0.875.
void room_mix_avx(float* x, const float* wet, float mix, std::size_t count) noexcept {
  const float dry = 1.0f - mix;
  const __m256 dry8 = _mm256_set1_ps(dry);
  const __m256 mix8 = _mm256_set1_ps(mix);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(x + i, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i), dry8),
                                          _mm256_mul_ps(_mm256_loadu_ps(wet + i), mix8)));
  }
  for (; i < count; ++i) x[i] = x[i] * dry + wet[i] * mix;
}

}  // namespace veltrane::fx
