#include "core/fx/units/modulation/stereo_phaser.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/fx/kernels/unit_kernels.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {

namespace {

constexpr double kPhaserPi = 3.141592653589793;
// Each stage's place in the spread, in units of the spread (octaves).
constexpr std::array<double, kStereoPhaserStages> kSpreadPlaces = {
    -1.0 / 2,  1.0 / 2,  -1.0 / 6,  1.0 / 6,  -1.0 / 3, 1.0 / 3,
    -1.0 / 12, 1.0 / 12, -5.0 / 12, 5.0 / 12, -1.0 / 4, 1.0 / 4};
// The tap after 4, 6, 8 or 12 stages.
constexpr std::array<std::size_t, 4> kTapStages = {4, 6, 8, 12};

double phaser_flush(double x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0 : x; }
float flush_float_subnormal(float x) noexcept {
  return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x;
}

std::uint32_t stage_choice(double value) noexcept {
  if (!(value > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(value, 3.0));
}

double release_coefficient(double release_ms, double rate) noexcept {
  return 1.0 - math::exp(-1000.0 / (release_ms * rate));
}

void one_hot(StereoPhaser& unit) noexcept {
  for (std::size_t i = 0; i < unit.weights.size(); ++i) unit.weights[i] = i == unit.chosen ? 1 : 0;
}

void compute_coefficients(StereoPhaser& unit, double phase) noexcept {
  const auto& v = unit.applied;
  if (v[8] != unit.spread_applied) {
    for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
      unit.multipliers[i] = math::exp2(v[8] * kSpreadPlaces[i]);
    }
    unit.spread_applied = v[8];
  }
  const double blend = v[14];
  const double interval = static_cast<double>(unit.interval);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double sign = ch == 0 ? -1.0 : 1.0;
    const double p = phase + sign * v[9] / 720.0;
    const double sine = math::sin(2 * kPhaserPi * p);
    const double shifted = p + 0.25;
    const double triangle = 1 - 4 * std::fabs(shifted - std::floor(shifted) - 0.5);
    const double shaped = sine + (triangle - sine) * v[6];
    const double x = (2 * unit.envelope - 1) * blend + shaped * (1 - std::fabs(blend));
    StereoPhaserChannel& channel = unit.channels[ch];
    // The stages' tangents together, in the processor's vector form. Their
    // sweep frequencies differ only in their centres, so the sweep's power
    // of two, as `phaser_sweep_frequency` takes it, serves all of them.
    std::array<double, kStereoPhaserStages> tangents;
    const double octaves = sign * v[10] / 2 / 12.0 + x * v[1] * 2.5;
    const double power = math::exp2(octaves);
    for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
      const double centre_hz = unit.multipliers[i] * v[5];
      const double f = std::min(0.45 * unit.sample_rate, std::max(25.0, centre_hz * power));
      tangents[i] = kPhaserPi * f / unit.sample_rate;
    }
    math::tan_block(unit_math_isa(), tangents, tangents);
    for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
      const double t = tangents[i];
      const double k = (t - 1) / (t + 1);
      if (unit.ramping) {
        channel.increment[i] = (k - channel.coefficient[i]) / interval;
      } else {
        channel.coefficient[i] = k;
        channel.increment[i] = 0;
      }
    }
  }
  unit.ramping = true;
}

}  // namespace

StereoPhaser stereo_phaser_new(double sample_rate, std::span<const double> values) {
  base::ensure(values.size() == kStereoPhaserValueCount, "stereo phaser descriptor shape");
  // The frame function asks for the vector level; its first reading runs a
  // one-time initialisation, which belongs here, not on the audio thread.
  static_cast<void>(unit_math_isa());
  StereoPhaser unit;
  unit.sample_rate = sample_rate;
  unit.attack = 1.0 - math::exp(-1000.0 / (4.0 * sample_rate));
  unit.weight_coefficient = 1.0 - math::exp(-1000.0 / (3.5 * sample_rate));
  const double interval = std::round(sample_rate / 4000.0);
  unit.interval = interval >= 1 ? static_cast<std::uint64_t>(interval) : 1;
  unit.multipliers.fill(1.0);
  unit.spread_applied = std::numeric_limits<double>::quiet_NaN();
  unit.applied.fill(std::numeric_limits<double>::quiet_NaN());
  stereo_phaser_update(unit, values);
  one_hot(unit);
  return unit;
}

void stereo_phaser_update(StereoPhaser& unit, std::span<const double> values) noexcept {
  if (values.size() != kStereoPhaserValueCount) return;
  const auto changed = [&](std::size_t i) { return !(values[i] == unit.applied[i]); };
  const double rate = unit.sample_rate;
  unit.regeneration = values[2];
  unit.mix = values[3];
  unit.chosen = stage_choice(values[4]);
  if (changed(11)) {
    const double s = math::sin(kPhaserPi * values[11] / rate);
    const double b = 2 * s * s;
    unit.damping = std::sqrt((2 + b) * b) - b;
  }
  if (changed(12)) {
    unit.bass_coefficient =
        values[12] > 0 ? 1.0 - math::exp(-2 * kPhaserPi * values[12] / rate) : 0;
    if (unit.bass_coefficient == 0) {
      for (StereoPhaserChannel& channel : unit.channels) channel.bass[0] = 0;
    }
  }
  if (changed(13)) unit.trim = math::pow(10.0, values[13] / 20.0);
  if (changed(15)) unit.release = release_coefficient(values[15], rate);
  std::copy(values.begin(), values.end(), unit.applied.begin());
}

std::array<float, 2> stereo_phaser_process(StereoPhaser& unit, float left, float right,
                                           double tempo) noexcept {
  const auto& v = unit.applied;
  const double rate_hz = v[7] > 0 ? std::min(tempo / (std::max(v[7], 0.125) * 60.0), 40.0) : v[0];
  const double phase = unit.phase;
  unit.phase += rate_hz / unit.sample_rate;
  if (unit.phase >= 1) unit.phase -= 1;

  const double level = std::max(std::fabs(left), std::fabs(right));
  const double target = level / (0.125 + level);
  unit.envelope += (target - unit.envelope) * (unit.envelope < target ? unit.attack : unit.release);

  if (unit.countdown == 0) {
    compute_coefficients(unit, phase);
    unit.countdown = unit.interval;
  }
  --unit.countdown;

  if (unit.weights[unit.chosen] != 1) {
    for (std::size_t i = 0; i < unit.weights.size(); ++i) {
      const double goal = i == unit.chosen ? 1 : 0;
      unit.weights[i] += (goal - unit.weights[i]) * unit.weight_coefficient;
    }
    if (unit.weights[unit.chosen] > 0.99999) one_hot(unit);
  }

  const std::array<float, 2> dry = {left, right};
  std::array<float, 2> out{};
  // Every stage's rotation first, two stages a step in SSE2 (its square
  // root is the correctly rounded one, as std::sqrt's), then both channels'
  // chains a stage at a time, so that the two run interleaved.
  alignas(16) std::array<std::array<double, kStereoPhaserStages>, 2> cosines;
  static_assert(kStereoPhaserStages % 2 == 0);
  const __m128d one = _mm_set1_pd(1.0);
  std::array<double, 2> f;
  std::array<double, 2> r = {0, 0};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    StereoPhaserChannel& channel = unit.channels[ch];
    f[ch] = dry[ch] + unit.regeneration * channel.feedback;
    for (std::size_t i = 0; i < kStereoPhaserStages; i += 2) {
      const __m128d k = _mm_add_pd(_mm_loadu_pd(channel.coefficient.data() + i),
                                   _mm_loadu_pd(channel.increment.data() + i));
      _mm_storeu_pd(channel.coefficient.data() + i, k);
      _mm_store_pd(cosines[ch].data() + i,
                   _mm_sqrt_pd(_mm_mul_pd(_mm_add_pd(one, k), _mm_sub_pd(one, k))));
    }
  }
  std::size_t tap = 0;
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      StereoPhaserChannel& channel = unit.channels[ch];
      const double k = channel.coefficient[i];
      const double c = cosines[ch][i];
      const double s = channel.state[i];
      channel.state[i] = phaser_flush(f[ch] * c - k * s);
      f[ch] = phaser_flush(s * c + f[ch] * k);
    }
    if (i + 1 == kTapStages[tap]) {
      for (std::size_t ch = 0; ch < 2; ++ch) r[ch] += unit.weights[tap] * f[ch];
      ++tap;
    }
  }
  for (std::size_t ch = 0; ch < 2; ++ch) {
    StereoPhaserChannel& channel = unit.channels[ch];
    const float x = dry[ch];
    // The binary32 feedback and bass states flush subnormals too: held at the
    // smallest subnormal, the feedback would keep the chain ringing for good.
    channel.feedback = flush_float_subnormal(
        static_cast<float>(channel.feedback + (r[ch] - channel.feedback) * unit.damping));
    const double wet = r[ch] * unit.trim;
    if (unit.mix == 0) {
      out[ch] = x;
    } else if (unit.bass_coefficient == 0) {
      out[ch] = static_cast<float>(x * (1 - unit.mix) + wet * unit.mix);
    } else {
      // The wet-dry difference loses its low band, which stays dry.
      auto d = static_cast<float>(wet - x);
      const auto coefficient = static_cast<float>(unit.bass_coefficient);
      for (float& h : channel.bass) {
        h = flush_float_subnormal(h + (d - h) * coefficient);
        d -= h;
      }
      out[ch] = static_cast<float>(x + unit.mix * d);
    }
  }
  return out;
}

void stereo_phaser_reset(StereoPhaser& unit) noexcept {
  for (StereoPhaserChannel& channel : unit.channels) {
    channel.state = {};
    channel.feedback = 0;
    channel.bass = {};
  }
  unit.phase = 0;
  unit.envelope = 0;
  unit.ramping = false;
  unit.countdown = 0;
  one_hot(unit);
}

bool stereo_phaser_is_silent(const StereoPhaser& unit) noexcept {
  for (const StereoPhaserChannel& channel : unit.channels) {
    if (channel.feedback != 0 || channel.bass[0] != 0 || channel.bass[1] != 0) return false;
    for (const double s : channel.state) {
      if (s != 0) return false;
    }
  }
  return true;
}

EffectResult<StereoPhaserSweepRange> stereo_phaser_sweep_range(float sample_rate, double centre_hz,
                                                               double depth,
                                                               double offset_semitones) {
  using P = EffectParameterId;
  const EffectKind kind = effect_kind(EffectKindId::StereoPhaser);
  std::array<double, 3> bound{};
  const std::array<std::pair<P, double>, 3> requests = {
      {{P::Frequency, centre_hz}, {P::Depth, depth}, {P::PhaserStereoOffset, offset_semitones}}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto descriptor = effect_kind_parameter_descriptor(kind, requests[i].first);
    base::ensure(descriptor.has_value(), "stereo phaser sweep descriptors");
    auto binding =
        bind_effect_parameter(*descriptor, 0, requests[i].first, requests[i].second, sample_rate);
    if (!binding) return tl::unexpected(std::move(binding.error()));
    bound[i] = binding->effective;
  }
  StereoPhaserSweepRange range{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double half_offset = (ch == 0 ? -0.5 : 0.5) * bound[2];
    range[ch] = phaser_sweep_points({bound[0], bound[1], half_offset, sample_rate});
  }
  return range;
}

}  // namespace veltrane::fx
