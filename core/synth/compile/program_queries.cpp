/*
 * Answers questions about a program's assets by passing its prepared sources to the overloads that
 * do the work.
 */
#include "core/synth/compile/program_queries.hpp"

namespace veltrane::synth {

std::uint64_t wavetable_payload_bytes(const Program& program) noexcept {
  return wavetable_payload_bytes(program.sources);
}

std::uint64_t spectral_payload_bytes(const Program& program) {
  return spectral_payload_bytes(program.sources);
}

PreparedAssetMatch match_prepared_assets(const SharedProgram& program,
                                         const storage::SynthesisBudget* pool) noexcept {
  // A null program owns nothing to compare, and this test must come before the dereferences below.
  if (!program) return PreparedAssetMatch::Foreign;
  // Pairs the shared cell's reservation with that of the arrays, since build_program_storage
  // splits them.
  const ProgramReservations reservations{program.reservation(), &program->arrays_reservation};
  return match_prepared_assets(program->sources, reservations, pool);
}

tl::expected<void, std::string> check_mixture_float_environment(const Program& program) {
  return check_mixture_float_environment(program.sources);
}

}  // namespace veltrane::synth
