/*
 * Lowers a stereo signal when its filtered level falls, with the gain decided by three gates:
 * left, right and a linked one fed by the louder channel. Each frame runs the sidechain filter,
 * the peak and mean-square followers, the gates, the delay ring and the listen smoother, in that
 * order, and only then shapes the delayed audio. All of this state advances even when the output
 * bypasses the gain, so link, mix or listen can change at any moment without stale envelopes. The
 * block form does the same work in passes over chunks of 64 frames, reusing one buffer from level
 * to gain.
 */
#include "core/fx/units/dynamics/expander.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/fx/units/dynamics/compressor_core.hpp"
#include "core/fx/units/dynamics/compressor_detector.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// Indices into the values span, so their order must stay that of the descriptor.
enum ExpanderSlot : std::size_t {
  kExThreshold,
  kExRatio,
  kExKnee,
  kExRange,
  kExHysteresis,
  kExAttack,
  kExHold,
  kExRelease,
  kExPeakRelease,
  kExBlend,
  kExDetector,
  kExLowCut,
  kExHighCut,
  kExLink,
  kExListen,
  kExMix,
};

// 1 - exp(-1000 / (ms rate)); a time of 0 follows at once.
double expander_time_coefficient(double ms, double rate) noexcept {
  // Tested apart so that nothing divides by zero. For other times, 10 ms at 48000 Hz gives 1 -
  // exp(-1/480), about 0.0021 per frame.
  if (ms == 0.0) return 1.0;
  return 1.0 - math::exp(-1000.0 / (ms * rate));
}

// The factor a peak keeps each frame. 50 ms at 48000 Hz gives exp(-1/2400), about 0.99958, so
// after 2400 frames 0.37 of the peak remains. A time of 0 keeps nothing, and the peak is then the
// current magnitude.
double expander_peak_decay(double ms, double rate) noexcept {
  if (ms == 0.0) return 0.0;
  return math::exp(-1000.0 / (ms * rate));
}

// The gates hear the sidechain before the delayed audio comes out, so the hold is lengthened by
// the lookahead; otherwise the gain could start closing on sound still in the ring. 20 ms at 48000
// Hz with 240 frames of lookahead hold for 960 + 240 = 1200 frames.
std::uint64_t expander_hold_frames(const Expander& unit, double hold_ms) noexcept {
  const double frames = std::round(0.001 * hold_ms * unit.rate);
  // A negative or NaN count fails the test and becomes 0, since converting it to an unsigned
  // integer would be undefined.
  const std::uint64_t hold = frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
  return hold + unit.lookahead.frames;
}

// Copies only the values that need no conversion; the time coefficients and the hold depend on the
// rate and are set by the callers.
void copy_gain_settings(Expander& unit, std::span<const double> v) noexcept {
  unit.gate.threshold_db = v[kExThreshold];
  unit.gate.hysteresis_db = v[kExHysteresis];
  unit.gate.ratio = v[kExRatio];
  unit.gate.knee_db = v[kExKnee];
  unit.gate.range_db = v[kExRange];
}

// The listen switch is a boolean, on from 0.5 - 2^-26.
double expander_listen(double value) noexcept { return effect_boolean_on(value) ? 1.0 : 0.0; }

// Keeps NaN and infinities out of the recursive filters and followers, where they could stay for
// good. Only the sidechain passes through here; the delayed audio takes the input as it came.
double expander_sample(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// 20 log10 of each level in place, except those above `loud`, which become
// +inf: every gate takes them as open and aiming at no attenuation, as it
// takes their decibels.
void expander_levels_db(std::span<double> levels, double loud, math::MathIsa isa) noexcept {
  // Levels that need a logarithm are packed together with their positions, so one block call
  // serves them all. The arrays bound a call to 64 levels, and anything past that would be left
  // unconverted, so the caller's chunk must not be larger.
  std::array<double, 64> packed;
  std::array<std::uint8_t, 64> index;
  std::size_t n = 0;
  for (std::size_t i = 0; i < levels.size() && i < packed.size(); ++i) {
    // NaN is not above anything and goes on to the logarithm. With `loud` at +inf nothing is
    // skipped.
    if (levels[i] > loud) {
      levels[i] = std::numeric_limits<double>::infinity();
      continue;
    }
    packed[n] = levels[i];
    index[n] = static_cast<std::uint8_t>(i);
    ++n;
  }
  if (n == 0) return;
  const std::span<double> logs(packed.data(), n);
  math::log10_block(isa, logs, logs);
  for (std::size_t k = 0; k < n; ++k) levels[index[k]] = 20.0 * packed[k];
}

// The level above which the gates aim at no attenuation: at or above the
// threshold, and a half knee above where the hysteresis closes; the margin
// (0.0087 dB) is far above the rounding of the decibels. +inf where the
// settings are not finite.
double expander_loud_level(const ExpanderGateSettings& gate) noexcept {
  // Threshold -40, hysteresis 2 and knee 6 give max(-40, -39) = -39 dB, so the level returned is
  // 1.001 * 0.01122, about 0.01123.
  const double edge =
      std::max(gate.threshold_db, gate.threshold_db - gate.hysteresis_db + gate.knee_db / 2.0);
  // The negated comparisons catch a NaN edge too; +inf then makes every level take its logarithm.
  if (!(edge < 1000.0) || !(edge > -1000.0)) return std::numeric_limits<double>::infinity();
  return 1.001 * math::pow(10.0, edge / 20.0);
}

}  // namespace

Expander expander_new(double rate, LookaheadLength lookahead, std::span<const double> values) {
  if (values.size() != kExpanderValueCount) base::internal_error("expander descriptor shape");
  Expander unit;
  unit.rate = rate;
  // The rate and the ring must be in place before the hold is computed, as expander_hold_frames
  // reads both.
  unit.lookahead = lookahead_ring_new(lookahead);
  unit.cut = cut_filter_pair_new(rate);
  cut_filter_pair_set(unit.cut, values[kExLowCut], values[kExHighCut], false);
  copy_gain_settings(unit, values);
  unit.gate.coefficients = {expander_time_coefficient(values[kExAttack], rate),
                            expander_time_coefficient(values[kExRelease], rate)};
  unit.gate.hold_frames = expander_hold_frames(unit, values[kExHold]);
  unit.peak_decay = expander_peak_decay(values[kExPeakRelease], rate);
  unit.mean_square_coefficient = expander_time_coefficient(values[kExDetector], rate);
  unit.listen = dsp::one_pole_smoother_new(expander_listen(values[kExListen]), 4.0, rate);
  std::copy(values.begin(), values.end(), unit.values.begin());
  return unit;
}

// Changes settings while running: followers, gates and the ring's contents are left alone. A span
// of the wrong size is ignored whole.
void expander_update(Expander& unit, std::span<const double> values) noexcept {
  if (values.size() != kExpanderValueCount) return;
  // NaN never equals itself, so a NaN value counts as changed on each call.
  const auto changed = [&](ExpanderSlot slot) { return !(values[slot] == unit.values[slot]); };
  bool any = false;
  for (std::size_t i = 0; i < kExpanderValueCount; ++i) any = any || changed(ExpanderSlot(i));
  if (!any) return;
  if (changed(kExLowCut) || changed(kExHighCut)) {
    cut_filter_pair_set(unit.cut, values[kExLowCut], values[kExHighCut], true);
  }
  if (changed(kExAttack)) {
    unit.gate.coefficients[0] = expander_time_coefficient(values[kExAttack], unit.rate);
  }
  if (changed(kExRelease)) {
    unit.gate.coefficients[1] = expander_time_coefficient(values[kExRelease], unit.rate);
  }
  if (changed(kExHold)) unit.gate.hold_frames = expander_hold_frames(unit, values[kExHold]);
  if (changed(kExPeakRelease))
    unit.peak_decay = expander_peak_decay(values[kExPeakRelease], unit.rate);
  if (changed(kExDetector)) {
    unit.mean_square_coefficient = expander_time_coefficient(values[kExDetector], unit.rate);
  }
  copy_gain_settings(unit, values);
  // Only the target moves, and the per-frame smoother crossfades to it. A non-finite value keeps
  // the former target.
  if (std::isfinite(values[kExListen])) unit.listen.target = expander_listen(values[kExListen]);
  // Must follow the last use of `changed`, which compares with the stored values.
  std::copy(values.begin(), values.end(), unit.values.begin());
}

std::array<float, 2> expander_process(Expander& unit, float left, float right) noexcept {
  const StereoPair side =
      cut_filter_pair_process(unit.cut, {expander_sample(left), expander_sample(right)});
  const double blend = unit.values[kExBlend];
  std::array<double, 2> level_db;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    double& peak = unit.peak[ch];
    double& ms = unit.mean_square[ch];
    // A NaN sample keeps the decayed peak.
    peak = std::max(peak * unit.peak_decay, std::fabs(side[ch]));
    ms += (side[ch] * side[ch] - ms) * unit.mean_square_coefficient;
    // 1e-12 is -240 dB and 1e-24 its square, so both followers stop at the same level instead of
    // decaying into subnormals.
    if (peak < 1e-12) peak = 0.0;
    if (ms < 1e-24) ms = 0.0;
    // Blend 0 is pure peak and skips the root. A peak of 0.8 with a mean square of 0.16 at blend
    // 0.5 gives 0.6, about -4.4 dB.
    const double level = blend == 0.0 ? peak : peak + (std::sqrt(ms) - peak) * blend;
    level_db[ch] = 20.0 * math::log10(std::max(level, 1e-12));
  }
  expander_gate_step(unit.left_gate, unit.gate, level_db[0]);
  expander_gate_step(unit.right_gate, unit.gate, level_db[1]);
  // std::max would keep a NaN in its first argument but drops one in its second, so only the left
  // needs a test.
  const double linked = std::isnan(level_db[0]) ? level_db[1] : std::max(level_db[0], level_db[1]);
  expander_gate_step(unit.linked_gate, unit.gate, linked);

  // Audio and sidechain share one ring, so switching to listen does not shift the timing.
  const std::array<float, 4> delayed = lookahead_ring_push(
      unit.lookahead, {left, right, static_cast<float>(side[0]), static_cast<float>(side[1])});
  const double q = dsp::one_pole_smoother_step(unit.listen);
  const double mix = unit.values[kExMix];
  if (q == 1.0) return {delayed[2], delayed[3]};
  // The dry result is the delayed input too, so the latency does not depend on the mix.
  if (q == 0.0 && mix == 0.0) return {delayed[0], delayed[1]};
  const double a_linked = unit.linked_gate.smoothed_db;
  // At link 1 this is 0 and both channels follow the linked gate. At link 0.75, a left gate at 12
  // dB and a linked one at 4 dB give 4 + 8 * 0.25 = 6 dB, a gain of about 0.5.
  const double k = 1.0 - unit.values[kExLink];
  const std::array<double, 2> attenuation = {
      a_linked + (unit.left_gate.smoothed_db - a_linked) * k,
      a_linked + (unit.right_gate.smoothed_db - a_linked) * k};
  const double gain_left = math::pow(10.0, -attenuation[0] / 20.0);
  const std::array<double, 2> gains = {gain_left, attenuation[1] == attenuation[0]
                                                      ? gain_left
                                                      : math::pow(10.0, -attenuation[1] / 20.0)};
  std::array<float, 2> out;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double gain = gains[ch];
    // The gain is blended with 1 rather than the signals with each other: gain 0.5 at mix 0.5
    // multiplies by 0.75.
    double y = delayed[ch] * ((gain - 1.0) * mix + 1.0);
    y += (delayed[ch + 2] - y) * q;
    out[ch] = static_cast<float>(y);
  }
  return out;
}

void expander_process_block(Expander& unit, float* interleaved, std::size_t frames) noexcept {
  constexpr std::size_t kChunk = 64;
  const double blend = unit.values[kExBlend];
  const double mix = unit.values[kExMix];
  const double k = 1.0 - unit.values[kExLink];
  const math::MathIsa isa = unit_math_isa();
  // One value serves the whole call, as the gate settings change only in expander_update.
  const double loud = expander_loud_level(unit.gate);
  std::array<std::array<float, kChunk>, 2> side;
  std::array<std::array<double, kChunk>, 2> level;
  std::array<std::array<float, 4>, kChunk> delayed;
  std::array<double, kChunk> listen;
  std::array<bool, kChunk> shared{};
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, frames - at);
    float* x = interleaved + 2 * at;
    std::array<std::array<double, kChunk>, 2> filtered;
    for (std::size_t f = 0; f < count; ++f) {
      filtered[0][f] = expander_sample(x[2 * f]);
      filtered[1][f] = expander_sample(x[2 * f + 1]);
    }
    cut_filter_pair_process_block(unit.cut, filtered[0].data(), filtered[1].data(), count);
    for (std::size_t f = 0; f < count; ++f) {
      const StereoPair s = {filtered[0][f], filtered[1][f]};
      for (std::size_t ch = 0; ch < 2; ++ch) {
        double& peak = unit.peak[ch];
        double& ms = unit.mean_square[ch];
        peak = std::max(peak * unit.peak_decay, std::fabs(s[ch]));
        ms += (s[ch] * s[ch] - ms) * unit.mean_square_coefficient;
        if (peak < 1e-12) peak = 0.0;
        if (ms < 1e-24) ms = 0.0;
        const double l = blend == 0.0 ? peak : peak + (std::sqrt(ms) - peak) * blend;
        // The floor keeps the logarithm away from 0, as in the frame form.
        level[ch][f] = std::max(l, 1e-12);
        side[ch][f] = static_cast<float>(s[ch]);
      }
    }
    for (auto& channel : level)
      expander_levels_db(std::span<double>(channel.data(), count), loud, isa);
    bool split = false;
    bool gained = false;
    // Gates, ring and smoother step in frame order before any output is written, since the ring
    // still needs the input from `x`.
    for (std::size_t f = 0; f < count; ++f) {
      const double db_left = level[0][f];
      const double db_right = level[1][f];
      expander_gate_step(unit.left_gate, unit.gate, db_left);
      expander_gate_step(unit.right_gate, unit.gate, db_right);
      const double linked = std::isnan(db_left) ? db_right : std::max(db_left, db_right);
      expander_gate_step(unit.linked_gate, unit.gate, linked);
      delayed[f] =
          lookahead_ring_push(unit.lookahead, {x[2 * f], x[2 * f + 1], side[0][f], side[1][f]});
      const double q = dsp::one_pole_smoother_step(unit.listen);
      listen[f] = q;
      if (q == 1.0 || (q == 0.0 && mix == 0.0)) continue;
      const double a_linked = unit.linked_gate.smoothed_db;
      const double left = a_linked + (unit.left_gate.smoothed_db - a_linked) * k;
      const double right = a_linked + (unit.right_gate.smoothed_db - a_linked) * k;
      shared[f] = right == left;
      split = split || !shared[f];
      gained = true;
      // The attenuation is negated because compressor_reduction_gains expects reductions; from
      // here the level buffer holds those.
      level[0][f] = -left;
      level[1][f] = -right;
    }
    // Frames that take no gain leave their values unused; a product with 1
    // changes no bits.
    if (gained) {
      // The right buffer is converted only if some frame's channels differ. Otherwise the output
      // pass reads the left gain for both.
      for (std::size_t ch = 0; ch < (split ? 2u : 1u); ++ch) {
        compressor_reduction_gains(std::span<double>(level[ch].data(), count), 1.0);
      }
    }
    for (std::size_t f = 0; f < count; ++f) {
      const std::array<float, 4>& d = delayed[f];
      const double q = listen[f];
      if (q == 1.0) {
        x[2 * f] = d[2];
        x[2 * f + 1] = d[3];
        continue;
      }
      if (q == 0.0 && mix == 0.0) {
        x[2 * f] = d[0];
        x[2 * f + 1] = d[1];
        continue;
      }
      const std::array<double, 2> gains = {level[0][f], shared[f] ? level[0][f] : level[1][f]};
      for (std::size_t ch = 0; ch < 2; ++ch) {
        double y = d[ch] * ((gains[ch] - 1.0) * mix + 1.0);
        y += (d[ch + 2] - y) * q;
        x[2 * f + ch] = static_cast<float>(y);
      }
    }
  }
}

// Keeps settings and coefficients. The listen smoother jumps to its target, so no crossfade is
// heard after a reset.
void expander_reset(Expander& unit) noexcept {
  unit.left_gate = {};
  unit.right_gate = {};
  unit.linked_gate = {};
  unit.peak = {};
  unit.mean_square = {};
  lookahead_ring_clear(unit.lookahead);
  cut_filter_pair_set(unit.cut, unit.values[kExLowCut], unit.values[kExHighCut], false);
  unit.listen.current = unit.listen.target;
}

// Followers and gates are left out: they only scale what the ring and the filters deliver, and
// zero stays zero under any gain.
bool expander_is_silent(const Expander& unit) noexcept {
  return unit.lookahead.non_zero == 0 && unit.cut.low_cut.state_left == 0.0 &&
         unit.cut.low_cut.state_right == 0.0 && unit.cut.high_cut.state_left == 0.0 &&
         unit.cut.high_cut.state_right == 0.0;
}

}  // namespace veltrane::fx
