/*
 * Renders a stretch of frames eight at a time with AVX while the delay's taps and settings hold
 * still. `pattern_tap_sum_avx` reads one tap from both history sides and adds it, panned and
 * scaled, to the wet sums, so it runs once per tap on sums that already hold a value.
 * `pattern_rest_lanes_avx` then takes those sums and the feedback tap's reads, filters both, and
 * produces the samples to push, the wet signal and, if asked, the mixed output. The filters and
 * the envelope depend on the previous frame, so they run frame by frame with four signals abreast;
 * the work around them runs eight frames abreast. Filter states and envelope live in
 * `PatternRestLanes` and carry over from one stretch to the next.
 */
#include <immintrin.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/fx/units/delay/pattern_delay_taps.hpp"

namespace veltrane::fx {
namespace {

// Cubic through four neighbouring samples: t = 0 gives p0, t = 1 gives p1, and the slope at each
// end is half the difference of the samples around it. Lane i works on window[i] to window[i + 3],
// so one call reads 11 floats. The earlier array positions hold the points further along t.
inline __m256 pattern_avx_cubic8(const float* window, __m256 t) noexcept {
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 p2 = _mm256_loadu_ps(window);
  const __m256 p1 = _mm256_loadu_ps(window + 1);
  const __m256 p0 = _mm256_loadu_ps(window + 2);
  const __m256 pm = _mm256_loadu_ps(window + 3);
  // Halving by a multiply: x * 0.5 is x / 2 exactly, for every x.
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 m0 = _mm256_mul_ps(_mm256_sub_ps(p1, pm), half);
  const __m256 m1 = _mm256_mul_ps(_mm256_sub_ps(p2, p0), half);
  const __m256 d = _mm256_sub_ps(p1, p0);
  const __m256 c3 = _mm256_sub_ps(_mm256_add_ps(m1, m0), _mm256_mul_ps(two, d));
  const __m256 c2 = _mm256_sub_ps(
      _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), d), _mm256_mul_ps(two, m0)), m1);
  return _mm256_add_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), m0),
                    t),
      p0);
}

// One section's one-pole low-pass in the four lanes; its state below the
// floor is flushed to zero.
inline __m256d pattern_avx_low_pass(__m256d x, __m256d& state, __m256d g, __m256d floor) noexcept {
  // The state holds the low-pass output plus the last step, not the output itself. From state 0
  // with x = 1 and g = 0.25, v is 0.25, the output 0.25 and the new state 0.5; the next frame
  // gives v = 0.125, output 0.625 and state 0.75.
  const __m256d v = _mm256_mul_pd(_mm256_sub_pd(x, state), g);
  const __m256d lp = _mm256_add_pd(state, v);
  state = _mm256_add_pd(lp, v);
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), state);
  state = _mm256_andnot_pd(_mm256_cmp_pd(magnitude, floor, _CMP_LT_OQ), state);
  return lp;
}

// `when` where `mask` is set, else `otherwise`; in logic operations, which
// the compiler keeps in the registers (a variable blend it would take
// apart lane by lane without AVX2).
inline __m256 pattern_avx_select(__m256 mask, __m256 when, __m256 otherwise) noexcept {
  return _mm256_or_ps(_mm256_and_ps(mask, when), _mm256_andnot_ps(mask, otherwise));
}

// A subnormal becomes +0; every other value, -0 among them, stays.
inline __m256 pattern_avx_flush8(__m256 x) noexcept {
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  // The second compare excludes zeros: without it -0 would count as tiny and lose its sign. NaN
  // fails the ordered compare and passes through.
  const __m256 tiny = _mm256_and_ps(
      _mm256_cmp_ps(magnitude, _mm256_set1_ps(std::numeric_limits<float>::min()), _CMP_LT_OQ),
      _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NEQ_UQ));
  return _mm256_andnot_ps(tiny, x);
}

// |x| above 1 becomes sign(x) (2 - 1/|x|).
inline __m256 pattern_avx_limit8(__m256 x) noexcept {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 magnitude = _mm256_andnot_ps(sign, x);
  // Computed in every lane, then dropped where the magnitude is 1 or less, so the division by 0
  // for a silent lane never reaches the result. An input of -4 has magnitude 4, gives 2 - 0.25 =
  // 1.75 and takes its sign back as -1.75.
  const __m256 limited =
      _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_div_ps(_mm256_set1_ps(1.0f), magnitude));
  const __m256 signed_limited =
      _mm256_or_ps(_mm256_and_ps(sign, x), _mm256_andnot_ps(sign, limited));
  return pattern_avx_select(_mm256_cmp_ps(magnitude, _mm256_set1_ps(1.0f), _CMP_GT_OQ),
                            signed_limited, x);
}

// Four frames' rows (feedback left, right, wet left, right) as four columns.
inline void pattern_avx_columns(const double* rows, __m256d& c0, __m256d& c1, __m256d& c2,
                                __m256d& c3) noexcept {
  // The rows must be 32-byte aligned for these loads. Unpacking pairs lanes within each 128-bit
  // half, and the permutes then join halves: 0x20 takes the low ones (columns 0 and 1), 0x31 the
  // high ones (columns 2 and 3).
  const __m256d r0 = _mm256_load_pd(rows);
  const __m256d r1 = _mm256_load_pd(rows + 4);
  const __m256d r2 = _mm256_load_pd(rows + 8);
  const __m256d r3 = _mm256_load_pd(rows + 12);
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
  const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
  const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
  c0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  c2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The wet stage's width on four frames in binary64: none at 1, the mid at
// 0, else each side moved by `shift` (width - 1) times half the side.
inline void pattern_avx_width(double w, __m256d shift, __m256d& a, __m256d& b) noexcept {
  const __m256d two = _mm256_set1_pd(2.0);
  if (w == 1.0) return;
  // Both sides receive the very same value here, so width 0 is exactly mono with no rounding
  // difference between left and right.
  if (w == 0.0) {
    const __m256d mid = _mm256_div_pd(_mm256_add_pd(a, b), two);
    a = mid;
    b = mid;
    return;
  }
  // With width 2 and sides 1 and 0, `shift` is 1 and e is 0.5, giving 1.5 and -0.5: the mid stays
  // 0.5 while the side doubles. Width 0.5 gives 0.75 and 0.25.
  const __m256d e = _mm256_div_pd(_mm256_mul_pd(shift, _mm256_sub_pd(a, b)), two);
  a = _mm256_add_pd(a, e);
  b = _mm256_sub_pd(b, e);
}

// Narrows eight doubles to floats, `low` becoming lanes 0 to 3. The cast leaves the upper half
// undefined until the insert fills it.
inline __m256 pattern_avx_floats(__m256d low, __m256d high) noexcept {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

// The chains of one frame after the next: both filter pairs over the rows
// in place, and the envelope from each frame's level. `kLow` and `kHigh`
// hold a bit for each lane whose section runs.
template <int kLow, int kHigh>
void pattern_avx_chains(PatternRestLanes& lanes, double* rows, const float* level, float* envelope,
                        std::size_t count) noexcept {
  const __m256d low_g = _mm256_load_pd(lanes.low_g);
  const __m256d low_a = _mm256_load_pd(lanes.low_a);
  const __m256d high_g = _mm256_load_pd(lanes.high_g);
  const __m256d high_a = _mm256_load_pd(lanes.high_a);
  const __m256d floor = _mm256_set1_pd(lanes.state_floor);
  __m256d low_state = _mm256_load_pd(lanes.low_state);
  __m256d high_state = _mm256_load_pd(lanes.high_state);
  const __m128 attack = _mm_set_ss(lanes.attack);
  const __m128 release = _mm_set_ss(lanes.release);
  const __m128 sign = _mm_set_ss(-0.0f);
  const __m128 smallest = _mm_set_ss(std::numeric_limits<float>::min());
  const __m128 zero = _mm_setzero_ps();
  __m128 follow = _mm_set_ss(lanes.envelope);
  // Runs over the true count, not the padded one: extra zero frames would decay the filter states
  // and the envelope, and the next stretch would start from wrong values.
  for (std::size_t i = 0; i < count; ++i) {
    __m256d x = _mm256_load_pd(rows + 4 * i);
    if constexpr (kLow != 0) {
      // The low-pass advances the state of all four lanes, even in a form such as 3 where only two
      // are filtered; the blend below merely keeps x in the others. With `kLow` 0 the state is
      // stored back unchanged.
      const __m256d lp = pattern_avx_low_pass(x, low_state, low_g, floor);
      const __m256d y =
          _mm256_add_pd(x, _mm256_mul_pd(low_a, _mm256_sub_pd(_mm256_sub_pd(x, lp), x)));
      x = kLow == 15 ? y : _mm256_blend_pd(x, y, kLow);
    }
    if constexpr (kHigh != 0) {
      // Takes the low cut's output as input, so the order of the two sections is fixed. An amount
      // of 0 in `high_a` leaves x as it is and 1 gives the pure low-pass; `low_a` fades likewise
      // towards x minus its low-pass.
      const __m256d lz = pattern_avx_low_pass(x, high_state, high_g, floor);
      const __m256d y = _mm256_add_pd(x, _mm256_mul_pd(high_a, _mm256_sub_pd(lz, x)));
      x = kHigh == 15 ? y : _mm256_blend_pd(x, y, kHigh);
    }
    _mm256_store_pd(rows + 4 * i, x);
    // The envelope: attack while the level is above it, else release.
    const __m128 l = _mm_load_ss(level + i);
    // The blend picks by the mask's sign bit, `attack` where the level is higher. With attack 0.5,
    // envelope 0 and level 1, the envelope becomes 0.5, then 0.75.
    const __m128 factor = _mm_blendv_ps(release, attack, _mm_cmp_ss(l, follow, _CMP_GT_OQ));
    follow = _mm_add_ss(follow, _mm_mul_ss(factor, _mm_sub_ss(l, follow)));
    const __m128 tiny = _mm_and_ps(_mm_cmp_ss(_mm_andnot_ps(sign, follow), smallest, _CMP_LT_OQ),
                                   _mm_cmp_ss(follow, zero, _CMP_NEQ_UQ));
    follow = _mm_andnot_ps(tiny, follow);
    _mm_store_ss(envelope + i, follow);
  }
  // Hands the running values back so that the next stretch continues without a jump.
  _mm256_store_pd(lanes.low_state, low_state);
  _mm256_store_pd(lanes.high_state, high_state);
  lanes.envelope = _mm_cvtss_f32(follow);
}

using PatternChains = void (*)(PatternRestLanes&, double*, const float*, float*,
                               std::size_t) noexcept;

// The lanes of a pair: feedback 3, wet 12.
constexpr int pattern_avx_pair_lanes(std::size_t form) noexcept {
  return ((form & 1) != 0 ? 3 : 0) | ((form & 2) != 0 ? 12 : 0);
}

// Builds one instance per combination at compile time, so the frame loop has no branch on the
// switches. Form 6 (wet low, feedback high) splits into 6 & 3 = 2, lanes 12, and 6 >> 2 = 1, lanes
// 3.
template <std::size_t... kForm>
constexpr auto pattern_avx_chain_forms(std::index_sequence<kForm...>) noexcept {
  return std::array<PatternChains, sizeof...(kForm)>{
      &pattern_avx_chains<pattern_avx_pair_lanes(kForm & 3),
                          pattern_avx_pair_lanes(kForm >> 2)>...};
}

// By the pairs whose low section runs (feedback 1, wet 2), then those whose
// high section runs (feedback 4, wet 8).
constexpr auto kPatternChainForms = pattern_avx_chain_forms(std::make_index_sequence<16>{});

}  // namespace

// Adds to the wet buffers rather than overwriting them. Each side's window must offer count + 3
// floats, since the last frame reads three past its own position. One fraction serves the whole
// stretch, so the tap must not move within it.
void pattern_tap_sum_avx(const PatternTapStretch& tap, float* wet_left, float* wet_right) noexcept {
  const float spread = std::fabs(tap.pan);
  const float keep = 1.0f - spread;
  const float level = tap.level;
  const float t = tap.fraction;
  const bool to_left = tap.pan < 0.0f;
  const __m256 vt = _mm256_set1_ps(t);
  const __m256 vlevel = _mm256_set1_ps(level);
  const __m256 vspread = _mm256_set1_ps(spread);
  const __m256 vkeep = _mm256_set1_ps(keep);
  const __m256 root = _mm256_set1_ps(0.70710677f);
  std::size_t i = 0;
  for (; i + 8 <= tap.count; i += 8) {
    const __m256 h = pattern_avx_cubic8(tap.left + i, vt);
    const __m256 g = pattern_avx_cubic8(tap.right + i, vt);
    // Panning folds both sides into the one panned to instead of just turning the other down. At
    // pan -1, left gets (h + g) * 0.7071 and right gets nothing; at pan 0.5, left keeps h * 0.5
    // and right gets g * 0.5 plus (h + g) * 0.3536; at pan 0 both sides pass unchanged.
    const __m256 mono = _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(h, g), root), vspread);
    __m256 hl = _mm256_mul_ps(h, vkeep);
    __m256 gr = _mm256_mul_ps(g, vkeep);
    if (to_left) {
      hl = _mm256_add_ps(hl, mono);
    } else {
      gr = _mm256_add_ps(gr, mono);
    }
    _mm256_storeu_ps(wet_left + i,
                     _mm256_add_ps(_mm256_loadu_ps(wet_left + i), _mm256_mul_ps(hl, vlevel)));
    _mm256_storeu_ps(wet_right + i,
                     _mm256_add_ps(_mm256_loadu_ps(wet_right + i), _mm256_mul_ps(gr, vlevel)));
  }
  // The remaining frames, up to seven, with the same operations in the same order as the vector
  // loop. Keep the two in step, or a sample would change with its place in the stretch.
  for (; i < tap.count; ++i) {
    std::array<float, 2> read;
    for (std::size_t side = 0; side < 2; ++side) {
      const float* window = (side == 0 ? tap.left : tap.right) + i;
      const float p2 = window[0], p1 = window[1], p0 = window[2], pm = window[3];
      const float m0 = (p1 - pm) / 2.0f;
      const float m1 = (p2 - p0) / 2.0f;
      const float c3 = m1 + m0 - 2.0f * (p1 - p0);
      const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
      read[side] = ((c3 * t + c2) * t + m0) * t + p0;
    }
    const float h = read[0];
    const float g = read[1];
    const float mono = (h + g) * 0.70710677f * spread;
    if (to_left) {
      wet_left[i] += (h * keep + mono) * level;
      wet_right[i] += g * keep * level;
    } else {
      wet_left[i] += h * keep * level;
      wet_right[i] += (g * keep + mono) * level;
    }
  }
  // Clears the upper register halves, which avoids a slowdown when SSE code runs next.
  _mm256_zeroupper();
}

// On entry `h` and `g` hold the feedback tap's left and right reads; on return they hold the
// samples to push. Those reads are taken for the whole stretch beforehand, so a stretch must end
// before the tap would need a sample made inside it. `h`, `g` and both wet buffers need room for
// `count` rounded up to 8, because whole vectors are written; `x` is touched only within `count`
// frames.
void pattern_rest_lanes_avx(PatternRestLanes& lanes, float* x, std::size_t count, float* h,
                            float* g, float* wet_left, float* wet_right) noexcept {
  // An empty or too long stretch returns with buffers and states untouched.
  if (count == 0 || count > kPatternWideStretch) return;
  // A count of 13 gives `padded` 16 and `whole` 8. The local arrays hold `kPatternWideStretch`
  // samples, so `padded` fits only while that constant is a multiple of 8.
  const std::size_t padded = (count + 7) & ~std::size_t{7};
  // The input, one array a channel, and the samples past the stretch 0.
  const std::size_t whole = count & ~std::size_t{7};
  // Holds the frames after `whole`, up to seven, followed by zeros, so the vector loops can load
  // and store 16 floats without passing the end of `x`.
  alignas(32) std::array<float, 16> last{};
  for (std::size_t i = whole; i < count; ++i) {
    last[2 * (i - whole)] = x[2 * i];
    last[2 * (i - whole) + 1] = x[2 * i + 1];
  }
  alignas(32) std::array<float, kPatternWideStretch> in_left;
  alignas(32) std::array<float, kPatternWideStretch> in_right;
  alignas(32) std::array<float, kPatternWideStretch> level;
  for (std::size_t i = count; i < padded; ++i) {
    h[i] = 0.0f;
    g[i] = 0.0f;
    wet_left[i] = 0.0f;
    wet_right[i] = 0.0f;
  }
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 one = _mm256_set1_ps(1.0f);
  for (std::size_t i = 0; i < padded; i += 8) {
    const float* from = i < whole ? x + 2 * i : last.data();
    const __m256 a = _mm256_loadu_ps(from);
    const __m256 b = _mm256_loadu_ps(from + 8);
    // The halves are regrouped first because the shuffle works within 128 bits: `lo` holds frames
    // 0, 1, 4, 5 and `hi` frames 2, 3, 6, 7. Shuffling `a` and `b` directly would leave the frames
    // out of order.
    const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20);
    const __m256 hi = _mm256_permute2f128_ps(a, b, 0x31);
    const __m256 left = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 right = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    _mm256_store_ps(in_left.data() + i, left);
    _mm256_store_ps(in_right.data() + i, right);
    // The larger magnitude of the two sides that are numbers, at most 1.
    __m256 l =
        _mm256_andnot_ps(_mm256_cmp_ps(left, left, _CMP_UNORD_Q), _mm256_andnot_ps(sign, left));
    const __m256 r = _mm256_andnot_ps(sign, right);
    // A NaN on the right fails this compare and leaves `l` alone; one on the left has already
    // become 0. So NaN and -0.5 give 0.5, and two NaNs give 0, which keeps NaN out of the
    // envelope.
    l = pattern_avx_select(_mm256_cmp_ps(l, r, _CMP_LT_OQ), r, l);
    l = pattern_avx_select(_mm256_cmp_ps(one, l, _CMP_LT_OQ), one, l);
    _mm256_store_ps(level.data() + i, l);
  }
  // Each frame's four filter inputs side by side.
  alignas(32) std::array<double, 4 * kPatternWideStretch> rows;
  for (std::size_t i = 0; i < padded; i += 4) {
    __m128 r0 = _mm_loadu_ps(h + i);
    __m128 r1 = _mm_loadu_ps(g + i);
    __m128 r2 = _mm_loadu_ps(wet_left + i);
    __m128 r3 = _mm_loadu_ps(wet_right + i);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    // Lane order here must match the per-lane coefficients in `lanes` and the columns read back
    // later: 0 and 1 feedback, 2 and 3 wet.
    _mm256_store_pd(rows.data() + 4 * i, _mm256_cvtps_pd(r0));
    _mm256_store_pd(rows.data() + 4 * i + 4, _mm256_cvtps_pd(r1));
    _mm256_store_pd(rows.data() + 4 * i + 8, _mm256_cvtps_pd(r2));
    _mm256_store_pd(rows.data() + 4 * i + 12, _mm256_cvtps_pd(r3));
  }
  alignas(32) std::array<float, kPatternWideStretch> envelope;
  // The chains fill only `count` entries, yet the mix loads full vectors.
  for (std::size_t i = count; i < padded; ++i) envelope[i] = 0.0f;
  // Only lanes 0 and 2 are consulted, so the left and right of a pair must share their switches.
  const std::size_t form = (lanes.low_on[0] ? 1 : 0) | (lanes.low_on[2] ? 2 : 0) |
                           (lanes.high_on[0] ? 4 : 0) | (lanes.high_on[2] ? 8 : 0);
  kPatternChainForms[form](lanes, rows.data(), level.data(), envelope.data(), count);
  const __m256 c = _mm256_set1_ps(lanes.crossfeed);
  const __m256 keep = _mm256_set1_ps(1.0f - lanes.crossfeed);
  const __m256 feedback = _mm256_set1_ps(lanes.feedback);
  const double w = lanes.width;
  const __m256d shift = _mm256_set1_pd(w - 1.0);
  const __m256 trim = _mm256_set1_ps(lanes.trim);
  // Wet gain is trim / (1 + duck * envelope): trim 1, duck 3 and envelope 0.5 give 0.4, while a
  // zero envelope leaves the trim alone.
  const __m256 duck = _mm256_set1_ps(lanes.duck);
  const __m256 mix = _mm256_set1_ps(lanes.mix);
  const __m256 dry = _mm256_set1_ps(1.0f - lanes.mix);
  for (std::size_t i = 0; i < padded; i += 8) {
    __m256d first[4];
    __m256d second[4];
    pattern_avx_columns(rows.data() + 4 * i, first[0], first[1], first[2], first[3]);
    pattern_avx_columns(rows.data() + 4 * i + 16, second[0], second[1], second[2], second[3]);
    // Crossfeed, soft limit and feedback onto the input: the samples to push.
    const __m256 fl = pattern_avx_floats(first[0], second[0]);
    const __m256 fr = pattern_avx_floats(first[1], second[1]);
    // With crossfeed 0.25, a feedback of 1 on the left only becomes 0.75 left and 0.25 right. The
    // limit comes before the feedback gain and the input, so it bounds the returning signal and
    // not the sample pushed.
    const __m256 cross_left =
        pattern_avx_limit8(_mm256_add_ps(_mm256_mul_ps(c, fr), _mm256_mul_ps(keep, fl)));
    const __m256 cross_right =
        pattern_avx_limit8(_mm256_add_ps(_mm256_mul_ps(c, fl), _mm256_mul_ps(keep, fr)));
    const __m256 xl = _mm256_load_ps(in_left.data() + i);
    const __m256 xr = _mm256_load_ps(in_right.data() + i);
    // Overwriting `h` is fine at this point, as its reads were copied into `rows`. The flush keeps
    // subnormals from circulating through the history.
    _mm256_storeu_ps(h + i,
                     pattern_avx_flush8(_mm256_add_ps(_mm256_mul_ps(cross_left, feedback), xl)));
    _mm256_storeu_ps(g + i,
                     pattern_avx_flush8(_mm256_add_ps(_mm256_mul_ps(cross_right, feedback), xr)));
    // The width, in binary64.
    pattern_avx_width(w, shift, first[2], first[3]);
    pattern_avx_width(w, shift, second[2], second[3]);
    const __m256 wl = pattern_avx_floats(first[2], second[2]);
    const __m256 wr = pattern_avx_floats(first[3], second[3]);
    // The wet buffers leave with filters and width applied but without ducking, trim or mix.
    _mm256_storeu_ps(wet_left + i, wl);
    _mm256_storeu_ps(wet_right + i, wr);
    // Without mixing `x` stays as it came; the envelope has still advanced in the chains.
    if (!lanes.mixing) continue;
    // The mix, its wet side ducked by the envelope and trimmed.
    const __m256 gain = _mm256_div_ps(
        trim, _mm256_add_ps(_mm256_mul_ps(duck, _mm256_load_ps(envelope.data() + i)), one));
    // The dry part comes from the copies in `in_left` and `in_right`, so writing the result over
    // `x` cannot disturb it.
    const __m256 out_left =
        _mm256_add_ps(_mm256_mul_ps(xl, dry), _mm256_mul_ps(_mm256_mul_ps(wl, gain), mix));
    const __m256 out_right =
        _mm256_add_ps(_mm256_mul_ps(xr, dry), _mm256_mul_ps(_mm256_mul_ps(wr, gain), mix));
    // Unpacking yields frames 0, 1, 4, 5 and 2, 3, 6, 7, and the permutes put them back in running
    // order.
    const __m256 lo = _mm256_unpacklo_ps(out_left, out_right);
    const __m256 hi = _mm256_unpackhi_ps(out_left, out_right);
    // `last` can be reused for output because its input was already split into the channel arrays.
    float* to = i < whole ? x + 2 * i : last.data();
    _mm256_storeu_ps(to, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(to + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  // Copies back just the real frames of the tail and leaves the padding behind.
  for (std::size_t i = whole; lanes.mixing && i < count; ++i) {
    x[2 * i] = last[2 * (i - whole)];
    x[2 * i + 1] = last[2 * (i - whole) + 1];
  }
  _mm256_zeroupper();
}

}  // namespace veltrane::fx
