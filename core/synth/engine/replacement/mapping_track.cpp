/*
 * Links installs prepared on the control side to the source of track 0. The control side opens a
 * track, which keeps its own clone of the running program, and prepares against that clone; the
 * audio thread then preflights and commits. A successful commit advances a shared generation,
 * which is how the control side learns that the install took effect.
 */
#include "core/synth/engine/replacement/mapping_track.hpp"

#include "core/synth/instruments/source/mapping_install.hpp"

namespace veltrane::synth {

std::optional<MappingTrack> mapping_track_open(const SynthEngine& engine,
                                               const SharedProgram& running, std::uint64_t voices,
                                               std::shared_ptr<storage::SynthesisBudget> budget) {
  if (engine.tracks.empty() || engine.tracks[0].source == nullptr ||
      !engine.tracks[0].source->accepts_modular_updates()) {
    return std::nullopt;
  }
  return MappingTrack{std::make_shared<MappingTrackShared>(), running.clone(), engine.sample_rate,
                      voices, std::move(budget)};
}

std::uint64_t mapping_track_generation(const MappingTrack& track) noexcept {
  // The acquire pairs with the release in mapping_track_commit, so a reader that sees the new
  // number also sees what the audio thread wrote before it.
  return track.shared->generation.load(std::memory_order_acquire);
}

tl::expected<std::unique_ptr<PreparedMappingInstall>, MappingContinuationError>
mapping_track_prepare(const MappingTrack& track, const SharedProgram& program) {
  return prepare_mapping_install(track.running, program, track.sample_rate, track.voices, false,
                                 track.budget);
}

MappingInstallResult mapping_track_preflight(SynthEngine& engine,
                                             const PreparedMappingInstall& install) {
  // Commit repeats this test, because neither call relies on the other having run.
  if (engine.tracks.empty() || engine.tracks[0].source == nullptr) {
    return kMappingInstallUnsupported;
  }
  return engine.tracks[0].source->preflight_mapping_install(install);
}

MappingInstallResult mapping_track_commit(SynthEngine& engine, MappingTrackShared& shared,
                                          PreparedMappingInstall& install) {
  if (engine.tracks.empty() || engine.tracks[0].source == nullptr) {
    return kMappingInstallUnsupported;
  }
  const MappingInstallResult result = engine.tracks[0].source->install_mapping(install);
  // Any other answer leaves the generation as it was, so a refused install is not counted.
  if (result == kMappingInstallInstalled) {
    shared.generation.fetch_add(1, std::memory_order_release);
  }
  return result;
}

}  // namespace veltrane::synth
