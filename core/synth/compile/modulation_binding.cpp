/*
 * Turns a patch's cables, parameter modulations and macros into index-based records on the planned
 * nodes. Cables and modulations are each checked in full, sorted by content and then attached as
 * terms that name a source signal slot, so the result does not depend on the order in which the
 * patch lists them. Both passes record edges in one shared dependency graph, from which the
 * execution order is derived once they are done. Node lookup relies on the nodes being sorted by
 * id, and the positions found here are stored in the results, so the node list must keep its order
 * afterwards. Macros read the nodes without changing them.
 */
#include "core/synth/compile/modulation_binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "core/base/numeric.hpp"
#include "core/synth/compile/graph_assembly.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth {
namespace {

using Refusal = tl::unexpected<PatchDocumentError>;

// Returns the unexpected wrapper rather than a full result, so functions with different value
// types can all return it directly.
Refusal refuse(std::string message) {
  return Refusal(PatchDocumentError::invalid_patch(std::move(message)));
}

// Checks the widened value, so 32-bit and 64-bit mappings meet the same bound. A value exactly at
// the limit passes; NaN and infinities fail.
bool mapping_within_limit(const MappingValue& value) {
  const double wide = value.widened();
  return std::isfinite(wide) && std::fabs(wide) <= kMappingMagnitudeLimit;
}

bool is_unit_delay(const PlannedNode& node) { return node.kind.tag() == NodeKindTag::UnitDelay; }

// Reading the sine or cosine output of a musical clock makes it compute them.
void note_source_port(PlannedNode& source, std::uint8_t port) {
  // The flag is set and never cleared here, so one cable or modulation reading port 2 or 3 is
  // enough, whatever other routes read.
  if (source.kind.tag() == NodeKindTag::MusicalClock && (port == 2 || port == 3)) {
    source.quadrature_clock_outputs_used = true;
  }
}

// The caller must have checked `port` against the source's output count, since the slot is a plain
// sum: a node whose first signal is 6 gives slot 7 for port 1, and a port too large would land on
// another node's signal.
TargetTerm term_from(const PlannedNode& source, std::uint8_t port, const MappingValue& scale,
                     const MappingValue& offset) {
  return TargetTerm{scale, offset, source.first_output_signal + port};
}

// Dependency edges of the execution order, kept in the order recorded.
struct Dependencies {
  explicit Dependencies(std::size_t count) : incoming(count, 0), successors(count) {}

  // Parallel edges are counted once per call on both sides, so two cables between the same nodes
  // raise `incoming` by two and are later taken off by two successor entries.
  void add(std::size_t source, std::size_t destination) {
    ++incoming[destination];
    successors[source].push_back(destination);
  }

  std::vector<std::size_t> incoming;
  std::vector<std::vector<std::size_t>> successors;
};

// Compares bit patterns through mapping_value_order, so terms are equal here only when they have
// the same number width, the same bits and the same source slot.
std::strong_ordering term_order(const TargetTerm& a, const TargetTerm& b) noexcept {
  if (const auto scale = mapping_value_order(a.scale, b.scale); scale != 0) return scale;
  if (const auto offset = mapping_value_order(a.offset, b.offset); offset != 0) return offset;
  return a.source_slot <=> b.source_slot;
}

// Strict weak order for the map that finds repeated descriptors. Single terms and term lists are
// kept apart by variant index first, so the std::get calls below always match the alternative
// held.
struct DescriptorLess {
  bool operator()(const TargetDescriptor& a, const TargetDescriptor& b) const noexcept {
    if (a.index() != b.index()) return a.index() < b.index();
    if (const auto* single = std::get_if<TargetTerm>(&a)) {
      return term_order(*single, std::get<TargetTerm>(b)) < 0;
    }
    const auto& left = std::get<std::vector<TargetTerm>>(a);
    const auto& right = std::get<std::vector<TargetTerm>>(b);
    // Lists compare position by position, so two lists with the same terms in a different order
    // would count as different. The route sort gives each slot's terms a fixed order, which lets
    // equal sets meet.
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](const TargetTerm& x, const TargetTerm& y) { return term_order(x, y) < 0; });
  }
};

// The terms that modulate one catalogue slot of a node.
struct ModulatedSlot {
  std::size_t slot = 0;
  std::vector<TargetTerm> terms;
};

// Expects slots in ascending order without repeats, and consumes their term lists. Slots with
// equal terms share one descriptor: if slots 2 and 5 both hold the same single term, one
// descriptor is stored and both pairs point at it.
void build_target_layout(std::vector<ModulatedSlot>& slots, ParameterTargetLayout& layout) {
  std::map<TargetDescriptor, std::uint64_t, DescriptorLess> known;
  std::vector<SparseTarget> pairs;
  pairs.reserve(slots.size());
  for (ModulatedSlot& slot : slots) {
    TargetDescriptor descriptor = slot.terms.size() == 1 ? TargetDescriptor(slot.terms.front())
                                                         : TargetDescriptor(std::move(slot.terms));
    // The size read here is the index the descriptor gets if it is new. The map copies the key, so
    // moving the descriptor into the layout on the next line leaves the map's key intact.
    const auto [entry, inserted] = known.try_emplace(descriptor, layout.descriptors.size());
    if (inserted) layout.descriptors.push_back(std::move(descriptor));
    pairs.push_back(SparseTarget{slot.slot, entry->second});
  }

  std::vector<DenseTargetRun> runs;
  for (const SparseTarget& pair : pairs) {
    // A run grows while positions stay consecutive. Slots 3, 4, 5, 6, 9 give a run of four at base
    // 3 and a run of one at base 9; 4 * 2 exceeds 5, so that layout stays sparse, while slots 3 to
    // 6 alone become one dense run.
    if (runs.empty() || pair.position != runs.back().base + runs.back().descriptors.size()) {
      runs.push_back(DenseTargetRun{{}, pair.position});
    }
    runs.back().descriptors.push_back(pair.descriptor);
  }
  // Dense runs pay off only when runs are long on average (four slots or more).
  if (4 * runs.size() <= pairs.size()) {
    layout.dense_runs = std::move(runs);
  } else {
    layout.sparse = std::move(pairs);
  }
}

tl::expected<void, PatchDocumentError> bind_cables(const Patch& patch,
                                                   std::vector<PlannedNode>& nodes,
                                                   Dependencies& dependencies) {
  struct Wiring {
    std::size_t source = 0;
    std::size_t destination = 0;
    const Cable* cable = nullptr;
  };
  // All cables are checked before any node is touched, so a refusal in this pass leaves the nodes
  // unchanged. The entries point into `patch.cables` and live no longer than this function.
  std::vector<Wiring> wiring;
  wiring.reserve(patch.cables.size());
  for (const Cable& cable : patch.cables) {
    if (!mapping_within_limit(cable.scale) || !mapping_within_limit(cable.offset)) {
      return refuse("cable scale/offset must be finite and within +/-1000000");
    }
    const auto source = find_planned_node(nodes, cable.from.node);
    if (!source) return refuse(fmt::format("missing node {}", cable.from.node));
    const auto destination = find_planned_node(nodes, cable.to.node);
    if (!destination) return refuse(fmt::format("missing node {}", cable.to.node));
    if (cable.from.port >= nodes[*source].output_count ||
        cable.to.port >= nodes[*destination].inputs.size()) {
      return refuse(fmt::format("invalid cable port: {}", cable_debug(cable)));
    }
    wiring.push_back(Wiring{*source, *destination, &cable});
  }

  // Groups cables by destination and input port, then orders the sources within a port. Cables
  // that still tie have identical source, port and mapping bits, so their relative order makes no
  // difference to the terms.
  std::stable_sort(wiring.begin(), wiring.end(), [](const Wiring& a, const Wiring& b) {
    if (a.destination != b.destination) return a.destination < b.destination;
    if (a.cable->to.port != b.cable->to.port) return a.cable->to.port < b.cable->to.port;
    if (a.source != b.source) return a.source < b.source;
    if (a.cable->from.port != b.cable->from.port) return a.cable->from.port < b.cable->from.port;
    if (const auto scale = mapping_value_order(a.cable->scale, b.cable->scale); scale != 0) {
      return scale < 0;
    }
    return mapping_value_order(a.cable->offset, b.cable->offset) < 0;
  });

  for (const Wiring& entry : wiring) {
    PlannedNode& source = nodes[entry.source];
    note_source_port(source, entry.cable->from.port);
    nodes[entry.destination].inputs[entry.cable->to.port].sources.push_back(
        term_from(source, entry.cable->from.port, entry.cable->scale, entry.cable->offset));
    // A unit delay reads its input one sample late, which is what breaks a cycle.
    if (!is_unit_delay(nodes[entry.destination])) {
      dependencies.add(entry.source, entry.destination);
    }
  }

  // Runs after every cable is attached, because it asks whether the first input received any
  // source. A sequencer without inputs keeps the flag it came with.
  for (PlannedNode& node : nodes) {
    if (node.kind.tag() == NodeKindTag::StepSequencer && !node.inputs.empty()) {
      node.external_step_clock = !node.inputs.front().sources.empty();
    }
  }
  return {};
}

tl::expected<void, PatchDocumentError> bind_parameter_modulations(const Patch& patch,
                                                                  std::vector<PlannedNode>& nodes,
                                                                  Dependencies& dependencies) {
  if (patch.modulations.size() > kMaxParameterModulations) {
    return refuse("at most 2048 parameter modulation routes");
  }
  struct Route {
    std::size_t target = 0;
    std::size_t slot = 0;
    std::size_t source = 0;
    const ParameterModulation* modulation = nullptr;
  };
  std::vector<Route> routes;
  routes.reserve(patch.modulations.size());
  for (const ParameterModulation& modulation : patch.modulations) {
    const auto source = find_planned_node(nodes, modulation.from.node);
    // The target is looked up only once the source is found; either one missing gives the same
    // refusal.
    const auto target = source ? find_planned_node(nodes, modulation.target.node) : std::nullopt;
    if (!source || !target) return refuse("unknown parameter modulation node");
    if (modulation.from.port >= nodes[*source].output_count) {
      return refuse("unknown parameter modulation source port");
    }
    const NodeKind& kind = nodes[*target].kind;
    const auto slot = parameter_catalog_index(kind, modulation.target.parameter);
    if (!slot) return refuse("unknown parameter modulation target");
    const ParameterDescriptor& descriptor = parameter_catalog_for_node(kind)[*slot];
    // Integer parameters and latched ones cannot follow a continuously changing signal, so both
    // are refused before a route is recorded.
    if (descriptor.scale == ParameterScale::Integer ||
        is_latched_parameter(modulation.target.parameter)) {
      return refuse("parameter modulation requires a continuous, non-latched target");
    }
    if (!mapping_within_limit(modulation.scale) || !mapping_within_limit(modulation.offset)) {
      return refuse("parameter modulation mapping must be finite and within +/-1000000");
    }
    routes.push_back(Route{*target, *slot, *source, &modulation});
  }

  // Target and slot come first because the grouping below compares each route with the last slot
  // opened. The later keys fix the order of terms within a slot, which descriptor sharing depends
  // on.
  std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) {
    if (a.target != b.target) return a.target < b.target;
    if (a.slot != b.slot) return a.slot < b.slot;
    if (a.source != b.source) return a.source < b.source;
    const ParameterModulation& x = *a.modulation;
    const ParameterModulation& y = *b.modulation;
    if (x.from.port != y.from.port) return x.from.port < y.from.port;
    if (const auto scale = mapping_value_order(x.scale, y.scale); scale != 0) return scale < 0;
    return mapping_value_order(x.offset, y.offset) < 0;
  });

  std::vector<std::vector<ModulatedSlot>> slots(nodes.size());
  for (const Route& route : routes) {
    PlannedNode& source = nodes[route.source];
    const ParameterModulation& modulation = *route.modulation;
    note_source_port(source, modulation.from.port);
    TargetTerm term = term_from(source, modulation.from.port, modulation.scale, modulation.offset);
    std::vector<ModulatedSlot>& node_slots = slots[route.target];
    // Sorted routes make this one comparison enough: routes to slots 1, 1, 4 of a node open two
    // entries, the first with two terms.
    if (node_slots.empty() || node_slots.back().slot != route.slot) {
      node_slots.push_back(ModulatedSlot{route.slot, {}});
    }
    node_slots.back().terms.push_back(term);
    // Parameters are read before the node runs, whatever its kind.
    dependencies.add(route.source, route.target);
  }

  // Nodes without modulation are skipped and keep the layout they came with.
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    if (!slots[index].empty()) build_target_layout(slots[index], nodes[index].target_layout);
  }
  return {};
}

}  // namespace

std::strong_ordering mapping_value_order(const MappingValue& a, const MappingValue& b) noexcept {
  if (a.number.index() != b.number.index()) return a.number.index() <=> b.number.index();
  // Flipping the magnitude bits of negative patterns turns IEEE total order
  // into signed integer order.
  if (const auto* narrow = std::get_if<MappingValue::Binary32>(&a.number)) {
    // Negative zero maps to -1 and positive zero to 0, so they are distinct and adjacent. NaN
    // patterns also get a fixed place, which keeps this a strong order where a plain float
    // comparison would not be one.
    const auto key = [](float value) {
      const auto bits = static_cast<std::int32_t>(base::bits_of(value));
      return bits < 0 ? bits ^ INT32_MAX : bits;
    };
    return key(narrow->value) <=> key(std::get<MappingValue::Binary32>(b.number).value);
  }
  const auto key = [](double value) {
    const auto bits = static_cast<std::int64_t>(base::bits_of(value));
    return bits < 0 ? bits ^ INT64_MAX : bits;
  };
  return key(std::get<MappingValue::Binary64>(a.number).value) <=>
         key(std::get<MappingValue::Binary64>(b.number).value);
}

// Parameters listed here are refused as targets by both the modulation and the macro pass; a kind
// that is not listed counts as continuous unless its catalogue scale is Integer.
bool is_latched_parameter(ParameterId id) noexcept {
  switch (id.kind) {
    case ParameterKind::Phase:
    case ParameterKind::SampleOffset:
    case ParameterKind::UnisonPhaseSpread:
    case ParameterKind::InitialValue:
    case ParameterKind::FollowerPhase:
    case ParameterKind::SyncClockPhase:
    case ParameterKind::UnisonPhase:
      return true;
    default:
      return false;
  }
}

// The remaining nodes keep their relative order.
void drop_unit_delays_from_order(std::vector<std::size_t>& order,
                                 std::span<const PlannedNode> nodes) {
  std::erase_if(order, [&](std::size_t index) { return is_unit_delay(nodes[index]); });
}

// Appends terms to the nodes' inputs, so it must run once per freshly planned list; a second run
// would attach every cable again. If the modulation pass refuses, the cable terms are already in
// place, so the nodes are not restored on failure.
tl::expected<ModulationBinding, PatchDocumentError> bind_modulation(
    const Patch& patch, std::vector<PlannedNode>& nodes) {
  Dependencies dependencies(nodes.size());
  if (auto cables = bind_cables(patch, nodes, dependencies); !cables) {
    return Refusal(cables.error());
  }
  if (auto modulations = bind_parameter_modulations(patch, nodes, dependencies); !modulations) {
    return Refusal(modulations.error());
  }

  // Kahn's algorithm, always taking the lowest ready index, so that the order
  // depends on the graph alone.
  ModulationBinding binding;
  std::vector<bool> placed(nodes.size(), false);
  std::vector<std::size_t>& order = binding.execution_order;
  order.reserve(nodes.size());
  // The scan restarts at zero each round because placing a node can free one with a lower index.
  // With edges 2 to 0 and 0 to 1, the order is 2, 0, 1.
  for (;;) {
    std::size_t next = 0;
    while (next < nodes.size() && (placed[next] || dependencies.incoming[next] != 0)) ++next;
    if (next == nodes.size()) break;
    placed[next] = true;
    order.push_back(next);
    for (const std::size_t successor : dependencies.successors[next]) {
      --dependencies.incoming[successor];
    }
  }
  // Nodes on a cycle, and those that depend on one, never reach zero incoming edges and are
  // missing from the order. The count must be compared before unit delays are removed, or any
  // patch with a delay would look cyclic.
  if (order.size() != nodes.size()) {
    return refuse("zero-delay feedback; insert UnitDelay in every feedback cycle");
  }
  // Delays are collected in execution order, which has to happen before they are dropped from it.
  for (const std::size_t index : order) {
    if (is_unit_delay(nodes[index])) binding.unit_delays.push_back(index);
  }
  drop_unit_delays_from_order(order, nodes);
  return binding;
}

tl::expected<std::vector<ExecutableMacro>, PatchDocumentError> bind_macros(
    const Patch& patch, std::span<const PlannedNode> nodes) {
  std::vector<ExecutableMacro> macros;
  macros.reserve(patch.macros.size());
  // Counts routes across all macros, so the ceiling applies to the patch as a whole and not to
  // each macro.
  std::size_t route_total = 0;
  for (std::size_t position = 0; position < patch.macros.size(); ++position) {
    const MacroSpec& macro = patch.macros[position];
    const bool duplicate = std::any_of(
        patch.macros.begin(), patch.macros.begin() + static_cast<std::ptrdiff_t>(position),
        [&](const MacroSpec& earlier) { return earlier.id == macro.id; });
    const double value = macro.value.widened();
    if (duplicate || macro.name.size() > kMaxMacroNameBytes || !std::isfinite(value) ||
        value < 0.0 || value > 1.0) {
      return refuse(fmt::format("invalid or duplicate macro {}", macro.id));
    }
    route_total += macro.routes.size();
    if (route_total > kMaxMacroRoutes) return refuse("at most 512 macro routes in total");

    ExecutableMacro executable;
    executable.value = macro.value;
    executable.id = macro.id;
    executable.routes.reserve(macro.routes.size());
    for (const MacroRoute& route : macro.routes) {
      const auto node = find_planned_node(nodes, route.target.node);
      const auto slot =
          node ? parameter_catalog_index(nodes[*node].kind, route.target.parameter) : std::nullopt;
      // An unknown node and a parameter absent from the node's catalogue both end here.
      if (!slot) {
        return refuse(fmt::format("invalid macro target {}", parameter_key_debug(route.target)));
      }
      const ParameterDescriptor& descriptor = parameter_catalog_for_node(nodes[*node].kind)[*slot];
      if (!mapping_within_limit(route.depth) || descriptor.scale == ParameterScale::Integer) {
        return refuse("macro depth must be finite, bounded and target a continuous parameter");
      }
      if (is_latched_parameter(route.target.parameter)) {
        return refuse("note-start phase cannot be a continuous macro target");
      }
      executable.routes.push_back(ExecutableMacroRoute{route.depth, *node, *slot});
    }
    // Sorted by target so the result does not follow the patch's listing order. Several routes to
    // the same slot are kept as separate entries.
    std::stable_sort(executable.routes.begin(), executable.routes.end(),
                     [](const ExecutableMacroRoute& a, const ExecutableMacroRoute& b) {
                       if (a.node_index != b.node_index) return a.node_index < b.node_index;
                       if (a.slot != b.slot) return a.slot < b.slot;
                       return mapping_value_order(a.depth, b.depth) < 0;
                     });
    macros.push_back(std::move(executable));
  }
  std::stable_sort(macros.begin(), macros.end(),
                   [](const ExecutableMacro& a, const ExecutableMacro& b) { return a.id < b.id; });
  // Indices are given after sorting, so they match positions in the returned list: macros listed
  // with ids 7 and 3 come out as id 3 at index 0 and id 7 at index 1.
  for (std::size_t index = 0; index < macros.size(); ++index) macros[index].index = index;
  return macros;
}

}  // namespace veltrane::synth
