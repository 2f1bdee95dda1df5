/*
 * Raises or lowers one band of a stereo signal by an amount that follows that band's own level.
 * Per channel, a detector filter picks out the band, a blend of peak and RMS measures it, and
 * threshold, ratio and knee turn the level into decibels of change. Attack and release smooth that
 * change before a bell filter applies it to the input. Construction runs the update once to derive
 * the coefficients; later updates rederive just what changed. The per-sample and block paths
 * advance the same state, so their arithmetic has to stay in step.
 */
#include "core/fx/units/eq/dynamic_equalizer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// Positions in the value array, so the order here must match the order in which callers pass the
// values.
enum DynamicSlot : std::size_t {
  kDynFrequency,
  kDynQ,
  kDynStaticGain,
  kDynRange,
  kDynThreshold,
  kDynRatio,
  kDynKnee,
  kDynAttack,
  kDynRelease,
  kDynBlend,
  kDynDetector,
  kDynLink,
  kDynListen,
};

// Step of a one-pole smoother with a time constant of `ms`: 10 ms at 48000 Hz is 480 samples,
// giving 1 - exp(-1/480), about 0.0021 of the remaining distance per sample.
double dynamic_coefficient(double ms, double rate) noexcept {
  return 1.0 - math::exp(-1000.0 / (ms * rate));
}

// Turns subnormal floats into zero, so a decaying follower ends at exactly 0 instead of lingering
// in tiny values. NaN fails the comparison and passes through.
float dynamic_flush(float x) noexcept { return std::fabs(x) < 1.17549435e-38f ? 0.0f : x; }

bool dynamic_filter_at_rest(const filter::TptStateVariableFilterF64& f) noexcept {
  return f.ic1eq == 0.0 && f.ic2eq == 0.0;
}

// log10 of each level in place, except those below `quiet`, which become
// -inf (the gain computer gives them no reduction either way).
void dynamic_levels_log(std::span<double> levels, double quiet, math::MathIsa isa) noexcept {
  // Levels worth a logarithm are packed together for one block call, then scattered back through
  // `index`. Entries past 64 would stay unconverted, so callers pass at most 64.
  std::array<double, 64> packed;
  std::array<std::uint8_t, 64> index;
  std::size_t n = 0;
  for (std::size_t i = 0; i < levels.size() && i < packed.size(); ++i) {
    if (levels[i] < quiet) {
      levels[i] = -std::numeric_limits<double>::infinity();
      continue;
    }
    packed[n] = levels[i];
    index[n] = static_cast<std::uint8_t>(i);
    ++n;
  }
  if (n == 0) return;
  const std::span<double> logs(packed.data(), n);
  math::log10_block(isa, logs, logs);
  for (std::size_t k = 0; k < n; ++k) levels[index[k]] = packed[k];
}

// 10 to each exponent in place; 10^0 is 1 without a power.
void dynamic_amplitudes(std::span<double> exponents, math::MathIsa isa) noexcept {
  std::array<double, 64> packed;
  std::array<std::uint8_t, 64> index;
  std::size_t n = 0;
  for (std::size_t i = 0; i < exponents.size() && i < packed.size(); ++i) {
    if (exponents[i] == 0.0) {
      exponents[i] = 1.0;
      continue;
    }
    packed[n] = exponents[i];
    index[n] = static_cast<std::uint8_t>(i);
    ++n;
  }
  if (n == 0) return;
  const std::span<double> powers(packed.data(), n);
  math::pow_block(isa, 10.0, powers, powers);
  for (std::size_t k = 0; k < n; ++k) exponents[index[k]] = packed[k];
}

}  // namespace

DynamicEqualizer dynamic_equalizer_new(float rate, std::span<const double> values) {
  if (values.size() != kDynamicEqualizerValueCount) {
    base::internal_error("dynamic EQ descriptor shape");
  }
  DynamicEqualizer unit;
  unit.rate = rate;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    unit.detector[ch] = filter::tpt_svf_f64_new(rate);
    unit.bell[ch] = filter::tpt_svf_f64_new(rate);
  }
  // NaN equals nothing, so the first update sees each value as changed and derives all
  // coefficients. The rate has to be set before this, since the time constants use it.
  unit.values.fill(std::numeric_limits<double>::quiet_NaN());
  dynamic_equalizer_update(unit, values);
  return unit;
}

void dynamic_equalizer_update(DynamicEqualizer& unit, std::span<const double> v) noexcept {
  if (v.size() != kDynamicEqualizerValueCount) return;
  const auto changed = [&](DynamicSlot slot) { return !(v[slot] == unit.values[slot]); };
  if (changed(kDynFrequency) || changed(kDynQ)) {
    for (auto& f : unit.detector) filter::tpt_svf_f64_update(f, v[kDynFrequency], v[kDynQ]);
  }
  // Decibels of change per decibel over the threshold: ratio 4 gives 0.75, and ratio 1 gives 0,
  // which turns the gain computer off.
  if (changed(kDynRatio)) unit.slope = 1.0 - 1.0 / v[kDynRatio];
  if (changed(kDynAttack)) unit.attack_coefficient = dynamic_coefficient(v[kDynAttack], unit.rate);
  if (changed(kDynRelease)) {
    unit.release_coefficient = dynamic_coefficient(v[kDynRelease], unit.rate);
  }
  if (changed(kDynDetector)) {
    unit.mean_square_coefficient = dynamic_coefficient(v[kDynDetector], unit.rate);
  }
  // Stored last, because the comparisons above need the previous values.
  std::copy(v.begin(), v.end(), unit.values.begin());
}

std::array<float, 2> dynamic_equalizer_process(DynamicEqualizer& unit, float left,
                                               float right) noexcept {
  const std::array<double, 2> x = {left, right};
  const auto& v = unit.values;
  const double range = v[kDynRange];
  const double limit = std::fabs(range);
  const double knee = v[kDynKnee];
  const double blend = v[kDynBlend];
  std::array<double, 2> band;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double bp = filter::tpt_svf_tick(unit.detector[ch], x[ch]).bp;
    const double u = unit.detector[ch].k * bp;
    band[ch] = u;
    float& ms = unit.mean_square[ch];
    ms = dynamic_flush(static_cast<float>(ms + (u * u - ms) * unit.mean_square_coefficient));
    const double magnitude = std::fabs(u);
    // Blend 0 is pure peak and skips the square root, 1 is pure RMS: peak 0.5 and RMS 0.3 at blend
    // 0.5 give 0.4.
    double level =
        blend == 0.0 ? magnitude : magnitude + (std::sqrt(double{ms}) - magnitude) * blend;
    // The floor of -120 dB keeps the logarithm finite on silence.
    level = std::max(level, 1e-6);
    double amount = 0.0;
    if (range != 0.0 && unit.slope != 0.0) {
      const double over = 20.0 * math::log10(level) - v[kDynThreshold];
      // The quadratic meets both straight parts without a jump. With knee 6 and slope 0.75, `over`
      // = -3 gives 0, 0 gives 0.5625 and +3 gives 2.25, the same as 0.75 * 3.
      if (knee > 0.0 && std::fabs(over) < knee / 2.0) {
        amount = unit.slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
      } else if (over > 0.0) {
        amount = unit.slope * over;
      }
      // std::min would return a NaN first argument unchanged, so NaN is replaced by the limit
      // explicitly.
      amount = std::isnan(amount) ? limit : std::min(amount, limit);
    }
    float& g = unit.gain_db[ch];
    const double k = amount > g ? unit.attack_coefficient : unit.release_coefficient;
    g = dynamic_flush(static_cast<float>(g + (amount - g) * k));
  }
  // std::max keeps its first argument when either is NaN, so only a NaN in channel 0 needs its own
  // case; one bad channel then doesn't spoil the link.
  const float linked =
      std::isnan(unit.gain_db[0]) ? unit.gain_db[1] : std::max(unit.gain_db[0], unit.gain_db[1]);
  const double sign = range < 0.0 ? -1.0 : 1.0;
  double boost = 0.0;
  double last_bell_db = 0.0;
  std::array<float, 2> out;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double g = unit.gain_db[ch];
    const double a = g + (linked - g) * v[kDynLink];
    // The smoothed gain is a positive amount and the range's sign sets its direction. With gains 6
    // and 2, link 0.5, range -12 and static gain 1, channel 1 gets 1 - 4 = -3 dB. Capping again
    // matters when the range has just shrunk and the gain is still releasing.
    const double bell_db = v[kDynStaticGain] + sign * std::min(a, limit);
    // On a match `boost` carries over from channel 0 and the coefficients are copied, but not
    // ic1eq and ic2eq: each channel keeps its own filter memory.
    if (ch == 0 || bell_db != last_bell_db) {
      boost = filter::tpt_svf_f64_update_bell(unit.bell[ch], v[kDynFrequency], v[kDynQ], bell_db);
    } else {
      // Linked channels share one bell.
      unit.bell[1].cutoff = unit.bell[0].cutoff;
      unit.bell[1].k = unit.bell[0].k;
      unit.bell[1].g = unit.bell[0].g;
      unit.bell[1].a1 = unit.bell[0].a1;
      unit.bell[1].a2 = unit.bell[0].a2;
      unit.bell[1].a3 = unit.bell[0].a3;
    }
    last_bell_db = bell_db;
    const double bp = filter::tpt_svf_tick(unit.bell[ch], x[ch]).bp;
    double y = x[ch] + boost * unit.bell[ch].k * bp;
    y += v[kDynListen] * (band[ch] - y);
    out[ch] = static_cast<float>(y);
  }
  return out;
}

// Works in chunks of 64 frames, in separate passes, so logarithms and powers run as blocks. This
// is possible because detection reads the input alone; the samples are overwritten only in the
// last pass.
void dynamic_equalizer_process_block(DynamicEqualizer& unit, float* interleaved,
                                     std::size_t frames) noexcept {
  constexpr std::size_t kChunk = 64;
  const auto& v = unit.values;
  const double range = v[kDynRange];
  const double limit = std::fabs(range);
  const double knee = v[kDynKnee];
  const double blend = v[kDynBlend];
  const bool detecting = range != 0.0 && unit.slope != 0.0;
  const double sign = range < 0.0 ? -1.0 : 1.0;
  const math::MathIsa isa = unit_math_isa();
  // Below threshold - knee / 2 no level is reduced; the margin (0.0087 dB)
  // is far above the rounding of the decibels.
  const double edge_db = knee > 0.0 ? v[kDynThreshold] - knee / 2.0 : v[kDynThreshold];
  // For threshold -20 and knee 6 the edge is -23 dB, so `quiet` is about 0.0707. With a huge or
  // NaN edge it is 0, and no level skips the logarithm.
  const double quiet =
      detecting && edge_db < 1000.0 ? 0.999 * math::pow(10.0, edge_db / 20.0) : 0.0;
  std::array<std::array<double, kChunk>, 2> band;
  std::array<std::array<double, kChunk>, 2> level;
  std::array<std::array<double, kChunk>, 2> amplitude;
  std::array<bool, kChunk> own_bell;
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, frames - at);
    float* x = interleaved + 2 * at;
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const double in = x[2 * f + ch];
        const double bp = filter::tpt_svf_tick(unit.detector[ch], in).bp;
        const double u = unit.detector[ch].k * bp;
        band[ch][f] = u;
        float& ms = unit.mean_square[ch];
        ms = dynamic_flush(static_cast<float>(ms + (u * u - ms) * unit.mean_square_coefficient));
        const double magnitude = std::fabs(u);
        const double l =
            blend == 0.0 ? magnitude : magnitude + (std::sqrt(double{ms}) - magnitude) * blend;
        level[ch][f] = std::max(l, 1e-6);
      }
    }
    if (detecting) {
      for (auto& channel : level) {
        dynamic_levels_log(std::span<double>(channel.data(), count), quiet, isa);
      }
    }
    bool split = false;
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        double amount = 0.0;
        if (detecting) {
          // `level` holds log10 values by now. A skipped level's -inf fails both tests below,
          // leaving the amount at 0.
          const double over = 20.0 * level[ch][f] - v[kDynThreshold];
          if (knee > 0.0 && std::fabs(over) < knee / 2.0) {
            amount = unit.slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
          } else if (over > 0.0) {
            amount = unit.slope * over;
          }
          amount = std::isnan(amount) ? limit : std::min(amount, limit);
        }
        float& g = unit.gain_db[ch];
        const double k = amount > g ? unit.attack_coefficient : unit.release_coefficient;
        g = dynamic_flush(static_cast<float>(g + (amount - g) * k));
      }
      const float linked = std::isnan(unit.gain_db[0]) ? unit.gain_db[1]
                                                       : std::max(unit.gain_db[0], unit.gain_db[1]);
      std::array<double, 2> bell_db;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const double g = unit.gain_db[ch];
        const double a = g + (linked - g) * v[kDynLink];
        bell_db[ch] = v[kDynStaticGain] + sign * std::min(a, limit);
        // Holds just the exponent here; a later pass raises 10 to it.
        amplitude[ch][f] = filter::tpt_bell_amplitude_exponent(bell_db[ch]);
      }
      own_bell[f] = bell_db[1] != bell_db[0];
      split = split || own_bell[f];
    }
    // If the bells match in every frame of the chunk, channel 1's powers are skipped. Its row then
    // still holds exponents, which the last pass never reads because `own_bell` is false
    // throughout.
    for (std::size_t ch = 0; ch < (split ? 2u : 1u); ++ch) {
      dynamic_amplitudes(std::span<double>(amplitude[ch].data(), count), isa);
    }
    for (std::size_t f = 0; f < count; ++f) {
      double boost = 0.0;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        if (ch == 0 || own_bell[f]) {
          boost = filter::tpt_svf_f64_update_bell_amplitude(unit.bell[ch], v[kDynFrequency],
                                                            v[kDynQ], amplitude[ch][f]);
        } else {
          unit.bell[1].cutoff = unit.bell[0].cutoff;
          unit.bell[1].k = unit.bell[0].k;
          unit.bell[1].g = unit.bell[0].g;
          unit.bell[1].a1 = unit.bell[0].a1;
          unit.bell[1].a2 = unit.bell[0].a2;
          unit.bell[1].a3 = unit.bell[0].a3;
        }
        const double in = x[2 * f + ch];
        const double bp = filter::tpt_svf_tick(unit.bell[ch], in).bp;
        double y = in + boost * unit.bell[ch].k * bp;
        y += v[kDynListen] * (band[ch][f] - y);
        x[2 * f + ch] = static_cast<float>(y);
      }
    }
  }
}

// Clears signal memory but keeps values and coefficients, so no update is needed afterwards.
void dynamic_equalizer_reset(DynamicEqualizer& unit) noexcept {
  for (std::size_t ch = 0; ch < 2; ++ch) {
    for (auto* f : {&unit.detector[ch], &unit.bell[ch]}) {
      f->ic1eq = 0.0;
      f->ic2eq = 0.0;
    }
  }
  unit.mean_square = {};
  unit.gain_db = {};
}

// A gain still releasing doesn't count: it only scales the bell's band, which is zero while the
// filters are empty and the input is silent.
bool dynamic_equalizer_is_silent(const DynamicEqualizer& unit) noexcept {
  for (std::size_t ch = 0; ch < 2; ++ch) {
    if (!dynamic_filter_at_rest(unit.detector[ch]) || !dynamic_filter_at_rest(unit.bell[ch]))
      return false;
  }
  return true;
}

}  // namespace veltrane::fx
