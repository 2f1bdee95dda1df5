/*
 * Turns expression values into the signals a voice reads, by gliding and adding three banks of
 * sources: channel, note and note channel. The setters either move a source's target, so that it
 * glides, or snap value and target together; the reads step the sources, so reading is what makes
 * time pass. Two flags in the state say which banks the wide read includes. Every setter clears
 * the settled mark, and the wide step sets it again once a read has left its sources unchanged. A
 * small memo at the end caches the last transposed frequency.
 */
#include "core/synth/performance/performance_signals.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

// Expression changes glide over this time constant instead of clicking.
constexpr float kExpressionSmoothingMs = 5.0f;

// A NaN or infinite entry in an expression means "no change": callers skip it, and the source
// keeps the value and target it had.
bool counts(float value) { return std::isfinite(value); }

// With value equal to target the next step has no distance to cover, so the source stays put until
// a new target arrives. The coefficient is left alone.
void snap(SignalSmoother& smoother, double value) {
  smoother.value = value;
  smoother.target = value;
}

void snap(SignalSmoother32& smoother, float value) {
  smoother.value = value;
  smoother.target = value;
}

// The channel part jumps to the stored channel expression.
void snap_channel_part(PerformanceSignalState& state) {
  // Both precisions are set, so a voice starts from the same channel value whichever bank it is
  // read from.
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    const float value = state.channel_expression[i];
    if (!counts(value)) continue;
    snap(state.channel_smoothers[i], value);
    snap(state.channel_sources[i], value);
  }
}

void check_index(std::size_t index) {
  if (index >= kPerformanceSignalCount)
    base::internal_error("performance signal index out of range");
}

// A sum of banks can leave the unit range: 0.8 from the channel and 0.5 from the note give 1.3,
// which becomes 1. At index 0 the 1.3 is returned as it is.
template <class Float>
Float clamp_signal(std::size_t index, Float value) {
  if (index == 0) return value;
  return std::clamp(value, Float(0), Float(1));
}

}  // namespace

PerformanceSignalState new_performance_signal_state(float internal_rate) noexcept {
  PerformanceSignalState state;
  // The coefficients depend on the rate, so a state serves only the internal rate it was made for.
  const double wide = smoother_coefficient(internal_rate, kExpressionSmoothingMs);
  const float narrow = smoother_coefficient32(internal_rate, kExpressionSmoothingMs);
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    state.channel_sources[i].coefficient = wide;
    state.note_sources[i].coefficient = wide;
    state.note_channel_sources[i].coefficient = wide;
    state.channel_smoothers[i].coefficient = narrow;
  }
  return state;
}

void modular_voice_set_expression(PerformanceSignalState& state,
                                  const ExpressionValues& expression) noexcept {
  state.wide_settled = false;
  // Stored whole, entries that are not finite included; later snaps read this copy and skip those
  // entries themselves.
  state.channel_expression = expression;
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    if (!counts(expression[i])) continue;
    state.channel_smoothers[i].target = expression[i];
    state.channel_sources[i].target = expression[i];
  }
}

// Moves targets only and does not switch the note bank on: the wide read leaves these sources out
// until a note starts with its own expression.
void voice_expression_set_targets(PerformanceSignalState& state,
                                  const ExpressionValues& expression) noexcept {
  state.wide_settled = false;
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    if (counts(expression[i])) state.note_sources[i].target = expression[i];
  }
}

void voice_expression_apply_reset(PerformanceSignalState& state, const ExpressionValues& expression,
                                  bool snap_sources) noexcept {
  state.wide_settled = false;
  if (snap_sources) {
    // NaN compares unequal to 0 and so counts as a nonzero expression.
    state.note_channel_active =
        std::any_of(expression.begin(), expression.end(), [](float v) { return v != 0.0f; });
  } else {
    // A gliding bank must stay active even when every target is 0: a source at 0.6 still has to
    // fade, and dropping the bank would make the sum jump. After a snap to all zeros nothing is
    // left to fade.
    state.note_channel_active = true;
  }
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    if (!counts(expression[i])) continue;
    if (snap_sources) {
      snap(state.note_channel_sources[i], expression[i]);
    } else {
      state.note_channel_sources[i].target = expression[i];
    }
  }
}

void performance_signals_reset(PerformanceSignalState& state, bool keep_channel) noexcept {
  state.wide_settled = false;
  state.note_channel_active = false;
  state.note_sources_active = false;
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    // Needed although the bank has just been switched off: the narrow read adds the note sources
    // without looking at the flag.
    snap(state.note_sources[i], 0.0);
    snap(state.note_channel_sources[i], 0.0);
  }
  // A kept channel part goes on gliding from where it is.
  if (!keep_channel) snap_channel_part(state);
}

void performance_signals_note_start(
    PerformanceSignalState& state, bool continuing,
    const std::optional<ExpressionValues>& note_expression) noexcept {
  state.wide_settled = false;
  state.note_channel_active = false;
  for (SignalSmoother& source : state.note_channel_sources) snap(source, 0.0);
  if (!note_expression) {
    performance_signals_reset(state, continuing);
    return;
  }
  if (continuing) {
    // A binary32 voice has been gliding on its single-precision smoothers;
    // the binary64 channel sources pick up from where those are.
    if (!state.note_sources_active && !state.wide_delivery) {
      for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
        // With a smoother at 0.3 and a stored expression of 0.8, the source restarts at 0.3 and
        // heads for 0.8, so the change of bank is not heard as a jump.
        const float running = state.channel_smoothers[i].value;
        if (counts(running)) snap(state.channel_sources[i], running);
        if (counts(state.channel_expression[i])) {
          state.channel_sources[i].target = state.channel_expression[i];
        }
      }
    }
  } else {
    snap_channel_part(state);
  }
  // Set only now, because the test above needs to know whether the previous note already ran on
  // the binary64 sources.
  state.note_sources_active = true;
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    const float value = (*note_expression)[i];
    if (counts(value)) snap(state.note_sources[i], value);
  }
}

// Each call advances the sources by one step, so an index is to be read once per step. The sum is
// formed in binary64 and narrowed before the clamp.
float performance_signal_value(PerformanceSignalState& state, std::size_t index) {
  check_index(index);
  double sum =
      step_smoother(state.channel_sources[index]) + step_smoother(state.note_sources[index]);
  if (state.note_channel_active) sum += step_smoother(state.note_channel_sources[index]);
  return clamp_signal(index, static_cast<float>(sum));
}

double performance_signal_value_wide(PerformanceSignalState& state, std::size_t index) {
  check_index(index);
  const double channel = step_smoother(state.channel_sources[index]);
  double result = channel;
  if (state.note_sources_active) {
    const double note = step_smoother(state.note_sources[index]);
    const double note_channel =
        state.note_channel_active ? step_smoother(state.note_channel_sources[index]) : 0.0;
    // When all three are zero the channel's own zero is returned, sign included.
    if (channel != 0.0 || note != 0.0 || note_channel != 0.0) {
      result = compensated_sum3(channel, note, note_channel);
    }
  }
  return clamp_signal(index, result);
}

namespace {

using SignalPair = double __attribute__((vector_size(16)));

// `step_smoother` of two channel sources at once, both branches' values
// computed as the branches compute them and each source taking its own;
// then the clamp of `clamp_signal` where `clamps` (std::clamp's comparisons).
[[gnu::always_inline]] inline SignalPair step_channel_pair(SignalSmoother& first,
                                                           SignalSmoother& second,
                                                           SignalPair clamps) noexcept {
  const SignalPair value{first.value, second.value};
  const SignalPair target{first.target, second.target};
  const SignalPair coefficient{first.coefficient, second.coefficient};
  const SignalPair zero{0.0, 0.0};
  const SignalPair one{1.0, 1.0};
  // When target and value are finite but their difference overflows, as with 1.5e308 and -1.5e308,
  // the weighted form still gives a finite result: 0 at a coefficient of 0.5.
  const SignalPair distance = target - value;
  const SignalPair moved = value + coefficient * distance;
  const SignalPair bridged = target * coefficient + (one - coefficient) * value;
  // x - x is 0 exactly for a finite x.
  const SignalPair stepped =
      coefficient == one ? target : (distance - distance == zero ? moved : bridged);
  // The source keeps the unclamped value; only the returned signal is clamped. A NaN fails both
  // comparisons below and passes through.
  first.value = stepped[0];
  second.value = stepped[1];
  const SignalPair clamped = stepped < zero ? zero : (one < stepped ? one : stepped);
  return clamps != zero ? clamped : stepped;
}

}  // namespace

namespace {

// The sources' values, in the order the wide read steps them.
struct PerformanceWideValues {
  // Bit patterns, so that an unchanged NaN counts as equal and a zero that changes sign does not.
  std::array<std::uint64_t, 3 * kPerformanceSignalCount> bits{};
};

PerformanceWideValues performance_wide_values(const PerformanceSignalState& state) noexcept {
  PerformanceWideValues values;
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    values.bits[i] = base::bits_of(state.channel_sources[i].value);
    values.bits[kPerformanceSignalCount + i] = base::bits_of(state.note_sources[i].value);
    values.bits[2 * kPerformanceSignalCount + i] =
        base::bits_of(state.note_channel_sources[i].value);
  }
  return values;
}

// A step is a function of the source alone: one that left every source the
// read steps as it was leaves them so at every later read, whose signals are
// then the same.
bool performance_wide_read_at_rest(const PerformanceSignalState& state,
                                   const PerformanceWideValues& before) noexcept {
  const PerformanceWideValues after = performance_wide_values(state);
  // The banks lie in the order channel, note, note channel, so those the read stepped form a
  // prefix. Rest does not require reaching the target: a step too small to alter the binary64
  // value also counts.
  std::size_t stepped = kPerformanceSignalCount;
  if (state.note_sources_active) {
    stepped = state.note_channel_active ? 3 * kPerformanceSignalCount : 2 * kPerformanceSignalCount;
  }
  for (std::size_t k = 0; k < stepped; ++k) {
    if (after.bits[k] != before.bits[k]) return false;
  }
  return true;
}

std::array<double, kPerformanceSignalCount> performance_stepped_signals_wide(
    PerformanceSignalState& state) noexcept {
  std::array<double, kPerformanceSignalCount> signals;
  if (!state.note_sources_active) {
    // Only the channel sources count: two at a time, the pitch bend unclamped.
    std::array<SignalSmoother, kPerformanceSignalCount>& sources = state.channel_sources;
    const SignalPair low = step_channel_pair(sources[0], sources[1], SignalPair{0.0, 1.0});
    const SignalPair high = step_channel_pair(sources[2], sources[3], SignalPair{1.0, 1.0});
    signals[0] = low[0];
    signals[1] = low[1];
    signals[2] = high[0];
    signals[3] = high[1];
    return signals;
  }
  for (std::size_t i = 0; i < kPerformanceSignalCount; ++i) {
    signals[i] = performance_signal_value_wide(state, i);
  }
  return signals;
}

}  // namespace

std::array<double, kPerformanceSignalCount> step_performance_signals_wide(
    PerformanceSignalState& state) noexcept {
  // Must be taken before the step, which overwrites the values.
  const PerformanceWideValues before = performance_wide_values(state);
  const std::array<double, kPerformanceSignalCount> signals =
      performance_stepped_signals_wide(state);
  if (performance_wide_read_at_rest(state, before)) {
    // From here until a setter clears the mark, another call would return these same signals.
    state.wide_settled = true;
    state.wide_settled_signals = signals;
  }
  return signals;
}

float transpose_frequency_cached(FrequencyMemo& memo, double base_hz, double semitones) noexcept {
  // One entry, compared by bits, so a repeated NaN input is also a hit.
  if (base::bits_of(base_hz) == memo.base_bits && base::bits_of(semitones) == memo.semitones_bits) {
    return memo.frequency;
  }
  memo.base_bits = base::bits_of(base_hz);
  memo.semitones_bits = base::bits_of(semitones);
  // Twelve semitones double the frequency, 440 Hz to 880 Hz; an offset that is not finite leaves
  // the base untransposed. The clamp then catches extremes: 240 semitones above 440 Hz would be
  // about 461 MHz and become 1 MHz.
  const double factor = std::isfinite(semitones) ? math::exp2(semitones / 12.0) : 1.0;
  const double hz = base::clamp_propagating_nan(base_hz * factor, 1e-6, 1e6);
  memo.frequency = static_cast<float>(hz);
  return memo.frequency;
}

}  // namespace veltrane::synth
