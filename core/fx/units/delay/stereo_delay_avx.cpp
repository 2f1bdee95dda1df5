#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/fx/units/delay/stereo_delay_rest.hpp"

namespace veltrane::fx {
namespace {

constexpr std::size_t kStereoAvxMost = kStereoDelayRestStretch;

// Four frames' delays of one side: the time plus its modulation, kept
// within 2 ..= 2 time - 2 (std::min(hi, std::max(lo, offset)), a NaN offset
// giving lo).
inline __m256d stereo_avx_delay(double time, __m256d offset) noexcept {
  return _mm256_add_pd(
      _mm256_set1_pd(time),
      _mm256_min_pd(_mm256_max_pd(offset, _mm256_set1_pd(2.0 - time)), _mm256_set1_pd(time - 2.0)));
}

// Each frame's oldest sample of a side's four: `now` less the whole part
// less 2, around the line.
inline __m128i stereo_avx_oldest(__m128i now, __m128i whole, __m128i span) noexcept {
  const __m128i oldest = _mm_sub_epi32(_mm_sub_epi32(now, whole), _mm_set1_epi32(2));
  return _mm_add_epi32(oldest, _mm_and_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), oldest), span));
}

// A subnormal lane becomes +0; every other value, -0 among them, stays.
inline __m128 stereo_avx_flush4(__m128 y) noexcept {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), y);
  return _mm_andnot_ps(
      _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min())),
                 _mm_cmpgt_ps(magnitude, _mm_setzero_ps())),
      y);
}

// The filters of one frame: both sides' in the low lanes, the envelope in
// the third, which takes the attack or release factor in the high cut's
// step and passes the low cut unchanged (a factor and a state of 0 keep
// that lane at +0, and a level less +0 is the level).
template <bool kLowCut>
struct StereoAvxChain {
  __m128 low_factor;
  __m128 rising;
  __m128 falling;
  __m128 low;
  __m128 high;

  explicit StereoAvxChain(const StereoDelayRestFilters& f) noexcept
      : low_factor(_mm_setr_ps(f.low_factor, f.low_factor, 0, 0)),
        rising(_mm_setr_ps(f.high_factor, f.high_factor, f.attack, 0)),
        falling(_mm_setr_ps(f.high_factor, f.high_factor, f.release, 0)),
        low(kLowCut ? _mm_setr_ps(f.low_left, f.low_right, 0, 0) : _mm_setzero_ps()),
        high(_mm_setr_ps(f.high_left, f.high_right, f.envelope, 0)) {}

  // `read`: left, right, the frame's level, 0.
  __m128 step(__m128 read) noexcept {
    if constexpr (kLowCut) {
      low = stereo_avx_flush4(_mm_add_ps(low, _mm_mul_ps(low_factor, _mm_sub_ps(read, low))));
      read = _mm_sub_ps(read, low);
    }
    const __m128 factor = _mm_blendv_ps(falling, rising, _mm_cmpgt_ps(read, high));
    high = stereo_avx_flush4(_mm_add_ps(high, _mm_mul_ps(factor, _mm_sub_ps(read, high))));
    return high;
  }

  void store(StereoDelayRestFilters& f) const noexcept {
    alignas(16) std::array<float, 4> lanes;
    _mm_store_ps(lanes.data(), low);
    f.low_left = lanes[0];
    f.low_right = lanes[1];
    _mm_store_ps(lanes.data(), high);
    f.high_left = lanes[0];
    f.high_right = lanes[1];
    f.envelope = lanes[2];
  }
};

template <bool kLowCut>
std::size_t stereo_avx_rest_reads(const StereoDelayRestLines& lines,
                                  StereoDelayRestFilters& filters, const double* sine,
                                  const double* cosine, std::size_t count, const float* level,
                                  float* linear, float* cubic, float* rows) noexcept {
  if (count > kStereoAvxMost) count = kStereoAvxMost;
  const auto span = static_cast<std::int32_t>(lines.length);
  const auto write = static_cast<std::int32_t>(lines.write);
  const float* const items[2] = {lines.left, lines.right};
  const __m256d spread = _mm256_set1_pd(lines.depth);
  const __m256d sin_phi = _mm256_set1_pd(lines.sin_phi);
  const __m256d cos_phi = _mm256_set1_pd(lines.cos_phi);
  const __m128i spans = _mm_set1_epi32(span);
  const __m128i last = _mm_set1_epi32(span - 2);
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 three = _mm256_set1_ps(3.0f);
  // Per step of four frames: the fractions, each side's oldest samples
  // (left, then right), whether both sides' samples run on side by side in
  // the line, and the frames taken.
  constexpr std::size_t kSteps = kStereoAvxMost / 4;
  alignas(32) std::array<float, 8 * kSteps> fraction;
  alignas(32) std::array<std::int32_t, 8 * kSteps> oldest;
  std::array<bool, kSteps> runs;
  std::array<std::uint8_t, kSteps> taken;
  std::size_t n = 0;
  // Four frames a step, first the positions, then the reads: the left
  // side's in the low half of each register, the right side's in the high
  // half, each lane one side of one frame.
  while (n < count) {
    const std::size_t valid = count - n < 4 ? count - n : 4;
    __m256d s;
    __m256d c;
    if (valid == 4) {
      s = _mm256_loadu_pd(sine + n);
      c = _mm256_loadu_pd(cosine + n);
    } else {
      alignas(32) std::array<double, 4> ts{};
      alignas(32) std::array<double, 4> tc{};
      for (std::size_t j = 0; j < valid; ++j) {
        ts[j] = sine[n + j];
        tc[j] = cosine[n + j];
      }
      s = _mm256_load_pd(ts.data());
      c = _mm256_load_pd(tc.data());
    }
    const __m256d delay_left = stereo_avx_delay(lines.left_time, _mm256_mul_pd(spread, s));
    const __m256d delay_right = stereo_avx_delay(
        lines.right_time,
        _mm256_mul_pd(spread, _mm256_add_pd(_mm256_mul_pd(c, sin_phi), _mm256_mul_pd(s, cos_phi))));
    // The delays are at least 2; past the 32-bit range the whole part is
    // negative and the frame fails the check below, as it fails the line.
    const __m128i whole_left = _mm256_cvttpd_epi32(delay_left);
    const __m128i whole_right = _mm256_cvttpd_epi32(delay_right);
    // Frame n's reads, n pushes on, reach back to the whole part less one,
    // and forward to it plus two, inside the line: whole - 1 > n and
    // whole + 2 < length, without overflow.
    const __m128i ahead = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(n) + 1), steps);
    const __m128i holds = _mm_and_si128(
        _mm_and_si128(_mm_cmpgt_epi32(whole_left, ahead), _mm_cmpgt_epi32(whole_right, ahead)),
        _mm_and_si128(_mm_cmpgt_epi32(last, whole_left), _mm_cmpgt_epi32(last, whole_right)));
    const unsigned full = (1u << valid) - 1;
    const unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(holds))) & full;
    // The frames up to the first that fails; a branch, so that the next
    // step's loads wait for none of this one's work.
    const std::size_t take = mask == full ? valid : static_cast<std::size_t>(__builtin_ctz(~mask));
    if (take == 0) break;
    __m128i now = _mm_add_epi32(_mm_set1_epi32(write + static_cast<std::int32_t>(n)), steps);
    now = _mm_sub_epi32(now, _mm_and_si128(_mm_cmpgt_epi32(now, _mm_set1_epi32(span - 1)), spans));
    const __m128i oldest_left = stereo_avx_oldest(now, whole_left, spans);
    const __m128i oldest_right = stereo_avx_oldest(now, whole_right, spans);
    const std::size_t g = n / 4;
    _mm256_store_ps(
        fraction.data() + 8 * g,
        _mm256_insertf128_ps(
            _mm256_castps128_ps256(
                _mm256_cvtpd_ps(_mm256_sub_pd(delay_left, _mm256_cvtepi32_pd(whole_left)))),
            _mm256_cvtpd_ps(_mm256_sub_pd(delay_right, _mm256_cvtepi32_pd(whole_right))), 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(oldest.data() + 8 * g), oldest_left);
    _mm_store_si128(reinterpret_cast<__m128i*>(oldest.data() + 8 * g + 4), oldest_right);
    // One whole part over the four frames of a side, and no end of the
    // line among their samples: frame n + j's samples are frame n's j on.
    const auto same = [](__m128i whole) {
      return _mm_movemask_epi8(_mm_cmpeq_epi32(whole, _mm_shuffle_epi32(whole, 0))) == 0xffff;
    };
    runs[g] = take == 4 && same(whole_left) && same(whole_right) &&
              _mm_cvtsi128_si32(oldest_left) + 7 <= span &&
              _mm_cvtsi128_si32(oldest_right) + 7 <= span;
    taken[g] = static_cast<std::uint8_t>(take);
    if (take < valid) {
      n += take;
      break;
    }
    n += valid;
  }
  StereoAvxChain<kLowCut> chain(filters);
  for (std::size_t g = 0; 4 * g < n; ++g) {
    const std::size_t take = taken[g];
    const std::int32_t* first = oldest.data() + 8 * g;
    // Each side's four samples oldest first (delay whole + 2 down to
    // whole - 1) for the four frames.
    __m256 p2;
    __m256 p1;
    __m256 p0;
    __m256 before;
    if (runs[g]) {
      const auto pair = [&](std::int32_t d) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(items[0] + first[0] + d)),
                                    _mm_loadu_ps(items[1] + first[4] + d), 1);
      };
      p2 = pair(0);
      p1 = pair(1);
      p0 = pair(2);
      before = pair(3);
    } else {
      // Row j: frame n + j's four samples of each side.
      alignas(32) std::array<float, 32> rows{};
      for (std::size_t j = 0; j < take; ++j) {
        for (std::size_t side = 0; side < 2; ++side) {
          const std::int32_t from = first[4 * side + j];
          float* out = rows.data() + 8 * j + 4 * side;
          for (std::int32_t d = 0; d < 4; ++d) {
            const std::int32_t at = from + d;
            out[d] = items[side][at < span ? at : at - span];
          }
        }
      }
      const __m256 r0 = _mm256_load_ps(rows.data());
      const __m256 r1 = _mm256_load_ps(rows.data() + 8);
      const __m256 r2 = _mm256_load_ps(rows.data() + 16);
      const __m256 r3 = _mm256_load_ps(rows.data() + 24);
      const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
      const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
      const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
      const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
      p2 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
      p1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
      p0 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
      before = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    const __m256 t = _mm256_load_ps(fraction.data() + 8 * g);
    // Halving by a multiply: x * 0.5 is x / 2 exactly, for every x.
    const __m256 m0 = _mm256_mul_ps(_mm256_sub_ps(p1, before), half);
    const __m256 m1 = _mm256_mul_ps(_mm256_sub_ps(p2, p0), half);
    const __m256 step = _mm256_sub_ps(p1, p0);
    const __m256 c3 = _mm256_sub_ps(_mm256_add_ps(m1, m0), _mm256_mul_ps(two, step));
    const __m256 c2 =
        _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(three, step), _mm256_mul_ps(two, m0)), m1);
    const __m256 curve = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), m0),
                      t),
        p0);
    const __m256 line = _mm256_add_ps(p0, _mm256_mul_ps(step, t));
    // Left and right interleaved, frame by frame.
    const __m128 curve_left = _mm256_castps256_ps128(curve);
    const __m128 curve_right = _mm256_extractf128_ps(curve, 1);
    const __m128 line_left = _mm256_castps256_ps128(line);
    const __m128 line_right = _mm256_extractf128_ps(line, 1);
    float* const to_cubic = cubic + 8 * g;
    float* const to_linear = linear + 8 * g;
    // The filters one frame after the next, while the next frames' reads
    // go on beside them.
    const auto filter = [&](std::size_t frames) {
      for (std::size_t j = 0; j < frames; ++j) {
        const std::size_t f = 4 * g + j;
        const __m128 read = _mm_movelh_ps(
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(linear + 2 * f))),
            _mm_load_ss(level + f));
        _mm_store_ps(rows + 4 * f, chain.step(read));
      }
    };
    if (take == 4) {
      _mm_storeu_ps(to_cubic, _mm_unpacklo_ps(curve_left, curve_right));
      _mm_storeu_ps(to_cubic + 4, _mm_unpackhi_ps(curve_left, curve_right));
      _mm_storeu_ps(to_linear, _mm_unpacklo_ps(line_left, line_right));
      _mm_storeu_ps(to_linear + 4, _mm_unpackhi_ps(line_left, line_right));
      filter(4);
      continue;
    }
    alignas(16) std::array<float, 8> curves;
    alignas(16) std::array<float, 8> lines_read;
    _mm_store_ps(curves.data(), _mm_unpacklo_ps(curve_left, curve_right));
    _mm_store_ps(curves.data() + 4, _mm_unpackhi_ps(curve_left, curve_right));
    _mm_store_ps(lines_read.data(), _mm_unpacklo_ps(line_left, line_right));
    _mm_store_ps(lines_read.data() + 4, _mm_unpackhi_ps(line_left, line_right));
    for (std::size_t j = 0; j < 2 * take; ++j) {
      to_cubic[j] = curves[j];
      to_linear[j] = lines_read[j];
    }
    filter(take);
  }
  chain.store(filters);
  _mm256_zeroupper();
  return n;
}

}  // namespace

std::size_t stereo_delay_rest_reads_avx(const StereoDelayRestLines& lines,
                                        StereoDelayRestFilters& filters, const double* sine,
                                        const double* cosine, std::size_t count, const float* level,
                                        float* linear, float* cubic, float* rows) noexcept {
  return filters.low_factor != 0.0f
             ? stereo_avx_rest_reads<true>(lines, filters, sine, cosine, count, level, linear,
                                           cubic, rows)
             : stereo_avx_rest_reads<false>(lines, filters, sine, cosine, count, level, linear,
                                            cubic, rows);
}

void stereo_delay_rest_mix_avx(float* x, std::size_t count, const float* cubic,
                               const float* envelope, float duck, float width, bool narrowed,
                               float mix) noexcept {
  const __m128 depth = _mm_set1_ps(duck);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 spread = _mm256_set1_ps(width);
  const __m256 dry = _mm256_set1_ps(1.0f - mix);
  const __m256 wet = _mm256_set1_ps(mix);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 g =
        _mm_div_ps(one, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(envelope + i), depth), one));
    const __m256 gain = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(g, g)),
                                             _mm_unpackhi_ps(g, g), 1);
    __m256 y = _mm256_mul_ps(_mm256_loadu_ps(cubic + 2 * i), gain);
    if (narrowed) {
      // Each frame's left and right in both its lanes; the right lanes take
      // the mid less the side.
      const __m256 l = _mm256_moveldup_ps(y);
      const __m256 r = _mm256_movehdup_ps(y);
      const __m256 mid = _mm256_mul_ps(_mm256_add_ps(l, r), half);
      const __m256 side = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(l, r), half), spread);
      y = _mm256_blend_ps(_mm256_add_ps(mid, side), _mm256_sub_ps(mid, side), 0xaa);
    }
    _mm256_storeu_ps(x + 2 * i, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(x + 2 * i), dry),
                                              _mm256_mul_ps(y, wet)));
  }
  for (; i < count; ++i) {
    const float gain = 1.0f / (envelope[i] * duck + 1.0f);
    float wet_left = cubic[2 * i] * gain;
    float wet_right = cubic[2 * i + 1] * gain;
    if (narrowed) {
      const float mid = (wet_left + wet_right) * 0.5f;
      const float side = (wet_left - wet_right) * 0.5f * width;
      wet_left = mid + side;
      wet_right = mid - side;
    }
    x[2 * i] = x[2 * i] * (1.0f - mix) + wet_left * mix;
    x[2 * i + 1] = x[2 * i + 1] * (1.0f - mix) + wet_right * mix;
  }
  _mm256_zeroupper();
}

}  // namespace veltrane::fx
