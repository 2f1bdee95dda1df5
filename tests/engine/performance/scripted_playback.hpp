// Playback handles whose replies the test scripts: the session snapshot is
// a field, reservations and submissions keep their publishers for the test
// to answer, and the saved source's preparation is a stand-in that records
// what it was asked and can be held on a latch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/performance/saved_update.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::engine::test {

// A source that is never closed, grants each reservation as 1 and drops what it admits. Nothing
// admitted comes back: take_returned leaves the caller's vector as it was and take_pending yields
// null.
class ScriptedSource final : public SavedControlSource {
 public:
  explicit ScriptedSource(std::uint64_t stream) : stream_(stream) {}
  std::uint64_t stream_identity() const noexcept override { return stream_; }
  bool closed() const noexcept override { return false; }
  tl::expected<std::uint64_t, ControlRevisionError> reserve_plan(
      const SavedControlState&) override {
    return 1;
  }
  tl::expected<void, ControlRevisionError> admit(PreparedSavedControlRef) override { return {}; }
  void take_returned(std::vector<SavedControlResponse>&) override {}
  PreparedSavedControlRef take_pending() override { return nullptr; }

 private:
  std::uint64_t stream_;
};

// Preparation runs in three steps: wait on the latch if there is one, record the arguments, then
// refuse or succeed. Set hold, refusal and current before a job starts, since prepare reads them
// without a lock.
class ScriptedPreparation final : public SavedControlPreparation {
 public:
  SharedPerformanceProject plan_document(const SavedControlPlan&) const override { return current; }
  std::uint64_t plan_limit(const SavedControlPlan&) const override { return 256; }
  tl::expected<PreparedSavedRevision, synth::ControlRevisionError> prepare(
      const SavedControlPlan&, SharedPerformanceProject target,
      const synth::ControlRevisionRequest& limits) const override {
    // The wait comes before the recording, so while the latch is closed a test sees no new entry
    // in prepared_targets and the old last_limits.
    if (hold) hold->wait();
    prepared_targets->push_back(target);
    *last_limits = limits;
    // The arguments are already recorded here, so a refused call still leaves its target and
    // limits for the test to check.
    if (refusal) return tl::unexpected(*refusal);
    return PreparedSavedRevision{std::make_shared<const PreparedSavedControl>(), 4800};
  }

  SharedPerformanceProject current = std::make_shared<const synth::PerformanceProject>();
  std::shared_ptr<veltrane::test::Latch> hold;
  std::optional<synth::ControlRevisionError> refusal;
  // Written by the worker, read by the test once the job reported.
  std::shared_ptr<std::vector<SharedPerformanceProject>> prepared_targets =
      std::make_shared<std::vector<SharedPerformanceProject>>();
  // prepare is const, so both records sit behind shared pointers: the pointer cannot change in a
  // const method, but what it points to can.
  std::shared_ptr<synth::ControlRevisionRequest> last_limits =
      std::make_shared<synth::ControlRevisionRequest>();
};

class ScriptedPlayback final : public SavedPlaybackHandles {
 public:
  static constexpr std::uint64_t kStream = 7;

  PlaybackSessionState snapshot_playback_session_state() const override { return snapshot; }

  tl::expected<SavedControlReservation, std::string> request_saved_control_plan(
      std::uint64_t identity, std::uint64_t revision) override {
    // Counted before the refusal check, so reservations includes refused attempts while request
    // moves on for granted ones only.
    ++reservations;
    if (reserve_refusal) return tl::unexpected(*reserve_refusal);
    auto [publisher, receiver] = make_reply_slot<ReserveReply>();
    // Only one publisher is kept. A second reservation before answer_plan replaces the first,
    // which the test can then no longer answer.
    reserve_reply.emplace(std::move(publisher));
    // Raised before use: starting from 40, the first granted reservation carries request 41 and
    // the second 42.
    ++request;
    return SavedControlReservation{identity, revision, kStream, request, std::move(receiver)};
  }

  tl::expected<SavedControlSubmitted, std::string> submit_saved_control_plan(
      SavedControlRevision revision, std::uint64_t echo) override {
    // A refused submission returns before anything is stored, so submitted, identities and
    // submit_reply keep their earlier values.
    if (submit_refusal) return tl::unexpected(*submit_refusal);
    auto [publisher, receiver] = make_reply_slot<SubmitReply>();
    submit_reply.emplace(std::move(publisher));
    // The identities are copied out of the revision before it is moved into submitted; the other
    // order would read a moved-from object.
    identities = SavedControlIdentities{revision.identity, revision.revision, revision.stream, echo,
                                        revision.request};
    submitted.push_back(std::move(revision));
    return SavedControlSubmitted{identities, std::move(receiver)};
  }

  void request_release() override { ++releases; }

  std::shared_ptr<const SavedControlPreparation> saved_control_preparation() const override {
    return preparation;
  }

  // A replay playing the performance at `identity` and `revision`.
  void play(std::uint64_t identity, std::uint64_t revision) {
    snapshot.audio_running = true;
    snapshot.replay_active = true;
    snapshot.transition_pending = false;
    snapshot.replay_flag = true;
    // The same stream that reservations carry, so the snapshot and a later reservation agree on
    // it.
    snapshot.replay_extra.value = kStream;
    snapshot.replay_extra.pair = std::pair{identity, revision};
  }

  // Needs an unanswered reservation, because the publisher is dereferenced unchecked. Passing a
  // stream other than kStream, say 8, gives a plan whose source and controls both say 8 while the
  // reservation said 7.
  void answer_plan(std::uint64_t stream = kStream) {
    auto controls = std::make_shared<const SavedControlState>(SavedControlState{stream, nullptr});
    publish_reserve_reply(std::move(*reserve_reply),
                          ReserveReply{SavedControlPlan{std::make_shared<ScriptedSource>(stream),
                                                        std::move(controls), 1}});
    // Cleared after the move, so reserve_reply holds a value only while a reservation waits for
    // its answer.
    reserve_reply.reset();
  }

  // Like answer_plan, this needs a submission still waiting. The caller supplies the whole reply,
  // so success and failure take the same path.
  void answer_submit(SubmitReply reply) {
    publish_submit_reply(std::move(*submit_reply), std::move(reply));
    submit_reply.reset();
  }

  PlaybackSessionState snapshot = default_playback_session_state();
  std::optional<std::string> reserve_refusal;
  std::optional<std::string> submit_refusal;
  std::optional<ReplyPublisher<ReserveReply>> reserve_reply;
  std::optional<ReplyPublisher<SubmitReply>> submit_reply;
  SavedControlIdentities identities;
  std::vector<SavedControlRevision> submitted;
  std::shared_ptr<ScriptedPreparation> preparation = std::make_shared<ScriptedPreparation>();
  std::uint64_t request = 40;
  int reservations = 0;
  int releases = 0;
};

}  // namespace veltrane::engine::test
