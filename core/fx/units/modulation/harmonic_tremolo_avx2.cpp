#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "core/fx/units/modulation/harmonic_tremolo_lanes.hpp"
#include "core/math/lanes_avx2.hpp"
#include "core/math/math_trig.hpp"

namespace veltrane::fx {

namespace {

using TremoloLanes = math::lanes::Avx2Lanes;

// The angle of one LFO copy for four frames of phases `p`, each lane in
// `motion_waveform_angle`'s order after the phase and its offsets are summed
// as the frame function sums them. With kHalf the symmetry is one half:
// there both halves' quotients give back x itself (its halving and
// doubling are exact, and so are x - 1/2 and 1/2 plus it on the falling
// half), but for a subnormal x, whose angle and the quotients' both lie
// below 2^-1000, where the cosine is 1.
template <bool kReciprocal, int kCopy, bool kHalf = false>
__m256d tremolo_angle_avx2(const HarmonicTremoloWave& wave, __m256d p) noexcept {
  const __m256d s = _mm256_set1_pd(wave.symmetry);
  const __m256d half = _mm256_set1_pd(0.5);
  __m256d v = p;
  if constexpr (kCopy == 1 || kCopy == 3) v = _mm256_add_pd(v, _mm256_set1_pd(wave.band));
  if constexpr (kCopy == 2 || kCopy == 3) v = _mm256_add_pd(v, _mm256_set1_pd(wave.stereo));
  const __m256d x = _mm256_sub_pd(v, _mm256_floor_pd(v));
  if constexpr (kHalf) return _mm256_mul_pd(_mm256_set1_pd(6.283185307179586), x);
  const auto rising = [&] {
    if constexpr (kReciprocal) {
      return _mm256_mul_pd(_mm256_mul_pd(half, x), _mm256_set1_pd(wave.inverse_symmetry));
    } else {
      return _mm256_div_pd(_mm256_mul_pd(half, x), s);
    }
  };
  const auto falling = [&] {
    if constexpr (kReciprocal) {
      return _mm256_add_pd(half, _mm256_mul_pd(_mm256_mul_pd(half, _mm256_sub_pd(x, s)),
                                               _mm256_set1_pd(wave.inverse_rest)));
    } else {
      return _mm256_add_pd(half, _mm256_div_pd(_mm256_mul_pd(half, _mm256_sub_pd(x, s)),
                                               _mm256_set1_pd(1 - wave.symmetry)));
    }
  };
  // A copy's neighbouring frames mostly lie in the same half of the wave:
  // then only that half is taken.
  const __m256d in_rise = _mm256_cmp_pd(x, s, _CMP_LT_OQ);
  const int rises = _mm256_movemask_pd(in_rise);
  __m256d u;
  if (rises == 15) {
    u = rising();
  } else if (rises == 0) {
    u = falling();
  } else {
    u = _mm256_blendv_pd(falling(), rising(), in_rise);
  }
  return _mm256_mul_pd(_mm256_set1_pd(6.283185307179586), u);
}

// One LFO copy's angles over `padded` frames (a multiple of four).
template <bool kReciprocal, int kCopy, bool kHalf>
void tremolo_angles_avx2(const HarmonicTremoloWave& wave, const double* phases, std::size_t padded,
                         double* angles) noexcept {
  for (std::size_t i = 0; i < padded; i += 4) {
    _mm256_store_pd(angles + i, tremolo_angle_avx2<kReciprocal, kCopy, kHalf>(
                                    wave, _mm256_load_pd(phases + i)));
  }
}

template <bool kReciprocal, bool kHalf = false>
void tremolo_all_angles_avx2(const HarmonicTremoloWave& wave, const double* phases,
                             std::size_t padded, double* angles) noexcept {
  constexpr std::size_t kS = kHarmonicTremoloStretch;
  tremolo_angles_avx2<kReciprocal, 0, kHalf>(wave, phases, padded, angles);
  tremolo_angles_avx2<kReciprocal, 1, kHalf>(wave, phases, padded, angles + kS);
  tremolo_angles_avx2<kReciprocal, 2, kHalf>(wave, phases, padded, angles + 2 * kS);
  tremolo_angles_avx2<kReciprocal, 3, kHalf>(wave, phases, padded, angles + 3 * kS);
}

// Whether every angle of the wave lies in [0, 7], where `cos_in_turn`
// gives the bits of `cos`. With the phase in [0, 1) and the offsets finite,
// x = v - floor(v) lies in [0, 1]. For a symmetry s in [0, 1) the rounded
// quotients are monotone in x: the rising half (x < s) is at most
// (s / 2) / s = 1/2, and the falling half at most 1/2 + ((1 - s) / 2) / (1 - s)
// = 1 (the exact reciprocals give the same quotients), so the angle is at
// most 2 pi, and never below 0.
bool tremolo_angles_in_turn(const HarmonicTremoloWave& wave) noexcept {
  return wave.symmetry >= 0 && wave.symmetry < 1;
}

// The engine's cosine of `count` (a multiple of four) angles in place, in
// its AVX2 form: for a finite angle `cos` is the series of its reduction,
// and for angles within [0, 7] (kInTurn) `cos_in_turn` takes fewer steps
// to the same bits. Four groups a step, so that each group's long chain of
// steps overlaps the others'; flattened, each step's parts stay in
// registers.
template <bool kInTurn>
[[gnu::flatten]] void tremolo_cosines_avx2(double* values, std::size_t count) noexcept {
  using L = TremoloLanes;
  const auto cosine = [](double* at) {
    if constexpr (kInTurn) {
      return math::lanes::cos_in_turn<L>(L::load(at));
    } else {
      return math::lanes::from_quadrant<L>(math::lanes::reduce_radians<L>(L::load(at)), true);
    }
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const auto c0 = cosine(values + i);
    const auto c1 = cosine(values + i + 4);
    const auto c2 = cosine(values + i + 8);
    const auto c3 = cosine(values + i + 12);
    L::store(values + i, c0);
    L::store(values + i + 4, c1);
    L::store(values + i + 8, c2);
    L::store(values + i + 12, c3);
  }
  for (; i < count; i += 4) L::store(values + i, cosine(values + i));
}

template <bool kInTurn>
void tremolo_copy_cosines_avx2(double* values, std::size_t padded) noexcept {
  constexpr std::size_t kS = kHarmonicTremoloStretch;
  if (padded == kS) {
    tremolo_cosines_avx2<kInTurn>(values, 4 * kS);
  } else {
    for (std::size_t k = 0; k < 4; ++k) tremolo_cosines_avx2<kInTurn>(values + k * kS, padded);
  }
}

// `motion_waveform_shape` in each lane.
__m256d tremolo_shape_avx2(__m256d c, __m256d shape) noexcept {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), c);
  const __m256d bend = _mm256_div_pd(
      _mm256_mul_pd(_mm256_set1_pd(7.0), c),
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(6.0), magnitude), _mm256_set1_pd(1.0)));
  return _mm256_add_pd(c, _mm256_mul_pd(shape, _mm256_sub_pd(bend, c)));
}

// The four shaped LFO values of each of `count` frames into `shaped`, four
// a frame in the order left low, right low, left high, right high (both
// channels' low bands, then their high bands), from the frames' phases
// (`count` of them, then zeros up to the next multiple of four).
void tremolo_waves_avx2(const HarmonicTremoloWave& wave, const double* phases, std::size_t count,
                        double* shaped) noexcept {
  constexpr std::size_t kS = kHarmonicTremoloStretch;
  const std::size_t padded = (count + 3) & ~std::size_t{3};
  alignas(32) double values[4 * kS];
  // Each copy's angles side by side, then their cosines in place: a copy's
  // neighbouring angles mostly share a quadrant, which the cosine's vector
  // form takes faster.
  if (wave.symmetry == 0.5) {
    tremolo_all_angles_avx2<true, true>(wave, phases, padded, values);
  } else if (wave.inverse_symmetry != 0 && wave.inverse_rest != 0) {
    tremolo_all_angles_avx2<true>(wave, phases, padded, values);
  } else {
    tremolo_all_angles_avx2<false>(wave, phases, padded, values);
  }
  if (tremolo_angles_in_turn(wave)) {
    tremolo_copy_cosines_avx2<true>(values, padded);
  } else {
    tremolo_copy_cosines_avx2<false>(values, padded);
  }
  // Shaped, and four copies a frame.
  const __m256d shape = _mm256_set1_pd(wave.shape);
  for (std::size_t i = 0; i < padded; i += 4) {
    const __m256d w0 = tremolo_shape_avx2(_mm256_load_pd(values + i), shape);
    const __m256d w1 = tremolo_shape_avx2(_mm256_load_pd(values + 2 * kS + i), shape);
    const __m256d w2 = tremolo_shape_avx2(_mm256_load_pd(values + kS + i), shape);
    const __m256d w3 = tremolo_shape_avx2(_mm256_load_pd(values + 3 * kS + i), shape);
    const __m256d t0 = _mm256_unpacklo_pd(w0, w1);
    const __m256d t1 = _mm256_unpackhi_pd(w0, w1);
    const __m256d t2 = _mm256_unpacklo_pd(w2, w3);
    const __m256d t3 = _mm256_unpackhi_pd(w2, w3);
    _mm256_store_pd(shaped + 4 * i, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_store_pd(shaped + 4 * i + 4, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_store_pd(shaped + 4 * i + 8, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_store_pd(shaped + 4 * i + 12, _mm256_permute2f128_pd(t1, t3, 0x31));
  }
}

constexpr double kTremoloAvx2Tiny = 1e-25;

// std::max(a, b) in the low lanes: b where a < b, else a.
__m128d tremolo_max(__m128d a, __m128d b) noexcept { return _mm_max_sd(b, a); }

// The frame function's flush in the low lane: +0 below the tiny level (the
// upper lane is of no account). A branch, which the signal mostly takes one
// way, keeps the flush off the chain of frames.
[[gnu::always_inline]] inline __m128d tremolo_flush_sd(__m128d x) noexcept {
  if (std::fabs(_mm_cvtsd_f64(x)) < kTremoloAvx2Tiny) [[unlikely]]
    return _mm_setzero_pd();
  return x;
}

// std::clamp(v, 0.0, 1.0) in the low lane.
__m128d tremolo_clamp_unit(__m128d v) noexcept {
  const __m128d one = _mm_set_sd(1.0);
  const __m128d upper = _mm_blendv_pd(v, one, _mm_cmplt_sd(one, v));
  return _mm_blendv_pd(upper, _mm_setzero_pd(), _mm_cmplt_sd(v, _mm_setzero_pd()));
}

// The phase of the frame after one at `phase`: with the phase in [0, 1)
// and the step too, the floor of their sum is 0 below 1 and 1 from there.
[[gnu::always_inline]] inline double tremolo_next_phase(double phase, double increment) noexcept {
  phase += increment;
  if (phase >= 1) [[unlikely]]
    phase -= 1;
  return phase;
}

// The phases of `count` frames to come into `phases`, from `phase` on.
struct TremoloPhases {
  double* phases;
  std::size_t count;
  double phase;
  double increment;
};

// The unit's order of the LFOs (left low, left high, right low, right high)
// to the registers' (left low, right low, left high, right high), and back.
__m256d tremolo_bands_apart(__m256d lfo) noexcept { return _mm256_permute4x64_pd(lfo, 0xd8); }

// The frames of a stretch from their shaped LFO values (four a frame), with
// the unit's state held in registers across the frames: the four LFOs in
// one register, both channels' low bands before their high bands, and both
// channels' crossover in another, each lane in the frame function's order.
struct TremoloFramesAvx2 {
  __m256d release;
  __m256d attack;
  __m256d depth;
  __m256d gains;
  __m128d crossover;
  __m128d mix;
  __m128d peak_decay;
  __m128d envelope_coefficient;
  __m128d floor;
  __m128d recovery;
  double protection_depth;
  __m256d lfo;
  __m128d s;
  __m128d peak;
  __m128d envelope;
  __m128d protection;

  // The depths come halved where `halved` (see tremolo_halves_depths).
  TremoloFramesAvx2(const HarmonicTremolo& unit, bool halved) noexcept {
    const auto& v = unit.applied;
    release = _mm256_set1_pd(unit.optical_release);
    attack = _mm256_set1_pd(unit.optical_attack);
    const double scale = halved ? 0.5 : 1.0;
    depth = _mm256_setr_pd(v[1] * scale, v[1] * scale, v[2] * scale, v[2] * scale);
    gains = _mm256_setr_pd(unit.low_gain, unit.low_gain, unit.high_gain, unit.high_gain);
    crossover = _mm_set1_pd(unit.crossover);
    mix = _mm_set1_pd(v[3]);
    peak_decay = _mm_set_sd(unit.peak_decay);
    envelope_coefficient = _mm_set_sd(unit.envelope_coefficient);
    floor = _mm_set_sd(unit.pick_floor);
    recovery = _mm_set_sd(unit.recovery);
    protection_depth = v[14];
    lfo = tremolo_bands_apart(_mm256_loadu_pd(unit.lfo.data()));
    s = _mm_loadu_pd(unit.crossover_state.data());
    peak = _mm_set_sd(unit.peak);
    envelope = _mm_set_sd(unit.envelope);
    protection = _mm_set_sd(unit.protection);
  }

  void store(HarmonicTremolo& unit) const noexcept {
    _mm256_storeu_pd(unit.lfo.data(), tremolo_bands_apart(lfo));
    _mm_storeu_pd(unit.crossover_state.data(), s);
    unit.peak = _mm_cvtsd_f64(peak);
    unit.envelope = _mm_cvtsd_f64(envelope);
    unit.protection = _mm_cvtsd_f64(protection);
  }

  // One frame in place; kDirect where the LFOs take their shaped values
  // unsmoothed (the first frame, or no optical response), kDry where the
  // mix is 0 and the input stays.
  template <bool kDirect, bool kDry, bool kHalved>
  [[gnu::always_inline]] void frame(float* io, const double* w_at) noexcept {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d w = _mm256_load_pd(w_at);
    if constexpr (kDirect) {
      lfo = w;
    } else {
      const __m256d factor = _mm256_blendv_pd(attack, release, _mm256_cmp_pd(w, lfo, _CMP_LT_OQ));
      lfo = _mm256_add_pd(lfo, _mm256_mul_pd(_mm256_sub_pd(w, lfo), factor));
    }
    const __m128d x =
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(io))));
    // The pick detector in the low lanes, each std::max and clamp as a
    // comparison's choice (no branch on the signal).
    const __m128d magnitude = _mm_andnot_pd(sign, x);
    const __m128d level = tremolo_max(magnitude, _mm_unpackhi_pd(magnitude, magnitude));
    peak = tremolo_flush_sd(tremolo_max(_mm_mul_sd(peak, peak_decay), level));
    envelope = tremolo_flush_sd(
        _mm_add_sd(envelope, _mm_mul_sd(_mm_sub_sd(peak, envelope), envelope_coefficient)));
    const __m128d rise =
        _mm_sub_sd(_mm_sub_sd(peak, _mm_mul_sd(_mm_set_sd(1.28), envelope)), floor);
    // Below the threshold the onset is +0 / (peak + floor), +0 for a
    // positive sum: mostly no quotient to take.
    const __m128d sum = _mm_add_sd(peak, floor);
    __m128d onset = _mm_setzero_pd();
    if (!(_mm_cvtsd_f64(rise) < 0 && _mm_cvtsd_f64(sum) > 0)) {
      onset = tremolo_clamp_unit(
          _mm_div_sd(_mm_mul_sd(_mm_set_sd(2.0), tremolo_max(rise, _mm_setzero_pd())), sum));
    }
    protection = tremolo_flush_sd(tremolo_max(_mm_mul_sd(protection, recovery), onset));
    const double depth_factor = 1 - protection_depth * _mm_cvtsd_f64(protection);

    const __m128d step = _mm_mul_pd(_mm_sub_pd(x, s), crossover);
    const __m128d low = _mm_add_pd(s, step);
    const __m128d next = _mm_add_pd(low, step);
    const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(sign, next), _mm_set1_pd(kTremoloAvx2Tiny));
    // A branch, which the signal mostly takes one way, keeps the flush off
    // the chain of frames.
    s = next;
    if (_mm_movemask_pd(tiny) != 0) [[unlikely]]
      s = _mm_andnot_pd(tiny, next);
    if constexpr (kDry) return;
    // Left low, right low, left high, right high: each band's gain, then
    // its modulation, and the two bands of a channel summed.
    const __m256d scaled =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, lfo), depth), _mm256_set1_pd(depth_factor));
    const __m256d m =
        _mm256_sub_pd(one, kHalved ? scaled : _mm256_mul_pd(scaled, _mm256_set1_pd(0.5)));
    const __m128d high = _mm_sub_pd(x, low);
    const __m256d bands = _mm256_set_m128d(high, low);
    const __m256d terms = _mm256_mul_pd(_mm256_mul_pd(bands, gains), m);
    const __m128d wet = _mm_add_pd(_mm256_castpd256_pd128(terms), _mm256_extractf128_pd(terms, 1));
    const __m128d y = _mm_add_pd(x, _mm_mul_pd(mix, _mm_sub_pd(wet, x)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(io), _mm_castps_si128(_mm_cvtpd_ps(y)));
  }

  // Frames [from, to), the first `next.count` of them each stepping the
  // next stretch's phase too: that chain of sums, one a frame, runs
  // alongside the frames' work rather than before the next stretch.
  template <bool kDirect, bool kDry, bool kHalved>
  [[gnu::always_inline]] void frames(float* io, const double* shaped, std::size_t from,
                                     std::size_t to, TremoloPhases& next) noexcept {
    const std::size_t stepped = std::clamp(next.count, from, to);
    double* const out = next.phases;
    const double increment = next.increment;
    double phase = next.phase;
    std::size_t f = from;
    for (; f < stepped; ++f) {
      frame<kDirect, kDry, kHalved>(io + 2 * f, shaped + 4 * f);
      out[f] = phase;
      phase = tremolo_next_phase(phase, increment);
    }
    for (; f < to; ++f) frame<kDirect, kDry, kHalved>(io + 2 * f, shaped + 4 * f);
    next.phase = phase;
  }

  template <bool kDry, bool kHalved>
  void run(HarmonicTremolo& unit, float* io, std::size_t count, const double* shaped,
           TremoloPhases& next) noexcept {
    if (unit.optical_attack == 1 && unit.optical_release == 1) {
      frames<true, kDry, kHalved>(io, shaped, 0, count, next);
      return;
    }
    std::size_t f = 0;
    if (!unit.started && count > 0) {
      frames<true, kDry, kHalved>(io, shaped, 0, 1, next);
      f = 1;
    }
    frames<false, kDry, kHalved>(io, shaped, f, count, next);
  }
};

// Whether each band's modulation 1 - (((1 - lfo) d) f) / 2 may take its
// halving from the depth d instead, as 1 - ((1 - lfo) (d / 2)) f, with the
// same bits: a product's halving is exact, and so commutes with its
// rounding, wherever every product stays a normal number or zero. 1 - lfo,
// where not 0, is at least 2^-53 in magnitude (exact near 1, at least 1/2
// elsewhere), and at most about 2 (the LFO follows shaped cosines); so is
// the depth factor f = 1 - p x, with the protection x within [0, 1], at
// most 1 + |p|. Then depths of 0, or from 2^-900 to 2^400 in magnitude,
// with |p| at most 2^400, keep every product normal (from 2^-1007 to
// 2^802); an infinite or NaN LFO gives the same infinity or NaN both ways.
bool tremolo_halves_depths(const HarmonicTremolo& unit) noexcept {
  const auto fits = [](double d) {
    const double a = std::fabs(d);
    return a == 0 || (a >= 0x1p-900 && a <= 0x1p400);
  };
  const auto& v = unit.applied;
  return fits(v[1]) && fits(v[2]) && std::fabs(v[14]) <= 0x1p400;
}

void tremolo_stretch_avx2(HarmonicTremolo& unit, float* io, std::size_t count, const double* shaped,
                          TremoloPhases& next) noexcept {
  const bool halved = tremolo_halves_depths(unit);
  TremoloFramesAvx2 frames(unit, halved);
  if (unit.applied[3] == 0) {
    frames.run<true, false>(unit, io, count, shaped, next);
  } else if (halved) {
    frames.run<false, true>(unit, io, count, shaped, next);
  } else {
    frames.run<false, false>(unit, io, count, shaped, next);
  }
  frames.store(unit);
  if (count > 0) unit.started = true;
}

}  // namespace

void harmonic_tremolo_block_avx2(HarmonicTremolo& unit, float* interleaved, std::size_t frames,
                                 double increment, const HarmonicTremoloWave& wave) noexcept {
  constexpr std::size_t kS = kHarmonicTremoloStretch;
  // Two stretches' phases: this one's, and the next one's as its frames
  // step them. Past a last short stretch's frames up to the next multiple
  // of four stand zeros or earlier phases, all in [0, 1).
  alignas(32) double phases[2][kS] = {};
  alignas(32) double shaped[4 * kS];
  double phase = unit.phase;
  const std::size_t first = std::min(kS, frames);
  for (std::size_t i = 0; i < first; ++i) {
    phases[0][i] = phase;
    phase = tremolo_next_phase(phase, increment);
  }
  std::size_t buffer = 0;
  for (std::size_t at = 0; at < frames; at += kS) {
    const std::size_t count = std::min(kS, frames - at);
    const std::size_t after = frames - at - count;
    TremoloPhases next{phases[buffer ^ 1], std::min(kS, after), phase, increment};
    tremolo_waves_avx2(wave, phases[buffer], count, shaped);
    tremolo_stretch_avx2(unit, interleaved + 2 * at, count, shaped, next);
    phase = next.phase;
    buffer ^= 1;
  }
  unit.phase = phase;
}

}  // namespace veltrane::fx
