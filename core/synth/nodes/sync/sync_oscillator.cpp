/*
 * Turns one sample of inputs and controls into one sample of outputs for two synced oscillator
 * nodes. A step runs in a fixed order: the front end updates the gate flags and picks the sync
 * mode, a reset found there restarts the phases, both pitches are computed, sync_phase_law_step
 * moves the phases, and its SyncMotion feeds the filters and outputs. The nodes swap pitch roles:
 * the second pitch drives the heard following phase in one and the leading clock in the other.
 * What lasts between samples sits in the caller's state struct.
 */
#include "core/synth/nodes/sync/sync_oscillator.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kSyncPulseWidth = 4;
constexpr std::size_t kSecondRatio = 7;
constexpr std::size_t kSecondTranspose = 8;
constexpr std::size_t kSecondFine = 9;
constexpr std::size_t kSyncModeControl = 11;
constexpr std::size_t kSyncTarget = 12;
constexpr std::size_t kSyncStrength = 13;
constexpr std::size_t kSyncPhaseModIndex = 14;

constexpr std::size_t kFrequencyInput = 0;
constexpr std::size_t kWidthInput = 3;
constexpr std::size_t kSecondTransposeInput = 4;
constexpr std::size_t kSecondLinearFmInput = 5;
constexpr std::size_t kTargetInput = 6;
constexpr std::size_t kStrengthInput = 7;
constexpr std::size_t kFractionInput = 9;
constexpr std::size_t kPhaseModInput = 10;
constexpr std::size_t kResetInput = 11;

constexpr double kSyncRadiansPerCycle = 6.283185307179586;

// What the shared front end decides for one sample.
struct SyncSampleLaw {
  bool reset = false;
  SyncMode mode = SyncMode::Free;
  SyncClockEvent event;
  double width = 0.5;
  // In cycles, not radians: the front end has already divided by 2 pi.
  double offset = 0.0;
  double target = 0.0;
  double strength = 1.0;
};

// A gate detector: a non-finite value disarms, an armed one disarms below
// 0.5, a disarmed one arms at 0.5 or more, which is the edge.
bool rising_gate(bool& armed, float value) noexcept {
  // NaN compares false with everything, so without this test an armed gate would stay armed
  // through it, and positive infinity would count as high. From a disarmed start, 0, 1, 1, NaN, 1
  // gives edges on the second and last values.
  if (!std::isfinite(value)) {
    armed = false;
    return false;
  }
  if (armed) {
    if (value < 0.5f) armed = false;
    return false;
  }
  if (value >= 0.5f) {
    armed = true;
    return true;
  }
  return false;
}

// Edge detectors, reset input, mode and the law inputs in double. A reset
// found here is the caller's to apply before the law runs.
SyncSampleLaw sync_front_end(SyncEdgeFlags& flags, std::span<const float> inputs,
                             std::span<const float> controls) {
  // Both checks run before any flag changes, and the step functions rely on them when they index
  // inputs and controls directly.
  base::require_length(inputs.size(), kSyncInputs);
  base::require_length(controls.size(), kSyncControls);
  SyncSampleLaw law;
  bool edge = false;
  // The external detector runs even when this sample resets or suppresses sync, so an edge that
  // lands there is used up and does not appear late on the next sample.
  if (flags.external_connected) {
    edge = rising_gate(flags.external_armed, inputs[kSyncExternalInput]);
  } else {
    flags.external_armed = false;
  }
  // Reset outranks a waiting suppression and clears it, so a restart followed at once by a reset
  // gives one free sample, not two.
  if (rising_gate(flags.reset_armed, inputs[kResetInput])) {
    flags.suppress_sync = false;
    law.reset = true;
    law.mode = SyncMode::Free;
  } else if (flags.suppress_sync) {
    flags.suppress_sync = false;
    law.mode = SyncMode::Free;
  } else {
    law.mode = sync_mode_from_control(controls[kSyncModeControl]);
  }
  const auto wide = [](float value) { return static_cast<double>(value); };
  law.width = wide(inputs[kWidthInput]) + wide(controls[kSyncPulseWidth]);
  // The modulation product is in radians. An index of 3.14159 with an input of 1 gives about 0.5,
  // half a cycle.
  law.offset =
      wide(controls[kSyncPhaseModIndex]) * wide(inputs[kPhaseModInput]) / kSyncRadiansPerCycle;
  law.target = wide(inputs[kTargetInput]) + wide(controls[kSyncTarget]);
  law.strength = wide(inputs[kStrengthInput]) + wide(controls[kSyncStrength]);
  // The fraction input is read only on a sample with an external edge; in the other two cases the
  // event carries 0.
  if (!flags.external_connected) {
    law.event = {SyncClockEvent::Kind::InternalCycle, 0.0};
  } else if (edge) {
    law.event = {SyncClockEvent::Kind::ExternalEdge, wide(inputs[kFractionInput])};
  } else {
    law.event = {SyncClockEvent::Kind::NoEdge, 0.0};
  }
  return law;
}

// The second pitch (controls 7-9, inputs 4 and 5), with its own cache.
float second_pitch_hz(TuningCacheF32& cache, std::span<const float> inputs,
                      std::span<const float> controls) noexcept {
  // The sum is in semitones and fine tune counts in hundredths: fine 50, transpose 11.5 and input
  // 0 give 12, a ratio of 2.
  float s =
      (controls[kSecondFine] / 100.0f + controls[kSecondTranspose]) + inputs[kSecondTransposeInput];
  // 192 semitones are 16 octaves, so a finite sum keeps the ratio between 2^-16 and 2^16.
  s = base::clamp_propagating_nan(s, -192.0f, 192.0f);
  // Comparing bits lets a repeated NaN match its own key. As floats, NaN would never equal the key
  // and exp2 would run again on each such sample.
  if (base::bits_of(s) != cache.key) {
    cache.key = base::bits_of(s);
    cache.ratio = math::exp2(s / 12.0f);
  }
  // Linear FM is added in Hz after the scaling, so neither ratio affects it: frequency 440,
  // control ratio 1, cached ratio 2 and FM 5 give 885 Hz.
  return inputs[kSecondLinearFmInput] +
         (inputs[kFrequencyInput] * controls[kSecondRatio]) * cache.ratio;
}

SyncPhases new_phases(double rate) noexcept {
  SyncPhases phases;
  phases.sample_rate = sync_sample_rate(rate);
  // The period comes from the rate sync_sample_rate returned, not from the argument, so it agrees
  // with phases.sample_rate.
  const double period = static_cast<double>(phases.sample_rate);
  phases.leading = {0.0, 0.0, period};
  phases.following = {0.0, 0.0, period};
  phases.polarity = 1;
  return phases;
}

// The constructors use this because no front end has checked the control count for them yet.
double control_at(std::span<const float> controls, std::size_t index) {
  base::check_index(index, controls.size());
  return static_cast<double>(controls[index]);
}

float gate_output(bool value) noexcept { return value ? 1.0f : 0.0f; }

// The event outputs both nodes end with: cycle, its fraction, sync, its
// fraction and the polarity.
void write_event_outputs(const SyncMotion& motion, std::span<float> outputs) noexcept {
  outputs[0] = gate_output(motion.cycle);
  // A fraction belongs to its event, so it is forced to 0 while the flag is low and a leftover
  // value in the motion cannot reach the output.
  outputs[1] = motion.cycle ? static_cast<float>(motion.cycle_fraction) : 0.0f;
  outputs[2] = gate_output(motion.synced);
  outputs[3] = motion.synced ? static_cast<float>(motion.sync_fraction) : 0.0f;
  outputs[4] = static_cast<float>(motion.polarity_after);
}

// This order gives index k its meaning in the classic and enhanced state arrays and in the first
// four outputs of multi_wave_step, so all of them change together.
constexpr std::array<Waveform, 4> kFourWaves{Waveform::Sine, Waveform::Saw, Waveform::Pulse,
                                             Waveform::Triangle};

// The four filtered waves of one multi-wave sample, each clamped to [-1, 1].
std::array<double, 4> multi_wave_filter(MultiWaveOscillatorState& state, double width,
                                        double offset, const SyncMotion& motion) noexcept {
  std::array<double, 4> values{};
  const double start = state.audible_start_phase;
  if (state.law == SourceFilterLaw::Classic) {
    for (std::size_t k = 0; k < 4; ++k) {
      const Waveform wave = kFourWaves[k];
      ClassicSourceFilter& classic = state.classic[k];
      // Each output joins the part kept from the previous sample with the current part. After a
      // reset nothing is kept, so half the plain wave at the start phase takes its place: a level
      // of 0.8 gives 0.4.
      const double previous =
          classic.primed ? classic.previous : 0.5 * naive_wave(wave, start, offset, width);
      const ClassicIntegrals integrals = sync_classic_integrals(motion, wave, width, offset);
      // The clamp limits the output only. The part stored for the next sample stays unclamped.
      values[k] = std::clamp(previous + integrals.current, -1.0, 1.0);
      classic.previous = integrals.next;
      classic.primed = true;
    }
    return values;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const Waveform wave = kFourWaves[k];
    EnhancedSums& sums = state.enhanced[k];
    // With no earlier samples, the three sums are seeded from the plain wave at the start phase:
    // level 1 gives about 0.9583, 0.5 and 0.0417.
    if (!state.enhanced_primed) {
      const double level = naive_wave(wave, start, offset, width);
      sums = {0.9583333333333334 * level, 0.5 * level, level / 24.0};
    }
    const std::array<double, 4> m = sync_enhanced_moments(motion, wave, width, offset);
    values[k] = std::clamp(sums.s1 + m[0], -1.0, 1.0);
    // The sums shift down one place per sample, so one set of moments reaches four outputs: m[0]
    // now, m[1] on the next sample, m[2] two later and m[3] three later. s1 must be read before
    // this line replaces it.
    sums = {sums.s2 + m[1], sums.s3 + m[2], m[3]};
  }
  // One flag covers all four waves, so it is set after the loop; set inside, it would leave the
  // later waves without their seeds.
  state.enhanced_primed = true;
  return values;
}

}  // namespace

// suppress_sync keeps its default of false, so the first sample after construction already follows
// the sync mode control, unlike the first one after a restart.
SyncOscillatorState sync_oscillator_new(double rate, Waveform waveform, SourceFilterLaw law,
                                        std::span<const float> controls, bool external_connected) {
  SyncOscillatorState state;
  state.phases = new_phases(rate);
  state.filter.law = law;
  state.waveform = waveform;
  state.flags.external_connected = external_connected;
  sync_reset_phases(state, control_at(controls, kSyncStartPhase),
                    control_at(controls, kSyncSecondStartPhase));
  return state;
}

MultiWaveOscillatorState multi_wave_oscillator_new(double rate, SourceFilterLaw law,
                                                   std::span<const float> controls,
                                                   bool external_connected) {
  MultiWaveOscillatorState state;
  state.phases = new_phases(rate);
  state.law = law;
  state.flags.external_connected = external_connected;
  // The clock leads here, so it starts from control 10 and the audible phase from control 5, the
  // reverse of sync_oscillator_new.
  multi_wave_reset_phases(state, control_at(controls, kSyncSecondStartPhase),
                          control_at(controls, kSyncStartPhase));
  return state;
}

// Leaves the gate flags and tuning caches alone. The step calls this just after the front end
// armed the reset gate; disarming it here would make a held reset input fire on every sample.
void sync_reset_phases(SyncOscillatorState& state, double leading, double following) noexcept {
  sync_phases_reset(state.phases, leading, following);
  state.following_start_phase = sync_wrapped_phase(following);
  source_filter_unprime(state.filter);
}

void multi_wave_reset_phases(MultiWaveOscillatorState& state, double sync_clock,
                             double audible) noexcept {
  sync_phases_reset(state.phases, sync_clock, audible);
  state.audible_start_phase = sync_wrapped_phase(audible);
  state.classic = {};
  state.enhanced = {};
  state.enhanced_primed = false;
}

// Disarming both gates means an input still high at the next sample counts as a new edge.
void sync_oscillator_restart(SyncOscillatorState& state, double start_phase,
                             double following_start_phase) noexcept {
  sync_reset_phases(state, start_phase, following_start_phase);
  state.flags.external_armed = false;
  state.flags.reset_armed = false;
  state.flags.suppress_sync = true;
}

void multi_wave_restart(MultiWaveOscillatorState& state, double audible_start_phase,
                        double sync_clock_start_phase) noexcept {
  // The order of the two phases differs between these functions: restart takes the audible phase
  // first, reset takes the clock first. Both are doubles, so the compiler cannot catch a swap.
  multi_wave_reset_phases(state, sync_clock_start_phase, audible_start_phase);
  state.flags.external_armed = false;
  state.flags.reset_armed = false;
  state.flags.suppress_sync = true;
}

void sync_oscillator_step(SyncOscillatorState& state, std::span<const float> inputs,
                          std::span<const float> controls, std::span<float> outputs) {
  base::require_length(outputs.size(), kSyncOscillatorOutputs);
  const SyncSampleLaw law = sync_front_end(state.flags, inputs, controls);
  // This must precede the phase step and the filter, so the sample carrying the reset already
  // moves from the start phases and the filter begins without history.
  if (law.reset) {
    sync_reset_phases(state, static_cast<double>(controls[kSyncStartPhase]),
                      static_cast<double>(controls[kSyncSecondStartPhase]));
  }
  const float leading = oscillator_tuning_f32(state.leading_tuning, inputs, controls);
  const float following = second_pitch_hz(state.following_tuning, inputs, controls);
  const SyncMotion motion =
      sync_phase_law_step(state.phases, law.target, law.strength, law.mode, law.event,
                          static_cast<double>(leading), static_cast<double>(following));
  const double width = sync_filter_width(law.width);
  const double offset = sync_filter_offset(law.offset);
  const double filtered = sync_source_filter_value(state.filter, state.waveform, width, offset,
                                                   state.following_start_phase, motion);
  const double raw = naive_wave(state.waveform, sync_read_phase(motion), offset, width);
  // The level control scales this filtered output only; the raw wave below it ignores the level.
  outputs[0] = static_cast<float>(static_cast<double>(controls[kSyncLevel]) * filtered);
  outputs[1] = static_cast<float>(raw);
  outputs[2] = static_cast<float>(motion.leading_phase_before);
  outputs[3] = static_cast<float>(sync_read_phase(motion));
  // The five event values fill slots 4 to 8, the rest of the nine outputs.
  write_event_outputs(motion, outputs.subspan(4));
}

void multi_wave_step(MultiWaveOscillatorState& state, std::span<const float> inputs,
                     std::span<const float> controls, std::span<float> outputs) {
  base::require_length(outputs.size(), kMultiWaveOutputs);
  const SyncSampleLaw law = sync_front_end(state.flags, inputs, controls);
  if (law.reset) {
    multi_wave_reset_phases(state, static_cast<double>(controls[kSyncSecondStartPhase]),
                            static_cast<double>(controls[kSyncStartPhase]));
  }
  // Here the second pitch leads as the clock, so it is passed first to the phase law, ahead of the
  // audible pitch.
  const float clock = second_pitch_hz(state.clock_tuning, inputs, controls);
  const float audible = oscillator_tuning_f32(state.audible_tuning, inputs, controls);
  const SyncMotion motion =
      sync_phase_law_step(state.phases, law.target, law.strength, law.mode, law.event,
                          static_cast<double>(clock), static_cast<double>(audible));
  const double width = sync_filter_width(law.width);
  const double offset = sync_filter_offset(law.offset);
  const std::array<double, 4> values = multi_wave_filter(state, width, offset, motion);
  const double level = static_cast<double>(controls[kSyncLevel]);
  for (std::size_t k = 0; k < 4; ++k) outputs[k] = static_cast<float>(level * values[k]);
  outputs[4] = static_cast<float>(motion.leading_phase_before);
  outputs[5] = static_cast<float>(sync_read_phase(motion));
  // Four waves and two phases come first, so the event values fill slots 6 to 10.
  write_event_outputs(motion, outputs.subspan(6));
}

void sync_state_checkpoint_copy(SyncOscillatorState& to, const SyncOscillatorState& from) {
  // Checked before the assignment because the copy replaces everything, including the law, the
  // filter history, the gate flags and the tuning caches.
  base::ensure(to.filter.law == from.filter.law, kCheckpointSyncLawText);
  to = from;
}

void multi_wave_checkpoint_copy(MultiWaveOscillatorState& to,
                                const MultiWaveOscillatorState& from) {
  base::ensure(to.law == from.law, kCheckpointSyncLawText);
  to = from;
}

}  // namespace veltrane::synth
