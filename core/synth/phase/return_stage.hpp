// The return stage of a moment read: the 32 dense points go through the
// checked halfband chain, giving the output value, and the 32 enclosures
// through its interval twin, giving an enclosure of that output. Both run
// on copies of the source's histories; the advanced copies come back in the
// output, so a failure anywhere in the read leaves the source as it was.
// Audio thread; nothing here allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/decimator.hpp"
#include "core/synth/phase/decimator_bounds.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_source_plan.hpp"

namespace veltrane::synth {

struct PhaseReturnOutput {
  DecimatorState decimator;
  double value = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  DecimatorBoundState bounds;
};

struct PhaseReturnError {
  // 0: the point chain failed; 1: the bound chain.
  std::uint64_t chain = 0;
  PhaseReturnFailure failure;
  friend bool operator==(const PhaseReturnError&, const PhaseReturnError&) = default;
};

// A zeroed bound history in a block of its own (control side).
std::unique_ptr<DecimatorBoundState> new_decimator_bound_state();

// Reads both stored histories, never writes them; the successors land in
// `out`. The bound chain runs only after the point chain succeeded.
tl::expected<void, PhaseReturnError> phase_return_stage(
    const ReconstructionDecimatorState& decimator, const DecimatorBoundState& bounds,
    std::span<const double, kDecimatorBlock> points,
    std::span<const interval::Enclosure, kDecimatorBlock> enclosures, PhaseReturnOutput& out);

}  // namespace veltrane::synth
