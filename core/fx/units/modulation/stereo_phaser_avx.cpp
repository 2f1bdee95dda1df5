#include <immintrin.h>

#include <array>
#include <limits>

#include "core/fx/units/modulation/stereo_phaser_lanes.hpp"

namespace veltrane::fx {

namespace {

constexpr std::array<std::size_t, 4> kStereoPhaserTapStages = {4, 6, 8, 12};

// Four doubles a step: the coefficients' ramp and rotations.
struct StereoPhaserAvxWidth {
  using V = __m256d;
  static constexpr std::size_t kWidth = 4;
  static V load(const double* p) noexcept { return _mm256_load_pd(p); }
  static void store(double* p, V v) noexcept { _mm256_store_pd(p, v); }
  static V set(double x) noexcept { return _mm256_set1_pd(x); }
  static V add(V a, V b) noexcept { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) noexcept { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) noexcept { return _mm256_mul_pd(a, b); }
  static V div(V a, V b) noexcept { return _mm256_div_pd(a, b); }
  static V sqrt(V a) noexcept { return _mm256_sqrt_pd(a); }
};

// A subnormal lane becomes +0, as `phaser_flush` makes it.
__m256d stereo_phaser_flush_wide(__m256d x) noexcept {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  const __m256d subnormal = _mm256_and_pd(
      _mm256_cmp_pd(magnitude, _mm256_set1_pd(std::numeric_limits<double>::min()), _CMP_LT_OQ),
      _mm256_cmp_pd(magnitude, _mm256_setzero_pd(), _CMP_GT_OQ));
  return _mm256_andnot_pd(subnormal, x);
}

// Frames of a run whose tap follows the sixth stage are taken with each
// stage up to the tap in the low half of a register and the stage six on,
// of the frame before, in its high half: the two halves of the chain, the
// one the feedback waits on and the one that only runs on, go in one
// operation. A frame's rows hold, for each of those pairs of stages, the
// coefficients of both channels; a frame takes the low halves of its own
// row and the high halves of the row before.
constexpr std::size_t kStereoPhaserPairs = 6;

template <bool kExact, class Ramp>
bool stereo_phaser_paired_chains(StereoPhaser& unit, const double* ks, const double* cosines,
                                 const float* in, float* out, std::size_t frames,
                                 Ramp&& ramp) noexcept {
  __m256d state[kStereoPhaserPairs];
  for (std::size_t i = 0; i < kStereoPhaserPairs; ++i) {
    state[i] = _mm256_setr_pd(unit.channels[0].state[i], unit.channels[1].state[i],
                              unit.channels[0].state[6 + i], unit.channels[1].state[6 + i]);
  }
  StereoPhaserMixLanes<kExact> mix(unit);
  const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d magnitude_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m256d wide_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  __m128d unbounded = _mm_setzero_pd();
  // Without the flushes, the least magnitude any stage gave.
  __m128d least = infinity;
  __m256d wide_least = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const auto settle = [&](__m128d v) {
    if constexpr (kExact) {
      return stereo_phaser_flush_lanes(v);
    } else {
      least = _mm_min_pd(least, _mm_and_pd(v, magnitude_mask));
      return v;
    }
  };
  const auto settle_wide = [&](__m256d v) {
    if constexpr (kExact) {
      return stereo_phaser_flush_wide(v);
    } else {
      wide_least = _mm256_min_pd(wide_least, _mm256_and_pd(v, wide_mask));
      return v;
    }
  };
  const auto check_last = [&](__m128d f) {
    unbounded = _mm_or_pd(unbounded, _mm_cmpnlt_pd(_mm_and_pd(f, magnitude_mask), infinity));
  };
  // One half's stage alone: `half` 0 for the low, 1 for the high.
  const auto stage_half = [&](std::size_t i, int half, __m128d& f, const double* k,
                              const double* cosine) {
    const __m128d s =
        half == 0 ? _mm256_castpd256_pd128(state[i]) : _mm256_extractf128_pd(state[i], 1);
    const __m128d ki = _mm_load_pd(k + 4 * i + 2 * half);
    const __m128d ci = _mm_load_pd(cosine + 4 * i + 2 * half);
    const __m128d updated = settle(_mm_sub_pd(_mm_mul_pd(f, ci), _mm_mul_pd(ki, s)));
    f = settle(_mm_add_pd(_mm_mul_pd(s, ci), _mm_mul_pd(f, ki)));
    state[i] = half == 0 ? _mm256_insertf128_pd(state[i], updated, 0)
                         : _mm256_insertf128_pd(state[i], updated, 1);
  };
  const auto frame_input = [&](std::size_t j, __m128& x, __m128d& dry) {
    x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in + 2 * j)));
    dry = _mm_cvtps_pd(x);
  };
  __m128d tail;
  if (frames > 0) {
    // The first frame has no frame before it: its stages up to the tap
    // alone.
    if constexpr (!kExact) ramp(0);
    __m128 x;
    __m128d dry;
    frame_input(0, x, dry);
    const __m128d fed = mix.fed();
    __m128d f = mix.start(dry, fed);
    for (std::size_t i = 0; i < kStereoPhaserPairs; ++i) stage_half(i, 0, f, ks, cosines);
    tail = f;
    _mm_store_sd(reinterpret_cast<double*>(out), _mm_castps_pd(mix.finish(x, dry, fed, f)));
  }
  for (std::size_t j = 1; j < frames; ++j) {
    if constexpr (!kExact) ramp(j);
    __m128 x;
    __m128d dry;
    frame_input(j, x, dry);
    const __m128d fed = mix.fed();
    __m256d f = _mm256_insertf128_pd(_mm256_castpd128_pd256(mix.start(dry, fed)), tail, 1);
    const double* k = ks + kStereoPhaserLanes * j;
    const double* cosine = cosines + kStereoPhaserLanes * j;
    for (std::size_t i = 0; i < kStereoPhaserPairs; ++i) {
      const __m256d s = state[i];
      const __m256d ki = _mm256_loadu2_m128d(k - kStereoPhaserLanes + 4 * i + 2, k + 4 * i);
      const __m256d ci =
          _mm256_loadu2_m128d(cosine - kStereoPhaserLanes + 4 * i + 2, cosine + 4 * i);
      state[i] = settle_wide(_mm256_sub_pd(_mm256_mul_pd(f, ci), _mm256_mul_pd(ki, s)));
      f = settle_wide(_mm256_add_pd(_mm256_mul_pd(s, ci), _mm256_mul_pd(f, ki)));
    }
    const __m128d tap = _mm256_castpd256_pd128(f);
    check_last(_mm256_extractf128_pd(f, 1));
    tail = tap;
    _mm_store_sd(reinterpret_cast<double*>(out + 2 * j),
                 _mm_castps_pd(mix.finish(x, dry, fed, tap)));
  }
  if (frames > 0) {
    // The last frame's stages after the tap.
    const double* k = ks + kStereoPhaserLanes * (frames - 1);
    const double* cosine = cosines + kStereoPhaserLanes * (frames - 1);
    for (std::size_t i = 0; i < kStereoPhaserPairs; ++i) stage_half(i, 1, tail, k, cosine);
    check_last(tail);
  }
  if (_mm_movemask_pd(unbounded) != 0) return false;
  if constexpr (!kExact) {
    // Zeros, which no flush changes, also end up here: the exact form then
    // runs the frames again.
    const __m128d lowest = _mm_min_pd(least, _mm_min_pd(_mm256_castpd256_pd128(wide_least),
                                                        _mm256_extractf128_pd(wide_least, 1)));
    if (_mm_movemask_pd(_mm_cmplt_pd(lowest, _mm_set1_pd(std::numeric_limits<double>::min()))) !=
            0 ||
        mix.fed_unsettled()) {
      return false;
    }
  }
  alignas(32) std::array<double, 4> lanes;
  for (std::size_t i = 0; i < kStereoPhaserPairs; ++i) {
    _mm256_store_pd(lanes.data(), state[i]);
    unit.channels[0].state[i] = lanes[0];
    unit.channels[1].state[i] = lanes[1];
    unit.channels[0].state[6 + i] = lanes[2];
    unit.channels[1].state[6 + i] = lanes[3];
  }
  mix.store(unit);
  return true;
}

// A run whose tap follows the sixth stage: as `stereo_phaser_run_lanes`,
// with the rows of `stereo_phaser_paired_chains`.
bool stereo_phaser_paired_run(StereoPhaser& unit, const StereoPhaserSteps& steps, const float* in,
                              float* out, std::size_t frames) noexcept {
  constexpr std::size_t kAhead = 4;
  // Lanes in pairs of stages i and 6 + i, both channels each.
  const auto lane_stage = [](std::size_t lane) { return lane / 4 + (lane % 4 >= 2 ? 6 : 0); };
  alignas(32) std::array<double, kStereoPhaserLanes> lanes;
  __m256d now[kStereoPhaserPairs], step[kStereoPhaserPairs];
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    lanes[lane] = unit.channels[lane % 2].coefficient[lane_stage(lane)];
  }
  for (std::size_t v = 0; v < kStereoPhaserPairs; ++v)
    now[v] = _mm256_load_pd(lanes.data() + 4 * v);
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    lanes[lane] = unit.channels[lane % 2].increment[lane_stage(lane)];
  }
  for (std::size_t v = 0; v < kStereoPhaserPairs; ++v)
    step[v] = _mm256_load_pd(lanes.data() + 4 * v);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d interval = _mm256_set1_pd(static_cast<double>(unit.interval));
  bool ramping = unit.ramping;
  alignas(32) std::array<double, kStereoPhaserLanes * kStereoPhaserRun> ks, cosines;
  std::size_t c = 0;
  std::size_t row = 0;
  const auto next_row = [&] {
    if (c < steps.count && steps.where[c] == row) {
      // The step's tangents come in stage order.
      const double* t = steps.tangents + kStereoPhaserLanes * c;
      for (std::size_t v = 0; v < kStereoPhaserPairs; ++v) {
        const __m256d tangent = _mm256_loadu2_m128d(t + 2 * (6 + v), t + 2 * v);
        const __m256d k = _mm256_div_pd(_mm256_sub_pd(tangent, one), _mm256_add_pd(tangent, one));
        if (ramping) {
          step[v] = _mm256_div_pd(_mm256_sub_pd(k, now[v]), interval);
        } else {
          now[v] = k;
          step[v] = _mm256_setzero_pd();
        }
      }
      ramping = true;
      ++c;
    }
    for (std::size_t v = 0; v < kStereoPhaserPairs; ++v) {
      now[v] = _mm256_add_pd(now[v], step[v]);
      const __m256d cosine =
          _mm256_sqrt_pd(_mm256_mul_pd(_mm256_add_pd(one, now[v]), _mm256_sub_pd(one, now[v])));
      _mm256_store_pd(ks.data() + kStereoPhaserLanes * row + 4 * v, now[v]);
      _mm256_store_pd(cosines.data() + kStereoPhaserLanes * row + 4 * v, cosine);
    }
    ++row;
  };
  while (row < kAhead && row < frames) next_row();
  const auto ahead = [&](std::size_t j) {
    if (j + kAhead < frames) next_row();
  };
  // The first pass takes every frame's coefficients.
  if (!stereo_phaser_paired_chains<false>(unit, ks.data(), cosines.data(), in, out, frames,
                                          ahead) &&
      !stereo_phaser_paired_chains<true>(unit, ks.data(), cosines.data(), in, out, frames,
                                         [](std::size_t) {})) {
    return false;
  }
  for (std::size_t v = 0; v < kStereoPhaserPairs; ++v) {
    _mm256_store_pd(lanes.data() + 4 * v, now[v]);
  }
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    unit.channels[lane % 2].coefficient[lane_stage(lane)] = lanes[lane];
  }
  for (std::size_t v = 0; v < kStereoPhaserPairs; ++v) {
    _mm256_store_pd(lanes.data() + 4 * v, step[v]);
  }
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    unit.channels[lane % 2].increment[lane_stage(lane)] = lanes[lane];
  }
  unit.ramping = ramping;
  return true;
}

}  // namespace

bool stereo_phaser_run_avx(std::size_t chosen, StereoPhaser& unit, const StereoPhaserSteps& steps,
                           const float* in, float* out, std::size_t frames) noexcept {
  using W = StereoPhaserAvxWidth;
  switch (chosen) {
    case 0:
      return stereo_phaser_run_lanes<W, kStereoPhaserTapStages[0], 4>(unit, steps, in, out, frames);
    case 1:
      return stereo_phaser_paired_run(unit, steps, in, out, frames);
    case 2:
      return stereo_phaser_run_lanes<W, kStereoPhaserTapStages[2], 4>(unit, steps, in, out, frames);
    default:
      return stereo_phaser_run_lanes<W, kStereoPhaserTapStages[3], 4>(unit, steps, in, out, frames);
  }
}

}  // namespace veltrane::fx
