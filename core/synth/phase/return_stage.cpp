/*
 * Runs the point chain and then the interval chain with the same coefficients, each advancing a
 * copy of its stored history inside out.
 */
#include "core/synth/phase/return_stage.hpp"

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

std::unique_ptr<DecimatorBoundState> new_decimator_bound_state() {
  return std::make_unique<DecimatorBoundState>();
}

tl::expected<void, PhaseReturnError> phase_return_stage(
    const ReconstructionDecimatorState& decimator, const DecimatorBoundState& bounds,
    std::span<const double, kDecimatorBlock> points,
    std::span<const interval::Enclosure, kDecimatorBlock> enclosures, PhaseReturnOutput& out) {
  base::ensure(decimator.state != nullptr && static_cast<bool>(decimator.tables),
               "prepared source reconstruction");
  const DecimatorCoefficients& coefficients = decimator.tables->decimator;
  // The copy must come first because the chain advances the history it is given. After an error
  // out is only partly written: a failure of chain 1 leaves a new value beside stale lower and
  // upper.
  out.decimator = *decimator.state;
  const auto value = decimate_block_checked(out.decimator, coefficients, points);
  if (!value) return tl::unexpected(PhaseReturnError{0, value.error()});
  out.value = *value;
  out.bounds = bounds;
  const auto enclosure = decimator_bounds_target(out.bounds, enclosures, coefficients);
  if (!enclosure) return tl::unexpected(PhaseReturnError{1, enclosure.error()});
  out.lower = enclosure->lower;
  out.upper = enclosure->upper;
  return {};
}

}  // namespace veltrane::synth
