// The control-side end of an output observation: it tells the audio side
// what to observe, reads back the packets that answer its request into a
// bounded history, keeps the status the user interface shows and publishes a
// snapshot of it: at once on a status or target change, otherwise at most
// every 30 ms while packets arrive.
//
// Requests cross to the audio side by value; the documents their targets
// name stay with the follower and are released on its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>

#include "core/synth/engine/observation/output_observation.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/signals_history.hpp"

namespace veltrane::engine {

using ObservationClock = std::chrono::steady_clock;

// Packets that arrive keep the published snapshot at most this fresh; a
// status or target change is published at once.
inline constexpr std::chrono::milliseconds kObservationPublishInterval{30};
// Ring records read per poll.
inline constexpr std::size_t kObservationRecordsPerPoll = 64;

struct LiveObservationRequest {
  // Carries the document its taps name.
  ObservationTarget target;
  // The generation of the track output the request names.
  std::uint64_t track_output = 0;
  std::uint64_t id = 0;
};

struct ReplayObservationRequest {
  ObservationTarget target;
  std::uint64_t id = 0;
  // The generation of the track the request names: a saved graph
  // replacement moves the track to the next one.
  std::uint64_t generation = 0;
};

struct ObservationFollower {
  explicit ObservationFollower(synth::ObservationHandle reader) : reader(std::move(reader)) {}

  ObservationSnapshot working;
  ObservationSnapshot published;
  SignalsHistory history;
  ObservationClock::time_point last_publish{};
  std::optional<LiveObservationRequest> live_request;
  std::optional<ReplayObservationRequest> replay_request;
  synth::ObservationHandle reader;
  // The working record changed since the last publish.
  bool dirty = false;
};

// The error's code (0..=11) and data as a follower status.
ObservationStatus observation_status_from_error(const synth::ObservationError& error);
ObservationStatus observation_status(std::uint8_t value);

// Nothing selected, with `key`; published at once.
ObservationFollower new_observation_follower(synth::ObservationHandle reader, std::uint64_t key,
                                             ObservationClock::time_point now);

// Asks the audio side to observe the target's taps on its track output, or
// nothing without a target. A stopped source or spent identities leave the
// reader as it was.
tl::expected<std::uint64_t, ObservationStatus> post_observation_request(
    synth::ObservationHandle& reader, const ObservationTarget* target, std::uint64_t track_output);

// Withdraws any posted request, then takes the status and target; a change
// clears what was captured and publishes at once.
void set_observation_status(ObservationFollower& follower, ObservationStatus status,
                            std::optional<ObservationTarget> target);

void publish_observation_snapshot(ObservationFollower& follower);

// Takes in what the audio side captured for request `id` (records of other
// requests are dropped), starts over when the renderer did, and publishes
// what changed once the publish interval has passed since the last time. A
// stopped source becomes the status and withdraws the request.
void poll_observation_reader(ObservationFollower& follower, std::uint64_t id,
                             ObservationClock::time_point now);

// No target, a target of another sound (or no sound playing), or a track the
// session does not have become the follower's status. A target the session
// can observe is requested from the audio side once, on the generation its
// track plays now (`track_outputs`, one per track), and again whenever it or
// that generation changes; while it stands the follower polls its packets.
void follow_live_observation_target(ObservationFollower& follower,
                                    const std::optional<ObservationTarget>& target,
                                    const sound::SealedSoundDocument* playing,
                                    std::span<const std::uint64_t> track_outputs,
                                    ObservationClock::time_point now);

// The follower of a replaying performance: `key` names the replay whose
// observed-output selections it takes, `bound` names the sound document of
// each packet (per track). With a default target the follower asks for it at
// once and starts out observing it.
ObservationFollower new_bound_observation_follower(
    synth::ObservationHandle reader, std::uint64_t key,
    std::shared_ptr<const BoundObservationSource> bound,
    const std::optional<ObservationTarget>& default_target, ObservationClock::time_point now);

// No selection, or one of another replay (another key), leaves nothing
// selected. A selection is requested from the audio side once, and again
// whenever it changes; while it stands the follower polls its packets. When
// a saved graph replacement moved its track to another generation, the
// same selection is requested again on that generation.
void follow_replay_observation_target(ObservationFollower& follower,
                                      const std::optional<ObservedOutput>& selection,
                                      std::shared_ptr<const BoundObservationSource> bound,
                                      ObservationClock::time_point now);

// The outputs of the first node of track 0's first sound (at most eight, in
// port order), on track 0; none when there is no such sound or its graph has
// no nodes.
std::optional<ObservationTarget> default_observation_taps(const BoundObservationSource& tracks);

}  // namespace veltrane::engine
