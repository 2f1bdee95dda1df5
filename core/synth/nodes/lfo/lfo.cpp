/*
 * Produces a sine or triangle oscillator one sample at a time under one of two phase laws, held as
 * alternatives in the state's variant. The legacy law keeps a binary32 phase and a precomputed
 * increment; the accurate law keeps a two-part accumulator whose period is the sample rate. Both
 * read the value first and advance afterwards, so a restart is heard from phase 0 on the very next
 * step. A new frequency must be set before the step it should affect, and the lane function does
 * both for many states, gathering sines into blocks.
 */
#include "core/synth/nodes/lfo/lfo.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

// The largest binary64 value below 1, so a phase that rounds up to 1 still reads as inside the
// cycle.
constexpr double kLfoLastPhase = 0.9999999999999999;

// Infinity counts as unusable and gives 1 Hz, not the 40 Hz ceiling; finite values clamp, so -3
// gives 0 and 100 gives 40.
float lfo_frequency_of(float control) noexcept {
  if (!std::isfinite(control)) return 1.0f;
  return std::clamp(control, 0.0f, 40.0f);
}

// The triangle starts at its trough: p = 0 gives -1, 0.25 gives 0 and 0.5 gives 1, whereas the
// sine starts at 0.
float legacy_value(LfoWaveform waveform, float p) noexcept {
  if (waveform == LfoWaveform::Triangle) return 1.0f - 4.0f * std::fabs(p - 0.5f);
  return math::sin(6.2831855f * p);
}

double accurate_value(LfoWaveform waveform, double p) noexcept {
  if (waveform == LfoWaveform::Triangle) return 1.0 - 4.0 * std::fabs(p - 0.5);
  return math::sin(6.283185307179586 * p);
}

}  // namespace

// The floor keeps the rate a usable divisor and bounds the legacy increment: 40 Hz at 8000 is
// 0.005 of a cycle per sample.
double lfo_state_rate(double voice_rate) noexcept {
  if (!std::isfinite(voice_rate)) return 8000.0;
  return std::max(voice_rate, 8000.0);
}

LfoState lfo_new(double voice_rate, LfoWaveform waveform, float rate_control, LfoPhaseLaw law) {
  const double rate = lfo_state_rate(voice_rate);
  const float frequency = lfo_frequency_of(rate_control);
  LfoState state;
  state.waveform = waveform;
  if (law == LfoPhaseLaw::LegacyF32) {
    const auto rate32 = static_cast<float>(rate);
    state.phase = LfoLegacyPhase{rate32, 0.0f, frequency / rate32, frequency};
  } else {
    LfoAccuratePhase accurate;
    // With the rate as period, each step adds the frequency itself, so 2 Hz at 48000 completes a
    // cycle in 24000 steps.
    accurate.accumulator.period = rate;
    accurate.frequency = frequency;
    state.phase = accurate;
  }
  return state;
}

namespace {

// Leaves the phase alone, so a rate change bends the waveform without a jump. The value is stored
// as given; clamping happens only in lfo_new.
[[gnu::always_inline]] inline void lfo_set_frequency_inline(LfoState& state, float hz) noexcept {
  if (auto* legacy = std::get_if<LfoLegacyPhase>(&state.phase)) {
    // The quotient of the same bits is the same bits: only a moved rate
    // divides again.
    if (std::bit_cast<std::uint32_t>(hz) != std::bit_cast<std::uint32_t>(legacy->frequency)) {
      // The stored frequency is the key to the cached increment, so the two must change together.
      legacy->frequency = hz;
      legacy->increment = hz / legacy->rate;
    }
  } else {
    std::get<LfoAccuratePhase>(state.phase).frequency = hz;
  }
}

}  // namespace

void lfo_set_frequency(LfoState& state, float hz) noexcept { lfo_set_frequency_inline(state, hz); }

float lfo_step(LfoState& state) {
  if (auto* legacy = std::get_if<LfoLegacyPhase>(&state.phase)) {
    const float value = legacy_value(state.waveform, legacy->phase);
    legacy->phase += legacy->increment;
    // One subtraction is enough while the increment stays below 1; 0.998 + 0.005 wraps to about
    // 0.003.
    if (legacy->phase >= 1.0f) legacy->phase -= 1.0f;
    return value;
  }
  auto& accurate = std::get<LfoAccuratePhase>(state.phase);
  // The phase before the advance, read as the full advance reports it; the
  // advance itself needs no report.
  const double p =
      std::fmin(kLfoLastPhase, std::fmax(0.0, phase_accumulator_read(accurate.accumulator, 0.0)));
  // At 0 Hz the phase holds and the same value repeats.
  if (accurate.frequency != 0.0f) {
    phase_accumulator_advance_sum(accurate.accumulator, accurate.frequency, 1.0);
  }
  return static_cast<float>(accurate_value(state.waveform, p));
}

void lfo_step_lanes(LfoState* const* states, const float* hz, std::size_t count, float* values) {
  constexpr std::size_t kChunk = 16;
  const math::MathIsa isa = fx::unit_math_isa();
  // The binary32 sines in one block only where its short form runs four
  // lanes a register; elsewhere a lane's own sine is the faster.
  const bool narrow_block = isa == math::MathIsa::Avx2;
  std::array<double, kChunk> angles;
  std::array<double, kChunk> sines;
  std::array<std::size_t, kChunk> lanes;
  std::array<float, kChunk> narrow_angles;
  std::array<float, kChunk> narrow_sines;
  std::array<std::size_t, kChunk> narrow_lanes;
  // A count of 20 runs as chunks of 16 and 4; a count of 0 writes nothing.
  for (std::size_t first = 0; first < count; first += kChunk) {
    const std::size_t n = std::min(kChunk, count - first);
    std::size_t sine_count = 0;
    std::size_t narrow_count = 0;
    for (std::size_t j = first; j < first + n; ++j) {
      LfoState& state = *states[j];
      lfo_set_frequency_inline(state, hz[j]);
      if (state.waveform == LfoWaveform::Triangle) {
        values[j] = lfo_step(state);
        continue;
      }
      if (auto* legacy = std::get_if<LfoLegacyPhase>(&state.phase)) {
        if (!narrow_block) {
          values[j] = lfo_step(state);
          continue;
        }
        // `lfo_step`'s legacy law, its sine deferred to the block.
        narrow_angles[narrow_count] = 6.2831855f * legacy->phase;
        legacy->phase += legacy->increment;
        if (legacy->phase >= 1.0f) legacy->phase -= 1.0f;
        // Deferred lanes are packed, so their original index is kept: if only lanes 2 and 5 defer,
        // slots 0 and 1 remember 2 and 5.
        narrow_lanes[narrow_count] = j;
        ++narrow_count;
        continue;
      }
      auto& accurate = std::get<LfoAccuratePhase>(state.phase);
      // `lfo_step`'s accurate law, its sine deferred to the block.
      const double p = std::fmin(kLfoLastPhase,
                                 std::fmax(0.0, phase_accumulator_read(accurate.accumulator, 0.0)));
      if (accurate.frequency != 0.0f) {
        phase_accumulator_advance_sum(accurate.accumulator, accurate.frequency, 1.0);
      }
      angles[sine_count] = 6.283185307179586 * p;
      lanes[sine_count] = j;
      ++sine_count;
    }
    if (narrow_count != 0) {
      math::sin_block(isa, std::span<const float>(narrow_angles.data(), narrow_count),
                      std::span<float>(narrow_sines.data(), narrow_count));
      // Scatters the packed results back to the lanes they came from.
      for (std::size_t k = 0; k < narrow_count; ++k) values[narrow_lanes[k]] = narrow_sines[k];
    }
    if (sine_count != 0) {
      math::sin_block(isa, std::span<const double>(angles.data(), sine_count),
                      std::span<double>(sines.data(), sine_count));
      for (std::size_t k = 0; k < sine_count; ++k) values[lanes[k]] = static_cast<float>(sines[k]);
    }
  }
}

void lfo_restart(LfoState& state) noexcept {
  if (auto* legacy = std::get_if<LfoLegacyPhase>(&state.phase)) {
    legacy->phase = 0.0f;
  } else {
    auto& accumulator = std::get<LfoAccuratePhase>(state.phase).accumulator;
    // Both parts must be cleared, or a leftover remainder would offset the restarted phase.
    // Frequency, rate and waveform are kept.
    accumulator.hi = 0.0;
    accumulator.lo = 0.0;
  }
}

}  // namespace veltrane::synth
