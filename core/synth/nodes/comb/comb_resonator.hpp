// The comb resonator node: a feedback delay line with a one-pole damping
// low-pass in the loop and a linear fractional tap, whose delay, tap weight
// and feedback are solved so the loop's pole sits exactly at the tuned
// frequency (with a given signed feedback, or with the feedback a requested
// 60 dB decay time needs). The loop design and its frequency response are
// pure functions shared with the module's response picture; the node state
// recomputes the design only when its loop settings change bit-wise. Only
// construction allocates (the history).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/synth/compile/comb_layout.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"

namespace veltrane::synth {

// Controls: ratio, transpose, fine, feedback or decay target, damping,
// excitation gain, output gain, mix, "Clear resonance on note". Inputs:
// audio, frequency, transpose, linear_fm, feedback_offset, damping_offset,
// decay_offset, mix_offset, reset. Ten outputs.
inline constexpr std::size_t kCombControls = 9;
inline constexpr std::size_t kCombInputs = 9;
inline constexpr std::size_t kCombOutputs = 10;
inline constexpr std::size_t kCombClearOnNote = 8;

inline constexpr double kCombFeedbackLimit = 0.999999;

// The loop and output settings, in this order.
struct CombParameters {
  double frequency = 440.0;
  double feedback = 0.8;
  double damping = 0.25;
  double decay_ms = 1000.0;
  double excitation_gain = 1.0;
  double output_gain = 1.0;
  double mix = 1.0;
  friend bool operator==(const CombParameters&, const CombParameters&) = default;
};

// The loop design for one set of loop settings.
struct CombLoopDesign {
  double sample_rate = 48000.0;
  // The frequency setting when finite, else 440, before clamping.
  double requested_frequency = 440.0;
  double frequency = 440.0;
  std::uint64_t delay = 0;
  // The weight of the tap one sample beyond `delay`.
  double interpolation = 0.0;
  double feedback = 0.0;
  double damping = 0.0;
  double decay_ms = 1000.0;
  // exp(-a), a the per-sample decay rate (1 in Feedback mode).
  double decay_per_sample = 1.0;
  double required_feedback = 0.0;
  // A decay mode needed more loop gain than a stable loop allows.
  bool limited = false;
};

// Each non-finite value takes its default, then is clamped; the frequency to
// the layout's minimum up to an eighth of its rate.
CombParameters sanitize_comb_parameters(const CombParameters& parameters, const CombLayout& layout);

// The loop design (sanitizes its own copy of the settings).
CombLoopDesign comb_resonator_loop_response(const CombLayout& layout, CombMode mode,
                                            const CombParameters& parameters);

// The loop's complex transfer at `hz` (non-finite reads as 0, above half the
// rate as half the rate).
std::complex<double> comb_loop_transfer(const CombLoopDesign& design, double hz) noexcept;

// The magnitude of the node's dry/wet output at `hz`: the mix of the loop and
// the dry path, times |output gain| and the excitation gain.
double comb_output_magnitude(const CombLoopDesign& design, const CombParameters& output,
                             double hz) noexcept;

// The delay line: `capacity` entries fixed at creation, the write position
// and the count of entries written since the last clear.
struct CombHistory {
  std::vector<double> entries;
  std::uint64_t position = 0;
  std::uint64_t count = 0;
};

CombHistory comb_history_new(std::uint64_t capacity);
// Copies into the destination's own storage; the capacities must match.
void comb_history_copy(CombHistory& destination, const CombHistory& source);

struct CombResonatorState {
  CombLayout layout;
  CombHistory history;
  CombParameters parameters;
  double damped = 0.0;
  CombLoopDesign loop;
  CombMode mode = CombMode::Feedback;
  TuningCacheF32 tuning;
  bool reset_armed = false;
};

CombResonatorState build_comb_resonator_state(const CombLayout& layout, CombMode mode);

// Sanitizes `raw` into the state; the loop design is recomputed only when
// frequency, feedback, damping or decay differ bit-wise from the cached ones
// or the raw frequency changed.
void refresh_comb_resonator_state(CombResonatorState& state, const CombParameters& raw);

// The raw settings of one sample from the controls and inputs.
CombParameters comb_resonator_update_settings(CombResonatorState& state,
                                              std::span<const float> inputs,
                                              std::span<const float> controls);

void comb_resonator_step(CombResonatorState& state, std::span<const float> inputs,
                         std::span<const float> controls, std::span<float> outputs);

// Voice reset and clearing note starts: the history reads as empty again.
void comb_resonator_clear(CombResonatorState& state) noexcept;
// Copies everything, the history into `to`'s own storage.
void comb_resonator_copy(CombResonatorState& to, const CombResonatorState& from);

inline bool comb_clears_on_note(float target) noexcept { return target >= 0.5f; }

}  // namespace veltrane::synth
