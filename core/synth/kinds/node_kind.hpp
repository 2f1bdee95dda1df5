// What a node of a patch is: the 38 node kinds and their payloads (over the
// option enumerations and kind numbers of node_kind_tag.hpp), the structural
// count check and equality of kinds.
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

#include "core/base/variant_of_rest.hpp"
#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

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
