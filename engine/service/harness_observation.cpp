/*
 * Numbers and refreshes the observation record of a harness, which does the worker's part on its
 * own thread. Creation draws a stream number from the shared record and starts a follower; each
 * update runs that follower, then derives the token and the pending flag from the request it
 * holds.
 */
#include "engine/service/harness_observation.hpp"

#include <utility>

namespace veltrane::engine {

HarnessObservationRecord new_harness_observation_record(EngineHarnessSession& harness,
                                                        synth::ObservationHandle reader,
                                                        ObservationClock::time_point now) {
  // `fetch_add` returns the value before the addition, so a counter at 0 gives stream 1 and the
  // next record gets 2.
  const std::uint64_t stream =
      harness.shared->harness_streams.fetch_add(1, std::memory_order_acq_rel) + 1;
  HarnessObservationRecord record(new_observation_follower(std::move(reader), 0, now));
  record.stream = stream;
  return record;
}

void update_harness_observation_record(HarnessObservationRecord& record,
                                       const std::optional<ObservationTarget>& query,
                                       const sound::SealedSoundDocument* observed,
                                       std::span<const std::uint64_t> graph_identity,
                                       ObservationClock::time_point now) {
  // Must run before the reads below, which would otherwise see the request left by the previous
  // update.
  follow_live_observation_target(record.follower, query, observed, graph_identity, now);
  record.query = query;
  const std::optional<LiveObservationRequest>& request = record.follower.live_request;
  if (request) record.query_token = request->id;
  record.pending_request = query.has_value() && !request.has_value();
}

}  // namespace veltrane::engine
