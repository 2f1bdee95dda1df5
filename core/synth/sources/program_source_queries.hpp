// What the rest of the system asks of a program's prepared sources: how many
// payload bytes they hold, whether they were all paid from a given storage
// pool, and whether the calling thread's floating-point environment allows
// their moment20 reads. Read-only; nothing here allocates except the error
// text of the environment check, so the counts and matches may run on any
// thread holding the sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/sources/program_sources.hpp"

namespace veltrane::synth {

// The sample bytes of every wavetable bank over all its levels.
std::uint64_t wavetable_payload_bytes(const PreparedProgramSources& sources) noexcept;

// 48 bytes per partial of every spectral set (frames times the partials of
// its first frame); the frame tables are not counted.
std::uint64_t spectral_payload_bytes(const PreparedProgramSources& sources);

// Whether every asset's reservations were taken from `pool`: each wavetable
// bank and spectral set, each sample's PCM and level pyramid, and the three
// reservations of each present mixture. An unreserved asset carries no pool,
// so it never shares one, and no asset shares a null pool.
bool prepared_assets_share_identity(const PreparedProgramSources& sources,
                                    const storage::SynthesisBudget* pool) noexcept;

// How a program's storage relates to a pool, weakest first. Only
// `SameGeneration` admits the program to an engine running on that pool.
enum class PreparedAssetMatch : std::uint8_t { Foreign, Compatible, SameGeneration };

// The program's own two reservations, either possibly absent.
struct ProgramReservations {
  const storage::SynthesisReservation* program = nullptr;
  const storage::SynthesisReservation* arrays = nullptr;
};

PreparedAssetMatch match_prepared_assets(const PreparedProgramSources& sources,
                                         const ProgramReservations& reservations,
                                         const storage::SynthesisBudget* pool) noexcept;

// Succeeds when the sources hold no moment20 mixture, or when the calling
// thread rounds to nearest, masks every exception and flushes no subnormals
// (raised status flags do not matter); else the mixture's arithmetic error.
// Run it on the thread that will read the mixtures.
tl::expected<void, std::string> check_mixture_float_environment(
    const PreparedProgramSources& sources);

}  // namespace veltrane::synth
