#include "core/fx/units/modulation/phaser.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"
#include "core/math/math_sincos.hpp"

namespace veltrane::fx {

namespace {

constexpr double kPhaserTwoPi = 6.283185307179586;

void phaser_apply(PhaserUnit& unit, std::span<const double> values) noexcept {
  for (PhaserChannel& channel : unit.channels) {
    channel.rate = values[0];
    channel.depth = std::clamp(values[1], 0.0, 1.0);
    channel.feedback = std::clamp(values[2], -0.95, 0.95);
    channel.mix = std::clamp(values[3], 0.0, 1.0);
  }
  std::copy_n(values.begin(), kPhaserValueCount, unit.applied.begin());
}

}  // namespace

PhaserUnit phaser_build(std::uint32_t stages, double sample_rate, std::span<const double> values) {
  base::ensure(values.size() >= kPhaserValueCount, "phaser requires its four values");
  PhaserUnit unit;
  unit.stages = stages;
  unit.block.assign(std::size_t{8} * stages, 0.0f);
  for (PhaserChannel& channel : unit.channels) channel.sample_rate = sample_rate;
  phaser_apply(unit, values);
  return unit;
}

void phaser_update(PhaserUnit& unit, std::span<const double> values) noexcept {
  if (values.size() < kPhaserValueCount) return;
  bool same = true;
  for (std::size_t i = 0; i < kPhaserValueCount; ++i) {
    same = same &&
           std::bit_cast<std::uint64_t>(values[i]) == std::bit_cast<std::uint64_t>(unit.applied[i]);
  }
  if (!same) phaser_apply(unit, values);
}

namespace {

struct PhaserCoefficients {
  float b0 = 0;
  float b1 = 0;
};

PhaserCoefficients phaser_coefficients(const PhaserChannel& channel) noexcept {
  const double sweep =
      (math::sin(channel.phase) * 0.5 + 0.5) * channel.depth + (1 - channel.depth) * 0.5;
  const double omega = kPhaserTwoPi * (sweep * 1800 + 200) / channel.sample_rate;
  const double alpha = math::sin(omega) / 2;
  return {static_cast<float>((1 - alpha) / (1 + alpha)),
          static_cast<float>(-2 * math::cos(omega) / (1 + alpha))};
}

float phaser_run_channel(PhaserUnit& unit, std::size_t index, PhaserCoefficients k,
                         float x) noexcept {
  PhaserChannel& channel = unit.channels[index];
  const std::size_t n = unit.stages;
  float* x1 = unit.block.data() + 4 * n * index;
  float* x2 = x1 + n;
  float* y1 = x2 + n;
  float* y2 = y1 + n;
  float signal = x;
  for (std::size_t i = 0; i < n; ++i) {
    // A subnormal output becomes 0: the swept allpasses otherwise circle
    // among the smallest subnormals for good and never fall silent.
    float y = k.b0 * (signal - y2[i]) + k.b1 * (x1[i] - y1[i]) + x2[i];
    if (std::fpclassify(y) == FP_SUBNORMAL) y = 0;
    x2[i] = x1[i];
    x1[i] = signal;
    y2[i] = y1[i];
    y1[i] = y;
    signal = y;
  }
  channel.phase += kPhaserTwoPi * channel.rate / channel.sample_rate;
  if (channel.phase > kPhaserTwoPi) channel.phase -= kPhaserTwoPi;
  if (channel.mix == 0) return x;
  const auto mix = static_cast<float>(channel.mix);
  return (signal + 0.3f * static_cast<float>(channel.feedback) * x) * mix + x * (1 - mix);
}

// What frame f of a channel gives out of its last stage's output `signal`
// and its input `x`, as `phaser_run_channel` mixes them.
float phaser_mix(const PhaserChannel& channel, float signal, float x) noexcept {
  if (channel.mix == 0) return x;
  const auto mix = static_cast<float>(channel.mix);
  return (signal + 0.3f * static_cast<float>(channel.feedback) * x) * mix + x * (1 - mix);
}

__m128 phaser_select(__m128 mask, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Lane j of the vectors takes lane j - 1's value, lane 0 `first`.
template <std::size_t kVectors>
void phaser_shift(__m128* v, float first) noexcept {
  for (std::size_t i = kVectors; i-- > 1;) {
    v[i] = _mm_castsi128_ps(_mm_or_si128(_mm_slli_si128(_mm_castps_si128(v[i]), 4),
                                         _mm_srli_si128(_mm_castps_si128(v[i - 1]), 12)));
  }
  v[0] =
      _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v[0]), 4)), _mm_set_ss(first));
}

// The stages of one channel as lanes, stage j in lane j, each a frame behind
// the one before it: at step t stage j runs frame t - j with that frame's
// coefficients, on what stage j - 1 gave at step t - 1. Every stage sees the
// same inputs, coefficients and state as frame by frame, in the same order
// of operations; lanes with no frame of the block (the pipeline filling and
// draining, and lanes past the last stage) keep their state.
template <std::size_t kVectors>
struct PhaserLanes {
  __m128 x1[kVectors], x2[kVectors], y1[kVectors], y2[kVectors], y[kVectors];
};

template <std::size_t kVectors>
void phaser_lanes_load(const PhaserUnit& unit, std::size_t index,
                       PhaserLanes<kVectors>& lanes) noexcept {
  const std::size_t n = unit.stages;
  const float* x1 = unit.block.data() + 4 * n * index;
  const float* state[4] = {x1, x1 + n, x1 + 2 * n, x1 + 3 * n};
  __m128* into[4] = {lanes.x1, lanes.x2, lanes.y1, lanes.y2};
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      alignas(16) std::array<float, 4> values{};
      for (std::size_t l = 0; l < 4; ++l) {
        if (4 * v + l < n) values[l] = state[s][4 * v + l];
      }
      into[s][v] = _mm_load_ps(values.data());
    }
  }
  for (std::size_t v = 0; v < kVectors; ++v) {
    lanes.y[v] = _mm_setzero_ps();
  }
}

template <std::size_t kVectors>
void phaser_lanes_store(PhaserUnit& unit, std::size_t index,
                        const PhaserLanes<kVectors>& lanes) noexcept {
  const std::size_t n = unit.stages;
  float* x1 = unit.block.data() + 4 * n * index;
  float* state[4] = {x1, x1 + n, x1 + 2 * n, x1 + 3 * n};
  const __m128* from[4] = {lanes.x1, lanes.x2, lanes.y1, lanes.y2};
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      alignas(16) std::array<float, 4> values;
      _mm_store_ps(values.data(), from[s][v]);
      for (std::size_t l = 0; l < 4; ++l) {
        if (4 * v + l < n) state[s][4 * v + l] = values[l];
      }
    }
  }
}

// One step of a channel's lanes with each lane's frame's coefficients in
// `b0` and `b1`; `valid` marks the lanes that run a frame. Without `kGated`
// every lane runs one: lanes past the last stage then take values no stage
// reads and that are never stored.
template <std::size_t kVectors, bool kGated = true>
void phaser_lanes_step(PhaserLanes<kVectors>& lanes, const __m128* valid, float x, const __m128* b0,
                       const __m128* b1) noexcept {
  // Every lane ran the step before an ungated one, or the lanes that did
  // not feed only lanes past the last stage: the stages' outputs are then
  // their last outputs.
  __m128 in[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) in[v] = kGated ? lanes.y[v] : lanes.y1[v];
  phaser_shift<kVectors>(in, x);
  const __m128 magnitude_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 smallest = _mm_set1_ps(std::numeric_limits<float>::min());
  for (std::size_t v = 0; v < kVectors; ++v) {
    __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0[v], _mm_sub_ps(in[v], lanes.y2[v])),
                                     _mm_mul_ps(b1[v], _mm_sub_ps(lanes.x1[v], lanes.y1[v]))),
                          lanes.x2[v]);
    // A subnormal output becomes +0, as frame by frame.
    const __m128 magnitude = _mm_and_ps(y, magnitude_mask);
    const __m128 subnormal =
        _mm_and_ps(_mm_cmplt_ps(magnitude, smallest), _mm_cmpgt_ps(magnitude, _mm_setzero_ps()));
    y = _mm_andnot_ps(subnormal, y);
    if constexpr (!kGated) {
      lanes.x2[v] = lanes.x1[v];
      lanes.x1[v] = in[v];
      lanes.y2[v] = lanes.y1[v];
      lanes.y1[v] = y;
      continue;
    }
    const __m128 m = valid[v];
    lanes.x2[v] = phaser_select(m, lanes.x1[v], lanes.x2[v]);
    lanes.x1[v] = phaser_select(m, in[v], lanes.x1[v]);
    lanes.y2[v] = phaser_select(m, lanes.y1[v], lanes.y2[v]);
    lanes.y1[v] = phaser_select(m, y, lanes.y1[v]);
    lanes.y[v] = y;
  }
}

// The most frames the lanes run at a time.
constexpr std::size_t kPhaserLanesFrames = 256;

// The zeros around a stretch's coefficients, as many as the lanes.
constexpr std::size_t kPhaserCoefficientPad = 12;

// Both channels' allpass chains over `count` frames, and each frame's mix,
// in place. The coefficients are backwards between zeros: frame f's at
// reversed_b0[kPhaserCoefficientPad + count - 1 - f]. Lane j at step t takes
// frame t - j's, so a stage vector's four are side by side, shared by both
// channels; frames outside the block take zeros, in lanes that keep their
// state.
template <std::size_t kVectors>
void phaser_run_lanes(PhaserUnit& unit, const float* reversed_b0, const float* reversed_b1,
                      float* interleaved, std::size_t count) noexcept {
  static_assert(4 * kVectors <= kPhaserCoefficientPad);
  const std::size_t n = unit.stages;
  PhaserLanes<kVectors> lanes[2];
  phaser_lanes_load(unit, 0, lanes[0]);
  phaser_lanes_load(unit, 1, lanes[1]);
  const auto signed_count = static_cast<std::int32_t>(count);
  const auto stages = static_cast<std::int32_t>(n);
  __m128i lane_index[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    const auto first = static_cast<std::int32_t>(4 * v);
    lane_index[v] = _mm_setr_epi32(first, first + 1, first + 2, first + 3);
  }
  constexpr std::size_t kPad = kPhaserCoefficientPad;
  __m128 step_b0[kVectors];
  __m128 step_b1[kVectors];
  const auto coefficients_at = [&](std::size_t t) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      step_b0[v] = _mm_loadu_ps(reversed_b0 + kPad + count - 1 - t + 4 * v);
      step_b1[v] = _mm_loadu_ps(reversed_b1 + kPad + count - 1 - t + 4 * v);
    }
  };
  // Each frame's last stage's vector, for the mix after the steps.
  alignas(16) std::array<float, 4 * kPhaserLanesFrames> last[2];
  const std::size_t steps = count + n - 1;
  bool ungated = false;
  for (std::size_t t = 0; t < steps; ++t) {
    coefficients_at(t);
    if (t + 1 >= n && t < count) {
      ungated = true;
      // Every stage runs a frame of the block: no lane keeps its state.
      for (std::size_t c = 0; c < 2; ++c) {
        phaser_lanes_step<kVectors, false>(lanes[c], nullptr, interleaved[2 * t + c], step_b0,
                                           step_b1);
      }
      const std::size_t f = t + 1 - n;
      for (std::size_t c = 0; c < 2; ++c) {
        _mm_store_ps(last[c].data() + 4 * f, lanes[c].y1[(n - 1) / 4]);
      }
      continue;
    }
    if (ungated) {
      // The ungated steps kept the outputs in y1 alone.
      for (PhaserLanes<kVectors>& channel : lanes) {
        for (std::size_t v = 0; v < kVectors; ++v) channel.y[v] = channel.y1[v];
      }
      ungated = false;
    }
    const auto step = static_cast<std::int32_t>(t);
    // Lane j runs frame t - j when that frame is in the block.
    __m128 valid[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
      const __m128i j = lane_index[v];
      const __m128i inside = _mm_and_si128(_mm_cmplt_epi32(j, _mm_set1_epi32(stages)),
                                           _mm_cmpgt_epi32(j, _mm_set1_epi32(step - signed_count)));
      valid[v] =
          _mm_castsi128_ps(_mm_andnot_si128(_mm_cmpgt_epi32(j, _mm_set1_epi32(step)), inside));
    }
    const bool fresh = t < count;
    for (std::size_t c = 0; c < 2; ++c) {
      phaser_lanes_step(lanes[c], valid, fresh ? interleaved[2 * t + c] : 0.0f, step_b0, step_b1);
    }
    if (t + 1 >= n) {
      const std::size_t f = t + 1 - n;
      for (std::size_t c = 0; c < 2; ++c)
        _mm_store_ps(last[c].data() + 4 * f, lanes[c].y[(n - 1) / 4]);
    }
  }
  phaser_lanes_store(unit, 0, lanes[0]);
  phaser_lanes_store(unit, 1, lanes[1]);
  // Then each frame's mix of its last stage's output and its input, which
  // no step overwrote.
  const std::size_t lane = (n - 1) % 4;
  for (std::size_t c = 0; c < 2; ++c) {
    const PhaserChannel& channel = unit.channels[c];
    if (channel.mix == 0) continue;
    for (std::size_t f = 0; f < count; ++f) {
      float& x = interleaved[2 * f + c];
      x = phaser_mix(channel, last[c][4 * f + lane], x);
    }
  }
}

bool phaser_channels_agree(const PhaserChannel& a, const PhaserChannel& b) noexcept {
  return a.phase == b.phase && a.depth == b.depth && a.sample_rate == b.sample_rate;
}

}  // namespace

float phaser_process_channel(PhaserUnit& unit, std::size_t index, float x) noexcept {
  return phaser_run_channel(unit, index, phaser_coefficients(unit.channels[index]), x);
}

std::array<float, 2> phaser_process(PhaserUnit& unit, float left, float right) noexcept {
  // Both channels sweep alike, so one design usually serves the pair.
  const PhaserCoefficients k = phaser_coefficients(unit.channels[0]);
  const PhaserCoefficients k_right = phaser_channels_agree(unit.channels[0], unit.channels[1])
                                         ? k
                                         : phaser_coefficients(unit.channels[1]);
  const float l = phaser_run_channel(unit, 0, k, left);
  return {l, phaser_run_channel(unit, 1, k_right, right)};
}

void phaser_process_block(PhaserUnit& unit, float* interleaved, std::size_t frames) noexcept {
  const PhaserChannel& first = unit.channels[0];
  const PhaserChannel& second = unit.channels[1];
  // Channels that agree and sweep at one rate agree on every frame, so one
  // design serves both, as the frame function finds frame by frame.
  if (!phaser_channels_agree(first, second) || !(first.rate == second.rate)) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::array<float, 2> y =
          phaser_process(unit, interleaved[2 * f], interleaved[2 * f + 1]);
      interleaved[2 * f] = y[0];
      interleaved[2 * f + 1] = y[1];
    }
    return;
  }
  // A stretch of frames' sweep phases, then the sines and cosines of the
  // designs in the processor's vector form, then the allpasses: with their
  // stages as lanes for up to twelve, else frame by frame.
  constexpr std::size_t kStretch = kPhaserLanesFrames;
  constexpr std::size_t kPad = kPhaserCoefficientPad;
  alignas(16) std::array<float, kStretch + 2 * kPad> b0;
  alignas(16) std::array<float, kStretch + 2 * kPad> b1;
  const std::size_t vectors = (unit.stages + 3) / 4;
  std::array<double, kStretch> sweep_sine;
  std::array<double, kStretch> omega;
  std::array<double, kStretch> omega_sine;
  std::array<double, kStretch> omega_cosine;
  const math::MathIsa isa = unit_math_isa();
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    double phase = first.phase;
    for (std::size_t i = 0; i < count; ++i) {
      sweep_sine[i] = phase;
      phase += kPhaserTwoPi * first.rate / first.sample_rate;
      if (phase > kPhaserTwoPi) phase -= kPhaserTwoPi;
    }
    const std::span<double> sines(sweep_sine.data(), count);
    math::sin_block(isa, sines, sines);
    for (std::size_t i = 0; i < count; ++i) {
      const double sweep = (sweep_sine[i] * 0.5 + 0.5) * first.depth + (1 - first.depth) * 0.5;
      omega[i] = kPhaserTwoPi * (sweep * 1800 + 200) / first.sample_rate;
    }
    math::sincos_block(isa, std::span<const double>(omega.data(), count),
                       std::span<double>(omega_sine.data(), count),
                       std::span<double>(omega_cosine.data(), count));
    // Frame i's design at kPad + count - 1 - i, between zeros.
    std::fill_n(b0.begin(), kPad, 0.0f);
    std::fill_n(b1.begin(), kPad, 0.0f);
    std::fill_n(b0.begin() + kPad + count, kPad, 0.0f);
    std::fill_n(b1.begin() + kPad + count, kPad, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
      const double alpha = omega_sine[i] / 2;
      b0[kPad + count - 1 - i] = static_cast<float>((1 - alpha) / (1 + alpha));
      b1[kPad + count - 1 - i] = static_cast<float>(-2 * omega_cosine[i] / (1 + alpha));
    }
    float* x = interleaved + 2 * at;
    if (unit.stages == 0 || vectors > 3) {
      for (std::size_t i = 0; i < count; ++i) {
        const PhaserCoefficients k = {b0[kPad + count - 1 - i], b1[kPad + count - 1 - i]};
        x[2 * i] = phaser_run_channel(unit, 0, k, x[2 * i]);
        x[2 * i + 1] = phaser_run_channel(unit, 1, k, x[2 * i + 1]);
      }
      continue;
    }
    if (vectors == 1) {
      phaser_run_lanes<1>(unit, b0.data(), b1.data(), x, count);
    } else if (vectors == 2) {
      phaser_run_lanes<2>(unit, b0.data(), b1.data(), x, count);
    } else {
      phaser_run_lanes<3>(unit, b0.data(), b1.data(), x, count);
    }
    // Each channel's sweep moves on as frame by frame; both agree.
    for (PhaserChannel& channel : unit.channels) channel.phase = phase;
  }
}

void phaser_reset(PhaserUnit& unit) noexcept {
  std::fill(unit.block.begin(), unit.block.end(), 0.0f);
  for (PhaserChannel& channel : unit.channels) channel.phase = 0;
}

bool phaser_is_silent(const PhaserUnit& unit) noexcept {
  return std::all_of(unit.block.begin(), unit.block.end(), [](float s) { return s == 0; });
}

}  // namespace veltrane::fx
