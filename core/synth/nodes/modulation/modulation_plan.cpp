/*
 * Flattens a nested plan description into exactly sized tables and works out the storage of those
 * tables beforehand. Term lists and lane lists are each joined end to end in the order of the
 * description, and an expression or lane keeps the position of its first element. The pass that
 * assigns those positions also finds the length of the joined table, so it runs before the pass
 * that copies the elements.
 */
#include <algorithm>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/synth/nodes/modulation/effective_overlay.hpp"

namespace veltrane::synth {

using base::ensure;
using base::internal_error;

namespace {

using storage::ExactArray;
using storage::StorageSize;

template <class Element>
StorageSize array_storage(std::uint64_t count) {
  ensure(count <= storage::kMaximumArrayBytes / sizeof(Element), "capacity overflow");
  // An empty table counts as no allocation, while three pairs of two 64-bit words count as 48
  // bytes in one allocation.
  return count == 0 ? StorageSize{} : StorageSize{count * sizeof(Element), 1};
}

void add(StorageSize& total, StorageSize more) {
  // Subtracting from the maximum keeps the test itself from wrapping, which adding first could do.
  ensure(total.bytes <= std::numeric_limits<std::uint64_t>::max() - more.bytes,
         "capacity overflow");
  total.bytes += more.bytes;
  total.allocations += more.allocations;
}

std::uint64_t term_total(const ModulationPlanSpec& spec) {
  std::uint64_t total = 0;
  for (const ModulationExpressionSpec& expression : spec.expressions) {
    total += expression.terms.size();
  }
  return total;
}

std::uint64_t lane_total(const ModulationPlanSpec& spec) {
  std::uint64_t total = 0;
  for (const ModulationLaneSpec& lane : spec.lanes) total += lane.expressions.size();
  return total;
}

}  // namespace

std::uint64_t ModulationPlan::target_count() const noexcept {
  return lane_expressions.size() + pairs.size();
}

std::uint64_t ModulationPlan::longest_lane() const noexcept {
  std::uint64_t longest = 0;
  for (const ModulationDenseLane& lane : lanes) longest = std::max(longest, lane.length);
  return longest;
}

StorageSize modulation_plan_storage(const ModulationPlanSpec& spec) {
  StorageSize total;
  add(total, array_storage<ModulationTerm>(term_total(spec)));
  add(total, array_storage<ModulationExpression>(spec.expressions.size()));
  add(total, array_storage<ModulationDenseLane>(spec.lanes.size()));
  add(total, array_storage<std::uint64_t>(lane_total(spec)));
  add(total, array_storage<ModulationTargetPair>(spec.pairs.size()));
  return total;
}

ModulationPlan build_modulation_plan(const ModulationPlanSpec& spec) {
  ModulationPlan plan;
  plan.native_mapping = spec.native_mapping;
  std::uint64_t next_term = 0;
  plan.sources = storage::fill_exact<ModulationExpression>(
      spec.expressions.size(), storage::indexed(spec.expressions),
      [&](const ModulationExpressionSpec& expression) {
        // An unsummed expression is one term used as it is, so zero or several terms are refused;
        // a summed one may be empty.
        ensure(expression.summed || expression.terms.size() == 1, kPlannedModulationTarget);
        const ModulationExpression built{next_term, expression.terms.size(), expression.summed};
        // Expressions of 2, 0 and 3 terms get first_term 0, 2 and 2, and next_term ends at 5, the
        // term table's length.
        next_term += expression.terms.size();
        return built;
      });
  std::uint64_t expression = 0;
  std::uint64_t term_in_expression = 0;
  plan.terms =
      storage::fill_exact<ModulationTerm>(next_term, storage::no_source(), [&](std::size_t) {
        // A loop rather than a single test, because empty expressions may follow one another. With
        // sizes 2, 0 and 3 the third call passes expression 1 and takes the first term of
        // expression 2.
        while (term_in_expression == spec.expressions[expression].terms.size()) {
          ++expression;
          term_in_expression = 0;
        }
        return spec.expressions[expression].terms[term_in_expression++];
      });
  std::uint64_t next_lane_expression = 0;
  plan.lanes = storage::fill_exact<ModulationDenseLane>(
      spec.lanes.size(), storage::indexed(spec.lanes), [&](const ModulationLaneSpec& lane) {
        const ModulationDenseLane built{lane.first_control, lane.expressions.size(),
                                        next_lane_expression};
        next_lane_expression += lane.expressions.size();
        return built;
      });
  std::uint64_t lane = 0;
  std::uint64_t in_lane = 0;
  plan.lane_expressions = storage::fill_exact<std::uint64_t>(
      next_lane_expression, storage::no_source(), [&](std::size_t) {
        // Lanes without controls are passed over here as empty expressions are above.
        while (in_lane == spec.lanes[lane].expressions.size()) {
          ++lane;
          in_lane = 0;
        }
        return spec.lanes[lane].expressions[in_lane++];
      });
  plan.pairs = storage::fill_exact<ModulationTargetPair>(
      spec.pairs.size(), storage::indexed(spec.pairs), storage::copy_element);
  return plan;
}

}  // namespace veltrane::synth
