/*
 * Connects saved updates to the engine client and the buffered replay's control channel. The
 * preparation class reads the playing document and block size from a plan and wraps a prepared
 * revision with its boundary. The handles class forwards reservations and submissions to the
 * client, presenting the owner identity with both. A successful submission leaves a proposal
 * behind, and the next request or submission compares it with the published session before
 * choosing which identity to present.
 */
#include "engine/performance/saved_playback.hpp"

#include <utility>

#include "core/synth/control_replay/buffered_controls.hpp"
#include "engine/replay/buffered_saved_controls.hpp"

namespace veltrane::engine {
namespace {

// The cast is unchecked, so the plan's content must really be a SavedControlSource. Missing
// controls or null content give null.
const synth::SavedControlSource* plan_controls(const SavedControlPlan& plan) {
  if (!plan.controls) return nullptr;
  return static_cast<const synth::SavedControlSource*>(plan.controls->content.get());
}

}  // namespace

SharedPerformanceProject BufferedSavedControlPreparation::plan_document(
    const SavedControlPlan& plan) const {
  const synth::SavedControlSource* controls = plan_controls(plan);
  return controls != nullptr ? controls->project : nullptr;
}

// Unlike the control state, the source type is checked at run time; a null or different source
// yields a limit of 0.
std::uint64_t BufferedSavedControlPreparation::plan_limit(const SavedControlPlan& plan) const {
  const auto* source = dynamic_cast<const BufferedSavedControlSource*>(plan.source.get());
  return source != nullptr ? source->channel()->block_frames : 0;
}

tl::expected<PreparedSavedRevision, synth::ControlRevisionError>
BufferedSavedControlPreparation::prepare(const SavedControlPlan& plan,
                                         SharedPerformanceProject target,
                                         const synth::ControlRevisionRequest& limits) const {
  auto prepared = prepare_buffered_saved_control(plan, std::move(target), limits);
  if (!prepared) return tl::unexpected(prepared.error());
  const auto* revision = static_cast<const BufferedSavedRevision*>((*prepared)->revision.get());
  // Read before the prepared value is moved into the result below. It stays 0 when the revision
  // carries no record or the record has no revision.
  const std::uint64_t boundary = revision->record && revision->record->revision
                                     ? revision->record->revision->next_revision
                                     : 0;
  return PreparedSavedRevision{std::move(*prepared), boundary};
}

EngineSavedPlayback::EngineSavedPlayback(EngineClient client, SavedControlIdentity owner)
    : client_(client),
      owner_(std::move(owner)),
      preparation_(std::make_shared<const BufferedSavedControlPreparation>()) {}

PlaybackSessionState EngineSavedPlayback::snapshot_playback_session_state() const {
  return client_.snapshot_session_state();
}

// Stream, document and revision must all match. After a submission at revision 7 the proposal
// holds 8, so a session still showing 7 keeps the old owner.
void EngineSavedPlayback::adopt_applied_identity(const PlaybackSessionState& playback) {
  if (!proposed_) return;
  if (playback.replay_extra.value == proposed_->stream &&
      playback.replay_extra.pair == std::pair{proposed_->document, proposed_->revision}) {
    owner_ = std::move(proposed_->identity);
    proposed_.reset();
  }
}

tl::expected<SavedControlReservation, std::string> EngineSavedPlayback::request_saved_control_plan(
    std::uint64_t identity, std::uint64_t revision) {
  adopt_applied_identity(client_.snapshot_session_state());
  return client_.request_saved_control_plan(identity, revision, owner_);
}

tl::expected<SavedControlSubmitted, std::string> EngineSavedPlayback::submit_saved_control_plan(
    SavedControlRevision revision, std::uint64_t echo) {
  adopt_applied_identity(client_.snapshot_session_state());
  // The target becomes the owner identity once the revision is applied.
  SavedControlIdentity controls = revision.target;
  // A null target still needs a distinct, non-null identity, so a fresh allocation stands in for
  // it.
  if (!controls) controls = std::make_shared<const int>(0);
  SavedControlSubmission plan{owner_,
                              controls,
                              std::move(revision.prepared.request),
                              revision.identity,
                              revision.revision,
                              revision.stream,
                              echo};
  auto submitted = client_.submit_saved_control_plan(std::move(plan));
  if (!submitted) return tl::unexpected(std::move(submitted.error().text));
  // At the maximum the sum would wrap to 0, so no new proposal is recorded. A failed submission
  // returns earlier and leaves the previous proposal untouched.
  if (revision.revision < UINT64_MAX) {
    proposed_ =
        Proposed{std::move(controls), revision.identity, revision.revision + 1, revision.stream};
  }
  return std::move(*submitted);
}

void EngineSavedPlayback::request_release() { client_.request_release(); }

std::shared_ptr<const SavedControlPreparation> EngineSavedPlayback::saved_control_preparation()
    const {
  return preparation_;
}

}  // namespace veltrane::engine
