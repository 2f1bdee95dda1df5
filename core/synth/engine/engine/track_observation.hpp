// Reading probed values from one track's source, checked against the graph
// generation the caller expects. Runs on the thread that renders the engine.
#pragma once

#include <cstdint>
#include <tl/expected.hpp>
#include <variant>

#include "core/synth/instruments/source/probe.hpp"

namespace veltrane::synth {

struct SynthEngine;

struct TrackObservationRequest {
  std::uint8_t track = 0;
  std::uint64_t generation = 0;
  ProbeRequest probe;
};

struct TrackObservationFailure {
  struct UnknownTrack {
    friend bool operator==(const UnknownTrack&, const UnknownTrack&) = default;
  };
  struct GenerationChanged {
    std::uint64_t actual = 0;
    friend bool operator==(const GenerationChanged&, const GenerationChanged&) = default;
  };
  struct Refused {
    ProbeRefusal reason;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  std::variant<UnknownTrack, GenerationChanged, Refused> kind;
  friend bool operator==(const TrackObservationFailure&, const TrackObservationFailure&) = default;
};

// Never allocates, frees or blocks.
tl::expected<ProbeAnswer<double>, TrackObservationFailure> engine_observe_track(
    SynthEngine& engine, const TrackObservationRequest& request);

}  // namespace veltrane::synth
