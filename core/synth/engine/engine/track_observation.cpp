/*
 * Answers a probe of one track only after the track index, its generation and its source have been
 * checked in that order, so each failure names the first check that did not hold.
 */
#include "core/synth/engine/engine/track_observation.hpp"

#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

tl::expected<ProbeAnswer<double>, TrackObservationFailure> engine_observe_track(
    SynthEngine& engine, const TrackObservationRequest& request) {
  using Failure = tl::unexpected<TrackObservationFailure>;
  if (request.track >= engine.tracks.size()) {
    return Failure(TrackObservationFailure{TrackObservationFailure::UnknownTrack{}});
  }
  EngineTrack& track = engine.tracks[request.track];
  // The refusal carries the track's current generation, so a caller holding 3 against a track at 5
  // learns the 5.
  if (track.generation != request.generation) {
    return Failure(
        TrackObservationFailure{TrackObservationFailure::GenerationChanged{track.generation}});
  }
  // A track without a source has nothing that could answer.
  if (!track.source) {
    return Failure(TrackObservationFailure{
        TrackObservationFailure::Refused{ProbeRefusal{ProbeRefusal::UnsupportedInstrument{}}}});
  }
  auto answer = track.source->probe_signals_precise(request.probe);
  if (!answer)
    return Failure(TrackObservationFailure{TrackObservationFailure::Refused{answer.error()}});
  return *answer;
}

}  // namespace veltrane::synth
