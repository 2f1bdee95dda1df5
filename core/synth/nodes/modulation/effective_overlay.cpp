/*
 * Adds a plan's expression values to a node's controls and later takes them off again. Building
 * checks the plan against the storage row and works out the bounds of each target. An apply saves
 * each control's current value as its base, adds the expression value and clamps; a restore writes
 * the bases back. Targets are numbered lanes first, then pairs, and bases and bounds are indexed
 * by that number. A restore belongs between two applies, or the second would save modulated values
 * as bases. The overlay points at its plan, which must outlive it.
 */
#include "core/synth/nodes/modulation/effective_overlay.hpp"

#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/math/fused_multiply_add.hpp"
#include "core/synth/nodes/modulation/dense_kernels.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {

using base::ensure;
using base::internal_error;

namespace {

using storage::ExactArray;
using storage::StorageSize;

using base::check_index;

// An empty array counts as no allocation at all; five floats count as 20 bytes in one allocation.
template <class Element>
StorageSize array_storage(std::uint64_t count) {
  return count == 0 ? StorageSize{} : StorageSize{count * sizeof(Element), 1};
}

void add(StorageSize& total, StorageSize more) {
  total.bytes += more.bytes;
  total.allocations += more.allocations;
}

// A rounded sum and the part that rounding dropped from it.
struct Sum {
  double sum;
  double error;
};

// Error-free sum: a + b = sum + error exactly (for finite operands).
inline Sum two_sum(double a, double b) noexcept {
  const double sum = a + b;
  // Recovers what each operand really contributed. With a = 1 and b = 2^-60, sum is 1, b_virtual 0
  // and a_virtual 1, so the error comes out as 2^-60. The order of operations matters: a compiler
  // allowed to reassociate would reduce the error to zero.
  const double b_virtual = sum - a;
  const double a_virtual = sum - b_virtual;
  return {sum, (a - a_virtual) + (b - b_virtual)};
}

// Clamps to [minimum, maximum]; a NaN stays NaN.
inline double clamp_keep_nan(double value, double minimum, double maximum) noexcept {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

// Float signals widen to double without loss, so the same term arithmetic serves both signal
// types.
template <class Signal>
inline double signal_at(std::span<const Signal> signals, std::uint64_t slot) {
  check_index(slot, signals.size());
  return static_cast<double>(signals[slot]);
}

// Binary32 arithmetic of weights: scale and offset as f32, the term in f64.
template <class Signal>
inline double narrow_term(const ModulationTerm& term, std::span<const Signal> signals) {
  // With float signals the product is exact in double, as two 24-bit significands need at most 48
  // bits; with double signals it may round.
  return static_cast<double>(term.offset.narrowed()) +
         static_cast<double>(term.scale.narrowed()) * signal_at(signals, term.source);
}

// subspan does not check its range; build_effective_overlay has already verified it for each
// expression of the plan.
std::span<const ModulationTerm> terms_of(const ModulationPlan& plan,
                                         const ModulationExpression& expression) {
  return plan.terms.span().subspan(expression.first_term, expression.term_count);
}

// Plain f64 sum: binary32 parameters.
template <class Signal>
double plain_value(const ModulationPlan& plan, std::uint64_t index,
                   std::span<const Signal> signals) {
  const ModulationExpression& expression = plan.sources[index];
  const auto terms = terms_of(plan, expression);
  // An unsummed expression has exactly one term, which was checked when the overlay was built.
  if (!expression.summed) return narrow_term(terms[0], signals);
  // Negative zero is the start value that changes nothing: -0.0 plus -0.0 stays -0.0, where a
  // start of +0.0 would give +0.0. A sum without terms returns -0.0, which the applies treat as
  // zero.
  double sum = -0.0;
  for (const ModulationTerm& term : terms) sum += narrow_term(term, signals);
  return sum;
}

// Compensated f64 sum: binary64 parameters without native mapping.
double compensated_value(const ModulationPlan& plan, std::uint64_t index,
                         std::span<const double> signals) {
  const ModulationExpression& expression = plan.sources[index];
  const auto terms = terms_of(plan, expression);
  if (!expression.summed) return narrow_term(terms[0], signals);
  double sum = -0.0;
  double error = 0.0;
  for (const ModulationTerm& term : terms) {
    // The rounding error of each addition is gathered apart and added once at the end. For terms
    // 2^60, 1 and -2^60 the plain sum is 0, because the 1 is lost in the second addition; here
    // that step leaves an error of 1 and the result is 1.
    const Sum step = two_sum(sum, narrow_term(term, signals));
    sum = step.sum;
    error += step.error;
  }
  // Adding a zero error could turn a sum of -0.0 into +0.0, so it is left out.
  return error != 0.0 ? sum + error : sum;
}

// One native term: the exact product split by a fused multiply-add, then the
// offset added error-free.
DoubleDouble native_term(const ModulationTerm& term, std::span<const double> signals) {
  // The weights are used here as held, not narrowed to float as in narrow_term.
  const double scale = term.scale.value;
  const double source = signal_at(signals, term.source);
  const double product = scale * source;
  // The fused operation rounds once, after subtracting, so it yields just what the rounded product
  // lost. A zero factor loses nothing and needs no call.
  const double product_error =
      (scale == 0.0 || source == 0.0) ? 0.0 : math::fma(scale, source, -product);
  const Sum with_offset = two_sum(product, term.offset.value);
  return {with_offset.sum, with_offset.error + product_error};
}

// Sums the terms as a high part and a low part. The low part collects the terms' own low parts and
// the error of each high addition, and is not folded back into the high part, so callers must use
// both.
DoubleDouble native_value(const ModulationPlan& plan, std::uint64_t index,
                          std::span<const double> signals) {
  const ModulationExpression& expression = plan.sources[index];
  const auto terms = terms_of(plan, expression);
  if (!expression.summed) return native_term(terms[0], signals);
  DoubleDouble sum{-0.0, 0.0};
  for (const ModulationTerm& term : terms) {
    const DoubleDouble value = native_term(term, signals);
    const Sum high = two_sum(sum.hi, value.hi);
    sum = {high.sum, sum.lo + value.lo + high.error};
  }
  return sum;
}

// Both halves count: terms that cancel can leave hi at zero while lo still holds a remainder.
inline bool is_zero(DoubleDouble value) noexcept { return value.hi == 0.0 && value.lo == 0.0; }

// base + (hi, lo) in double-double, rounded once.
inline double native_sum(double base, DoubleDouble value) noexcept {
  const Sum high = two_sum(base, value.hi);
  // The low parts are joined before they meet the high sum. With base 1 and value {2^-53, 2^-60},
  // high.sum is 1 and low is 2^-53 + 2^-60, just over half a step, so the result is 1 + 2^-52; hi
  // alone would have given 1.
  const double low = high.error + value.lo;
  return low == 0.0 ? high.sum : high.sum + low;
}

// Calls `visit(target, control, expression)` for every target in target order.
template <class Visit>
void for_each_target(const ModulationPlan& plan, Visit&& visit) {
  // This numbering is the index into bases, wide_bases and bounds, so other walks over the plan
  // must count the same way. Lanes of length 3 and 2 take targets 0 to 2 and 3 to 4, and the first
  // pair is target 5.
  std::uint64_t target = 0;
  for (const ModulationDenseLane& lane : plan.lanes) {
    for (std::uint64_t k = 0; k < lane.length; ++k) {
      visit(target++, lane.first_control + k, plan.lane_expressions[lane.first_expression + k]);
    }
  }
  for (const ModulationTargetPair& pair : plan.pairs) {
    visit(target++, pair.control, pair.expression);
  }
}

// Does for one target what the dense routine does for each element of a lane. The base is saved
// before the zero test, because a restore writes back the base of each target, moved or not.
inline float apply_narrow(float& control, float& base, ModulationBounds bounds, double value) {
  base = control;
  if (value == 0.0) return control;
  control = static_cast<float>(
      clamp_keep_nan(static_cast<double>(control) + value, bounds.minimum, bounds.maximum));
  return control;
}

template <class Signal>
void apply_narrow_storage(EffectiveOverlay& overlay, std::span<float> values,
                          std::span<const Signal> signals) {
  // The arithmetic below narrows the weights, so an overlay made for native mapping is refused.
  ensure(!overlay.native_mapping, kCompiledLegacyOffsetOwner);
  const ModulationPlan& plan = *overlay.plan;
  if (overlay.scratch) {
    ExactArray<double>& scratch = *overlay.scratch;
    ensure(scratch.size() == plan.expression_count(), kVoiceExpressionTable);
    // Each expression is worked out once and then read by index, so one shared by several targets
    // is not summed again.
    for (std::uint64_t e = 0; e < scratch.size(); ++e) scratch[e] = plain_value(plan, e, signals);
    std::uint64_t target = 0;
    if (!plan.lanes.empty()) {
      const auto routine = modulation_kernels::dense_lane_routine(overlay.kernel);
      for (const ModulationDenseLane& lane : plan.lanes) {
        // An empty lane has no last control: length - 1 would wrap in the check below.
        if (lane.length == 0) continue;
        // The controls of a lane are consecutive, so checking the last one covers them all; the
        // routine itself checks nothing. A lane of length 3 from control 4 needs at least 7
        // values.
        check_index(lane.first_control + lane.length - 1, values.size());
        routine(values.data() + lane.first_control, overlay.bases.data() + target,
                overlay.bounds.data() + target,
                plan.lane_expressions.data() + lane.first_expression, scratch.data(), lane.length);
        target += lane.length;
      }
    }
    for (const ModulationTargetPair& pair : plan.pairs) {
      check_index(pair.control, values.size());
      apply_narrow(values[pair.control], overlay.bases[target], overlay.bounds[target],
                   scratch[pair.expression]);
      ++target;
    }
  } else {
    // Without a table the expression is evaluated anew for each target. The dense kernels are not
    // used, but the results match theirs, as they follow the same scalar rule.
    for_each_target(plan,
                    [&](std::uint64_t target, std::uint64_t control, std::uint64_t expression) {
                      check_index(control, values.size());
                      apply_narrow(values[control], overlay.bases[target], overlay.bounds[target],
                                   plain_value(plan, expression, signals));
                    });
  }
  overlay.applied = true;
}

}  // namespace

// The row fixes which arrays an overlay has and how long they are; the storage total and the build
// both work from it.
ModulationStorageRow modulation_storage_row(const ModulationPlan& plan, bool wide_parameters) {
  ModulationStorageRow row;
  row.modulated = !plan.empty();
  row.target_count = plan.target_count();
  row.expression_count = plan.expression_count();
  row.expression_scratch = modulation_wants_scratch(row.expression_count, row.target_count);
  row.wide_parameters = wide_parameters;
  row.native_mapping = plan.native_mapping;
  return row;
}

// Must count the same arrays that build_effective_overlay fills. Ten targets and a plain table of
// 4 expressions, without wide parameters, give 40 bytes of bases, 80 of bounds and 32 of scratch:
// 152 bytes in 3 allocations.
StorageSize effective_overlay_storage(const ModulationStorageRow& row) {
  StorageSize total;
  if (!row.modulated) return total;
  add(total, array_storage<float>(row.target_count));
  if (row.wide_parameters) add(total, array_storage<double>(row.target_count));
  add(total, array_storage<ModulationBounds>(row.target_count));
  if (row.expression_scratch) {
    add(total, row.native_mapping ? array_storage<DoubleDouble>(row.expression_count)
                                  : array_storage<double>(row.expression_count));
  }
  return total;
}

DenseKernel choose_dense_kernel(std::uint64_t longest_lane) noexcept {
  const cpu::VectorLevel level = cpu::active_vector_level();
  // A kernel is worth choosing only if at least one lane fills its vector, 8 elements for AVX-512
  // and 4 for AVX2. A longest lane of 7 therefore gets AVX2 even on an AVX-512 processor. One
  // choice serves the whole plan; shorter lanes fall through to the narrower forms inside the
  // routines.
  if (longest_lane > 7 && level >= cpu::VectorLevel::Avx512f) return DenseKernel::Avx512;
  if (longest_lane >= 4 && level >= cpu::VectorLevel::Avx2) return DenseKernel::Avx2;
  return DenseKernel::Scalar;
}

std::optional<EffectiveOverlay> build_effective_overlay(const ModulationPlan& plan,
                                                        const ModulationStorageRow& row,
                                                        ParameterCatalogue catalogue,
                                                        float sample_rate_hz) {
  // Row and plan must agree on whether there is modulation before the unmodulated case returns no
  // overlay.
  ensure(row.modulated != plan.empty(), kModulationStorageTopology);
  if (!row.modulated) return std::nullopt;
  ensure(row.native_mapping == plan.native_mapping, kModulationStorageTopology);
  const std::uint64_t targets = plan.target_count();
  ensure(targets == row.target_count, kModulationTargetCount);
  ensure(plan.expression_count() == row.expression_count, kModulationExpressionCount);
  for (const ModulationExpression& expression : plan.sources) {
    // The count is compared with what is left after first_term, so no sum that could wrap is
    // formed. The last condition is what lets the evaluators read terms[0] of an unsummed
    // expression.
    ensure(expression.first_term <= plan.terms.size() &&
               expression.term_count <= plan.terms.size() - expression.first_term &&
               (expression.summed || expression.term_count == 1),
           kPlannedModulationTarget);
  }
  for (const ModulationDenseLane& lane : plan.lanes) {
    ensure(lane.first_expression <= plan.lane_expressions.size() &&
               lane.length <= plan.lane_expressions.size() - lane.first_expression,
           kPlannedModulationTarget);
  }
  // Has to follow the lane check, since the walk reads lane_expressions through the lanes' ranges.
  // The dense kernels use these indices as raw offsets into the scratch table, so a bad one must
  // be stopped here.
  for_each_target(plan, [&](std::uint64_t, std::uint64_t, std::uint64_t expression) {
    ensure(expression < plan.expression_count(), kModulationExpressionIndex);
  });

  EffectiveOverlay overlay;
  overlay.plan = &plan;
  overlay.native_mapping = plan.native_mapping;
  overlay.bases = storage::fill_default<float>(targets);
  if (row.wide_parameters) overlay.wide_bases = storage::fill_default<double>(targets);
  overlay.bounds = storage::fill_default<ModulationBounds>(targets);
  for_each_target(plan, [&](std::uint64_t target, std::uint64_t control, std::uint64_t) {
    check_index(control, catalogue.size());
    const ParameterDescriptor& descriptor = catalogue[control];
    // The maximum is worked out for the sample rate given here and then kept, so an overlay's
    // bounds hold for that rate alone.
    const ModulationBounds bounds{descriptor.minimum,
                                  parameter_effective_maximum(descriptor, sample_rate_hz)};
    // NaN bounds pass; the catalogue has none.
    ensure(!(bounds.minimum > bounds.maximum), kModulationBoundsOrder);
    overlay.bounds[target] = bounds;
  });
  if (row.expression_scratch) {
    // At most one of the two tables exists, chosen by the mapping; the wide apply checks that the
    // other is absent.
    if (plan.native_mapping) {
      overlay.native_scratch = storage::fill_default<DoubleDouble>(row.expression_count);
    } else {
      overlay.scratch = storage::fill_default<double>(row.expression_count);
    }
  }
  overlay.kernel = choose_dense_kernel(plan.longest_lane());
  return overlay;
}

// Takes the same controls that the last apply wrote to. Changes made to a target in between are
// overwritten by its base, and when nothing is applied no control is touched.
void effective_overlay_restore_f32(EffectiveOverlay& overlay, std::span<float> values) {
  if (overlay.applied) {
    // Backwards, so that a control written twice gets its first base back.
    const ModulationPlan& plan = *overlay.plan;
    std::uint64_t target = plan.target_count();
    // If a control of 0.5 is raised by 0.25 twice within its bounds, its bases are 0.5 and then
    // 0.75. Going backwards writes 0.75 first and 0.5 last; going forwards would leave it at 0.75.
    for (std::size_t p = plan.pairs.size(); p-- > 0;) {
      --target;
      check_index(plan.pairs[p].control, values.size());
      values[plan.pairs[p].control] = overlay.bases[target];
    }
    for (std::size_t l = plan.lanes.size(); l-- > 0;) {
      const ModulationDenseLane& lane = plan.lanes[l];
      for (std::uint64_t k = lane.length; k-- > 0;) {
        --target;
        check_index(lane.first_control + k, values.size());
        values[lane.first_control + k] = overlay.bases[target];
      }
    }
  }
  overlay.applied = false;
}

// Undoes effective_overlay_apply_wide. The two restores share the applied flag but read different
// bases, so each must be paired with the apply of its own width.
void effective_overlay_restore_wide(EffectiveOverlay& overlay, std::span<double> wide_values) {
  ensure(overlay.wide_bases.has_value(), kCompiledWideModulationBases);
  if (overlay.applied) {
    const ModulationPlan& plan = *overlay.plan;
    const ExactArray<double>& bases = *overlay.wide_bases;
    std::uint64_t target = plan.target_count();
    for (std::size_t p = plan.pairs.size(); p-- > 0;) {
      --target;
      check_index(plan.pairs[p].control, wide_values.size());
      wide_values[plan.pairs[p].control] = bases[target];
    }
    for (std::size_t l = plan.lanes.size(); l-- > 0;) {
      const ModulationDenseLane& lane = plan.lanes[l];
      for (std::uint64_t k = lane.length; k-- > 0;) {
        --target;
        check_index(lane.first_control + k, wide_values.size());
        wide_values[lane.first_control + k] = bases[target];
      }
    }
  }
  overlay.applied = false;
}

void effective_overlay_apply_f32(EffectiveOverlay& overlay, std::span<float> values,
                                 std::span<const float> signals) {
  apply_narrow_storage(overlay, values, signals);
}

// Only the signals are double here; the weights are still narrowed to float and the controls stay
// float.
void effective_overlay_apply_f32_wide_sources(EffectiveOverlay& overlay, std::span<float> values,
                                              std::span<const double> signals) {
  apply_narrow_storage(overlay, values, signals);
}

// Handles lanes and pairs alike, one target at a time, without the dense kernels. Native mapping
// carries a double-double up to the addition to the base; otherwise the compensated sum is rounded
// to one double first and then added.
void effective_overlay_apply_wide(EffectiveOverlay& overlay, std::span<double> wide_values,
                                  std::span<const double> signals) {
  ensure(overlay.wide_bases.has_value(), kCompiledWideModulationBases);
  const ModulationPlan& plan = *overlay.plan;
  ExactArray<double>& bases = *overlay.wide_bases;
  if (overlay.native_mapping) {
    ensure(!overlay.scratch.has_value(), kCompiledNativeMappingScratch);
    if (overlay.native_scratch) {
      ExactArray<DoubleDouble>& scratch = *overlay.native_scratch;
      ensure(scratch.size() == plan.expression_count(), kCompiledExpressionTable);
      for (std::uint64_t e = 0; e < scratch.size(); ++e) {
        scratch[e] = native_value(plan, e, signals);
      }
    }
    for_each_target(plan, [&](std::uint64_t target, std::uint64_t control,
                              std::uint64_t expression) {
      check_index(control, wide_values.size());
      const double base = wide_values[control];
      bases[target] = base;
      const DoubleDouble value = overlay.native_scratch ? (*overlay.native_scratch)[expression]
                                                        : native_value(plan, expression, signals);
      // The base is already saved at this point, so a restore is still right for a target that did
      // not move.
      if (is_zero(value)) return;
      const ModulationBounds bounds = overlay.bounds[target];
      wide_values[control] =
          clamp_keep_nan(native_sum(base, value), bounds.minimum, bounds.maximum);
    });
  } else {
    ensure(!overlay.native_scratch.has_value(), kCompiledLegacyOffsetOwner);
    if (overlay.scratch) {
      ExactArray<double>& scratch = *overlay.scratch;
      ensure(scratch.size() == plan.expression_count(), kCompiledExpressionTable);
      for (std::uint64_t e = 0; e < scratch.size(); ++e) {
        scratch[e] = compensated_value(plan, e, signals);
      }
    }
    for_each_target(
        plan, [&](std::uint64_t target, std::uint64_t control, std::uint64_t expression) {
          check_index(control, wide_values.size());
          const double base = wide_values[control];
          bases[target] = base;
          const double value = overlay.scratch ? (*overlay.scratch)[expression]
                                               : compensated_value(plan, expression, signals);
          // A zero value also skips the clamp: a base of 1.5 under a maximum of 1 stays 1.5, while
          // a value of 0.1 would bring it to 1.
          if (value == 0.0) return;
          const ModulationBounds bounds = overlay.bounds[target];
          wide_values[control] = clamp_keep_nan(base + value, bounds.minimum, bounds.maximum);
        });
  }
  overlay.applied = true;
}

// Copies the saved values, not the plan: overlay.plan stays as it was. The checks all come before
// the first write, and the copies go into arrays of equal size, so nothing is allocated.
void effective_overlay_copy_from(EffectiveOverlay& overlay, const EffectiveOverlay& other) {
  ensure(overlay.wide_bases.has_value() == other.wide_bases.has_value(),
         kCheckpointModulationParameterDomain);
  ensure(overlay.native_mapping == other.native_mapping, kCheckpointOffsetLaw);
  // The order of the conditions matters: each table's presence is compared before its size is read
  // through the other overlay. For wide_bases the first check above has done this.
  const bool same_shape =
      overlay.bases.size() == other.bases.size() && overlay.bounds.size() == other.bounds.size() &&
      (!overlay.wide_bases || overlay.wide_bases->size() == other.wide_bases->size()) &&
      overlay.scratch.has_value() == other.scratch.has_value() &&
      (!overlay.scratch || overlay.scratch->size() == other.scratch->size()) &&
      overlay.native_scratch.has_value() == other.native_scratch.has_value() &&
      (!overlay.native_scratch || overlay.native_scratch->size() == other.native_scratch->size());
  ensure(same_shape, kCheckpointConstructionShape);
  std::copy(other.bases.begin(), other.bases.end(), overlay.bases.begin());
  if (overlay.wide_bases) {
    std::copy(other.wide_bases->begin(), other.wide_bases->end(), overlay.wide_bases->begin());
  }
  std::copy(other.bounds.begin(), other.bounds.end(), overlay.bounds.begin());
  if (overlay.scratch) {
    std::copy(other.scratch->begin(), other.scratch->end(), overlay.scratch->begin());
  }
  if (overlay.native_scratch) {
    std::copy(other.native_scratch->begin(), other.native_scratch->end(),
              overlay.native_scratch->begin());
  }
  // The flag travels with the bases, so a restore after the copy acts as it would on the other
  // overlay.
  overlay.applied = other.applied;
  overlay.kernel = other.kernel;
}

// Compares shapes and the mapping flag only; control numbers and the values of the bounds are not
// looked at.
bool effective_overlay_fits_plan(const EffectiveOverlay& overlay, const ModulationPlan& plan) {
  const std::uint64_t targets = plan.target_count();
  // With wide parameters the wide bases decide, and the float bases are not measured.
  const std::uint64_t held = overlay.wide_bases ? overlay.wide_bases->size() : overlay.bases.size();
  if (held != targets || overlay.bounds.size() != targets) return false;
  if (overlay.native_mapping != plan.native_mapping) return false;
  const bool wants = modulation_wants_scratch(plan.expression_count(), targets);
  const std::uint64_t scratch = overlay.scratch          ? overlay.scratch->size()
                                : overlay.native_scratch ? overlay.native_scratch->size()
                                                         : 0;
  // Presence is tested apart from size, because a size of 0 could mean either an empty table or
  // none.
  const bool has = overlay.scratch.has_value() || overlay.native_scratch.has_value();
  if (has != wants) return false;
  return !has || scratch == plan.expression_count();
}

}  // namespace veltrane::synth
