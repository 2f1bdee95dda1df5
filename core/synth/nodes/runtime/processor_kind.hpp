// The closed set of node processors. Every node of a compiled program runs
// exactly one of them; the number is the kind's position, and every table
// indexed by processor kind (dispatch, construction, reset, note start,
// checkpoint copy, storage rows) uses this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veltrane::synth {

// The processors in number order: the one list that the enumeration, its
// count, its names and the switch of `visit_processor_kind` are made from.
#define VT_PROCESSOR_KINDS(X)   \
  X(Oscillator)                 \
  X(SyncOscillator)             \
  X(MultiWaveOscillator)        \
  X(Wavefolder)                 \
  X(CombResonator)              \
  X(FmOperator)                 \
  X(NativeFmOperator)           \
  X(AdditivePartials)           \
  X(Wavetable)                  \
  X(Lfo)                        \
  X(AdsrEnvelope)               \
  X(Filter)                     \
  X(StateVariableFilter)        \
  X(LadderFilter)               \
  X(PreciseLadderFilter)        \
  X(PreciseStateVariableFilter) \
  X(FilterBank)                 \
  X(WhiteNoise)                 \
  X(ColoredNoise)               \
  X(SampleHold)                 \
  X(SampleHoldBank)             \
  X(Slew)                       \
  X(StepSequencer)              \
  X(MusicalClock)               \
  X(SequentialSwitch)           \
  X(ControlSequencer)           \
  X(TriggerDelay)               \
  X(UnitDelay)                  \
  X(WideValue)                  \
  X(Utility)                    \
  X(ContourEnvelope)            \
  X(FunctionGenerator)          \
  X(NativeFunctionGenerator)    \
  X(SpectralMorph)              \
  X(SamplePlayer)               \
  X(Granular)                   \
  X(Unison)

enum class ProcessorKind : std::uint8_t {
#define VT_PROCESSOR_KIND_ENUMERATOR(name) name,
  VT_PROCESSOR_KINDS(VT_PROCESSOR_KIND_ENUMERATOR)
#undef VT_PROCESSOR_KIND_ENUMERATOR
};

#define VT_PROCESSOR_KIND_ONE(name) +1
inline constexpr std::size_t kProcessorKindCount = 0 VT_PROCESSOR_KINDS(VT_PROCESSOR_KIND_ONE);
#undef VT_PROCESSOR_KIND_ONE

constexpr std::size_t processor_kind_index(ProcessorKind kind) noexcept {
  return static_cast<std::size_t>(kind);
}

// The enumerator's name ("SampleHold").
std::string_view processor_kind_name(ProcessorKind kind) noexcept;

}  // namespace veltrane::synth
