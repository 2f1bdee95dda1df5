// The vocabulary of node kinds without the kinds themselves: asset
// identities, the option enumerations of the payloads, the kind numbers and
// the structural limits. A header that only names a `NodeKind` (by reference
// or pointer) includes this one; `node_kind.hpp` completes the type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::synth {

// Asset identities within one patch; each names a `WavetableSpec`,
// `SpectrumSpec` or `SampleSpec` of the same patch by its `id`.
using WavetableId = std::uint32_t;
using SpectrumId = std::uint32_t;
using SampleId = std::uint32_t;

// Option enumerations of the payloads. An option's position is its stored
// value, which the port and parameter catalogues read.
enum class Waveform : std::uint8_t { Sine, Saw, Pulse, Triangle };
enum class CombMode : std::uint8_t { Feedback, DecayPositive, DecayNegative };
enum class FilterMode : std::uint8_t { Lowpass, Bandpass, Highpass };
// Not `FilterMode`: the ladder has no bandpass, so its highpass is option 1.
enum class LadderMode : std::uint8_t { Lowpass, Highpass };
enum class MathOperation : std::uint8_t {
  Add,
  Subtract,
  Multiply,
  Minimum,
  Maximum,
  Absolute,
  Clamp
};
enum class LfoShape : std::uint8_t { Sine, Triangle };
enum class FunctionGeneratorMode : std::uint8_t { OneShot, Gated };
enum class SlewMode : std::uint8_t { Linear, Exponential };
enum class SpectralInterpolation : std::uint8_t { Polar, Cartesian };

// The node kinds in kind-number order, each with the node processors it
// brings: the one list that the kind numbers, their count, the payload's
// alternatives, the tables of kind descriptors and the processor numbers
// (`ProcessorKind`, in the order the kinds bring them) are made from. A kind
// brings the processors that it runs first, by its descriptor's processor
// or alternative; a kind that runs only processors brought before it brings
// none. Each kind has a folder of its own, core/synth/kinds/<tag>/, with its
// payload, its descriptor and its port and parameter lists, and each
// processor its binding, core/synth/nodes/runtime/bindings/<name>_binding.hpp;
// the build includes them from lists it makes of this one
// (core/synth/kinds/CMakeLists.txt), so a new kind adds its line here and
// its files, and nothing else names them.
// clang-format off
#define VT_NODE_KINDS_AND_PROCESSORS(K, P)                                      \
  K(Performance) P(Utility)                                                     \
  K(Oscillator) P(Oscillator)                                                   \
  K(SyncOscillator) P(SyncOscillator)                                           \
  K(MultiWaveOscillator) P(MultiWaveOscillator)                                 \
  K(Wavefolder) P(Wavefolder)                                                   \
  K(CombResonator) P(CombResonator)                                             \
  K(Unison) P(Unison)                                                           \
  K(FmOperator) P(FmOperator) P(NativeFmOperator)                               \
  K(Additive) P(AdditivePartials)                                               \
  K(Wavetable) P(Wavetable)                                                     \
  K(Lfo) P(Lfo)                                                                 \
  K(Envelope) P(AdsrEnvelope)                                                   \
  K(Filter) P(Filter)                                                           \
  K(StateVariableFilter) P(StateVariableFilter) P(PreciseStateVariableFilter)   \
  K(LadderFilter) P(LadderFilter) P(PreciseLadderFilter)                        \
  K(FilterBank) P(FilterBank)                                                   \
  K(Mixer)                                                                      \
  K(Vca)                                                                        \
  K(Math)                                                                       \
  K(Noise) P(WhiteNoise)                                                        \
  K(ColoredNoise) P(ColoredNoise)                                               \
  K(PhysicalNoise)                                                              \
  K(SampleHold) P(SampleHold) P(WideValue)                                      \
  K(SampleHoldBank) P(SampleHoldBank)                                           \
  K(TriggerDelay) P(TriggerDelay)                                               \
  K(Slew) P(Slew)                                                               \
  K(StepSequencer) P(StepSequencer)                                             \
  K(MusicalClock) P(MusicalClock)                                               \
  K(SequentialSwitch) P(SequentialSwitch)                                       \
  K(ControlSequencer) P(ControlSequencer)                                       \
  K(UnitDelay) P(UnitDelay)                                                     \
  K(Constant)                                                                   \
  K(Output)                                                                     \
  K(ContourEnvelope) P(ContourEnvelope)                                         \
  K(FunctionGenerator) P(FunctionGenerator) P(NativeFunctionGenerator)          \
  K(SpectralMorph) P(SpectralMorph)                                             \
  K(SamplePlayer) P(SamplePlayer)                                               \
  K(Granular) P(Granular)
// clang-format on

#define VT_NODE_KINDS_NONE(name)
// Calls X(Kind) for each node kind.
#define VT_NODE_KINDS(X) VT_NODE_KINDS_AND_PROCESSORS(X, VT_NODE_KINDS_NONE)
// Calls X(Processor) for each node processor.
#define VT_PROCESSOR_KINDS(X) VT_NODE_KINDS_AND_PROCESSORS(VT_NODE_KINDS_NONE, X)

// The kind number: a kind's position in the list, by which the port and
// parameter catalogues and the node processors find what belongs to it.
enum class NodeKindTag : std::uint8_t {
#define VT_NODE_KIND_ENUMERATOR(name) name,
  VT_NODE_KINDS(VT_NODE_KIND_ENUMERATOR)
#undef VT_NODE_KIND_ENUMERATOR
};

#define VT_NODE_KIND_ONE(name) +1
inline constexpr std::size_t kNodeKindCount = 0 VT_NODE_KINDS(VT_NODE_KIND_ONE);
#undef VT_NODE_KIND_ONE

// Structural limits, inclusive; checked by `validate_node_counts`.
inline constexpr std::uint16_t kCombMinimumFrequencyLowHz = 20;
inline constexpr std::uint16_t kCombMinimumFrequencyHighHz = 1000;
inline constexpr std::uint8_t kMaxUnisonOscillators = 16;
inline constexpr std::uint8_t kMaxPartials = 64;       // additive and spectral_morph
inline constexpr std::uint8_t kMaxNoiseSections = 32;  // colored_noise and physical_noise
inline constexpr std::uint8_t kMaxSampleHoldBankChannels = 32;
inline constexpr std::uint8_t kMaxTriggerDelayChannels = 32;
inline constexpr std::uint8_t kMaxSequentialSwitchChannels = 16;
inline constexpr std::uint8_t kMaxControlSequencerSteps = 32;
inline constexpr std::uint8_t kMaxFunctionGeneratorSegments = 64;
inline constexpr std::uint8_t kMaxGranularGrains = 64;

// Complete in core/synth/kinds/node_kind.hpp.
struct NodeKind;

}  // namespace veltrane::synth
