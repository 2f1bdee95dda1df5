// The observation record a harness keeps in the worker's place: the
// follower over the observed engine's output observation reader, the stream
// it numbers, the query the application asked for last and the token of
// the request that answers it. The harness publishes the follower's
// snapshot as the observation the application reads.
//
// One thread: the harness's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/observation_follower.hpp"
#include "engine/session/observation_records.hpp"

namespace veltrane::engine {

struct HarnessObservationRecord {
  explicit HarnessObservationRecord(ObservationFollower follower) : follower(std::move(follower)) {}

  ObservationFollower follower;
  // Numbered by the service: a service's first stream is 1.
  std::uint64_t stream = 0;
  // The id of the request that answers the query accepted last; kept when
  // the query is withdrawn, 0 before any.
  std::uint64_t query_token = 0;
  std::optional<ObservationTarget> query;
  // A query is standing that the follower has no request for yet (no sound,
  // another sound, an unavailable track, or a refused request).
  bool pending_request = false;
};

// Nothing selected at `now`, with the service's next stream number.
HarnessObservationRecord new_harness_observation_record(EngineHarnessSession& harness,
                                                        synth::ObservationHandle reader,
                                                        ObservationClock::time_point now);

// Follows the query as the worker follows the application's observation
// source: no query, no observed sound, or a sound the query does not name
// become the status; otherwise the request stands on the generation each
// track plays (`graph_identity`, one per track) and its packets are taken in.
void update_harness_observation_record(HarnessObservationRecord& record,
                                       const std::optional<ObservationTarget>& query,
                                       const sound::SealedSoundDocument* observed,
                                       std::span<const std::uint64_t> graph_identity,
                                       ObservationClock::time_point now);

// What the application reads: the follower's published snapshot.
inline const ObservationSnapshot& harness_observation_snapshot(
    const HarnessObservationRecord& record) noexcept {
  return record.follower.published;
}

}  // namespace veltrane::engine
