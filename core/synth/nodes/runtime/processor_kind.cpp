#include "core/synth/nodes/runtime/processor_kind.hpp"

#include <array>

namespace veltrane::synth {

namespace {

constexpr std::array<std::string_view, kProcessorKindCount> kNames{
    "Oscillator",
    "SyncOscillator",
    "MultiWaveOscillator",
    "Wavefolder",
    "CombResonator",
    "FmOperator",
    "NativeFmOperator",
    "AdditivePartials",
    "Wavetable",
    "Lfo",
    "AdsrEnvelope",
    "Filter",
    "StateVariableFilter",
    "LadderFilter",
    "PreciseLadderFilter",
    "PreciseStateVariableFilter",
    "FilterBank",
    "WhiteNoise",
    "ColoredNoise",
    "SampleHold",
    "SampleHoldBank",
    "Slew",
    "StepSequencer",
    "MusicalClock",
    "SequentialSwitch",
    "ControlSequencer",
    "TriggerDelay",
    "UnitDelay",
    "WideValue",
    "Utility",
    "ContourEnvelope",
    "FunctionGenerator",
    "NativeFunctionGenerator",
    "SpectralMorph",
    "SamplePlayer",
    "Granular",
    "Unison",
};

}  // namespace

std::string_view processor_kind_name(ProcessorKind kind) noexcept {
  const std::size_t index = processor_kind_index(kind);
  return index < kNames.size() ? kNames[index] : std::string_view("?");
}

}  // namespace veltrane::synth
