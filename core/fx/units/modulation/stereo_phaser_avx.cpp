#include <immintrin.h>

#include <array>

#include "core/fx/units/modulation/stereo_phaser_lanes.hpp"

namespace veltrane::fx {

namespace {

constexpr std::array<std::size_t, 4> kStereoPhaserTapStages = {4, 6, 8, 12};

// The coefficients of every frame of a stretch: the first before the
// chains, each next one as the chains reach the frame before it.
struct StereoPhaserRampAvx {
  static constexpr std::size_t kVectors = kStereoPhaserLanes / 4;
  __m256d step[kVectors];
  double* ks;
  double* cosines;
  std::size_t frames;

  void row(const __m256d* now, std::size_t f) const noexcept {
    const __m256d one = _mm256_set1_pd(1.0);
    for (std::size_t v = 0; v < kVectors; ++v) {
      _mm256_storeu_pd(ks + kStereoPhaserLanes * f + 4 * v, now[v]);
      _mm256_storeu_pd(
          cosines + kStereoPhaserLanes * f + 4 * v,
          _mm256_sqrt_pd(_mm256_mul_pd(_mm256_add_pd(one, now[v]), _mm256_sub_pd(one, now[v]))));
    }
  }
  void operator()(std::size_t j) const noexcept {
    if (j + 1 >= frames) return;
    __m256d now[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
      now[v] = _mm256_add_pd(_mm256_loadu_pd(ks + kStereoPhaserLanes * j + 4 * v), step[v]);
    }
    row(now, j + 1);
  }
};

template <std::size_t kTap>
bool stereo_phaser_stretch_avx_at(StereoPhaser& unit, const float* in, float* out,
                                  std::size_t frames) noexcept {
  alignas(32) std::array<double, kStereoPhaserLanes> start, increments;
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      start[2 * i + ch] = unit.channels[ch].coefficient[i];
      increments[2 * i + ch] = unit.channels[ch].increment[i];
    }
  }
  alignas(32) std::array<double, kStereoPhaserLanes * kStereoPhaserStretch> ks, cosines;
  StereoPhaserRampAvx ramp;
  ramp.ks = ks.data();
  ramp.cosines = cosines.data();
  ramp.frames = frames;
  __m256d now[StereoPhaserRampAvx::kVectors];
  for (std::size_t v = 0; v < StereoPhaserRampAvx::kVectors; ++v) {
    ramp.step[v] = _mm256_loadu_pd(increments.data() + 4 * v);
    now[v] = _mm256_add_pd(_mm256_loadu_pd(start.data() + 4 * v), ramp.step[v]);
  }
  ramp.row(now, 0);
  if (stereo_phaser_chains<kTap, false>(unit, ks.data(), cosines.data(), in, out, frames, ramp)) {
    return true;
  }
  // Every frame's coefficients are taken by now.
  return stereo_phaser_chains<kTap, true>(unit, ks.data(), cosines.data(), in, out, frames,
                                          [](std::size_t) {});
}

}  // namespace

bool stereo_phaser_stretch_avx(std::size_t chosen, StereoPhaser& unit, const float* in, float* out,
                               std::size_t frames) noexcept {
  switch (chosen) {
    case 0:
      return stereo_phaser_stretch_avx_at<kStereoPhaserTapStages[0]>(unit, in, out, frames);
    case 1:
      return stereo_phaser_stretch_avx_at<kStereoPhaserTapStages[1]>(unit, in, out, frames);
    case 2:
      return stereo_phaser_stretch_avx_at<kStereoPhaserTapStages[2]>(unit, in, out, frames);
    default:
      return stereo_phaser_stretch_avx_at<kStereoPhaserTapStages[3]>(unit, in, out, frames);
  }
}

}  // namespace veltrane::fx
