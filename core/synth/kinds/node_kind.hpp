// What a node of a patch is: the 38 node kinds, their payloads and option
// enumerations, the structural count check and equality of kinds.
//
// Every operation here allocates nothing and may run on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/base/enum_names.hpp"
#include "core/base/variant_of_rest.hpp"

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

// The JSON strings of each option enumeration, in option order.
template <class Option>
struct OptionNames;
template <>
struct OptionNames<Waveform> {
  static constexpr base::EnumNames<Waveform> kNames =
      base::enum_names<Waveform>("sine", "saw", "pulse", "triangle");
};
template <>
struct OptionNames<CombMode> {
  static constexpr base::EnumNames<CombMode> kNames =
      base::enum_names<CombMode>("feedback", "decay_positive", "decay_negative");
};
template <>
struct OptionNames<FilterMode> {
  static constexpr base::EnumNames<FilterMode> kNames =
      base::enum_names<FilterMode>("lowpass", "bandpass", "highpass");
};
template <>
struct OptionNames<LadderMode> {
  static constexpr base::EnumNames<LadderMode> kNames =
      base::enum_names<LadderMode>("lowpass", "highpass");
};
template <>
struct OptionNames<MathOperation> {
  static constexpr base::EnumNames<MathOperation> kNames = base::enum_names<MathOperation>(
      "add", "subtract", "multiply", "minimum", "maximum", "absolute", "clamp");
};
template <>
struct OptionNames<LfoShape> {
  static constexpr base::EnumNames<LfoShape> kNames =
      base::enum_names<LfoShape>("sine", "triangle");
};
template <>
struct OptionNames<FunctionGeneratorMode> {
  static constexpr base::EnumNames<FunctionGeneratorMode> kNames =
      base::enum_names<FunctionGeneratorMode>("one_shot", "gated");
};
template <>
struct OptionNames<SlewMode> {
  static constexpr base::EnumNames<SlewMode> kNames =
      base::enum_names<SlewMode>("linear", "exponential");
};
template <>
struct OptionNames<SpectralInterpolation> {
  static constexpr base::EnumNames<SpectralInterpolation> kNames =
      base::enum_names<SpectralInterpolation>("polar", "cartesian");
};

// The option's JSON string.
template <class Option>
constexpr std::string_view option_name(Option option) {
  return OptionNames<Option>::kNames[static_cast<std::size_t>(option)];
}

// The option whose JSON string is `name` (exact, case-sensitive match).
template <class Option>
constexpr std::optional<Option> option_from_name(std::string_view name) {
  const auto& names = OptionNames<Option>::kNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<Option>(i);
  }
  return std::nullopt;
}

// The node kinds in kind-number order: the one list that the kind numbers,
// their count, the payload's alternatives and the variant names of reader
// messages are made from.
#define VT_NODE_KINDS(X) \
  X(Performance)         \
  X(Oscillator)          \
  X(SyncOscillator)      \
  X(MultiWaveOscillator) \
  X(Wavefolder)          \
  X(CombResonator)       \
  X(Unison)              \
  X(FmOperator)          \
  X(Additive)            \
  X(Wavetable)           \
  X(Lfo)                 \
  X(Envelope)            \
  X(Filter)              \
  X(StateVariableFilter) \
  X(LadderFilter)        \
  X(FilterBank)          \
  X(Mixer)               \
  X(Vca)                 \
  X(Math)                \
  X(Noise)               \
  X(ColoredNoise)        \
  X(PhysicalNoise)       \
  X(SampleHold)          \
  X(SampleHoldBank)      \
  X(TriggerDelay)        \
  X(Slew)                \
  X(StepSequencer)       \
  X(MusicalClock)        \
  X(SequentialSwitch)    \
  X(ControlSequencer)    \
  X(UnitDelay)           \
  X(Constant)            \
  X(Output)              \
  X(ContourEnvelope)     \
  X(FunctionGenerator)   \
  X(SpectralMorph)       \
  X(SamplePlayer)        \
  X(Granular)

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

// A node's kind: the kind number (the payload's index) and, for the kinds
// that have one, the payload fields in declaration order. A plain value.
struct NodeKind {
  // Bare kinds (no payload; the reader ignores extra keys).
  struct Performance {
    friend bool operator==(const Performance&, const Performance&) = default;
  };
  struct FmOperator {
    friend bool operator==(const FmOperator&, const FmOperator&) = default;
  };
  struct Envelope {
    friend bool operator==(const Envelope&, const Envelope&) = default;
  };
  struct StateVariableFilter {
    friend bool operator==(const StateVariableFilter&, const StateVariableFilter&) = default;
  };
  struct FilterBank {
    friend bool operator==(const FilterBank&, const FilterBank&) = default;
  };
  struct Mixer {
    friend bool operator==(const Mixer&, const Mixer&) = default;
  };
  struct Vca {
    friend bool operator==(const Vca&, const Vca&) = default;
  };
  struct Noise {
    friend bool operator==(const Noise&, const Noise&) = default;
  };
  struct SampleHold {
    friend bool operator==(const SampleHold&, const SampleHold&) = default;
  };
  struct StepSequencer {
    friend bool operator==(const StepSequencer&, const StepSequencer&) = default;
  };
  struct MusicalClock {
    friend bool operator==(const MusicalClock&, const MusicalClock&) = default;
  };
  struct UnitDelay {
    friend bool operator==(const UnitDelay&, const UnitDelay&) = default;
  };
  struct Constant {
    friend bool operator==(const Constant&, const Constant&) = default;
  };
  struct Output {
    friend bool operator==(const Output&, const Output&) = default;
  };
  struct ContourEnvelope {
    friend bool operator==(const ContourEnvelope&, const ContourEnvelope&) = default;
  };
  // Empty kinds (a payload without fields; the reader rejects extra keys).
  struct MultiWaveOscillator {
    friend bool operator==(const MultiWaveOscillator&, const MultiWaveOscillator&) = default;
  };
  struct Wavefolder {
    friend bool operator==(const Wavefolder&, const Wavefolder&) = default;
  };
  // Kinds with a payload.
  struct Oscillator {
    Waveform waveform = Waveform::Sine;
    friend bool operator==(const Oscillator&, const Oscillator&) = default;
  };
  struct SyncOscillator {
    Waveform waveform = Waveform::Sine;
    friend bool operator==(const SyncOscillator&, const SyncOscillator&) = default;
  };
  struct CombResonator {
    std::uint16_t minimum_frequency_hz = 0;
    CombMode mode = CombMode::Feedback;
    friend bool operator==(const CombResonator&, const CombResonator&) = default;
  };
  struct Unison {
    Waveform waveform = Waveform::Sine;
    std::uint8_t oscillators = 0;
    friend bool operator==(const Unison&, const Unison&) = default;
  };
  struct Additive {
    std::uint8_t partials = 0;
    friend bool operator==(const Additive&, const Additive&) = default;
  };
  struct Wavetable {
    WavetableId bank = 0;
    friend bool operator==(const Wavetable&, const Wavetable&) = default;
  };
  struct Lfo {
    LfoShape shape = LfoShape::Sine;
    friend bool operator==(const Lfo&, const Lfo&) = default;
  };
  struct Filter {
    FilterMode mode = FilterMode::Lowpass;
    friend bool operator==(const Filter&, const Filter&) = default;
  };
  struct LadderFilter {
    LadderMode mode = LadderMode::Lowpass;
    friend bool operator==(const LadderFilter&, const LadderFilter&) = default;
  };
  struct Math {
    MathOperation operation = MathOperation::Add;
    friend bool operator==(const Math&, const Math&) = default;
  };
  struct ColoredNoise {
    std::uint8_t sections = 0;
    friend bool operator==(const ColoredNoise&, const ColoredNoise&) = default;
  };
  struct PhysicalNoise {
    std::uint8_t sections = 0;
    friend bool operator==(const PhysicalNoise&, const PhysicalNoise&) = default;
  };
  struct SampleHoldBank {
    std::uint8_t channels = 0;
    friend bool operator==(const SampleHoldBank&, const SampleHoldBank&) = default;
  };
  struct TriggerDelay {
    std::uint8_t channels = 0;
    friend bool operator==(const TriggerDelay&, const TriggerDelay&) = default;
  };
  struct Slew {
    SlewMode mode = SlewMode::Linear;
    friend bool operator==(const Slew&, const Slew&) = default;
  };
  struct SequentialSwitch {
    std::uint8_t channels = 0;
    friend bool operator==(const SequentialSwitch&, const SequentialSwitch&) = default;
  };
  struct ControlSequencer {
    std::uint8_t steps = 0;
    friend bool operator==(const ControlSequencer&, const ControlSequencer&) = default;
  };
  struct FunctionGenerator {
    std::uint8_t segments = 0;
    FunctionGeneratorMode mode = FunctionGeneratorMode::OneShot;
    friend bool operator==(const FunctionGenerator&, const FunctionGenerator&) = default;
  };
  struct SpectralMorph {
    std::uint8_t partials = 0;
    SpectrumId bank = 0;
    SpectralInterpolation interpolation = SpectralInterpolation::Polar;
    friend bool operator==(const SpectralMorph&, const SpectralMorph&) = default;
  };
  struct SamplePlayer {
    SampleId sample = 0;
    friend bool operator==(const SamplePlayer&, const SamplePlayer&) = default;
  };
  struct Granular {
    SampleId sample = 0;
    std::uint8_t grains = 0;
    friend bool operator==(const Granular&, const Granular&) = default;
  };

  // Alternatives stand in kind-number order: `payload.index()` is the kind
  // number.
#define VT_NODE_KIND_ALTERNATIVE(name) , name
  using Payload = typename base::VariantOfRest<void VT_NODE_KINDS(VT_NODE_KIND_ALTERNATIVE)>::type;
#undef VT_NODE_KIND_ALTERNATIVE

  Payload payload;

  NodeKindTag tag() const noexcept { return static_cast<NodeKindTag>(payload.index()); }
  std::uint8_t number() const noexcept { return static_cast<std::uint8_t>(payload.index()); }

  friend bool operator==(const NodeKind&, const NodeKind&) = default;
};

static_assert(std::variant_size_v<NodeKind::Payload> == kNodeKindCount);

// The kind's JSON tag ("sync_oscillator").
std::string_view node_kind_tag_name(NodeKindTag tag) noexcept;
// The variant name used in reader messages ("SyncOscillator").
std::string_view node_kind_variant_name(NodeKindTag tag) noexcept;
// The kind number of a JSON tag; exact, case-sensitive match.
std::optional<NodeKindTag> node_kind_tag_from_name(std::string_view name) noexcept;
// A `NodeKind` of the tag with every payload field at zero / option 0.
NodeKind default_node_kind(NodeKindTag tag) noexcept;

// Whether the kind has no payload (bare kinds).
bool is_bare_node_kind(NodeKindTag tag) noexcept;
// Whether the kind carries a payload without fields (`multi_wave_oscillator`,
// `wavefolder`).
bool is_empty_node_kind(NodeKindTag tag) noexcept;

// The kind's primary field as the catalogues read it (a count, or an option's
// position); 0 for the kinds without a primary field.
std::uint8_t node_kind_primary_field(const NodeKind& kind) noexcept;

// Structural check before compiling: the first violated rule's message
// (comb frequency range, count limits, then catalogue consistency). The texts
// are static.
tl::expected<void, std::string_view> validate_node_counts(const NodeKind& kind) noexcept;

// Equal kind numbers and equal payload fields.
bool node_kind_equals(const NodeKind& a, const NodeKind& b) noexcept;

}  // namespace veltrane::synth
