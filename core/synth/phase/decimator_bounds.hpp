// The interval twin of the checked halfband decimator: the 32 enclosures of
// one output sample go through the same four halfband stages and final
// filter, with the same coefficients and histories laid out alike, in
// outward-rounded interval arithmetic. The result contains the exact output
// of the chain (its stored coefficients taken as exact) for every choice of
// inputs inside the input enclosures and of history values inside the
// stored history enclosures. Exact zeros stay exact, so a silent history
// adds no width. Audio thread; nothing here allocates.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>

#include "core/interval/enclosure.hpp"
#include "core/synth/phase/decimator.hpp"
#include "core/synth/phase/phase_failures.hpp"

namespace veltrane::synth {

struct IntervalHalfbandStage {
  // Entry j and j + 64 always hold the same enclosure.
  std::array<interval::Enclosure, 128> even{};
  std::array<interval::Enclosure, 32> odd{};
  // Position 0..63 of the newest even entry.
  std::uint64_t index = 0;
};

struct DecimatorBoundState {
  std::array<IntervalHalfbandStage, 4> stages{};
  // Entry j and j + 256 always hold the same enclosure.
  std::array<interval::Enclosure, 512> final_ring{};
  // Position 0..255 of the newest final-ring entry.
  std::uint64_t final_index = 0;
};

// On failure the stages that ran have advanced (an Input failure leaves the
// state untouched); the caller runs it on a copy.
tl::expected<interval::Enclosure, PhaseReturnFailure> decimator_bounds_target(
    DecimatorBoundState& state, std::span<const interval::Enclosure, kDecimatorBlock> inputs,
    const DecimatorCoefficients& coefficients);

}  // namespace veltrane::synth
