// Precision and numeric-law rules that keep an edited patch consistent: the
// patch-wide precision selections, the per-node numeric-law selections, the
// settling of a new or replaced node's laws, the conversion of incoming
// mapping numbers and the whole-patch binary64 promotions. The rules only
// ever raise the schema version; clearing a flag clears what depends on it.
#pragma once

#include <cstdint>
#include <variant>

#include "core/sound/edit/edit_result.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::sound {

// Patch-wide precision choices; `binary64` false is the default precision.
struct VoiceEnvelopeLawSelection {
  synth::RecurrenceLaw law = synth::RecurrenceLaw::LegacyF32;
  friend bool operator==(const VoiceEnvelopeLawSelection&,
                         const VoiceEnvelopeLawSelection&) = default;
};
struct ControlPrecisionSelection {
  bool binary64 = false;
  friend bool operator==(const ControlPrecisionSelection&,
                         const ControlPrecisionSelection&) = default;
};
struct SignalPrecisionSelection {
  bool binary64 = false;
  friend bool operator==(const SignalPrecisionSelection&,
                         const SignalPrecisionSelection&) = default;
};
struct ParameterPrecisionSelection {
  bool binary64 = false;
  friend bool operator==(const ParameterPrecisionSelection&,
                         const ParameterPrecisionSelection&) = default;
};
struct TargetPrecisionSelection {
  bool binary64 = false;
  friend bool operator==(const TargetPrecisionSelection&,
                         const TargetPrecisionSelection&) = default;
};
struct MappingPrecisionSelection {
  bool binary64 = false;
  friend bool operator==(const MappingPrecisionSelection&,
                         const MappingPrecisionSelection&) = default;
};

using PrecisionSelection =
    std::variant<VoiceEnvelopeLawSelection, ControlPrecisionSelection, SignalPrecisionSelection,
                 ParameterPrecisionSelection, TargetPrecisionSelection, MappingPrecisionSelection>;

// Per-node numeric-law choices.
struct FilterNumericsSelection {
  synth::NodeId node = 0;
  synth::NodeNumerics law = synth::NodeNumerics::Original;
  friend bool operator==(const FilterNumericsSelection&, const FilterNumericsSelection&) = default;
};
struct FunctionNumericsSelection {
  synth::NodeId node = 0;
  synth::NodeNumerics law = synth::NodeNumerics::Original;
  friend bool operator==(const FunctionNumericsSelection&,
                         const FunctionNumericsSelection&) = default;
};
struct OscillatorPrecisionSelection {
  synth::NodeId node = 0;
  synth::NodeNumerics law = synth::NodeNumerics::Original;
  friend bool operator==(const OscillatorPrecisionSelection&,
                         const OscillatorPrecisionSelection&) = default;
};
struct FmNumericsSelection {
  synth::NodeId node = 0;
  synth::NodeNumerics law = synth::NodeNumerics::Original;
  friend bool operator==(const FmNumericsSelection&, const FmNumericsSelection&) = default;
};

using NumericLawSelection = std::variant<FilterNumericsSelection, FunctionNumericsSelection,
                                         OscillatorPrecisionSelection, FmNumericsSelection>;

// Lowest schema version that holds each feature.
inline constexpr std::uint32_t kSchemaWideMacroIds = 29;
inline constexpr std::uint32_t kSchemaBalancedSampleReduction = 30;
inline constexpr std::uint32_t kSchemaSyncFilter = 31;
inline constexpr std::uint32_t kSchemaReconstructed20 = 32;
inline constexpr std::uint32_t kSchemaMoment20 = 33;
inline constexpr std::uint32_t kSchemaAccurateLfoPhase = 35;
inline constexpr std::uint32_t kSchemaAccurateEnvelope = 36;
inline constexpr std::uint32_t kSchemaAccurateOscillatorPhase = 37;
inline constexpr std::uint32_t kSchemaBinary64Tuning = 38;
inline constexpr std::uint32_t kSchemaBinary64Signal = 39;
inline constexpr std::uint32_t kSchemaBinary64Parameters = 40;
inline constexpr std::uint32_t kSchemaBinary64Targets = 41;
inline constexpr std::uint32_t kSchemaBinary64Filter = 42;
inline constexpr std::uint32_t kSchemaBinary64Function = 43;
inline constexpr std::uint32_t kSchemaBinary64Mapping = 44;
inline constexpr std::uint32_t kSchemaBinary64Oscillator = 45;
inline constexpr std::uint32_t kSchemaBinary64Fm = 46;

// `schema_version` becomes at least `version`.
void raise_schema_version(synth::Patch& patch, std::uint32_t version) noexcept;

// Never fails.
void apply_precision_selection(synth::Patch& patch, const PrecisionSelection& selection);
EditResult apply_numeric_law_selection(synth::Patch& patch, const NumericLawSelection& selection);

// Each does nothing unless its law is binary64 on `node`; otherwise it checks
// the node's kind and makes the patch's signal and parameter precision
// binary64 (the oscillator rule also switches the node to accurate phase and
// binary64 tuning).
EditResult check_binary64_oscillator_precision(synth::Patch& patch, synth::NodeSpec& node);
EditResult check_binary64_filter_numerics(synth::Patch& patch, const synth::NodeSpec& node);
EditResult check_binary64_function_numerics(synth::Patch& patch, const synth::NodeSpec& node);
EditResult check_binary64_fm_numerics(synth::Patch& patch, const synth::NodeSpec& node);

// Settles `node`'s laws as a new node (`replaced` null) or against the node
// it replaces. Changes `node` and may raise the patch's flags and version.
EditResult settle_node_laws(synth::Patch& patch, synth::NodeSpec& node,
                            const synth::NodeSpec* replaced);

// An incoming mapping number in the patch's mapping precision.
tl::expected<synth::MappingValue, AuthoringError> convert_mapping_value(
    const synth::Patch& patch, const synth::MappingValue& value);
// Scale, then offset; the first failure leaves the record unchanged.
EditResult convert_cable_mapping(const synth::Patch& patch, synth::Cable& cable);
EditResult convert_modulation_mapping(const synth::Patch& patch,
                                      synth::ParameterModulation& modulation);
// The value, then each route's depth in route order.
EditResult convert_macro_mapping(const synth::Patch& patch, synth::MacroSpec& macro);

void promote_patch_to_binary64_targets(synth::Patch& patch);
void promote_patch_to_binary64_mapping(synth::Patch& patch);

// The laws a patch builder wants its new nodes to have.
struct NodeLawProfile {
  // 0 legacy, 1 accurate phase, 2 and binary64 tuning, 3 and binary64
  // precision.
  std::uint8_t oscillator_level = 0;
  std::optional<synth::SyncFilter> sync_filter;
  synth::ParameterDomain parameter_domain = synth::ParameterDomain::Binary32;
  synth::NodeNumerics filter_numerics = synth::NodeNumerics::Original;
  synth::NodeNumerics function_numerics = synth::NodeNumerics::Original;
  synth::NodeNumerics fm_numerics = synth::NodeNumerics::Original;
  synth::RecurrenceLaw envelope_law = synth::RecurrenceLaw::LegacyF32;
  synth::RecurrenceLaw lfo_phase_law = synth::RecurrenceLaw::LegacyF32;
};

// A node of `kind` with the profile's laws where its kind takes them.
synth::NodeSpec node_from_law_profile(synth::NodeId id, const synth::NodeKind& kind,
                                      const NodeLawProfile& profile);

}  // namespace veltrane::sound
