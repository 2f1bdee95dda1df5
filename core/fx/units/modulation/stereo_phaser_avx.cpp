#include <immintrin.h>

#include <algorithm>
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

// Frames of a run whose tap has stages after it are taken with stages up
// to the tap in the low half of a register and as many stages after it, of
// the frame before, in its high half: the two parts of the chain, the one
// the feedback waits on and the one that only runs on, go in one
// operation. The stages left over (after the sixth stage's tap, none; else
// four, up to the tap or after it) go alone. A frame's row holds the
// coefficients of both channels for each pair, then for each stage left
// over; a frame takes the low halves of its own row, and the high halves
// and the stages after the tap of the row before.
template <std::size_t kTap>
struct StereoPhaserPairing {
  static constexpr std::size_t kPairs = std::min(kTap, kStereoPhaserStages - kTap);
  static constexpr std::size_t kAlone = kStereoPhaserStages - 2 * kPairs;
  // Whether the stages left over come before the tap.
  static constexpr bool kAloneFirst = kTap > kPairs;
  static constexpr std::size_t kAloneFrom = kAloneFirst ? kPairs : kTap + kPairs;
  static constexpr std::size_t kAloneAt = 4 * kPairs;
  static_assert(kAloneAt + 2 * kAlone == kStereoPhaserLanes);

  // The stage of each lane of a row.
  static constexpr std::size_t stage_of(std::size_t lane) noexcept {
    if (lane < kAloneAt) return lane / 4 + (lane % 4 >= 2 ? kTap : 0);
    return kAloneFrom + (lane - kAloneAt) / 2;
  }
};

template <std::size_t kTap, bool kExact, class Ramp>
bool stereo_phaser_paired_chains(StereoPhaser& unit, const double* ks, const double* cosines,
                                 const float* in, float* out, std::size_t frames,
                                 Ramp&& ramp) noexcept {
  using Pairing = StereoPhaserPairing<kTap>;
  constexpr std::size_t kPairs = Pairing::kPairs;
  constexpr std::size_t kAlone = Pairing::kAlone;
  __m256d state[kPairs];
  for (std::size_t i = 0; i < kPairs; ++i) {
    state[i] = _mm256_setr_pd(unit.channels[0].state[i], unit.channels[1].state[i],
                              unit.channels[0].state[kTap + i], unit.channels[1].state[kTap + i]);
  }
  __m128d alone[kAlone > 0 ? kAlone : 1];
  for (std::size_t m = 0; m < kAlone; ++m) {
    alone[m] = _mm_setr_pd(unit.channels[0].state[Pairing::kAloneFrom + m],
                           unit.channels[1].state[Pairing::kAloneFrom + m]);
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
  const auto lattice = [&](__m128d& s, __m128d& f, __m128d k, __m128d c) {
    const __m128d before = s;
    s = settle(_mm_sub_pd(_mm_mul_pd(f, c), _mm_mul_pd(k, before)));
    f = settle(_mm_add_pd(_mm_mul_pd(before, c), _mm_mul_pd(f, k)));
  };
  // One half of a pair's stage alone: `half` 0 for the low, 1 for the high.
  const auto pair_half = [&](std::size_t i, int half, __m128d& f, const double* k,
                             const double* cosine) {
    __m128d s = half == 0 ? _mm256_castpd256_pd128(state[i]) : _mm256_extractf128_pd(state[i], 1);
    lattice(s, f, _mm_load_pd(k + 4 * i + 2 * half), _mm_load_pd(cosine + 4 * i + 2 * half));
    state[i] =
        half == 0 ? _mm256_insertf128_pd(state[i], s, 0) : _mm256_insertf128_pd(state[i], s, 1);
  };
  const auto alone_stages = [&](__m128d& f, const double* k, const double* cosine) {
    for (std::size_t m = 0; m < kAlone; ++m) {
      lattice(alone[m], f, _mm_load_pd(k + Pairing::kAloneAt + 2 * m),
              _mm_load_pd(cosine + Pairing::kAloneAt + 2 * m));
    }
  };
  const auto frame_input = [&](std::size_t j, __m128& x, __m128d& dry) {
    x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in + 2 * j)));
    dry = _mm_cvtps_pd(x);
  };
  __m128d tail = _mm_setzero_pd();
  if (frames > 0) {
    // The first frame has no frame before it: its stages up to the tap
    // alone.
    if constexpr (!kExact) ramp(0);
    __m128 x;
    __m128d dry;
    frame_input(0, x, dry);
    const __m128d fed = mix.fed();
    __m128d f = mix.start(dry, fed);
    for (std::size_t i = 0; i < kPairs; ++i) pair_half(i, 0, f, ks, cosines);
    if constexpr (Pairing::kAloneFirst) alone_stages(f, ks, cosines);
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
    for (std::size_t i = 0; i < kPairs; ++i) {
      const __m256d s = state[i];
      const __m256d ki = _mm256_loadu2_m128d(k - kStereoPhaserLanes + 4 * i + 2, k + 4 * i);
      const __m256d ci =
          _mm256_loadu2_m128d(cosine - kStereoPhaserLanes + 4 * i + 2, cosine + 4 * i);
      state[i] = settle_wide(_mm256_sub_pd(_mm256_mul_pd(f, ci), _mm256_mul_pd(ki, s)));
      f = settle_wide(_mm256_add_pd(_mm256_mul_pd(s, ci), _mm256_mul_pd(f, ki)));
    }
    __m128d tap = _mm256_castpd256_pd128(f);
    __m128d last = _mm256_extractf128_pd(f, 1);
    if constexpr (Pairing::kAloneFirst) {
      alone_stages(tap, k, cosine);
    } else {
      alone_stages(last, k - kStereoPhaserLanes, cosine - kStereoPhaserLanes);
    }
    check_last(last);
    tail = tap;
    _mm_store_sd(reinterpret_cast<double*>(out + 2 * j),
                 _mm_castps_pd(mix.finish(x, dry, fed, tap)));
  }
  if (frames > 0) {
    // The last frame's stages after the tap.
    const double* k = ks + kStereoPhaserLanes * (frames - 1);
    const double* cosine = cosines + kStereoPhaserLanes * (frames - 1);
    for (std::size_t i = 0; i < kPairs; ++i) pair_half(i, 1, tail, k, cosine);
    if constexpr (!Pairing::kAloneFirst) alone_stages(tail, k, cosine);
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
  for (std::size_t i = 0; i < kPairs; ++i) {
    _mm256_store_pd(lanes.data(), state[i]);
    unit.channels[0].state[i] = lanes[0];
    unit.channels[1].state[i] = lanes[1];
    unit.channels[0].state[kTap + i] = lanes[2];
    unit.channels[1].state[kTap + i] = lanes[3];
  }
  for (std::size_t m = 0; m < kAlone; ++m) {
    _mm_storel_pd(&unit.channels[0].state[Pairing::kAloneFrom + m], alone[m]);
    _mm_storeh_pd(&unit.channels[1].state[Pairing::kAloneFrom + m], alone[m]);
  }
  mix.store(unit);
  return true;
}

// A run whose tap has stages after it: as `stereo_phaser_run_lanes`, with
// the rows of `stereo_phaser_paired_chains`.
template <std::size_t kTap>
bool stereo_phaser_paired_run(StereoPhaser& unit, const StereoPhaserSteps& steps, const float* in,
                              float* out, std::size_t frames) noexcept {
  using Pairing = StereoPhaserPairing<kTap>;
  constexpr std::size_t kAhead = 4;
  constexpr std::size_t kVectors = kStereoPhaserLanes / 4;
  alignas(32) std::array<double, kStereoPhaserLanes> lanes;
  __m256d now[kVectors], step[kVectors];
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    lanes[lane] = unit.channels[lane % 2].coefficient[Pairing::stage_of(lane)];
  }
  for (std::size_t v = 0; v < kVectors; ++v) now[v] = _mm256_load_pd(lanes.data() + 4 * v);
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    lanes[lane] = unit.channels[lane % 2].increment[Pairing::stage_of(lane)];
  }
  for (std::size_t v = 0; v < kVectors; ++v) step[v] = _mm256_load_pd(lanes.data() + 4 * v);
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
      for (std::size_t v = 0; v < kVectors; ++v) {
        const __m256d tangent = _mm256_loadu2_m128d(t + 2 * Pairing::stage_of(4 * v + 2),
                                                    t + 2 * Pairing::stage_of(4 * v));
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
    for (std::size_t v = 0; v < kVectors; ++v) {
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
  if (!stereo_phaser_paired_chains<kTap, false>(unit, ks.data(), cosines.data(), in, out, frames,
                                                ahead) &&
      !stereo_phaser_paired_chains<kTap, true>(unit, ks.data(), cosines.data(), in, out, frames,
                                               [](std::size_t) {})) {
    return false;
  }
  for (std::size_t v = 0; v < kVectors; ++v) _mm256_store_pd(lanes.data() + 4 * v, now[v]);
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    unit.channels[lane % 2].coefficient[Pairing::stage_of(lane)] = lanes[lane];
  }
  for (std::size_t v = 0; v < kVectors; ++v) _mm256_store_pd(lanes.data() + 4 * v, step[v]);
  for (std::size_t lane = 0; lane < kStereoPhaserLanes; ++lane) {
    unit.channels[lane % 2].increment[Pairing::stage_of(lane)] = lanes[lane];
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
      return stereo_phaser_paired_run<kStereoPhaserTapStages[0]>(unit, steps, in, out, frames);
    case 1:
      return stereo_phaser_paired_run<kStereoPhaserTapStages[1]>(unit, steps, in, out, frames);
    case 2:
      return stereo_phaser_paired_run<kStereoPhaserTapStages[2]>(unit, steps, in, out, frames);
    default:
      return stereo_phaser_run_lanes<W, kStereoPhaserTapStages[3], 4>(unit, steps, in, out, frames);
  }
}

}  // namespace veltrane::fx
