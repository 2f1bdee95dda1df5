/*
 * Keeps one observation request going on a reader and turns the packets it drains into snapshots.
 * Each follow call compares the wanted target with the outstanding request: an equal one is
 * polled, a different one is posted anew with an empty history, and an unusable one withdraws the
 * request and sets a status. All of this edits the working snapshot, which publishing copies to
 * the published one. New requests and changed statuses publish at once, while drained packets wait
 * for the publish interval. A live request is also renewed when its track output changes, a replay
 * request when the reader reports another generation.
 */
#include "engine/session/observation_follower.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::engine {
namespace {

bool target_is_current(const ObservationFollower& follower,
                       const std::optional<ObservationTarget>& target) {
  const ObservationSnapshot& working = follower.working;
  if (!target) {
    // Without a target, a leftover document or history also counts as out of date, so that
    // set_observation_status clears it.
    return !working.target && !working.document && follower.history.empty();
  }
  return working.target == target;
}

}  // namespace

ObservationStatus observation_status(std::uint8_t value) {
  ObservationStatus status;
  status.value = value;
  return status;
}

ObservationStatus observation_status_from_error(const synth::ObservationError& error) {
  // The status value is the index of the error's variant alternative. It is compared with
  // constants such as kObservationGraphChanged, so reordering the alternatives would change what a
  // status means.
  ObservationStatus status = observation_status(static_cast<std::uint8_t>(error.kind.index()));
  using E = synth::ObservationError;
  if (const auto* mismatch = std::get_if<E::SampleRateMismatch>(&error.kind)) {
    status.first = mismatch->expected;
    status.second = mismatch->actual;
  } else if (const auto* changed = std::get_if<E::GraphChanged>(&error.kind)) {
    // The follower of a replay takes this number as the generation for its next request.
    status.first = changed->actual;
  } else if (std::holds_alternative<E::Probe>(error.kind)) {
    status.text = synth::observation_error_text(error);
  }
  return status;
}

ObservationFollower new_observation_follower(synth::ObservationHandle reader, std::uint64_t key,
                                             ObservationClock::time_point now) {
  ObservationFollower follower(std::move(reader));
  follower.working.status = observation_status(kObservationNothingSelected);
  follower.working.key = key;
  // Recording the epoch now keeps the first poll from taking the reader's present epoch for a
  // change.
  follower.working.epoch = follower.reader.epoch();
  follower.last_publish = now;
  publish_observation_snapshot(follower);
  return follower;
}

tl::expected<std::uint64_t, ObservationStatus> post_observation_request(
    synth::ObservationHandle& reader, const ObservationTarget* target, std::uint64_t track_output) {
  synth::ObservationSelection selection;
  // A null target posts the default selection, which is how a request is withdrawn; track_output
  // is then ignored.
  if (target != nullptr) {
    selection.track = target->track;
    selection.generation = track_output;
    selection.probe.targets = target->taps;
    selection.probe.voice = observation_voice(*target);
  }
  auto posted = synth::request_observation(reader, selection);
  if (!posted) return tl::unexpected(observation_status_from_error(posted.error()));
  return *posted;
}

void set_observation_status(ObservationFollower& follower, ObservationStatus status,
                            std::optional<ObservationTarget> target) {
  // Read before the resets below, so a withdrawal is posted once. Repeated calls with the same
  // status and target post and publish nothing, which lets the follow functions call this on every
  // pass.
  const bool had_request = follower.live_request || follower.replay_request;
  follower.live_request.reset();
  follower.replay_request.reset();
  // The audio side must stop answering the withdrawn request; should the
  // source be gone already there is nothing left to withdraw.
  if (had_request) (void)post_observation_request(follower.reader, nullptr, 0);

  if (follower.working.status != status || !target_is_current(follower, target)) {
    follower.history.clear();
    follower.working.newest.reset();
    follower.working.status = std::move(status);
    // The document must be taken before the target is moved from in the next statement.
    follower.working.document = target ? target->document : nullptr;
    follower.working.target = std::move(target);
    follower.dirty = true;
    publish_observation_snapshot(follower);
  }
  follower.reader.reclaim_requests();
}

void publish_observation_snapshot(ObservationFollower& follower) {
  ObservationSnapshot& working = follower.working;
  // Each snapshot gets its own unchanging list, so a holder of an earlier snapshot is not affected
  // when the follower's history moves on.
  working.history =
      std::make_shared<const std::vector<ObservedPacket>>(signal_history_list(follower.history));
  working.history_length = follower.history.size();
  working.dropped = follower.reader.dropped();
  // The copy comes after the history, its length and the dropped count are set, so the published
  // values belong together.
  follower.published = working;
  follower.dirty = false;
}

void poll_observation_reader(ObservationFollower& follower, std::uint64_t id,
                             ObservationClock::time_point now) {
  ObservationSnapshot& working = follower.working;
  follower.reader.reclaim_requests();
  // One call reads at most this many records, which bounds the work of a poll.
  std::array<synth::ObservationPacket, kObservationRecordsPerPoll> records;
  const std::size_t read = follower.reader.drain(records);
  for (std::size_t i = 0; i < read; ++i) {
    const synth::ObservationPacket& record = records[i];
    // After a change of target the ring can still hold packets of the previous request; their id
    // differs, so they are skipped.
    if (record.request != id) continue;
    ObservedPacket observed;
    observed.packet = record;
    observed.track = record.track;
    // The ring carries no sound index: every packet is of the track's own
    // sound, the first of its list.
    observed.sound = 0;
    auto pushed = push_signal_snapshot(follower.history, observed);
    // Set for each matching packet, so the last one in the batch decides the status that remains
    // after the loop.
    working.status = pushed ? observation_status(kObservationObserving)
                            : observation_status_from_error(pushed.error());
    if (working.bound_source) {
      const BoundObservationSource& bound = *working.bound_source;
      // A packet whose track or sound lies outside the bound source is kept, only without a
      // document.
      if (observed.track < bound.size() && observed.sound < bound[observed.track].size()) {
        observed.document = bound[observed.track][observed.sound];
      }
    }
    working.newest = std::move(observed);
    follower.dirty = true;
  }
  const std::uint64_t epoch = follower.reader.epoch();
  // Runs after the drain, so a new epoch also clears the history entries added in this call, while
  // the newest packet stays.
  if (epoch != working.epoch) {
    follower.history.clear();
    working.epoch = epoch;
    follower.dirty = true;
  }
  if (follower.reader.source_stopped()) {
    // This also resets the outstanding requests, so a caller that goes on after polling must check
    // that its request still exists.
    set_observation_status(follower, observation_status(kObservationSourceStopped), std::nullopt);
    return;
  }
  // A clock that went backwards has not reached the interval yet.
  if (follower.dirty && now - follower.last_publish >= kObservationPublishInterval) {
    publish_observation_snapshot(follower);
    follower.last_publish = now;
  }
}

void follow_live_observation_target(ObservationFollower& follower,
                                    const std::optional<ObservationTarget>& target,
                                    const sound::SealedSoundDocument* playing,
                                    std::span<const std::uint64_t> track_outputs,
                                    ObservationClock::time_point now) {
  if (!target) {
    set_observation_status(follower, observation_status(kObservationNothingSelected), std::nullopt);
    return;
  }
  // The target belongs to one document; when nothing or another sound plays, its track and taps
  // would not mean the same thing, so the target is dropped.
  if (playing == nullptr || !same_sound_document(target->document.get(), playing)) {
    set_observation_status(follower, observation_status(kObservationOtherSound), std::nullopt);
    return;
  }
  if (target->track >= track_outputs.size()) {
    // The target is kept here, so the snapshot still names what was asked for. With three track
    // outputs, track 3 ends up here.
    set_observation_status(follower, observation_status(kObservationTrackUnavailable), target);
    return;
  }
  const std::uint64_t output = track_outputs[target->track];
  // An equal target is not enough: if the track's output goes from 4 to 5, the request still
  // selects generation 4 and has to be posted again.
  if (follower.live_request && follower.live_request->target == *target &&
      follower.live_request->track_output == output) {
    poll_observation_reader(follower, follower.live_request->id, now);
    return;
  }
  auto posted = post_observation_request(follower.reader, &*target, output);
  if (!posted) {
    // An older request is still held at this point, and this call withdraws it.
    set_observation_status(follower, std::move(posted.error()), target);
    return;
  }
  // The previous request's document goes with it.
  follower.live_request = LiveObservationRequest{*target, output, *posted};
  ObservationSnapshot& working = follower.working;
  follower.history.clear();
  working.newest.reset();
  working.request_id = *posted;
  working.target = target;
  working.document = target->document;
  working.status = observation_status(kObservationObserving);
  // Published before polling, because the poll may hold its changes back until the interval has
  // passed and readers would go on seeing the old target.
  publish_observation_snapshot(follower);
  poll_observation_reader(follower, *posted, now);
}

ObservationFollower new_bound_observation_follower(
    synth::ObservationHandle reader, std::uint64_t key,
    std::shared_ptr<const BoundObservationSource> bound,
    const std::optional<ObservationTarget>& default_target, ObservationClock::time_point now) {
  ObservationFollower follower = new_observation_follower(std::move(reader), key, now);
  follower.working.bound_source = std::move(bound);
  if (default_target) {
    // A replay's tracks start at their first generation.
    auto posted = post_observation_request(follower.reader, &*default_target, 0);
    if (posted) {
      // The last member is the generation asked for; follow_replay_observation_target compares it
      // with the one a changed graph reports.
      follower.replay_request = ReplayObservationRequest{*default_target, *posted, 0};
      follower.working.target = default_target;
      follower.working.request_id = *posted;
      follower.working.status = observation_status(kObservationObserving);
    } else {
      follower.working.status = std::move(posted.error());
    }
  }
  // The constructor function has already published once, but without the bound source, target and
  // request set since.
  publish_observation_snapshot(follower);
  return follower;
}

void follow_replay_observation_target(ObservationFollower& follower,
                                      const std::optional<ObservedOutput>& selection,
                                      std::shared_ptr<const BoundObservationSource> bound,
                                      ObservationClock::time_point now) {
  // The source is taken over on every call, even without a selection, and marking the snapshot
  // dirty gets it published with the next due update.
  follower.working.bound_source = std::move(bound);
  follower.dirty = true;
  // A selection with another follower's key counts as no selection here, so this follower
  // withdraws its request.
  if (!selection || selection->target.key != follower.working.key) {
    set_observation_status(follower, observation_status(kObservationNothingSelected), std::nullopt);
    // This path does not poll, so a new bound source would stay unpublished when the status was
    // already the same and the call above published nothing.
    if (follower.dirty && now - follower.last_publish >= kObservationPublishInterval) {
      publish_observation_snapshot(follower);
      follower.last_publish = now;
    }
    return;
  }
  const ObservationTarget& target = selection->target;
  std::uint64_t generation = 0;
  if (follower.replay_request && follower.replay_request->target == target) {
    poll_observation_reader(follower, follower.replay_request->id, now);
    const ObservationStatus& status = follower.working.status;
    // The poll may have dropped the request because the source stopped. Otherwise only a new
    // generation leads on: a request made with 0 that is answered with 2 is posted again with 2,
    // and if 2 is reported once more the function returns here instead of posting the same request
    // on every pass.
    if (!follower.replay_request || status.value != kObservationGraphChanged ||
        status.first == follower.replay_request->generation) {
      return;
    }
    generation = status.first;
  }
  auto posted = post_observation_request(follower.reader, &target, generation);
  if (!posted) {
    set_observation_status(follower, std::move(posted.error()), std::nullopt);
    return;
  }
  follower.live_request.reset();
  follower.replay_request = ReplayObservationRequest{target, *posted, generation};
  ObservationSnapshot& working = follower.working;
  follower.history.clear();
  working.newest.reset();
  // A replay has no single document; each packet gets its own from the bound source while polling.
  working.document = nullptr;
  working.request_id = *posted;
  working.target = target;
  working.status = observation_status(kObservationObserving);
  publish_observation_snapshot(follower);
  poll_observation_reader(follower, *posted, now);
}

std::optional<ObservationTarget> default_observation_taps(const BoundObservationSource& tracks) {
  // The checks run from the outside in, since calling front on an empty list is undefined.
  if (tracks.empty() || tracks.front().empty() || !tracks.front().front()) return std::nullopt;
  const sound::SealedSoundDocument& document = *tracks.front().front();
  if (!document.patch()) return std::nullopt;
  const auto& nodes = document.patch()->document.nodes;
  if (nodes.size() == 0) return std::nullopt;
  const synth::NodeSpec& first = nodes[0];
  const std::span<const synth::PortDescriptor> ports = synth::node_output_ports(first.kind);
  ObservationTarget target;
  target.kind = 0;
  target.track = 0;
  // Ports beyond the number of taps are left out. A node with fewer ports leaves the remaining
  // taps at their defaults, and one with none still gives a target.
  const std::size_t taps = std::min(ports.size(), kObservationTaps);
  for (std::size_t port = 0; port < taps; ++port) {
    target.taps[port].target =
        ObservationTap::NodeOutput{first.id, static_cast<std::uint8_t>(port)};
  }
  return target;
}

}  // namespace veltrane::engine
