// Modulation and macro binding: connects the planned nodes of graph assembly.
// Cables become input source lists, parameter modulations become each node's
// parameter target layout, zero-delay feedback is refused and the execution
// order fixed; macros become executable macros. Results do not depend on the
// document order of cables, modulations, macros or routes. Control side only.
#pragma once

#include <compare>
#include <cstddef>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/compile/planned_node.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxParameterModulations = 2048;
inline constexpr std::size_t kMaxMacroRoutes = 512;
inline constexpr std::size_t kMaxMacroNameBytes = 64;

struct ModulationBinding {
  // Planned-node indices in run order; UnitDelay nodes are left out.
  std::vector<std::size_t> execution_order;
  // The UnitDelay nodes in the same topological order.
  std::vector<std::size_t> unit_delays;

  friend bool operator==(const ModulationBinding&, const ModulationBinding&) = default;
};

struct ExecutableMacroRoute {
  MappingValue depth;
  std::size_t node_index = 0;
  std::size_t slot = 0;  // catalogue slot of the target parameter
  friend bool operator==(const ExecutableMacroRoute&, const ExecutableMacroRoute&) = default;
};

struct ExecutableMacro {
  std::vector<ExecutableMacroRoute> routes;
  MappingValue value;
  std::size_t index = 0;  // position among the executable macros
  MacroId id = 0;
  friend bool operator==(const ExecutableMacro&, const ExecutableMacro&) = default;
};

// Fills the planned nodes' inputs, target layouts and clock flags and orders
// the graph. `nodes` are the id-sorted planned nodes of `patch`.
tl::expected<ModulationBinding, PatchDocumentError> bind_modulation(
    const Patch& patch, std::vector<PlannedNode>& nodes);

// Removes the UnitDelay nodes from `order`, keeping the order of the rest.
void drop_unit_delays_from_order(std::vector<std::size_t>& order,
                                 std::span<const PlannedNode> nodes);

// Checks the macros and their routes; the result is sorted by macro id.
tl::expected<std::vector<ExecutableMacro>, PatchDocumentError> bind_macros(
    const Patch& patch, std::span<const PlannedNode> nodes);

// Parameters taken once at note start, which nothing may drive continuously.
bool is_latched_parameter(ParameterId id) noexcept;

// The canonical order of mapping numbers: binary32 before binary64, then IEEE
// total order within a precision.
std::strong_ordering mapping_value_order(const MappingValue& a, const MappingValue& b) noexcept;

}  // namespace veltrane::synth
