/*
 * Raises or lowers attacks and sustains by comparing a fast and a slow envelope of the same
 * signal. An optional high-pass feeds both followers; their normalised difference becomes an
 * exponent of ten, the exponent a gain, and the gain shapes the wet part of the mix. The frame
 * form does this directly. The block form hands the whole buffer to the AVX routine where the
 * processor allows, and otherwise runs followers, exponents, powers and mix as separate passes
 * over 128 frames. The followers' state must carry over from call to call, even while the mix is
 * 0.
 */
#include "core/fx/units/dynamics/transient_shaper.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/fx/units/dynamics/transient_shaper_lanes.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {
namespace {

// Indices into the values span, in the order the descriptor gives them.
enum ShaperSlot : std::size_t {
  kTsAttackGain,
  kTsSustainGain,
  kTsFast,
  kTsSlow,
  kTsLink,
  kTsLowCut,
  kTsGain,
  kTsMix
};

// The frames a block's passes take at once (at most 256: the gains'
// indices are bytes).
constexpr std::size_t kShaperStretch = 128;

// The share of the remaining distance a follower covers per frame: 1 ms at 48000 Hz gives 1 -
// exp(-1/48), about 0.0206.
double shaper_coefficient(double ms, double rate) noexcept {
  return 1.0 - math::exp(-1000.0 / (ms * rate));
}

// Anything below the smallest normal float becomes 0, so followers end at exact zero in silence
// instead of crawling through subnormals. NaN passes through.
float shaper_flush(float x) noexcept { return std::fabs(x) < 1.17549435e-38f ? 0.0f : x; }

// 10 to each exponent in place: 1 for 0, the saturated powers for their
// exponents (equal exponents have equal bits but for the sign of 0), and one
// pass of the engine's pow for the rest.
void shaper_powers(std::span<double> exponents, const std::array<double, 4>& saturated,
                   math::MathIsa isa) noexcept {
  // `saturated` holds two exponents followed by their two powers. Exponents matching none of the
  // shortcuts are packed with their positions, and the results are scattered back at the end. A
  // span longer than the arrays would keep its tail unconverted.
  std::array<double, kShaperStretch> packed;
  std::array<std::uint8_t, kShaperStretch> index;
  std::size_t n = 0;
  for (std::size_t i = 0; i < exponents.size() && i < packed.size(); ++i) {
    const double e = exponents[i];
    if (e == 0.0) {
      // Common in silence and steady sound, where both followers agree.
      exponents[i] = 1.0;
    } else if (e == saturated[0]) {
      // A full attack of 6 dB has the exponent 0.3, and its stored power is about 1.995. The match
      // is exact, because an attack of 1 with a sustain of 0 leaves just the gain over 20.
      exponents[i] = saturated[2];
    } else if (e == saturated[1]) {
      exponents[i] = saturated[3];
    } else {
      // NaN equals none of the shortcuts and takes this path too.
      packed[n] = e;
      index[n] = static_cast<std::uint8_t>(i);
      ++n;
    }
  }
  if (n == 0) return;
  const std::span<double> powers(packed.data(), n);
  math::pow_block(isa, 10.0, powers, powers);
  for (std::size_t k = 0; k < n; ++k) exponents[index[k]] = packed[k];
}

// Both channels' exponents side by side, lane 0 the left and lane 1 the
// right, each lane the scalar operations in order: the followers' links
// in binary32 as the frame form takes them, the rest in binary64. Tells
// whether any frame's channels differ.
bool shaper_exponents_lanes(const float* fast, const float* slow, std::size_t count, double link,
                            double attack_gain, double sustain_gain, double* left, double* right,
                            bool* shared) noexcept {
  const __m128d link_lanes = _mm_set1_pd(link);
  const __m128d two = _mm_set1_pd(2.0);
  // Keeps 0 / 0 from arising when both followers are 0: the ratio is then 0 and the gain 1. It
  // also tames very quiet input: 3e-5 against 1e-5 gives 4e-5 / 1.4e-4, about 0.29, where louder
  // followers in the same proportion come near 1.
  const __m128d offset = _mm_set1_pd(1e-4);
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d twenty = _mm_set1_pd(20.0);
  const __m128d attack_lanes = _mm_set1_pd(attack_gain);
  const __m128d sustain_lanes = _mm_set1_pd(sustain_gain);
  bool split = false;
  for (std::size_t f = 0; f < count; ++f) {
    // Loads exactly one frame, two floats, with no alignment demanded and nothing read past the
    // end.
    const __m128 fast_pair =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fast + 2 * f)));
    const __m128 slow_pair =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(slow + 2 * f)));
    // std::max(left, right) in both lanes: the right unless it is not above.
    const __m128 linked_fast =
        _mm_max_ps(_mm_shuffle_ps(fast_pair, fast_pair, _MM_SHUFFLE(1, 1, 1, 1)),
                   _mm_shuffle_ps(fast_pair, fast_pair, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m128 linked_slow =
        _mm_max_ps(_mm_shuffle_ps(slow_pair, slow_pair, _MM_SHUFFLE(1, 1, 1, 1)),
                   _mm_shuffle_ps(slow_pair, slow_pair, _MM_SHUFFLE(0, 0, 0, 0)));
    // Subtracting in single precision before widening matters: doing it in double could round
    // differently from the frame form.
    const __m128d fa =
        _mm_add_pd(_mm_cvtps_pd(fast_pair),
                   _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(linked_fast, fast_pair)), link_lanes));
    const __m128d sl =
        _mm_add_pd(_mm_cvtps_pd(slow_pair),
                   _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(linked_slow, slow_pair)), link_lanes));
    // Fast 0.4 against slow 0.1 gives 0.6 / 0.5001, cut to a full attack. Fast 0.1 against slow
    // 0.2 gives about -0.666, which is a sustain of 0.666.
    const __m128d r =
        _mm_div_pd(_mm_mul_pd(two, _mm_sub_pd(fa, sl)), _mm_add_pd(_mm_add_pd(fa, sl), offset));
    // std::min(std::max(r, 0.0), 1.0), NaN kept as the scalar form keeps it.
    const __m128d attack = _mm_min_pd(one, _mm_max_pd(zero, r));
    // Flipping the sign bit negates r. As r has one sign, attack and sustain are never both above
    // 0.
    const __m128d sustain = _mm_min_pd(one, _mm_max_pd(zero, _mm_xor_pd(r, sign)));
    // A sustain of 0.666 with a sustain gain of -6 dB gives about -0.2, a gain near 0.63 once
    // raised.
    const __m128d exponent = _mm_div_pd(
        _mm_add_pd(_mm_mul_pd(attack, attack_lanes), _mm_mul_pd(sustain, sustain_lanes)), twenty);
    _mm_storel_pd(left + f, exponent);
    _mm_storeh_pd(right + f, exponent);
    // Linked channels share one gain.
    shared[f] = right[f] == left[f];
    // A NaN exponent does not equal itself, so it counts as a split and the right channel gets its
    // own power.
    split = split || !shared[f];
  }
  return split;
}

// shaper_exponents_lanes where every frame's two channels' followers have
// the same bits: both exponents are the left one's, so the lanes take two
// frames a step, each the left lane's operations with the right followers
// equal to the left.
void shaper_exponents_mirrored(const float* fast, const float* slow, std::size_t count, double link,
                               double attack_gain, double sustain_gain, double* left,
                               bool* shared) noexcept {
  const __m128d link_lanes = _mm_set1_pd(link);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d offset = _mm_set1_pd(1e-4);
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d twenty = _mm_set1_pd(20.0);
  const __m128d attack_lanes = _mm_set1_pd(attack_gain);
  const __m128d sustain_lanes = _mm_set1_pd(sustain_gain);
  // The left followers of frames f and f + 1 in the low two lanes.
  const auto lefts = [](const float* p) {
    // Four floats are left, right, left, right; the shuffle keeps elements 0 and 2, the two lefts.
    const __m128 pair = _mm_loadu_ps(p);
    return _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(2, 0, 2, 0));
  };
  const auto exponents = [&](__m128 fast_pair, __m128 slow_pair) {
    // The maximum of equal values changes nothing, yet the steps are kept: an infinite follower
    // must still yield the NaN that the two-channel form gets from infinity minus infinity.
    const __m128 linked_fast = _mm_max_ps(fast_pair, fast_pair);
    const __m128 linked_slow = _mm_max_ps(slow_pair, slow_pair);
    const __m128d fa =
        _mm_add_pd(_mm_cvtps_pd(fast_pair),
                   _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(linked_fast, fast_pair)), link_lanes));
    const __m128d sl =
        _mm_add_pd(_mm_cvtps_pd(slow_pair),
                   _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(linked_slow, slow_pair)), link_lanes));
    const __m128d r =
        _mm_div_pd(_mm_mul_pd(two, _mm_sub_pd(fa, sl)), _mm_add_pd(_mm_add_pd(fa, sl), offset));
    const __m128d attack = _mm_min_pd(one, _mm_max_pd(zero, r));
    const __m128d sustain = _mm_min_pd(one, _mm_max_pd(zero, _mm_xor_pd(r, sign)));
    return _mm_div_pd(
        _mm_add_pd(_mm_mul_pd(attack, attack_lanes), _mm_mul_pd(sustain, sustain_lanes)), twenty);
  };
  std::size_t f = 0;
  // The bound guarantees that the four floats loaded for each follower lie within the stretch.
  for (; f + 2 <= count; f += 2) {
    _mm_storeu_pd(left + f, exponents(lefts(fast + 2 * f), lefts(slow + 2 * f)));
  }
  // An odd last frame is spread from single values, since the pair load would read beyond it, and
  // only the low lane is stored.
  if (f < count) {
    _mm_store_sd(left + f, exponents(_mm_set1_ps(fast[2 * f]), _mm_set1_ps(slow[2 * f])));
  }
  // The right exponents are never written here, so these flags are what keeps the mix from reading
  // them.
  std::fill_n(shared, count, true);
}

// Whether each frame's two followers have the same bits.
bool shaper_followers_mirrored(const float* fast, const float* slow, std::size_t count) noexcept {
  // Differences are gathered without an early exit, keeping the loop free of branches. Comparing
  // bits makes 0 and -0 differ and lets identical NaNs match.
  std::uint32_t differ = 0;
  for (std::size_t f = 0; f < count; ++f) {
    differ |=
        (std::bit_cast<std::uint32_t>(fast[2 * f]) ^
         std::bit_cast<std::uint32_t>(fast[2 * f + 1])) |
        (std::bit_cast<std::uint32_t>(slow[2 * f]) ^ std::bit_cast<std::uint32_t>(slow[2 * f + 1]));
  }
  return differ == 0;
}

// The dry/wet sum of each frame with its channels' gains, in lanes.
void shaper_mix_lanes(float* x, std::size_t count, const double* left, const double* right,
                      const bool* shared, double output_gain, double mix) noexcept {
  const __m128d output = _mm_set1_pd(output_gain);
  const __m128d dry = _mm_set1_pd(1.0 - mix);
  const __m128d wet = _mm_set1_pd(mix);
  for (std::size_t f = 0; f < count; ++f) {
    // The high lane is the right channel. A shared frame must take the left gain, because the
    // right buffer may be unset. The output gain is folded in here and so touches only the wet
    // part.
    const __m128d gain = _mm_mul_pd(_mm_set_pd(shared[f] ? left[f] : right[f], left[f]), output);
    const __m128d in = _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + 2 * f))));
    // At mix 0.5 a total gain of 2 gives 0.5 + 1.0, or 1.5 times the input.
    const __m128d y = _mm_add_pd(_mm_mul_pd(in, dry), _mm_mul_pd(_mm_mul_pd(in, gain), wet));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x + 2 * f), _mm_castps_si128(_mm_cvtpd_ps(y)));
  }
}

}  // namespace

TransientShaper transient_shaper_new(double rate, std::span<const double> values) {
  if (values.size() != kTransientShaperValueCount) {
    base::internal_error("transient shaper descriptor shape");
  }
  TransientShaper unit;
  // The rate must be set before the update, which divides by it.
  unit.rate = rate;
  // NaN equals nothing, so the first update finds each value changed and derives all coefficients.
  unit.values.fill(std::numeric_limits<double>::quiet_NaN());
  transient_shaper_update(unit, values);
  return unit;
}

// Only times, low cut and output gain have derived fields. Attack and sustain gains, link and mix
// are read from the stored values while processing. Followers keep running through a change.
void transient_shaper_update(TransientShaper& unit, std::span<const double> v) noexcept {
  if (v.size() != kTransientShaperValueCount) return;
  const auto changed = [&](ShaperSlot slot) { return !(v[slot] == unit.values[slot]); };
  if (changed(kTsFast)) unit.fast_coefficient = shaper_coefficient(v[kTsFast], unit.rate);
  if (changed(kTsSlow)) unit.slow_coefficient = shaper_coefficient(v[kTsSlow], unit.rate);
  if (changed(kTsLowCut)) {
    // 100 Hz at 48000 Hz gives about 0.013. A cut of 0 Hz gives exactly 0, which the process
    // functions take as no filter.
    unit.low_cut_coefficient = 1.0 - math::exp(-2.0 * std::numbers::pi * v[kTsLowCut] / unit.rate);
  }
  if (changed(kTsGain)) unit.output_gain = math::pow(10.0, v[kTsGain] / 20.0);
  // Last, because `changed` compares against the stored values.
  std::copy(v.begin(), v.end(), unit.values.begin());
}

std::array<float, 2> transient_shaper_process(TransientShaper& unit, float left,
                                              float right) noexcept {
  const std::array<float, 2> x = {left, right};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    float d = x[ch];
    // The one-pole state tracks the low end, and subtracting it leaves the high-pass signal. Only
    // the detection path is filtered; the audio being shaped is the unfiltered input.
    if (unit.low_cut_coefficient != 0.0) {
      float& h = unit.high_pass[ch];
      h = shaper_flush(static_cast<float>(h + (x[ch] - h) * unit.low_cut_coefficient));
      d = x[ch] - h;
    }
    const float magnitude = std::fabs(d);
    // Both followers chase the same magnitude. On an onset the quicker one leads and the
    // difference is positive; on a decay it falls first and the difference turns negative.
    unit.fast[ch] = shaper_flush(
        static_cast<float>(unit.fast[ch] + (magnitude - unit.fast[ch]) * unit.fast_coefficient));
    unit.slow[ch] = shaper_flush(
        static_cast<float>(unit.slow[ch] + (magnitude - unit.slow[ch]) * unit.slow_coefficient));
  }
  const float linked_fast = std::max(unit.fast[0], unit.fast[1]);
  const float linked_slow = std::max(unit.slow[0], unit.slow[1]);
  const double link = unit.values[kTsLink];
  const double mix = unit.values[kTsMix];
  // Returned only after the followers have moved, so raising the mix later starts from current
  // envelopes.
  if (mix == 0.0) return x;
  std::array<float, 2> out;
  // NaN differs from any exponent, so the first channel always computes its gain.
  double last_exponent = std::numeric_limits<double>::quiet_NaN();
  double gain = 1.0;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    // Link 0 leaves each channel its own envelope, and 1 gives both the larger one, hence the same
    // gain.
    const double f = unit.fast[ch] + (linked_fast - unit.fast[ch]) * link;
    const double s = unit.slow[ch] + (linked_slow - unit.slow[ch]) * link;
    const double r = 2.0 * (f - s) / (f + s + 1e-4);
    const double attack = std::min(std::max(r, 0.0), 1.0);
    const double sustain = std::min(std::max(-r, 0.0), 1.0);
    const double exponent =
        (attack * unit.values[kTsAttackGain] + sustain * unit.values[kTsSustainGain]) / 20.0;
    // Linked channels share one gain.
    if (exponent != last_exponent) gain = math::pow(10.0, exponent) * unit.output_gain;
    last_exponent = exponent;
    const double shaped = x[ch] * gain;
    out[ch] = static_cast<float>(x[ch] * (1.0 - mix) + shaped * mix);
  }
  return out;
}

void transient_shaper_process_block(TransientShaper& unit, float* interleaved,
                                    std::size_t frames) noexcept {
  constexpr std::size_t kChunk = kShaperStretch;
  const double link = unit.values[kTsLink];
  const double mix = unit.values[kTsMix];
  const math::MathIsa isa = unit_math_isa();
  // The exponents of a full attack and a full sustain, and their powers.
  const double attack_exponent = unit.values[kTsAttackGain] / 20.0;
  const double sustain_exponent = unit.values[kTsSustainGain] / 20.0;
  // The two powers are kept in the unit and recomputed only when a gain has changed. A NaN gain
  // never compares equal and is recomputed on each call.
  if (!unit.saturated_known || !(attack_exponent == unit.saturated[0]) ||
      !(sustain_exponent == unit.saturated[1])) {
    unit.saturated = {attack_exponent, sustain_exponent};
    // Reads the exponents from the first two elements and writes their powers to the last two, the
    // layout shaper_powers expects.
    math::pow_block(isa, 10.0, std::span<const double>(unit.saturated.data(), 2),
                    std::span<double>(unit.saturated.data() + 2, 2));
    unit.saturated_known = true;
  }
  const std::array<double, 4>& saturated = unit.saturated;
  // Decided after the saturated powers are ready, since both paths use them. The AVX routine takes
  // all the frames, so nothing below runs for that call.
  if (cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    const TransientShaperBlock block = {
        link, mix, unit.values[kTsAttackGain], unit.values[kTsSustainGain], saturated, isa};
    transient_shaper_block_avx(unit, interleaved, frames, block);
    return;
  }
  std::array<std::array<double, kChunk>, 2> gain;
  std::array<bool, kChunk> shared;
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, frames - at);
    float* x = interleaved + 2 * at;
    // The followers run first, their state in registers; the gains after.
    // Interleaved, left and right of each frame side by side.
    alignas(16) std::array<float, 2 * kChunk> fast;
    alignas(16) std::array<float, 2 * kChunk> slow;
    const double low_cut = unit.low_cut_coefficient;
    const double fast_coefficient = unit.fast_coefficient;
    const double slow_coefficient = unit.slow_coefficient;
    // Both channels' four followers side by side: independent chains.
    std::array<float, 2> h = unit.high_pass;
    std::array<float, 2> fast_state = unit.fast;
    std::array<float, 2> slow_state = unit.slow;
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const float in = x[2 * f + ch];
        float d = in;
        if (low_cut != 0.0) {
          h[ch] = shaper_flush(static_cast<float>(h[ch] + (in - h[ch]) * low_cut));
          d = in - h[ch];
        }
        const float magnitude = std::fabs(d);
        fast_state[ch] = shaper_flush(
            static_cast<float>(fast_state[ch] + (magnitude - fast_state[ch]) * fast_coefficient));
        slow_state[ch] = shaper_flush(
            static_cast<float>(slow_state[ch] + (magnitude - slow_state[ch]) * slow_coefficient));
        fast[2 * f + ch] = fast_state[ch];
        slow[2 * f + ch] = slow_state[ch];
      }
    }
    // Written back before the mix is tested; otherwise a dry stretch would lose the followers'
    // progress.
    unit.high_pass = h;
    unit.fast = fast_state;
    unit.slow = slow_state;
    if (mix == 0.0) continue;
    bool split = false;
    // Identical channels, as in mono material, let the exponents go two frames a step and need
    // only the left gain buffer.
    if (shaper_followers_mirrored(fast.data(), slow.data(), count)) {
      shaper_exponents_mirrored(fast.data(), slow.data(), count, link, unit.values[kTsAttackGain],
                                unit.values[kTsSustainGain], gain[0].data(), shared.data());
    } else {
      split = shaper_exponents_lanes(fast.data(), slow.data(), count, link,
                                     unit.values[kTsAttackGain], unit.values[kTsSustainGain],
                                     gain[0].data(), gain[1].data(), shared.data());
    }
    shaper_powers(std::span<double>(gain[0].data(), count), saturated, isa);
    // Without a split the right buffer is skipped: its exponents equal the left ones, or were
    // never written.
    if (split) shaper_powers(std::span<double>(gain[1].data(), count), saturated, isa);
    shaper_mix_lanes(x, count, gain[0].data(), gain[1].data(), shared.data(), unit.output_gain,
                     mix);
  }
}

// The stored powers stay valid, as they depend on the gains alone; coefficients and values are
// kept too.
void transient_shaper_reset(TransientShaper& unit) noexcept {
  unit.high_pass = {};
  unit.fast = {};
  unit.slow = {};
}

}  // namespace veltrane::fx
