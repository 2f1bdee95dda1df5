/*
 * Builds effect kinds and a minimal document, edits node parameters and works out the lowest
 * schema version a document needs. Kinds are copied out of tables indexed by kind id, one with
 * plain defaults and one with the settings for new nodes. The version queries build on each other:
 * a document takes the maximum over its nodes, and a node the maximum over its kind and the
 * parameters it sets. Setting a parameter through the document applies the same per-parameter rule
 * to the stored version.
 */
#include "core/fx/graph/effect_document.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace veltrane::fx {
namespace {

// Alternatives are chosen by position rather than type, so entry i holds alternative i,
// value-initialised.
template <std::size_t... I>
constexpr std::array<EffectKindPayload, sizeof...(I)> default_payloads(std::index_sequence<I...>) {
  return {EffectKindPayload(std::in_place_index<I>)...};
}

// The settings a new node of the kind takes.
template <std::size_t kIndex>
constexpr auto new_settings() {
  using Settings = EffectKindSettings<static_cast<EffectKindId>(kIndex)>;
  // A kind opts in by declaring kNew; the assertion demands its exact settings type, so an
  // implicit conversion cannot slip in.
  if constexpr (requires { Settings::kNew; }) {
    static_assert(
        std::is_same_v<std::remove_cv_t<decltype(Settings::kNew)>, typename Settings::type>);
    return Settings::kNew;
  } else {
    return typename Settings::type{};
  }
}

template <std::size_t... I>
std::array<EffectKindPayload, sizeof...(I)> new_payloads(std::index_sequence<I...>) {
  return {EffectKindPayload(std::in_place_index<I>, new_settings<I>())...};
}

using P = EffectParameterId;

bool among(EffectParameterId key, std::initializer_list<EffectParameterId> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// The table is built once, on the first call, and each call returns a copy the caller may change.
// The id is not range-checked.
EffectKind effect_kind(EffectKindId id) {
  static const auto kDefaults =
      default_payloads(std::make_index_sequence<std::variant_size_v<EffectKindPayload>>());
  return EffectKind{kDefaults[static_cast<std::size_t>(id)]};
}

EffectKind new_effect_kind(EffectKindId id) {
  static const auto kNew =
      new_payloads(std::make_index_sequence<std::variant_size_v<EffectKindPayload>>());
  return EffectKind{kNew[static_cast<std::size_t>(id)]};
}

EffectDocument effect_document_passthrough() {
  EffectDocument document;
  document.schema_version = 1;
  document.nodes.push_back(EffectNodeSpec{0, effect_kind(EffectKindId::Input), {}, {}});
  document.output = 0;
  return document;
}

// The four-iterator form yields false for unequal lengths instead of reading past the shorter
// list.
bool effect_nodes_equal(std::span<const EffectNodeSpec> a, std::span<const EffectNodeSpec> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Looks at the parameter alone and leaves out the kind's own version. The same key can differ by
// kind: Width gives 5 on an Echo but 1 on a StereoWidth. A key not listed for its kind gives 1.
std::uint32_t effect_parameter_minimal_schema_version(EffectKindId kind,
                                                      EffectParameterId key) noexcept {
  switch (kind) {
    case EffectKindId::Echo:
      return among(key, {P::Width, P::LowCutHz, P::HighCutHz, P::StereoOffsetMs}) ? 5 : 1;
    case EffectKindId::Reverb:
      return among(key, {P::Width, P::LowCutHz, P::HighCutHz, P::Diffusion, P::TankDiffusion}) ? 5
                                                                                               : 1;
    case EffectKindId::StereoWidth:
      return among(key, {P::GainDb, P::ImageBassHz, P::ImageBassSlope, P::MidTrimDb, P::SideShelfHz,
                         P::SideShelfDb, P::ImageMonitor})
                 ? 18
                 : 1;
    case EffectKindId::Compressor:
      return among(key, {P::LowCutHz, P::HighCutHz, P::RangeDb, P::DetectorMs, P::StereoLink,
                         P::ListenKey, P::RmsBlend, P::HoldMs, P::ProgramRelease})
                 ? 5
                 : 1;
    default:
      return 1;
  }
}

std::uint32_t effect_node_minimal_schema_version(const EffectNodeSpec& node) noexcept {
  const EffectKindId kind = node.kind.id();
  std::uint32_t version = effect_kind_minimal_schema_version(kind);
  for (const auto& [key, value] : node.parameters) {
    version = std::max(version, effect_parameter_minimal_schema_version(kind, key));
  }
  return version;
}

// Starting at 1 means a document without nodes still gets a valid answer of 1, not 0.
std::uint32_t effect_document_minimal_schema_version(const EffectDocument& document) noexcept {
  std::uint32_t version = 1;
  for (const EffectNodeSpec& node : document.nodes) {
    version = std::max(version, effect_node_minimal_schema_version(node));
  }
  return version;
}

void effect_document_set_parameter(EffectDocument& document, std::size_t position,
                                   EffectParameterId key, double value) {
  // at() throws on a position past the end, before anything in the document has changed.
  EffectNodeSpec& node = document.nodes.at(position);
  node.parameters[key] = value;
  // The version only rises: setting Width on an Echo lifts version 1 to 5 but leaves 18 as it is.
  // The kind's own version is not considered here.
  document.schema_version = std::max(document.schema_version,
                                     effect_parameter_minimal_schema_version(node.kind.id(), key));
}

// Works on its own copy of the node and appends without looking for an existing input from the
// same source, so repeats stay separate entries.
EffectNodeSpec effect_node_with_input(EffectNodeSpec node, std::uint32_t source, double gain) {
  node.inputs.push_back(EffectConnection{source, gain});
  return node;
}

// No document is at hand, so no schema version is raised; that is left to whoever places the node
// in one.
EffectNodeSpec effect_node_with_parameter(EffectNodeSpec node, EffectParameterId key,
                                          double value) {
  node.parameters[key] = value;
  return node;
}

}  // namespace veltrane::fx
