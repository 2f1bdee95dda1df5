// Continuing the modular instrument of track 0 with a newly compiled program
// of the same shape, without rebuilding the engine: the control side
// prepares an install against the program it knows is running, the audio
// thread preflights and commits it through the track's source at a block
// start, and the spent install goes back with whatever carried it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/runtime/mapping/mapping_install.hpp"

namespace veltrane::synth {

// Written by the audio thread when it commits, read by the control side.
struct MappingTrackShared {
  std::atomic<std::uint64_t> generation{0};
};

// Control side: the endpoint of one engine's track 0.
struct MappingTrack {
  std::shared_ptr<MappingTrackShared> shared;
  SharedProgram running;
  float sample_rate = 48000.0f;
  std::uint64_t voices = 1;
  std::shared_ptr<storage::SynthesisBudget> budget;
};

// None when track 0 is missing or does not take modular updates. `running`
// is the program the track was built with.
std::optional<MappingTrack> mapping_track_open(const SynthEngine& engine,
                                               const SharedProgram& running, std::uint64_t voices,
                                               std::shared_ptr<storage::SynthesisBudget> budget);

std::uint64_t mapping_track_generation(const MappingTrack& track) noexcept;

// Control side: an install of `program` continuing what runs now.
tl::expected<std::unique_ptr<PreparedMappingInstall>, MappingContinuationError>
mapping_track_prepare(const MappingTrack& track, const SharedProgram& program);

// Audio thread: whether track 0's source accepts the install; the code of
// the source's answer otherwise.
MappingInstallResult mapping_track_preflight(SynthEngine& engine,
                                             const PreparedMappingInstall& install);
// Audio thread: installs and advances the shared generation; exchanges only.
MappingInstallResult mapping_track_commit(SynthEngine& engine, MappingTrackShared& shared,
                                          PreparedMappingInstall& install);

}  // namespace veltrane::synth
