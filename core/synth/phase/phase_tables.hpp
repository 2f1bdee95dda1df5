// The shared, read-only tables of the reconstructed phase reading: the
// interpolation matrix, the sine kernel and the decimator coefficients, built
// once per compiled program and held by counted reference. A reference is a
// piece of the program's node-resource backing, or, built without one, an
// owned allocation of the same counted type; both read alike.
#pragma once

#include <cstdint>

#include "core/storage/shared_backing.hpp"
#include "core/synth/phase/decimator.hpp"
#include "core/synth/phase/phase_kernels.hpp"

namespace veltrane::synth {

struct PhaseReconstructionTables {
  InterpolationMatrix interpolation;
  SineKernelTable sine;
  DecimatorCoefficients decimator;
};

using PhaseTablesRef = storage::SharedBacking<PhaseReconstructionTables>;

// How a reference was taken: 0 an owned allocation, 1 a piece of the
// program's shared backing.
inline constexpr std::uint64_t kStandaloneTables = 0;
inline constexpr std::uint64_t kBackingTables = 1;

// Control side.
PhaseReconstructionTables build_phase_reconstruction_tables();

// The tables as a counted reference paid for by `reservation` (exactly the
// record's size, or unbudgeted for an owned allocation).
PhaseTablesRef share_phase_reconstruction_tables(storage::SynthesisReservation reservation);

}  // namespace veltrane::synth
