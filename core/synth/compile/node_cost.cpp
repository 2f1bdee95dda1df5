#include "core/synth/compile/node_cost.hpp"

#include <string_view>

#include "core/synth/kinds/node_kind_list.hpp"

namespace veltrane::synth {
namespace {

using D = GraphWorkDimension;

// The reconstructed phase source runs a long evaluation per step.
void fm_phase_cost(const PlannedNode& node, GraphWork& work) noexcept {
  if (node.phase_source_law == PhaseSourceLaw::Reconstructed20) {
    work.add(D::FmSteps, 32);
    work.add(D::NodeEvaluations, 3878);
  } else {
    work.add(D::FmSteps, 1);
  }
}

// The moment phase source searches candidates and components per step.
void wavetable_phase_cost(const PlannedNode& node, GraphWork& work) noexcept {
  if (node.phase_source_law == PhaseSourceLaw::Moment20) {
    work.add(D::MomentSteps, 1);
    work.add(D::MomentCandidateLimit, 16385);
    work.add(D::MomentComponentLimit, 81921);
  }
}

constexpr std::array<std::string_view, kGraphWorkDimensionCount> kDimensionNames = [] {
  std::array<std::string_view, kGraphWorkDimensionCount> names{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = graph_work_dimension_name(static_cast<D>(i));
  }
  return names;
}();

// The phase-law shares by the descriptors' keys.
constexpr std::array<std::string_view, 2> kPhaseWorkKeys{"fm_phase", "wavetable_phase"};
constexpr std::array<LawCost, 2> kPhaseWork{fm_phase_cost, wavetable_phase_cost};

// A descriptor's term; a term without a dimension adds nothing.
constexpr NodeCostTerm term_of(const KindWorkTerm& term) {
  if (term.dimension.empty()) return {};
  return {static_cast<D>(key_index(kDimensionNames, term.dimension)), term.per_count, term.fixed,
          term.wide_fixed};
}

// A kind without terms adds nothing beyond the node's own evaluation: the
// optional stages of oscillators and LFOs are not part of any node here.
constexpr std::array<NodeCostRow, kNodeKindCount> rows_of_descriptors() {
  std::array<NodeCostRow, kNodeKindCount> rows{};
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKindDescriptor& kind = kNodeKindDescriptors[i];
    rows[i].tag = static_cast<NodeKindTag>(i);
    for (std::size_t t = 0; t < kKindWorkTerms; ++t) rows[i].terms[t] = term_of(kind.work[t]);
    if (!kind.phase_work.empty())
      rows[i].law_cost = kPhaseWork[key_index(kPhaseWorkKeys, kind.phase_work)];
  }
  return rows;
}

// Every dimension and phase-law key of the descriptors names one here.
constexpr bool descriptor_keys_are_known() {
  for (const NodeKindDescriptor& kind : kNodeKindDescriptors) {
    for (const KindWorkTerm& term : kind.work) {
      if (!term.dimension.empty() &&
          key_index(kDimensionNames, term.dimension) == kDimensionNames.size())
        return false;
    }
    if (!kind.phase_work.empty() &&
        key_index(kPhaseWorkKeys, kind.phase_work) == kPhaseWorkKeys.size())
      return false;
  }
  return true;
}
static_assert(descriptor_keys_are_known());

constexpr std::array<NodeCostRow, kNodeKindCount> kRows = rows_of_descriptors();

}  // namespace

const std::array<NodeCostRow, kNodeKindCount> kNodeCostRows = kRows;

void add_node_cost(const PlannedNode& node, bool wide_signals, GraphWork& work) noexcept {
  const NodeCostRow& row = node_cost_row(node.kind.tag());
  const std::uint64_t count = node_kind_primary_field(node.kind);
  for (const NodeCostTerm& term : row.terms) {
    const std::uint64_t amount =
        term.per_count * count + (wide_signals ? term.wide_fixed : term.fixed);
    if (amount != 0) work.add(term.dimension, amount);
  }
  if (row.law_cost != nullptr) row.law_cost(node, work);
}

}  // namespace veltrane::synth
