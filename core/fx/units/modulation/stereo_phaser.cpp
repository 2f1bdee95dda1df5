#include "core/fx/units/modulation/stereo_phaser.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/fx/kernels/unit_kernels.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/fx/units/modulation/stereo_phaser_lanes.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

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

// The sweep's place of a channel at `phase`, in turns.
double stereo_phaser_turns(const StereoPhaser& unit, double phase, std::size_t ch) noexcept {
  const double sign = ch == 0 ? -1.0 : 1.0;
  return phase + sign * unit.applied[9] / 720.0;
}

// The octaves a channel's sweep moves by, from its place and that place's sine.
double stereo_phaser_octaves(const StereoPhaser& unit, double p, double sine, double envelope,
                             std::size_t ch) noexcept {
  const auto& v = unit.applied;
  const double blend = v[14];
  const double sign = ch == 0 ? -1.0 : 1.0;
  const double shifted = p + 0.25;
  const double triangle = 1 - 4 * std::fabs(shifted - std::floor(shifted) - 0.5);
  const double shaped = sine + (triangle - sine) * v[6];
  const double x = (2 * envelope - 1) * blend + shaped * (1 - std::fabs(blend));
  return sign * v[10] / 2 / 12.0 + x * v[1] * 2.5;
}

// A channel's stage tangents' arguments. Their sweep frequencies differ
// only in their centres, so the sweep's power of two, as
// `phaser_sweep_frequency` takes it, serves all of them. Two stages a step
// in SSE2: std::max(25, x) is MAXPD(x, 25) and std::min(top, y) is
// MINPD(y, top), NaN lanes included.
void stereo_phaser_tangent_arguments(const StereoPhaser& unit, double power,
                                     double* arguments) noexcept {
  const __m128d top = _mm_set1_pd(0.45 * unit.sample_rate);
  for (std::size_t i = 0; i < kStereoPhaserStages; i += 2) {
    const __m128d centre_hz =
        _mm_mul_pd(_mm_loadu_pd(unit.multipliers.data() + i), _mm_set1_pd(unit.applied[5]));
    const __m128d f =
        _mm_min_pd(_mm_max_pd(_mm_mul_pd(centre_hz, _mm_set1_pd(power)), _mm_set1_pd(25.0)), top);
    _mm_storeu_pd(arguments + i,
                  _mm_div_pd(_mm_mul_pd(_mm_set1_pd(kPhaserPi), f), _mm_set1_pd(unit.sample_rate)));
  }
}

// The coefficients from both channels' stage tangents (left first): set at
// once before the first step, else ramped towards over the interval.
void stereo_phaser_apply_tangents(StereoPhaser& unit, const double* tangents) noexcept {
  const double interval = static_cast<double>(unit.interval);
  const __m128d one = _mm_set1_pd(1.0);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    StereoPhaserChannel& channel = unit.channels[ch];
    for (std::size_t i = 0; i < kStereoPhaserStages; i += 2) {
      const __m128d t = _mm_loadu_pd(tangents + ch * kStereoPhaserStages + i);
      const __m128d k = _mm_div_pd(_mm_sub_pd(t, one), _mm_add_pd(t, one));
      if (unit.ramping) {
        _mm_storeu_pd(channel.increment.data() + i,
                      _mm_div_pd(_mm_sub_pd(k, _mm_loadu_pd(channel.coefficient.data() + i)),
                                 _mm_set1_pd(interval)));
      } else {
        _mm_storeu_pd(channel.coefficient.data() + i, k);
        _mm_storeu_pd(channel.increment.data() + i, _mm_setzero_pd());
      }
    }
  }
  unit.ramping = true;
}

void compute_coefficients(StereoPhaser& unit, double phase) noexcept {
  const auto& v = unit.applied;
  if (v[8] != unit.spread_applied) {
    for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
      unit.multipliers[i] = math::exp2(v[8] * kSpreadPlaces[i]);
    }
    unit.spread_applied = v[8];
  }
  // Both channels' stage tangents together, in the processor's vector form.
  std::array<double, 2 * kStereoPhaserStages> tangents;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double p = stereo_phaser_turns(unit, phase, ch);
    const double sine = math::sin(2 * kPhaserPi * p);
    const double power = math::exp2(stereo_phaser_octaves(unit, p, sine, unit.envelope, ch));
    stereo_phaser_tangent_arguments(unit, power, tangents.data() + ch * kStereoPhaserStages);
  }
  math::tan_block(unit_math_isa(), tangents, tangents);
  stereo_phaser_apply_tangents(unit, tangents.data());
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

namespace {

double stereo_phaser_rate_hz(const StereoPhaser& unit, double tempo) noexcept {
  const auto& v = unit.applied;
  return v[7] > 0 ? std::min(tempo / (std::max(v[7], 0.125) * 60.0), 40.0) : v[0];
}

// A frame's sweep, envelope, control-rate coefficients and tap crossfade:
// everything before the stages, none of which hears the stages' output.
inline __attribute__((always_inline)) void stereo_phaser_advance(StereoPhaser& unit, float left,
                                                                 float right,
                                                                 double tempo) noexcept {
  const double phase = unit.phase;
  unit.phase += stereo_phaser_rate_hz(unit, tempo) / unit.sample_rate;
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
}

// A frame through both channels' stages, feedback and mix.
inline __attribute__((always_inline)) std::array<float, 2> stereo_phaser_chain(
    StereoPhaser& unit, float left, float right) noexcept {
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

}  // namespace

namespace {

// Two doubles a step: the coefficients' ramp and rotations.
struct StereoPhaserSse2Width {
  using V = __m128d;
  static constexpr std::size_t kWidth = 2;
  static V load(const double* p) noexcept { return _mm_load_pd(p); }
  static void store(double* p, V v) noexcept { _mm_store_pd(p, v); }
  static V set(double x) noexcept { return _mm_set1_pd(x); }
  static V add(V a, V b) noexcept { return _mm_add_pd(a, b); }
  static V sub(V a, V b) noexcept { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) noexcept { return _mm_mul_pd(a, b); }
  static V div(V a, V b) noexcept { return _mm_div_pd(a, b); }
  static V sqrt(V a) noexcept { return _mm_sqrt_pd(a); }
};

// A settled run's chains, coefficients and rotations in the processor's
// vector form, frame by frame as the frame function takes them.
template <std::size_t kChosen>
bool stereo_phaser_run(StereoPhaser& unit, const StereoPhaserSteps& steps, const float* in,
                       float* out, std::size_t frames) noexcept {
  if (cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    return stereo_phaser_run_avx(kChosen, unit, steps, in, out, frames);
  }
  return stereo_phaser_run_lanes<StereoPhaserSse2Width, kTapStages[kChosen], 1>(unit, steps, in,
                                                                                out, frames);
}

// As `stereo_phaser_tangent_arguments` for both channels, in lane order.
void stereo_phaser_lane_arguments(const StereoPhaser& unit, double left_power, double right_power,
                                  double* arguments) noexcept {
  const __m128d top = _mm_set1_pd(0.45 * unit.sample_rate);
  const __m128d power = _mm_setr_pd(left_power, right_power);
  for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
    const __m128d centre_hz =
        _mm_mul_pd(_mm_set1_pd(unit.multipliers[i]), _mm_set1_pd(unit.applied[5]));
    const __m128d f = _mm_min_pd(_mm_max_pd(_mm_mul_pd(centre_hz, power), _mm_set1_pd(25.0)), top);
    _mm_store_pd(arguments + 2 * i,
                 _mm_div_pd(_mm_mul_pd(_mm_set1_pd(kPhaserPi), f), _mm_set1_pd(unit.sample_rate)));
  }
}

bool stereo_phaser_settled_taps(const StereoPhaser& unit) noexcept {
  for (std::size_t i = 0; i < unit.weights.size(); ++i) {
    if (unit.weights[i] != (i == unit.chosen ? 1.0 : 0.0)) return false;
  }
  return true;
}

// Control-rate steps of a settled run at most.
constexpr std::size_t kStereoPhaserControls = 8;

// Up to `wanted` frames of settled taps and spread, in place; returns how
// many. The sweep and envelope, which do not hear the stages, go first,
// with the sines, powers and tangents of every control-rate step among
// them in the processor's vector forms; then the chains through them all,
// each step applied at its frame.
std::size_t stereo_phaser_settled_run(StereoPhaser& unit, float* at, std::size_t wanted,
                                      double tempo) noexcept {
  const double step = stereo_phaser_rate_hz(unit, tempo) / unit.sample_rate;
  std::array<std::size_t, kStereoPhaserControls> where;
  std::array<double, kStereoPhaserControls> envelopes;
  std::array<double, 2 * kStereoPhaserControls> turns, sines, powers;
  std::size_t n = 0;
  std::size_t controls = 0;
  for (; n < wanted; ++n) {
    if (unit.countdown == 0 && controls == kStereoPhaserControls) break;
    const double phase = unit.phase;
    unit.phase += step;
    if (unit.phase >= 1) unit.phase -= 1;
    const double level = std::max(std::fabs(at[2 * n]), std::fabs(at[2 * n + 1]));
    const double target = level / (0.125 + level);
    unit.envelope +=
        (target - unit.envelope) * (unit.envelope < target ? unit.attack : unit.release);
    if (unit.countdown == 0) {
      where[controls] = n;
      envelopes[controls] = unit.envelope;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const double p = stereo_phaser_turns(unit, phase, ch);
        turns[2 * controls + ch] = p;
        sines[2 * controls + ch] = 2 * kPhaserPi * p;
      }
      ++controls;
      unit.countdown = unit.interval;
    }
    --unit.countdown;
  }
  const math::MathIsa isa = unit_math_isa();
  const std::span<double> sweep(sines.data(), 2 * controls);
  math::sin_block(isa, sweep, sweep);
  for (std::size_t c = 0; c < controls; ++c) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      powers[2 * c + ch] =
          stereo_phaser_octaves(unit, turns[2 * c + ch], sines[2 * c + ch], envelopes[c], ch);
    }
  }
  const std::span<double> octaves(powers.data(), 2 * controls);
  math::exp2_block(isa, octaves, octaves);
  alignas(32) std::array<double, kStereoPhaserLanes * kStereoPhaserControls> tangents;
  for (std::size_t c = 0; c < controls; ++c) {
    stereo_phaser_lane_arguments(unit, powers[2 * c], powers[2 * c + 1],
                                 tangents.data() + kStereoPhaserLanes * c);
  }
  const std::span<double> stages(tangents.data(), kStereoPhaserLanes * controls);
  math::tan_block(isa, stages, stages);
  const StereoPhaserSteps steps{where.data(), tangents.data(), controls};
  alignas(16) std::array<float, 2 * kStereoPhaserRun> out;
  bool done = false;
  switch (unit.chosen) {
    case 0:
      done = stereo_phaser_run<0>(unit, steps, at, out.data(), n);
      break;
    case 1:
      done = stereo_phaser_run<1>(unit, steps, at, out.data(), n);
      break;
    case 2:
      done = stereo_phaser_run<2>(unit, steps, at, out.data(), n);
      break;
    default:
      done = stereo_phaser_run<3>(unit, steps, at, out.data(), n);
      break;
  }
  if (done) {
    std::copy_n(out.data(), 2 * n, at);
    return n;
  }
  std::size_t c = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (c < controls && where[c] == j) {
      // The frame function's layout: a channel's stages side by side.
      std::array<double, 2 * kStereoPhaserStages> by_channel;
      for (std::size_t i = 0; i < kStereoPhaserStages; ++i) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
          by_channel[ch * kStereoPhaserStages + i] = tangents[kStereoPhaserLanes * c + 2 * i + ch];
        }
      }
      stereo_phaser_apply_tangents(unit, by_channel.data());
      ++c;
    }
    const std::array<float, 2> y = stereo_phaser_chain(unit, at[2 * j], at[2 * j + 1]);
    at[2 * j] = y[0];
    at[2 * j + 1] = y[1];
  }
  return n;
}

}  // namespace

std::array<float, 2> stereo_phaser_process(StereoPhaser& unit, float left, float right,
                                           double tempo) noexcept {
  stereo_phaser_advance(unit, left, right, tempo);
  return stereo_phaser_chain(unit, left, right);
}

void stereo_phaser_process_block(StereoPhaser& unit, float* interleaved, std::size_t frames,
                                 double tempo) noexcept {
  std::size_t f = 0;
  while (f < frames) {
    float* at = interleaved + 2 * f;
    if (!stereo_phaser_settled_taps(unit) || unit.applied[8] != unit.spread_applied) {
      // A crossfade between taps, or a spread still to apply, runs frame by
      // frame.
      const std::array<float, 2> y = stereo_phaser_process(unit, at[0], at[1], tempo);
      at[0] = y[0];
      at[1] = y[1];
      ++f;
      continue;
    }
    f += stereo_phaser_settled_run(unit, at, std::min(frames - f, kStereoPhaserRun), tempo);
  }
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
