/*
 * Turns a program node's compiled modulation tables into the spec that the plan builder takes,
 * then sizes or builds the plan from it. Descriptors become expressions in their own order, so the
 * descriptor indices held by dense runs and sparse targets carry over as expression indices
 * unchanged. Sizing and building go through the same spec function, which keeps the reported
 * storage in step with the plan.
 */
#include "core/synth/nodes/modulation/compiled/compiled_modulation_plan.hpp"

#include <variant>

#include "core/synth/compile/program.hpp"

namespace veltrane::synth {
namespace {

// A value not tagged binary64 is rounded to float here, so the weight keeps its precision tag.
ModulationWeight weight(const MappingValue& value) {
  return value.is_binary64() ? ModulationWeight::binary64(value.widened())
                             : ModulationWeight::binary32(static_cast<float>(value.widened()));
}

ModulationTerm term(const TargetTerm& compiled) {
  return ModulationTerm{weight(compiled.scale), weight(compiled.offset), compiled.source_slot};
}

}  // namespace

ModulationPlanSpec modulation_plan_spec(const NodeModulationPlan& compiled) {
  ModulationPlanSpec spec;
  spec.native_mapping = compiled.targets.mapping_precision == NumericPrecision::Binary64;
  spec.expressions.reserve(compiled.descriptors.size());
  for (const CompiledTargetDescriptor& descriptor : compiled.descriptors) {
    ModulationExpressionSpec expression;
    if (const auto* single = std::get_if<TargetTerm>(&descriptor)) {
      expression.terms.push_back(term(*single));
    } else {
      const auto& list = std::get<storage::ExactArray<TargetTerm>>(descriptor);
      // A list is summed even when it holds one term: the flag selects the accumulating
      // evaluation, whatever the count.
      expression.summed = true;
      expression.terms.reserve(list.size());
      for (const TargetTerm& each : list) expression.terms.push_back(term(each));
    }
    spec.expressions.push_back(std::move(expression));
  }
  for (const CompiledDenseRun& run : compiled.targets.dense_runs) {
    ModulationLaneSpec lane;
    lane.first_control = run.base;
    lane.expressions.assign(run.descriptors.begin(), run.descriptors.end());
    spec.lanes.push_back(std::move(lane));
  }
  for (const SparseTarget& sparse : compiled.targets.sparse) {
    spec.pairs.push_back(ModulationTargetPair{sparse.position, sparse.descriptor});
  }
  return spec;
}

storage::StorageSize compiled_modulation_plan_storage(const NodeModulationPlan& compiled) {
  return modulation_plan_storage(modulation_plan_spec(compiled));
}

ModulationPlan modulation_plan_from_compiled(const NodeModulationPlan& compiled) {
  return build_modulation_plan(modulation_plan_spec(compiled));
}

}  // namespace veltrane::synth
