// One module of a patch's graph: its identity, kind, authored parameter
// values and per-node choices of numeric law and precision. A plain value
// that owns its parameter list (copying allocates: control side only).
#pragma once

#include <cstdint>
#include <optional>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::synth {

// Choices of law and precision. An enumerator's position is its stored value;
// the first is each field's default.
enum class PhaseSourceLaw : std::uint8_t { LegacyPoint, Reconstructed20, Moment20 };
enum class SyncFilter : std::uint8_t { Triangle, Cubic };
enum class RecurrenceLaw : std::uint8_t { LegacyF32, Accurate };
enum class NumericPrecision : std::uint8_t { LegacyF32, Binary64 };
enum class NodeNumerics : std::uint8_t { Original, Binary64 };

struct NodeSpec {
  NodeId id = 0;
  NodeKind kind;
  // Origin of the node's random processes; absent means `id` serves.
  std::optional<std::uint32_t> stochastic_identity;
  // Absent means the standard filter.
  std::optional<SyncFilter> sync_filter;
  PhaseSourceLaw phase_source_law = PhaseSourceLaw::LegacyPoint;
  RecurrenceLaw lfo_phase_law = RecurrenceLaw::LegacyF32;
  RecurrenceLaw oscillator_phase_law = RecurrenceLaw::LegacyF32;
  NumericPrecision oscillator_tuning_law = NumericPrecision::LegacyF32;
  NodeNumerics oscillator_precision = NodeNumerics::Original;
  RecurrenceLaw envelope_law = RecurrenceLaw::LegacyF32;
  NodeNumerics filter_numerics = NodeNumerics::Original;
  NodeNumerics function_numerics = NodeNumerics::Original;
  NodeNumerics fm_numerics = NodeNumerics::Original;
  ParameterValues parameters;

  friend bool operator==(const NodeSpec&, const NodeSpec&) = default;
};

// The random origin of the node: its stochastic identity, else its id.
constexpr std::uint32_t node_random_origin(const NodeSpec& node) noexcept {
  return node.stochastic_identity.value_or(node.id);
}

// Sets one binary32 parameter value and returns the node, for builders that
// chain edits.
NodeSpec node_spec_with_parameter(NodeSpec node, ParameterId key, float value);

}  // namespace veltrane::synth
