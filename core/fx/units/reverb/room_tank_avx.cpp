/*
 * Runs the tank's recursive loop one frame at a time, its eight lanes being the eight lines. Each
 * frame filters the line reads into decay bands, mixes them across the lines and adds the new
 * input to give what is fed back; the wet high cut and the optional low cut and duck envelope ride
 * along. The reads for the stretch must be ready beforehand, since the loop does not read back
 * what it feeds. A separate function splits modulated delays into whole parts and fractions.
 */
#include <immintrin.h>

#include <cfloat>

#include "core/fx/units/reverb/room_hadamard_avx.hpp"
#include "core/fx/units/reverb/room_tank_lanes.hpp"

namespace veltrane::fx {

namespace {

// About 1/sqrt(8), the scale at which an order-eight Hadamard matrix keeps a vector's energy.
constexpr float kRoomAvxNorm = 0.35355338f;
constexpr float kRoomAvxShare = 0.67f;

// fpclassify's subnormal test on eight lanes: subnormals become +0.
inline __m256 room_avx_flush8(__m256 x) noexcept {
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  const __m256 tiny = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ),
                                    _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NEQ_UQ));
  return _mm256_andnot_ps(tiny, x);
}

inline __m128 room_avx_flush4(__m128 x) noexcept {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 tiny =
      _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(FLT_MIN)), _mm_cmpneq_ps(x, _mm_setzero_ps()));
  return _mm_andnot_ps(tiny, x);
}

inline float room_avx_flush(float x) noexcept {
  const float magnitude = x < 0.0f ? -x : x;
  return magnitude < FLT_MIN && x != 0.0f ? 0.0f : x;
}

// Filter states live in registers during the loop and go back to `s` at the end, so the next
// stretch carries on from them. States of an unselected kind are loaded and stored unchanged, and
// so must still be valid.
template <bool kAcoustic, bool kLowCut, bool kDuck>
void room_tank_avx_at(RoomTankLanes& s) noexcept {
  __m256 lp = _mm256_loadu_ps(s.lp);
  __m256 sb = _mm256_loadu_ps(s.sb);
  __m256 st = _mm256_loadu_ps(s.st);
  const __m256 gain_high = _mm256_loadu_ps(s.gain_high);
  const __m256 gain_mid = _mm256_loadu_ps(s.gain_mid);
  const __m256 gain_low = _mm256_loadu_ps(s.gain_low);
  const __m256 signs = _mm256_setr_ps(1, -1, 1, -1, -1, 1, -1, 1);
  const __m256 damping = _mm256_set1_ps(s.damping);
  const __m256 bass = _mm256_set1_ps(s.bass);
  const __m256 treble = _mm256_set1_ps(s.treble);
  const __m256 norm = _mm256_set1_ps(kRoomAvxNorm);
  const __m256 share = _mm256_set1_ps(kRoomAvxShare);
  __m128 high_cut = _mm_setr_ps(s.high_cut[0], s.high_cut[1], 0.0f, 0.0f);
  const __m128 high_cut_coefficient = _mm_set1_ps(s.high_cut_coefficient);
  __m128 low_cut = _mm_setr_ps(s.low_cut[0], s.low_cut[1], 0.0f, 0.0f);
  const __m128 low_cut_coefficient = _mm_set1_ps(s.low_cut_coefficient);
  float envelope = s.envelope;
  for (std::size_t i = 0; i < s.count; ++i) {
    {
      float* w = s.wet + 2 * i;
      // One 64-bit load takes the left and right floats together and zeroes the upper two lanes,
      // which then stay zero in the filter.
      const __m128 in = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w)));
      high_cut = room_avx_flush4(
          _mm_add_ps(high_cut, _mm_mul_ps(high_cut_coefficient, _mm_sub_ps(in, high_cut))));
      _mm_store_sd(reinterpret_cast<double*>(w), _mm_castps_pd(high_cut));
    }
    if constexpr (kLowCut) {
      const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s.dry + 2 * i)));
      low_cut = room_avx_flush4(
          _mm_add_ps(low_cut, _mm_mul_ps(low_cut_coefficient, _mm_sub_ps(v, low_cut))));
      _mm_store_sd(reinterpret_cast<double*>(s.cut_out + 2 * i),
                   _mm_castps_pd(_mm_sub_ps(v, low_cut)));
    }
    if constexpr (kDuck) {
      const float soft = s.soft[i];
      const float c = soft > envelope ? s.attack : s.release;
      envelope = room_avx_flush(envelope + c * (soft - envelope));
      s.envelope_out[i] = envelope;
    }
    const __m256 r = _mm256_loadu_ps(s.reads + 8 * i);
    __m256 y;
    if constexpr (!kAcoustic) {
      // A one-pole low-pass follows the read. For a steady read lp reaches r and the gain is
      // gain_high + gain_mid, so gain_mid acts as a difference: 0.5 and 0.3 give 0.8 at rest.
      lp = room_avx_flush8(_mm256_add_ps(lp, _mm256_mul_ps(damping, _mm256_sub_ps(r, lp))));
      y = _mm256_add_ps(_mm256_mul_ps(gain_high, r), _mm256_mul_ps(gain_mid, lp));
    } else {
      // A trapezoidal one-pole: half the state's step goes into the output, the full step into the
      // state. From a state of 0 with r = 1 and a coefficient of 0.25, lb is 0.25 and sb becomes
      // 0.5; the next frame gives 0.625 and 0.75.
      const __m256 vb = _mm256_mul_ps(_mm256_sub_ps(r, sb), bass);
      const __m256 lb = _mm256_add_ps(sb, vb);
      sb = room_avx_flush8(_mm256_add_ps(lb, vb));
      const __m256 vt = _mm256_mul_ps(_mm256_sub_ps(r, st), treble);
      const __m256 lt = _mm256_add_ps(st, vt);
      st = room_avx_flush8(_mm256_add_ps(lt, vt));
      y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(gain_high, r), _mm256_mul_ps(gain_mid, lt)),
                        _mm256_mul_ps(gain_low, lb));
    }
    const __m256 mixed = room_hadamard8(y);
    const __m256 d0 = _mm256_set1_ps(s.d0[i]);
    const __m256 d1 = _mm256_set1_ps(s.d1[i]);
    const __m256 input =
        _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(d0, _mm256_mul_ps(signs, d1)), norm), share);
    _mm256_storeu_ps(s.fed + 8 * i,
                     room_avx_flush8(_mm256_add_ps(_mm256_mul_ps(mixed, norm), input)));
  }
  _mm256_storeu_ps(s.lp, lp);
  _mm256_storeu_ps(s.sb, sb);
  _mm256_storeu_ps(s.st, st);
  s.high_cut[0] = _mm_cvtss_f32(high_cut);
  s.high_cut[1] = _mm_cvtss_f32(_mm_shuffle_ps(high_cut, high_cut, _MM_SHUFFLE(1, 1, 1, 1)));
  s.low_cut[0] = _mm_cvtss_f32(low_cut);
  s.low_cut[1] = _mm_cvtss_f32(_mm_shuffle_ps(low_cut, low_cut, _MM_SHUFFLE(1, 1, 1, 1)));
  s.envelope = envelope;
}

// Turns the run-time flags into template arguments once per stretch, so the frame loop carries no
// tests for them.
template <bool kAcoustic>
void room_tank_avx_kind(RoomTankLanes& s) noexcept {
  if (s.low_cut_on) {
    if (s.duck) {
      room_tank_avx_at<kAcoustic, true, true>(s);
    } else {
      room_tank_avx_at<kAcoustic, true, false>(s);
    }
  } else if (s.duck) {
    room_tank_avx_at<kAcoustic, false, true>(s);
  } else {
    room_tank_avx_at<kAcoustic, false, false>(s);
  }
}

}  // namespace

std::size_t room_tank_fractions_avx(double base, double scale, const double* trig,
                                    std::size_t frames, double lowest, double highest,
                                    bool zero_stops, std::int32_t* whole,
                                    float* fraction) noexcept {
  const __m256d base4 = _mm256_set1_pd(base);
  const __m256d scale4 = _mm256_set1_pd(scale);
  // Whole parts fit the 32-bit conversion.
  const __m256d highest4 = _mm256_set1_pd(highest < 2147483647.0 ? highest : 2147483647.0);
  // The lower bound rises by one per frame: with `lowest` 3, frames 0 to 3 need delays of at least
  // 3, 4, 5 and 6. Frame j thus reads at least `lowest` samples before the stretch's start, never
  // a sample of the stretch itself when `lowest` is positive.
  __m256d lower = _mm256_setr_pd(lowest, lowest + 1.0, lowest + 2.0, lowest + 3.0);
  const __m256d four = _mm256_set1_pd(4.0);
  std::size_t j = 0;
  // Frames j and j + 1 pass only as a pair, as in the two-frame form.
  int pairs = 3;
  for (; j + 2 <= frames; j += 4) {
    const bool full = j + 4 <= frames;
    const __m256d t4 =
        full ? _mm256_loadu_pd(trig + j) : _mm256_setr_pd(trig[j], trig[j + 1], 0.0, 0.0);
    const __m256d offset = _mm256_mul_pd(scale4, t4);
    const __m256d delay = _mm256_add_pd(base4, offset);
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(lower, delay, _CMP_LE_OQ),
                               _mm256_cmp_pd(delay, highest4, _CMP_LT_OQ));
    if (zero_stops) {
      ok = _mm256_and_pd(ok, _mm256_cmp_pd(offset, _mm256_setzero_pd(), _CMP_NEQ_UQ));
    }
    const int mask = _mm256_movemask_pd(ok);
    // Two pairs pass, or the first alone, or none. If frame 6 is the first to fail, frames 4 and 5
    // still count and 6 is returned; if frame 5 fails, 4 is. The zero padding of a short last step
    // is kept out by `full`, and an odd last frame is not taken.
    pairs = (mask & 3) == 3 ? ((mask & 12) == 12 && full ? 2 : 1) : 0;
    if (pairs == 0) break;
    // Inside the line the delay is positive and short: truncation is the
    // floor, and the fraction is exact.
    const __m128i m = _mm256_cvttpd_epi32(delay);
    const __m128 t = _mm256_cvtpd_ps(_mm256_sub_pd(delay, _mm256_cvtepi32_pd(m)));
    if (pairs == 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(whole + j), m);
      _mm_storeu_ps(fraction + j, t);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(whole + j), m);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(fraction + j), _mm_castps_si128(t));
      j += 2;
      break;
    }
    lower = _mm256_add_pd(lower, four);
  }
  return j;
}

void room_tank_avx(RoomTankLanes& lanes) noexcept {
  if (lanes.acoustic) {
    room_tank_avx_kind<true>(lanes);
  } else {
    room_tank_avx_kind<false>(lanes);
  }
}

}  // namespace veltrane::fx
