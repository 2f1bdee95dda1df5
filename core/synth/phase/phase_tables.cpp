/*
 * Builds the three tables by value and hands the finished record, together with the caller's
 * reservation, to one counted block, so readers holding references to it share a single copy.
 */
#include "core/synth/phase/phase_tables.hpp"

#include <utility>

namespace veltrane::synth {

PhaseReconstructionTables build_phase_reconstruction_tables() {
  PhaseReconstructionTables tables;
  tables.interpolation = build_interpolation_matrix();
  tables.sine = build_sine_kernel_table();
  tables.decimator = build_decimator_coefficients();
  return tables;
}

PhaseTablesRef share_phase_reconstruction_tables(storage::SynthesisReservation reservation) {
  return storage::shared_backing_consume_layout(build_phase_reconstruction_tables(),
                                                std::move(reservation));
}

}  // namespace veltrane::synth
