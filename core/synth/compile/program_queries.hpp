// What sound documents and the engine ask of a compiled program's assets:
// their payload bytes, whether the program and its assets belong to a
// storage pool, and whether the calling thread may read its mixtures.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

#include "core/synth/compile/program.hpp"
#include "core/synth/sources/program_source_queries.hpp"

namespace veltrane::synth {

std::uint64_t wavetable_payload_bytes(const Program& program) noexcept;
std::uint64_t spectral_payload_bytes(const Program& program);

// The program's assets, its shared cell and its arrays against `pool`.
PreparedAssetMatch match_prepared_assets(const SharedProgram& program,
                                         const storage::SynthesisBudget* pool) noexcept;

tl::expected<void, std::string> check_mixture_float_environment(const Program& program);

}  // namespace veltrane::synth
