// The effect document: a small graph of effect nodes, each of one effect
// kind with its parameter values and weighted inputs, and the node whose
// output leaves the graph. Documents are plain values, copied and compared
// by value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/variant_of_rest.hpp"
#include "core/fx/graph/effect_parameter_id.hpp"

namespace veltrane::fx {

// The effect kinds in stored order with their names in documents: the one
// list that the ids, their count, their names, the payload's alternatives and
// the variant names of reader messages are made from.
#define VT_EFFECT_KINDS(X)                     \
  X(Input, input)                              \
  X(Gain, gain)                                \
  X(Mixer, mixer)                              \
  X(Equalizer, equalizer)                      \
  X(Echo, echo)                                \
  X(Reverb, reverb)                            \
  X(StereoWidth, stereo_width)                 \
  X(LinkedBusDynamics, linked_bus_dynamics)    \
  X(Compressor, compressor)                    \
  X(SoftClipper, soft_clipper)                 \
  X(Chorus, chorus)                            \
  X(Phaser, phaser)                            \
  X(StereoDelay, stereo_delay)                 \
  X(RoomReverb, room_reverb)                   \
  X(DeEsser, de_esser)                         \
  X(TransientShaper, transient_shaper)         \
  X(StereoTremolo, stereo_tremolo)             \
  X(AutoPan, auto_pan)                         \
  X(Flanger, flanger)                          \
  X(Saturation, saturation)                    \
  X(StereoChorus, stereo_chorus)               \
  X(TruePeakLimiter, true_peak_limiter)        \
  X(DynamicEqualizer, dynamic_equalizer)       \
  X(MultibandCompressor, multiband_compressor) \
  X(Expander, expander)                        \
  X(RotarySpeaker, rotary_speaker)             \
  X(StereoPhaser, stereo_phaser)               \
  X(AcousticRoom, acoustic_room)               \
  X(PatternDelay, pattern_delay)               \
  X(HarmonicDrive, harmonic_drive)             \
  X(ResonanceSuppressor, resonance_suppressor) \
  X(OctaveSynth, octave_synth)                 \
  X(StereoDetune, stereo_detune)               \
  X(HarmonicTremolo, harmonic_tremolo)         \
  X(EnvelopeFilter, envelope_filter)

enum class EffectKindId : std::uint8_t {
#define VT_EFFECT_KIND_ENUMERATOR(id, name) id,
  VT_EFFECT_KINDS(VT_EFFECT_KIND_ENUMERATOR)
#undef VT_EFFECT_KIND_ENUMERATOR
};

#define VT_EFFECT_KIND_ONE(id, name) +1
inline constexpr std::size_t kEffectKindCount = 0 VT_EFFECT_KINDS(VT_EFFECT_KIND_ONE);
#undef VT_EFFECT_KIND_ONE

// By id: the names in documents ("stereo_width") and in reader messages
// ("StereoWidth").
inline constexpr std::array<std::string_view, kEffectKindCount> kEffectKindDocumentNames{
#define VT_EFFECT_KIND_NAME(id, name) #name,
    VT_EFFECT_KINDS(VT_EFFECT_KIND_NAME)
#undef VT_EFFECT_KIND_NAME
};
inline constexpr std::array<std::string_view, kEffectKindCount> kEffectKindVariantNames{
#define VT_EFFECT_KIND_VARIANT_NAME(id, name) #id,
    VT_EFFECT_KINDS(VT_EFFECT_KIND_VARIANT_NAME)
#undef VT_EFFECT_KIND_VARIANT_NAME
};

enum class EqualizerMode : std::uint8_t { Peak, LowShelf, HighShelf, Lowpass, Highpass };
enum class SoftClipperMode : std::uint8_t { Cubic, Tanh, Hard, Asymmetric };
enum class ExpanderLookahead : std::uint8_t { Off, Short, Medium, Long };

// A kind without settings.
template <EffectKindId kId>
struct PlainKind {
  friend bool operator==(PlainKind, PlainKind) = default;
};

struct EqualizerKind {
  EqualizerMode mode = EqualizerMode::Peak;
  friend bool operator==(const EqualizerKind&, const EqualizerKind&) = default;
};
struct EchoKind {
  // The delay-line capacity; a NaN capacity equals nothing.
  float maximum_delay_ms = 0;
  friend bool operator==(const EchoKind&, const EchoKind&) = default;
};
struct SoftClipperKind {
  SoftClipperMode mode = SoftClipperMode::Cubic;
  friend bool operator==(const SoftClipperKind&, const SoftClipperKind&) = default;
};
struct PhaserKind {
  std::uint32_t stages = 0;
  friend bool operator==(const PhaserKind&, const PhaserKind&) = default;
};
struct ExpanderKind {
  ExpanderLookahead lookahead = ExpanderLookahead::Off;
  friend bool operator==(const ExpanderKind&, const ExpanderKind&) = default;
};

// A kind's settings: none, unless the kind names its own below.
template <EffectKindId kId>
struct EffectKindSettings {
  using type = PlainKind<kId>;
};
template <>
struct EffectKindSettings<EffectKindId::Equalizer> {
  using type = EqualizerKind;
};
template <>
struct EffectKindSettings<EffectKindId::Echo> {
  using type = EchoKind;
};
template <>
struct EffectKindSettings<EffectKindId::SoftClipper> {
  using type = SoftClipperKind;
};
template <>
struct EffectKindSettings<EffectKindId::Phaser> {
  using type = PhaserKind;
};
template <>
struct EffectKindSettings<EffectKindId::Expander> {
  using type = ExpanderKind;
};

// The alternatives follow `EffectKindId`, so a kind's index is its id.
#define VT_EFFECT_KIND_ALTERNATIVE(id, name) , typename EffectKindSettings<EffectKindId::id>::type
using EffectKindPayload =
    typename base::VariantOfRest<void VT_EFFECT_KINDS(VT_EFFECT_KIND_ALTERNATIVE)>::type;
#undef VT_EFFECT_KIND_ALTERNATIVE

struct EffectKind {
  EffectKindPayload payload;

  EffectKindId id() const noexcept { return static_cast<EffectKindId>(payload.index()); }
  friend bool operator==(const EffectKind&, const EffectKind&) = default;
};

// The kind with default settings (peak, cubic, off, no capacity, no stages).
EffectKind effect_kind(EffectKindId id);
// The kind's name in documents ("stereo_width").
std::string_view effect_kind_name(EffectKindId id) noexcept;
std::span<const std::string_view> effect_kind_names() noexcept;

// A node's parameter values, visited in key order.
using EffectParameters = std::map<EffectParameterId, double>;

struct EffectConnection {
  std::uint32_t source = 0;
  double gain = 0;
  friend bool operator==(const EffectConnection&, const EffectConnection&) = default;
};

struct EffectNodeSpec {
  std::uint32_t id = 0;
  EffectKind kind;
  EffectParameters parameters;
  std::vector<EffectConnection> inputs;
  // Float fields compare as floats: a NaN equals nothing.
  friend bool operator==(const EffectNodeSpec&, const EffectNodeSpec&) = default;
};

struct EffectDocument {
  std::uint32_t schema_version = 0;
  std::vector<EffectNodeSpec> nodes;
  std::uint32_t output = 0;
  friend bool operator==(const EffectDocument&, const EffectDocument&) = default;
};

// Schema version 1, one input node 0 without parameters or inputs, output 0.
EffectDocument effect_document_passthrough();

// Element-wise equality of two node lists; lists of unequal length differ.
bool effect_nodes_equal(std::span<const EffectNodeSpec> a, std::span<const EffectNodeSpec> b);

// The lowest schema version that can hold the kind, a parameter of it, and
// a node (its kind and every parameter it sets).
std::uint32_t effect_kind_minimal_schema_version(EffectKindId kind) noexcept;
std::uint32_t effect_parameter_minimal_schema_version(EffectKindId kind,
                                                      EffectParameterId key) noexcept;
std::uint32_t effect_node_minimal_schema_version(const EffectNodeSpec& node) noexcept;
// The lowest schema version that holds every node of the document.
std::uint32_t effect_document_minimal_schema_version(const EffectDocument& document) noexcept;

// Sets parameter `key` of the node at `position` and raises the document's
// schema version to one that holds it: every writer of a parameter goes
// through here, so a saved document never names a version too low for
// what it holds.
void effect_document_set_parameter(EffectDocument& document, std::size_t position,
                                   EffectParameterId key, double value);

// Editing helpers: the node with one more input, or with one parameter set
// (inserted or replaced).
EffectNodeSpec effect_node_with_input(EffectNodeSpec node, std::uint32_t source, double gain);
EffectNodeSpec effect_node_with_parameter(EffectNodeSpec node, EffectParameterId key, double value);

}  // namespace veltrane::fx
