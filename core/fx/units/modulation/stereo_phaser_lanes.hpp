// The stereo phaser's settled stretches in vector registers: the coefficient
// ramp with every stage of both channels side by side, and the chains with
// both channels in the lanes of one register, each lane doing the frame
// function's operations in its order (the square root is the correctly
// rounded one at any width).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <limits>

#include "core/fx/units/modulation/stereo_phaser.hpp"

namespace veltrane::fx {

// Both channels' twelve stages, left and right of each stage side by side.
inline constexpr std::size_t kStereoPhaserLanes = 24;

// For each of `frames` frames: every lane's coefficient steps by its
// increment into `k`, and its rotation sqrt((1 + k)(1 - k)) goes to
// `cosine`, kStereoPhaserLanes values a frame. `start` holds the
// coefficients before the first frame.
void stereo_phaser_ramp_sse2(const double* start, const double* increment, std::size_t frames,
                             double* k, double* cosine) noexcept;
// A settled stretch with the tap choice `chosen` (after 4, 6, 8 or 12
// stages), in AVX registers, for processors that have them: as the SSE2
// form, its coefficients taken frame by frame beside the chains. Returns
// false, the unit left as it was, where the frame function must run.
bool stereo_phaser_stretch_avx(std::size_t chosen, StereoPhaser& unit, const float* in, float* out,
                               std::size_t frames) noexcept;

// Each file that includes this compiles these for its own instruction set:
// they have internal linkage, so no form reaches a processor that lacks it.
namespace {

// Frames of a stretch at most: they share one control-rate step.
constexpr std::size_t kStereoPhaserStretch = 16;

// A subnormal lane becomes +0, as `phaser_flush` makes it.
inline __m128d stereo_phaser_flush_lanes(__m128d x) noexcept {
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
  const __m128d subnormal =
      _mm_and_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(std::numeric_limits<double>::min())),
                 _mm_cmpgt_pd(magnitude, _mm_setzero_pd()));
  return _mm_andnot_pd(subnormal, x);
}

inline __m128 stereo_phaser_flush_float_lanes(__m128 x) noexcept {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 subnormal =
      _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min())),
                 _mm_cmpgt_ps(magnitude, _mm_setzero_ps()));
  return _mm_andnot_ps(subnormal, x);
}

// The chains of `frames` frames (their sweep already taken), both channels
// in the lanes of one register, each lane doing the frame function's
// operations in its order, with the taps of a settled choice: every tap
// but the chosen one has weight 0, so while every stage's output is finite
// the sum of the taps is the chosen tap's output plus +0 (its products by
// 0 are zeros, which leave a sum that is not -0 as it is). A non-finite
// last stage, which every non-finite stage before it reaches, leaves the
// unit as it was and returns false. The outputs go to `out`.
template <std::size_t kTap, bool kExact, class Ramp>
bool stereo_phaser_chains(StereoPhaser& unit, double* ks, double* cosines, const float* in,
                          float* out, std::size_t frames, Ramp&& ramp) noexcept {
  constexpr std::size_t kTail = kStereoPhaserStages - kTap;
  __m128d state[kStereoPhaserStages];
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    state[i] = _mm_set_pd(unit.channels[1].state[i], unit.channels[0].state[i]);
  }
  __m128 feedback = _mm_setr_ps(unit.channels[0].feedback, unit.channels[1].feedback, 0, 0);
  __m128 bass0 = _mm_setr_ps(unit.channels[0].bass[0], unit.channels[1].bass[0], 0, 0);
  __m128 bass1 = _mm_setr_ps(unit.channels[0].bass[1], unit.channels[1].bass[1], 0, 0);
  const __m128d zero = _mm_setzero_pd();
  const __m128d regeneration = _mm_set1_pd(unit.regeneration);
  const __m128d damping = _mm_set1_pd(unit.damping);
  const __m128d trim = _mm_set1_pd(unit.trim);
  const __m128d mix = _mm_set1_pd(unit.mix);
  const __m128d dry_share = _mm_set1_pd(1 - unit.mix);
  const __m128 bass_coefficient = _mm_set1_ps(static_cast<float>(unit.bass_coefficient));
  const bool wet = unit.mix != 0;
  const bool bass = unit.bass_coefficient != 0;
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  __m128d unbounded = _mm_setzero_pd();
  const __m128d magnitude_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  // Without the flushes, the least magnitude any stage gave: while it is a
  // normal number, no flush would have acted.
  __m128d least = infinity;
  __m128 least_fed = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const auto settle = [&](__m128d v) {
    if constexpr (kExact) {
      return stereo_phaser_flush_lanes(v);
    } else {
      least = _mm_min_pd(least, _mm_and_pd(v, magnitude_mask));
      return v;
    }
  };
  const auto stage = [&](std::size_t i, __m128d& f, const double* k, const double* cosine) {
    const __m128d s = state[i];
    const __m128d ki = _mm_load_pd(k + 2 * i);
    const __m128d ci = _mm_load_pd(cosine + 2 * i);
    state[i] = settle(_mm_sub_pd(_mm_mul_pd(f, ci), _mm_mul_pd(ki, s)));
    f = settle(_mm_add_pd(_mm_mul_pd(s, ci), _mm_mul_pd(f, ki)));
  };
  const auto check_last = [&](__m128d f) {
    unbounded = _mm_or_pd(unbounded, _mm_cmpnlt_pd(_mm_and_pd(f, magnitude_mask), infinity));
  };
  // The stages after the tap do not feed back: those of the frame before
  // run beside those up to the tap, so the two chains overlap.
  __m128d tail = zero;
  for (std::size_t j = 0; j < frames; ++j) {
    // The coefficients of the frames ahead, where the caller takes them as
    // the frames go.
    if constexpr (!kExact) ramp(j);
    const __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in + 2 * j)));
    const __m128d dry = _mm_cvtps_pd(x);
    const double* k = ks + kStereoPhaserLanes * j;
    const double* cosine = cosines + kStereoPhaserLanes * j;
    __m128d fed = _mm_cvtps_pd(feedback);
    __m128d f = _mm_add_pd(dry, _mm_mul_pd(regeneration, fed));
    for (std::size_t i = 0; i < std::max(kTap, kTail); ++i) {
      if (i < kTap) stage(i, f, k, cosine);
      if (i < kTail && j > 0) {
        stage(kTap + i, tail, k - kStereoPhaserLanes, cosine - kStereoPhaserLanes);
      }
    }
    if constexpr (kTail == 0) {
      check_last(f);
    } else if (j > 0) {
      check_last(tail);
    }
    tail = f;
    const __m128d r = _mm_add_pd(f, zero);
    feedback = _mm_cvtpd_ps(_mm_add_pd(fed, _mm_mul_pd(_mm_sub_pd(r, fed), damping)));
    if constexpr (kExact) {
      feedback = stereo_phaser_flush_float_lanes(feedback);
    } else {
      least_fed = _mm_min_ps(least_fed, _mm_andnot_ps(_mm_set1_ps(-0.0f), feedback));
    }
    __m128 y = x;
    if (wet) {
      const __m128d w = _mm_mul_pd(r, trim);
      if (!bass) {
        y = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(dry, dry_share), _mm_mul_pd(w, mix)));
      } else {
        // The wet-dry difference loses its low band, which stays dry.
        __m128 d = _mm_cvtpd_ps(_mm_sub_pd(w, dry));
        bass0 = stereo_phaser_flush_float_lanes(
            _mm_add_ps(bass0, _mm_mul_ps(_mm_sub_ps(d, bass0), bass_coefficient)));
        d = _mm_sub_ps(d, bass0);
        bass1 = stereo_phaser_flush_float_lanes(
            _mm_add_ps(bass1, _mm_mul_ps(_mm_sub_ps(d, bass1), bass_coefficient)));
        d = _mm_sub_ps(d, bass1);
        y = _mm_cvtpd_ps(_mm_add_pd(dry, _mm_mul_pd(mix, _mm_cvtps_pd(d))));
      }
    }
    _mm_store_sd(reinterpret_cast<double*>(out + 2 * j), _mm_castps_pd(y));
  }
  if constexpr (kTail != 0) {
    const double* k = ks + kStereoPhaserLanes * (frames - 1);
    const double* cosine = cosines + kStereoPhaserLanes * (frames - 1);
    for (std::size_t i = 0; i < kTail; ++i) stage(kTap + i, tail, k, cosine);
    check_last(tail);
  }
  if (_mm_movemask_pd(unbounded) != 0) return false;
  if constexpr (!kExact) {
    // Zeros, which no flush changes, also end up here: the exact form then
    // runs the stretch again.
    if (_mm_movemask_pd(_mm_cmplt_pd(least, _mm_set1_pd(std::numeric_limits<double>::min()))) !=
            0 ||
        (_mm_movemask_ps(_mm_cmplt_ps(least_fed, _mm_set1_ps(std::numeric_limits<float>::min()))) &
         3) != 0) {
      return false;
    }
  }
  const double* last = ks + kStereoPhaserLanes * (frames - 1);
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    unit.channels[0].coefficient[i] = last[2 * i];
    unit.channels[1].coefficient[i] = last[2 * i + 1];
    _mm_storel_pd(&unit.channels[0].state[i], state[i]);
    _mm_storeh_pd(&unit.channels[1].state[i], state[i]);
  }
  alignas(16) std::array<float, 4> lanes;
  _mm_store_ps(lanes.data(), feedback);
  unit.channels[0].feedback = lanes[0];
  unit.channels[1].feedback = lanes[1];
  _mm_store_ps(lanes.data(), bass0);
  unit.channels[0].bass[0] = lanes[0];
  unit.channels[1].bass[0] = lanes[1];
  _mm_store_ps(lanes.data(), bass1);
  unit.channels[0].bass[1] = lanes[0];
  unit.channels[1].bass[1] = lanes[1];
  return true;
}

}  // namespace

}  // namespace veltrane::fx
