// The performer's gestures as a voice hears them: four smoothed signals
// (0 pitch bend in semitones, 1 pressure, 2 mod wheel, 3 timbre), each the sum
// of the channel expression, the note's own expression and the note's channel
// expression, every source gliding with a 5 ms one-pole smoother so that
// expression never clicks. Also the voice's memoised pitch-to-frequency
// conversion. Built off the audio thread with its voice; every other
// operation here runs on the audio thread and allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/synth/performance/signal_smoother.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kPerformanceSignalCount = 4;

// Values in signal order: pitch bend, pressure, mod wheel, timbre.
using ExpressionValues = std::array<float, kPerformanceSignalCount>;

struct PerformanceSignalState {
  std::array<SignalSmoother, kPerformanceSignalCount> channel_sources;
  std::array<SignalSmoother, kPerformanceSignalCount> note_sources;
  std::array<SignalSmoother, kPerformanceSignalCount> note_channel_sources;
  // The last channel expression exactly as stored, finite or not.
  ExpressionValues channel_expression{};
  // Serve binary32 voices whose note carries no expression.
  std::array<SignalSmoother32, kPerformanceSignalCount> channel_smoothers;
  bool note_channel_active = false;
  // The note carried an expression: signals come from the binary64 sources.
  bool note_sources_active = false;
  // The voice reads its signals in double precision.
  bool wide_delivery = false;
  // Every source the wide read steps sits where a step leaves it, so each
  // wide read gives `wide_settled_signals` until a writer moves a source.
  bool wide_settled = false;
  std::array<double, kPerformanceSignalCount> wide_settled_signals{};
};

// Every value and target 0, every flag clear, 5 ms coefficients at `rate`.
PerformanceSignalState new_performance_signal_state(float internal_rate) noexcept;

// Writers. A value that is not finite leaves what it would have written.
void modular_voice_set_expression(PerformanceSignalState& state,
                                  const ExpressionValues& expression) noexcept;
void voice_expression_set_targets(PerformanceSignalState& state,
                                  const ExpressionValues& expression) noexcept;
// `snap` jumps the note's channel sources (note start, move to a held key);
// otherwise they glide.
void voice_expression_apply_reset(PerformanceSignalState& state, const ExpressionValues& expression,
                                  bool snap) noexcept;
void performance_signals_note_start(
    PerformanceSignalState& state, bool continuing,
    const std::optional<ExpressionValues>& note_expression) noexcept;
void performance_signals_reset(PerformanceSignalState& state, bool keep_channel) noexcept;

// Steps signal `index` of every counting source once and returns the sum;
// pitch bend unclamped, the others within 0..=1. An index above 3 is an
// internal error.
float performance_signal_value(PerformanceSignalState& state, std::size_t index);
double performance_signal_value_wide(PerformanceSignalState& state, std::size_t index);

// The four signals of one sub-sample of a binary32 voice: the channel
// smoothers always step; the binary64 sources are read while the note
// carries an expression.
// Inline: a voice reads it on every sub-sample.
inline std::array<float, kPerformanceSignalCount> read_performance_signals(
    PerformanceSignalState& state) noexcept {
  std::array<float, kPerformanceSignalCount> signals{};
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    signals[i] = step_smoother(state.channel_smoothers[i]);
  }
  if (state.note_sources_active) {
    for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
      signals[i] = performance_signal_value(state, i);
    }
  }
  return signals;
}
// The four signals of one wide epoch, each source stepped.
std::array<double, kPerformanceSignalCount> step_performance_signals_wide(
    PerformanceSignalState& state) noexcept;
// The four signals of one wide epoch: the stepped ones, or the settled ones
// while no source can move.
// Inline: a wide voice reads it on every sub-sample.
inline std::array<double, kPerformanceSignalCount> read_performance_signals_wide(
    PerformanceSignalState& state) noexcept {
  if (state.wide_settled) return state.wide_settled_signals;
  return step_performance_signals_wide(state);
}

// Bit patterns of the last conversion's inputs (all ones: none yet) and its
// result.
struct FrequencyMemo {
  std::uint64_t base_bits = ~std::uint64_t{0};
  std::uint64_t semitones_bits = ~std::uint64_t{0};
  float frequency = 0.0f;
};

// base * 2^(semitones / 12) within 1e-6..=1e6 Hz, recomputed only when an
// input's bits change; a non-finite offset leaves the base.
float transpose_frequency_cached(FrequencyMemo& memo, double base_hz, double semitones) noexcept;

}  // namespace veltrane::synth
