// The closed set of node processors. Every node of a compiled program runs
// exactly one of them; the number is the kind's position, and every table
// indexed by processor kind (dispatch, construction, reset, note start,
// checkpoint copy, storage rows) uses this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veltrane::synth {

enum class ProcessorKind : std::uint8_t {
  Oscillator = 0,
  SyncOscillator = 1,
  MultiWaveOscillator = 2,
  Wavefolder = 3,
  CombResonator = 4,
  FmOperator = 5,
  NativeFmOperator = 6,
  AdditivePartials = 7,
  Wavetable = 8,
  Lfo = 9,
  AdsrEnvelope = 10,
  Filter = 11,
  StateVariableFilter = 12,
  LadderFilter = 13,
  PreciseLadderFilter = 14,
  PreciseStateVariableFilter = 15,
  FilterBank = 16,
  WhiteNoise = 17,
  ColoredNoise = 18,
  SampleHold = 19,
  SampleHoldBank = 20,
  Slew = 21,
  StepSequencer = 22,
  MusicalClock = 23,
  SequentialSwitch = 24,
  ControlSequencer = 25,
  TriggerDelay = 26,
  UnitDelay = 27,
  WideValue = 28,
  Utility = 29,
  ContourEnvelope = 30,
  FunctionGenerator = 31,
  NativeFunctionGenerator = 32,
  SpectralMorph = 33,
  SamplePlayer = 34,
  Granular = 35,
  Unison = 36,
};

inline constexpr std::size_t kProcessorKindCount = 37;

constexpr std::size_t processor_kind_index(ProcessorKind kind) noexcept {
  return static_cast<std::size_t>(kind);
}

// The enumerator's name ("SampleHold").
std::string_view processor_kind_name(ProcessorKind kind) noexcept;

}  // namespace veltrane::synth
