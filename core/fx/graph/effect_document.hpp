// The effect document: a small graph of effect nodes, each of one effect
// kind with its parameter values and weighted inputs, and the node whose
// output leaves the graph. Documents are plain values, copied and compared
// by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/fx/graph/effect_parameter_id.hpp"

namespace veltrane::fx {

// The 35 kinds; the values are the kinds' stored order.
enum class EffectKindId : std::uint8_t {
  Input,
  Gain,
  Mixer,
  Equalizer,
  Echo,
  Reverb,
  StereoWidth,
  LinkedBusDynamics,
  Compressor,
  SoftClipper,
  Chorus,
  Phaser,
  StereoDelay,
  RoomReverb,
  DeEsser,
  TransientShaper,
  StereoTremolo,
  AutoPan,
  Flanger,
  Saturation,
  StereoChorus,
  TruePeakLimiter,
  DynamicEqualizer,
  MultibandCompressor,
  Expander,
  RotarySpeaker,
  StereoPhaser,
  AcousticRoom,
  PatternDelay,
  HarmonicDrive,
  ResonanceSuppressor,
  OctaveSynth,
  StereoDetune,
  HarmonicTremolo,
  EnvelopeFilter,
};

inline constexpr std::size_t kEffectKindCount = 35;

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

// The alternatives follow `EffectKindId`, so a kind's index is its id.
using EffectKindPayload = std::variant<
    PlainKind<EffectKindId::Input>, PlainKind<EffectKindId::Gain>, PlainKind<EffectKindId::Mixer>,
    EqualizerKind, EchoKind, PlainKind<EffectKindId::Reverb>, PlainKind<EffectKindId::StereoWidth>,
    PlainKind<EffectKindId::LinkedBusDynamics>, PlainKind<EffectKindId::Compressor>,
    SoftClipperKind, PlainKind<EffectKindId::Chorus>, PhaserKind,
    PlainKind<EffectKindId::StereoDelay>, PlainKind<EffectKindId::RoomReverb>,
    PlainKind<EffectKindId::DeEsser>, PlainKind<EffectKindId::TransientShaper>,
    PlainKind<EffectKindId::StereoTremolo>, PlainKind<EffectKindId::AutoPan>,
    PlainKind<EffectKindId::Flanger>, PlainKind<EffectKindId::Saturation>,
    PlainKind<EffectKindId::StereoChorus>, PlainKind<EffectKindId::TruePeakLimiter>,
    PlainKind<EffectKindId::DynamicEqualizer>, PlainKind<EffectKindId::MultibandCompressor>,
    ExpanderKind, PlainKind<EffectKindId::RotarySpeaker>, PlainKind<EffectKindId::StereoPhaser>,
    PlainKind<EffectKindId::AcousticRoom>, PlainKind<EffectKindId::PatternDelay>,
    PlainKind<EffectKindId::HarmonicDrive>, PlainKind<EffectKindId::ResonanceSuppressor>,
    PlainKind<EffectKindId::OctaveSynth>, PlainKind<EffectKindId::StereoDetune>,
    PlainKind<EffectKindId::HarmonicTremolo>, PlainKind<EffectKindId::EnvelopeFilter>>;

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

// Editing helpers: the node with one more input, or with one parameter set
// (inserted or replaced).
EffectNodeSpec effect_node_with_input(EffectNodeSpec node, std::uint32_t source, double gain);
EffectNodeSpec effect_node_with_parameter(EffectNodeSpec node, EffectParameterId key, double value);

}  // namespace veltrane::fx
