/*
 * Turns the node list of a patch into planned nodes in id order, with parameters resolved, banks
 * looked up and output signals numbered. assemble_graph_plan drives it: whole-patch checks come
 * first, then each node passes its checks before plan_node builds its entry, and the Output node
 * is located last. The helpers rely on that order, since plan_node checks nothing itself and
 * find_planned_node searches by bisection. The first defect met is returned and no partial plan
 * leaves the function.
 */
#include "core/synth/compile/graph_assembly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/synth/compile/admission.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth {
namespace {

using Refusal = tl::unexpected<PatchDocumentError>;

Refusal refuse(std::string message) {
  return Refusal(PatchDocumentError::invalid_patch(std::move(message)));
}

// The authored value of `key` widened, else `fallback`.
double authored_or(const ParameterValues& values, ParameterKind key, double fallback) {
  // The fallback is used only when the key is absent; an authored value is returned as it is, even
  // if out of range, because ranges are checked later.
  const auto authored = parameter_values_get(values, ParameterId::fixed(key));
  return authored ? authored->widened() : fallback;
}

// Checks that each optional law sits on a module kind that supports it, and derives the oscillator
// clock mode on the way. `clock_mode` may already be written when a later law is refused, so it is
// meaningful only on success.
tl::expected<void, PatchDocumentError> check_node_laws(const NodeSpec& node,
                                                       OscillatorClockMode& clock_mode) {
  const NodeKindTag tag = node.kind.tag();
  // The legacy law suits every kind; the other two are each tied to a single kind. A new law is
  // refused everywhere until it is listed here.
  const bool phase_law_supported =
      node.phase_source_law == PhaseSourceLaw::LegacyPoint ||
      (node.phase_source_law == PhaseSourceLaw::Reconstructed20 &&
       tag == NodeKindTag::FmOperator) ||
      (node.phase_source_law == PhaseSourceLaw::Moment20 && tag == NodeKindTag::Wavetable);
  if (!phase_law_supported) {
    return refuse("phase-source reconstruction law does not support this module kind");
  }
  if (node.lfo_phase_law == RecurrenceLaw::Accurate && tag != NodeKindTag::Lfo) {
    return refuse("accurate LFO phase law requires an LFO module");
  }
  const bool accurate_phase = node.oscillator_phase_law == RecurrenceLaw::Accurate;
  const bool binary64_tuning = node.oscillator_tuning_law == NumericPrecision::Binary64;
  const bool binary64_precision = node.oscillator_precision == NodeNumerics::Binary64;
  if (accurate_phase && tag != NodeKindTag::Oscillator) {
    return refuse("accurate oscillator phase law requires an ordinary Oscillator module");
  }
  if (binary64_tuning && tag != NodeKindTag::Oscillator) {
    return refuse("binary64 tuning law requires an ordinary Oscillator module");
  }
  // The three oscillator settings form a ladder. None gives Legacy, accurate phase alone
  // AccuratePhase, phase with binary64 tuning AccuratePhaseBinary64Tuning, and all three
  // Binary64Precision. Binary64 tuning or precision without the settings below it is refused. The
  // kind checks above have already confined accurate phase and binary64 tuning to ordinary
  // oscillators, so the precision setting needs no kind check of its own.
  if (binary64_precision) {
    if (!accurate_phase || !binary64_tuning) {
      return refuse("invalid ordinary oscillator clock, tuning or precision combination");
    }
    clock_mode = OscillatorClockMode::Binary64Precision;
  } else if (accurate_phase) {
    clock_mode = binary64_tuning ? OscillatorClockMode::AccuratePhaseBinary64Tuning
                                 : OscillatorClockMode::AccuratePhase;
  } else if (binary64_tuning) {
    return refuse("binary64 oscillator tuning requires the accurate phase law");
  } else {
    clock_mode = OscillatorClockMode::Legacy;
  }
  if (node.envelope_law == RecurrenceLaw::Accurate && tag != NodeKindTag::Envelope) {
    return refuse("accurate ADSR envelope law requires an Envelope module");
  }
  // Any present filter law needs one of these two kinds, whichever law it is.
  if (node.sync_filter.has_value() && tag != NodeKindTag::SyncOscillator &&
      tag != NodeKindTag::MultiWaveOscillator) {
    return refuse("source-filter law requires a Sync or MultiWave oscillator");
  }
  return {};
}

// Ranges that span several parameters, checked before the values one by one.
tl::expected<void, PatchDocumentError> check_parameter_orders(const NodeSpec& node) {
  const NodeKindTag tag = node.kind.tag();
  if (tag == NodeKindTag::ColoredNoise || tag == NodeKindTag::PhysicalNoise) {
    const double low = authored_or(node.parameters, ParameterKind::LowCutoff, 20.0);
    const double high = authored_or(node.parameters, ParameterKind::HighCutoff, 20000.0);
    // An empty band is refused along with a reversed one. Authoring only a low cutoff of 20000
    // fails too, because the high cutoff then falls back to 20000. The negated form also catches
    // NaN, which has not been filtered out yet at this point.
    if (!(low < high)) return refuse("noise approximation range start must precede end");
  }
  if (tag == NodeKindTag::FunctionGenerator) {
    const double loop_mode = authored_parameter_or_default(
        node.kind, node.parameters, ParameterId::fixed(ParameterKind::LoopMode));
    // With loop mode 0 the loop points are not compared, so a patch may keep reversed points while
    // looping is off.
    if (!(loop_mode == 0.0)) {
      const double start = authored_parameter_or_default(
          node.kind, node.parameters, ParameterId::fixed(ParameterKind::LoopStart));
      const double end = authored_parameter_or_default(node.kind, node.parameters,
                                                       ParameterId::fixed(ParameterKind::LoopEnd));
      // Unlike the noise band, equal loop points are accepted.
      if (start > end) return refuse("function loop start must not follow its end");
    }
  }
  return {};
}

template <class Number>
bool value_fits(const ParameterDescriptor& descriptor, Number value) {
  // The bounds are converted to the type of the value, so that a value rounded the same way as its
  // bound counts as lying on it. Against a binary64 maximum of 0.1, the binary32 0.1 widens to
  // slightly more than 0.1 and would fail if compared in binary64.
  const auto minimum = static_cast<Number>(descriptor.minimum);
  const auto maximum = static_cast<Number>(descriptor.maximum);
  if (!std::isfinite(value) || value < minimum || value > maximum) return false;
  // On an integer scale 3.0 passes and 3.5 does not; other scales accept fractions.
  return descriptor.scale != ParameterScale::Integer || std::trunc(value) == value;
}

// Looks only at authored values, in their stored order; parameters left out take catalogue values
// in plan_node. An unsupported key is refused before its value is looked at.
tl::expected<void, PatchDocumentError> check_authored_parameters(const NodeSpec& node) {
  const ParameterValues& values = node.parameters;
  for (std::size_t position = 0; position < values.size(); ++position) {
    const ParameterKey key{node.id, values.key_at(position)};
    const ParameterDescriptor* descriptor = parameter_descriptor_for(node.kind, key.parameter);
    if (descriptor == nullptr) {
      return refuse(fmt::format("unsupported parameter {}", parameter_key_debug(key)));
    }
    const ParameterValue value = values.value_at(position);
    // Each width is tested and reported as it was authored, so the error carries the exact number
    // and not a converted one.
    if (const auto* narrow = std::get_if<ParameterValue::Binary32>(&value.number)) {
      if (!value_fits(*descriptor, narrow->value)) {
        return Refusal(
            PatchDocumentError{PatchDocumentError::InvalidParameter{key, narrow->value}});
      }
    } else {
      const double wide = std::get<ParameterValue::Binary64>(value.number).value;
      if (!value_fits(*descriptor, wide)) {
        return Refusal(PatchDocumentError{PatchDocumentError::InvalidParameterWide{key, wide}});
      }
    }
  }
  return {};
}

// Resolves the asset a source node reads into its bank index.
tl::expected<std::optional<std::size_t>, PatchDocumentError> check_asset_reference(
    const Patch& patch, const NodeSpec& node) {
  const NodeKind::Payload& payload = node.kind.payload;
  const auto sample_bank =
      [&](SampleId sample) -> tl::expected<std::optional<std::size_t>, PatchDocumentError> {
    // An unauthored range is 0 to 1, so authoring only a start of 1 is refused. The range is
    // checked before the bank, and a node with both faults reports the range.
    const double start = authored_or(node.parameters, ParameterKind::SampleStart, 0.0);
    const double end = authored_or(node.parameters, ParameterKind::SampleEnd, 1.0);
    if (!(start < end)) return refuse("sample start must precede sample end");
    const auto bank = find_sample_bank(patch, sample);
    if (!bank) return refuse(fmt::format("missing sample bank {}", sample));
    return bank;
  };
  if (const auto* player = std::get_if<NodeKind::SamplePlayer>(&payload)) {
    return sample_bank(player->sample);
  }
  if (const auto* granular = std::get_if<NodeKind::Granular>(&payload)) {
    return sample_bank(granular->sample);
  }
  if (const auto* morph = std::get_if<NodeKind::SpectralMorph>(&payload)) {
    const auto bank = find_spectrum_bank(patch, morph->bank);
    if (!bank) return refuse(fmt::format("missing spectral bank {}", morph->bank));
    // The count comes from the spectrum's first frame and must equal the node's count exactly; a
    // larger bank is not cut down to fit.
    if (bank->partial_count != morph->partials) {
      return refuse(fmt::format("spectral partial count does not match bank {}", morph->bank));
    }
    return std::optional<std::size_t>(bank->index);
  }
  if (const auto* wavetable = std::get_if<NodeKind::Wavetable>(&payload)) {
    const auto bank = find_wavetable_bank(patch, wavetable->bank);
    if (!bank) return refuse(fmt::format("missing wavetable bank {}", wavetable->bank));
    return bank;
  }
  // Success with an empty optional means the node reads no asset, which callers must keep apart
  // from the error case.
  return std::optional<std::size_t>();
}

// Expects a node that has passed every check. It leaves the clock mode, the bank and the signal
// numbers at their defaults, because those depend on results only assemble_graph_plan holds.
PlannedNode plan_node(const Patch& patch, const NodeSpec& node) {
  PlannedNode planned;
  // The target precision picks the domain of the parameter table, while signal and parameter
  // precision are carried separately below.
  const ParameterDomain domain = patch.target_precision == NumericPrecision::Binary64
                                     ? ParameterDomain::Binary64
                                     : ParameterDomain::Binary32;
  planned.parameter_values = parameter_table_from_catalogue(
      domain, parameter_catalog_for_node(node.kind), node.parameters);
  const auto inputs = node_input_ports(node.kind);
  planned.inputs.reserve(inputs.size());
  for (const PortDescriptor& port : inputs) {
    // One slot per port in port order, including ports nothing is connected to, so a port's
    // position is also its slot index.
    planned.inputs.push_back(InputSlot{{}, port.unwired, port.fallback_input});
  }
  planned.target_layout.mapping_precision = patch.mapping_precision;
  planned.kind = node.kind;
  planned.output_count = node_output_ports(node.kind).size();
  planned.id = node.id;
  planned.stochastic_identity = node_random_origin(node);
  // An absent filter law compares unequal to Cubic and gives false.
  planned.cubic_sync_filter = node.sync_filter == SyncFilter::Cubic;
  planned.lfo_phase_law = node.lfo_phase_law;
  planned.signal_precision = patch.signal_precision;
  planned.parameter_precision = patch.parameter_precision;
  planned.envelope_law = node.envelope_law;
  planned.filter_numerics = node.filter_numerics;
  planned.function_numerics = node.function_numerics;
  planned.fm_numerics = node.fm_numerics;
  planned.phase_source_law = node.phase_source_law;
  return planned;
}

}  // namespace

void sort_node_refs_by_id(std::vector<const NodeSpec*>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const NodeSpec* a, const NodeSpec* b) { return a->id < b->id; });
}

// Compares neighbours only, so the list must already be sorted by id for equal ids to be found.
bool has_duplicate_node_id(std::span<const NodeSpec* const> sorted_nodes) noexcept {
  return std::adjacent_find(sorted_nodes.begin(), sorted_nodes.end(),
                            [](const NodeSpec* a, const NodeSpec* b) { return a->id == b->id; }) !=
         sorted_nodes.end();
}

// Bisects, so `nodes` must be in ascending id order, which assemble_graph_plan provides.
// lower_bound stops at the first id not below the key, so the id is compared again: in 2, 5, 9 a
// search for 4 stops at 5 and yields none.
std::optional<std::size_t> find_planned_node(std::span<const PlannedNode> nodes,
                                             NodeId id) noexcept {
  const auto found =
      std::lower_bound(nodes.begin(), nodes.end(), id,
                       [](const PlannedNode& node, NodeId key) { return node.id < key; });
  if (found == nodes.end() || found->id != id) return std::nullopt;
  return static_cast<std::size_t>(found - nodes.begin());
}

tl::expected<GraphPlan, PatchDocumentError> assemble_graph_plan(
    const Patch& patch, const PreviousProgramSources* previous,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  // Sorts pointers instead of copying nodes; they refer into patch.nodes, which has to stay
  // unchanged during the call.
  std::vector<const NodeSpec*> sorted;
  sorted.reserve(patch.nodes.size());
  for (const NodeSpec& node : patch.nodes) sorted.push_back(&node);
  sort_node_refs_by_id(sorted);
  // Comes before anything else, since ids identify nodes in error messages and in the search for
  // the output.
  if (has_duplicate_node_id(sorted)) return refuse("duplicate node identity");

  if (auto combs = check_comb_history_budget(patch); !combs) return Refusal(combs.error());
  auto claim = plan_patch_assets(patch, previous, budget);
  if (!claim) return Refusal(claim.error());

  GraphPlan plan;
  plan.source_claim = std::move(*claim);
  plan.nodes.reserve(sorted.size());
  // Visiting nodes in id order makes the plan, and the first node defect reported, independent of
  // the order in which the document lists its nodes.
  for (const NodeSpec* node : sorted) {
    if (const auto counts = validate_node_counts(node->kind); !counts) {
      return refuse(std::string(counts.error()));
    }
    OscillatorClockMode clock_mode = OscillatorClockMode::Legacy;
    if (auto laws = check_node_laws(*node, clock_mode); !laws) return Refusal(laws.error());
    if (auto orders = check_parameter_orders(*node); !orders) return Refusal(orders.error());
    if (auto values = check_authored_parameters(*node); !values) return Refusal(values.error());
    const auto bank = check_asset_reference(patch, *node);
    if (!bank) return Refusal(bank.error());

    PlannedNode planned = plan_node(patch, *node);
    planned.oscillator_clock_mode = clock_mode;
    planned.uses_asset_bank = bank->has_value();
    // Nodes without an asset also get index 0, so the index means something only when
    // uses_asset_bank is set.
    planned.bank_index = bank->value_or(0);
    // Signals are numbered consecutively over the nodes: output counts 2, 1 and 3 give first
    // signals 0, 2 and 3 and a total of 6. The total must be read before this node's outputs are
    // added to it.
    planned.first_output_signal = plan.signal_count;
    plan.signal_count += planned.output_count;
    plan.nodes.push_back(std::move(planned));
  }

  const auto output = find_planned_node(plan.nodes, patch.output);
  if (!output) return refuse(fmt::format("missing node {}", patch.output));
  const auto output_nodes =
      std::count_if(plan.nodes.begin(), plan.nodes.end(),
                    [](const PlannedNode& node) { return node.kind.tag() == NodeKindTag::Output; });
  // Both conditions are needed: the first rejects a selected node of another kind, the second a
  // further Output node that was not selected.
  if (plan.nodes[*output].kind.tag() != NodeKindTag::Output || output_nodes != 1) {
    return refuse("exactly one selected Output node is required");
  }
  plan.output_index = *output;
  return plan;
}

}  // namespace veltrane::synth
