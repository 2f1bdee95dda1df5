// The stereo phaser's settled runs in vector registers: the coefficient
// ramp with every stage of both channels side by side, and the chains with
// both channels in the lanes of one register, each lane doing the frame
// function's operations in its order (the square root is the correctly
// rounded one at any width).
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <limits>

#include "core/fx/units/modulation/stereo_phaser.hpp"

namespace veltrane::fx {

// Both channels' twelve stages, left and right of each stage side by side.
inline constexpr std::size_t kStereoPhaserLanes = 24;

// Frames of a settled run at most: its chains run through them in one go,
// which shares the run's setting up and its last frame's stages after the
// tap among more frames.
inline constexpr std::size_t kStereoPhaserRun = 96;

// A settled run's control-rate steps: the frame of each, and its stage
// tangents, kStereoPhaserLanes values a step in lane order.
struct StereoPhaserSteps {
  const std::size_t* where;
  const double* tangents;
  std::size_t count;
};

// A settled run of `frames` frames with the tap choice `chosen` (after 4,
// 6, 8 or 12 stages), in AVX registers, for processors that have them.
// Returns false, the unit left as it was, where the frame function must
// run.
bool stereo_phaser_run_avx(std::size_t chosen, StereoPhaser& unit, const StereoPhaserSteps& steps,
                           const float* in, float* out, std::size_t frames) noexcept;

// Each file that includes this compiles these for its own instruction set:
// they have internal linkage, so no form reaches a processor that lacks it.
namespace {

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

// A frame's start from its input and the feedback, and its feedback and
// mix after the tap, both channels in the lanes of one register, as the
// frame function takes them.
template <bool kExact>
struct StereoPhaserMixLanes {
  __m128 feedback;
  __m128 bass0;
  __m128 bass1;
  // Without the flushes, the least magnitude the feedback took.
  __m128 least_fed = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128d regeneration;
  __m128d damping;
  __m128d trim;
  __m128d mix;
  __m128d dry_share;
  __m128 bass_coefficient;
  bool wet;
  bool bass;

  explicit StereoPhaserMixLanes(const StereoPhaser& unit) noexcept
      : feedback(_mm_setr_ps(unit.channels[0].feedback, unit.channels[1].feedback, 0, 0)),
        bass0(_mm_setr_ps(unit.channels[0].bass[0], unit.channels[1].bass[0], 0, 0)),
        bass1(_mm_setr_ps(unit.channels[0].bass[1], unit.channels[1].bass[1], 0, 0)),
        regeneration(_mm_set1_pd(unit.regeneration)),
        damping(_mm_set1_pd(unit.damping)),
        trim(_mm_set1_pd(unit.trim)),
        mix(_mm_set1_pd(unit.mix)),
        dry_share(_mm_set1_pd(1 - unit.mix)),
        bass_coefficient(_mm_set1_ps(static_cast<float>(unit.bass_coefficient))),
        wet(unit.mix != 0),
        bass(unit.bass_coefficient != 0) {}

  __m128d fed() const noexcept { return _mm_cvtps_pd(feedback); }
  __m128d start(__m128d dry, __m128d fed) const noexcept {
    return _mm_add_pd(dry, _mm_mul_pd(regeneration, fed));
  }
  // The output of a frame whose tap gave f.
  __m128 finish(__m128 x, __m128d dry, __m128d fed, __m128d f) noexcept {
    const __m128d r = _mm_add_pd(f, _mm_setzero_pd());
    // The feedback takes f where the frame function takes r: they differ
    // only for f = -0, r = +0, whose differences from `fed` differ only for
    // fed = +0, and then by a zero's sign, which fed + (+-0) drops. The
    // loop through the feedback is one addition shorter.
    feedback = _mm_cvtpd_ps(_mm_add_pd(fed, _mm_mul_pd(_mm_sub_pd(f, fed), damping)));
    if constexpr (kExact) {
      feedback = stereo_phaser_flush_float_lanes(feedback);
    } else {
      least_fed = _mm_min_ps(least_fed, _mm_andnot_ps(_mm_set1_ps(-0.0f), feedback));
    }
    if (!wet) return x;
    const __m128d w = _mm_mul_pd(r, trim);
    if (!bass) return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(dry, dry_share), _mm_mul_pd(w, mix)));
    // The wet-dry difference loses its low band, which stays dry.
    __m128 d = _mm_cvtpd_ps(_mm_sub_pd(w, dry));
    bass0 = stereo_phaser_flush_float_lanes(
        _mm_add_ps(bass0, _mm_mul_ps(_mm_sub_ps(d, bass0), bass_coefficient)));
    d = _mm_sub_ps(d, bass0);
    bass1 = stereo_phaser_flush_float_lanes(
        _mm_add_ps(bass1, _mm_mul_ps(_mm_sub_ps(d, bass1), bass_coefficient)));
    d = _mm_sub_ps(d, bass1);
    return _mm_cvtpd_ps(_mm_add_pd(dry, _mm_mul_pd(mix, _mm_cvtps_pd(d))));
  }
  // Whether a flush of the feedback would have acted (or a zero came).
  bool fed_unsettled() const noexcept {
    return (_mm_movemask_ps(
                _mm_cmplt_ps(least_fed, _mm_set1_ps(std::numeric_limits<float>::min()))) &
            3) != 0;
  }
  void store(StereoPhaser& unit) const noexcept {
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
  }
};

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
  StereoPhaserMixLanes<kExact> mix(unit);
  const __m128d zero = _mm_setzero_pd();
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  __m128d unbounded = _mm_setzero_pd();
  const __m128d magnitude_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  // Without the flushes, the least magnitude any stage gave: while it is a
  // normal number, no flush would have acted.
  __m128d least = infinity;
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
    const __m128d fed = mix.fed();
    __m128d f = mix.start(dry, fed);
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
    const __m128 y = mix.finish(x, dry, fed, f);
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
        mix.fed_unsettled()) {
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
  mix.store(unit);
  return true;
}

// A settled run in vectors of W::kWidth doubles (W gives the packed
// operations): the chains take, beside each frame, the coefficients of the
// frame kAhead frames on (a control-rate step setting each lane's ramp at
// its frame, as `stereo_phaser_apply_tangents` does) and their rotations,
// so that the square roots overlap the chains.
template <class W, std::size_t kTap, std::size_t kAhead>
bool stereo_phaser_run_lanes(StereoPhaser& unit, const StereoPhaserSteps& steps, const float* in,
                             float* out, std::size_t frames) noexcept {
  using V = typename W::V;
  constexpr std::size_t kVectors = kStereoPhaserLanes / W::kWidth;
  static_assert(kStereoPhaserLanes % W::kWidth == 0);
  alignas(32) std::array<double, kStereoPhaserLanes> lanes;
  V now[kVectors], step[kVectors];
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    for (std::size_t ch = 0; ch < 2; ++ch) lanes[2 * i + ch] = unit.channels[ch].coefficient[i];
  }
  for (std::size_t v = 0; v < kVectors; ++v) now[v] = W::load(lanes.data() + W::kWidth * v);
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    for (std::size_t ch = 0; ch < 2; ++ch) lanes[2 * i + ch] = unit.channels[ch].increment[i];
  }
  for (std::size_t v = 0; v < kVectors; ++v) step[v] = W::load(lanes.data() + W::kWidth * v);
  const V one = W::set(1.0);
  const V interval = W::set(static_cast<double>(unit.interval));
  bool ramping = unit.ramping;
  alignas(32) std::array<double, kStereoPhaserLanes * kStereoPhaserRun> ks, cosines;
  // The next step and frame to set.
  std::size_t c = 0;
  std::size_t row = 0;
  const auto next_row = [&] {
    if (c < steps.count && steps.where[c] == row) {
      const double* t = steps.tangents + kStereoPhaserLanes * c;
      for (std::size_t v = 0; v < kVectors; ++v) {
        const V tangent = W::load(t + W::kWidth * v);
        const V k = W::div(W::sub(tangent, one), W::add(tangent, one));
        if (ramping) {
          step[v] = W::div(W::sub(k, now[v]), interval);
        } else {
          now[v] = k;
          step[v] = W::set(0.0);
        }
      }
      ramping = true;
      ++c;
    }
    double* k_row = ks.data() + kStereoPhaserLanes * row;
    double* cosine_row = cosines.data() + kStereoPhaserLanes * row;
    for (std::size_t v = 0; v < kVectors; ++v) {
      now[v] = W::add(now[v], step[v]);
      W::store(k_row + W::kWidth * v, now[v]);
      W::store(cosine_row + W::kWidth * v,
               W::sqrt(W::mul(W::add(one, now[v]), W::sub(one, now[v]))));
    }
    ++row;
  };
  while (row < kAhead && row < frames) next_row();
  const auto ahead = [&](std::size_t j) {
    if (j + kAhead < frames) next_row();
  };
  // The first pass takes every frame's coefficients.
  if (!stereo_phaser_chains<kTap, false>(unit, ks.data(), cosines.data(), in, out, frames, ahead) &&
      !stereo_phaser_chains<kTap, true>(unit, ks.data(), cosines.data(), in, out, frames,
                                        [](std::size_t) {})) {
    return false;
  }
  for (std::size_t v = 0; v < kVectors; ++v) W::store(lanes.data() + W::kWidth * v, step[v]);
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    for (std::size_t ch = 0; ch < 2; ++ch) unit.channels[ch].increment[i] = lanes[2 * i + ch];
  }
  unit.ramping = ramping;
  return true;
}

}  // namespace

}  // namespace veltrane::fx
