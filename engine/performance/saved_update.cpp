/*
 * Runs an undo, redo or edit against a playing saved replay as a staged task that is advanced by
 * polling. Starting one checks the session, reserves a control plan and stores a progress record;
 * later calls wait for the plan, prepare a revision on a background lane, submit it and wait for
 * the reply. The edit session is changed last, once the audio side has answered, except when an
 * edit produces no history entry and is committed directly. If the audio may have changed but the
 * session could not follow, the record is held as unconfirmed until the draft is kept with audio
 * stopped.
 */
#include "engine/performance/saved_update.hpp"

#include <utility>

#include "core/base/overloaded.hpp"

namespace veltrane::engine {
namespace {

constexpr std::string_view kSavedControlsLane = "saved-controls";

using TaskOutcome = PerformanceTaskOutcome;
using Authored = std::optional<sound::PerformanceAuthoringResult>;

TaskOutcome saved_failed(std::string_view message) {
  return TaskOutcome{TaskOutcome::Failed{std::string(message)}};
}

// The default outcome reports neither success nor failure, so the caller simply polls again.
TaskOutcome nothing_yet() { return TaskOutcome{}; }

// Compares the stream alone, not document or revision, so it answers whether the replay that the
// update began on is still the one playing.
bool saved_replay_live(const PlaybackSessionState& playback, std::uint64_t stream) {
  return playback.audio_running && playback.replay_active && !playback.transition_pending &&
         playback.replay_extra.value == stream;
}

// Returns the text to show, or nullopt when an update may start. Both request functions call this
// before dereferencing the session.
std::optional<std::string> saved_start_refusal(const PerformanceTaskState& state,
                                               const SavedPlaybackHandles& playback) {
  if (!saved_replay_matches(describe_saved_replay_update_state(state),
                            playback.snapshot_playback_session_state())) {
    return std::string(kSavedWaitForReplayText);
  }
  return require_idle_performance(state);
}

// Builds the document a step would lead to without taking the step. It runs once when the update
// starts and again before the commit, where the two results are compared.
sound::PerformanceAuthored<SharedPerformanceProject> saved_history_candidate(
    const sound::PerformanceEditSession& session, bool redo) {
  return redo ? sound::prepare_performance_redo_while_playing(session)
              : sound::prepare_performance_undo_while_playing(session);
}

// The label of the entry a step takes: the newest undo entry, or the top of
// the redo list.
std::string saved_history_label(const sound::PerformanceEditSession& session, bool redo) {
  // The chosen list must not be empty, because back() has no check. The caller asks for a label
  // only after a candidate was found. An undo of an entry labelled "Fade" gives "Undo Fade", and
  // an unlabelled one gives "Undo performance edit".
  const auto& history = session.history;
  const std::string& entry = redo ? history.redo.back().label : history.entries.back().label;
  std::string label = redo ? "Redo " : "Undo ";
  label += entry.empty() ? std::string("performance edit") : entry;
  return label;
}

// The position of the alternative in the reply variant doubles as the stage number of a held
// update. Reordering the alternatives would therefore change stored stages, and each index must
// stay below kSavedStageWaiting to be recognised as held.
std::uint8_t submit_reply_stage(const SubmitReply& reply) noexcept {
  return static_cast<std::uint8_t>(reply.reply.index());
}

// The reference points into the reply, so the reply must outlive it. Every alternative has to
// carry an identities member for the visitor to compile.
const SavedControlIdentities& submit_reply_identities(const SubmitReply& reply) {
  return std::visit([](const auto& r) -> const SavedControlIdentities& { return r.identities; },
                    reply.reply);
}

// The pointers are tested before use, and both the source and its control state must name the
// recorded stream.
bool plan_belongs_to(const SavedControlPlan& plan, const SavedUpdateProgress& record) {
  return plan.source && plan.controls && plan.source->stream_identity() == record.stream &&
         plan.controls->stream == record.stream;
}

// Guards the submission: a revision prepared for another request, or for another revision of the
// same document, must not be sent under this record.
bool revision_belongs_to(const SavedControlRevision& revision, const SavedUpdateProgress& record) {
  return revision.stream == record.stream && revision.request == record.request &&
         revision.identity == record.identity && revision.revision == record.revision;
}

// Takes the payload by value because the caller has already marked the record finished. A path
// that is still pending has to put both stage and payload back; any plain return ends the update.
TaskOutcome advance_waiting(SavedUpdateProgress& progress, SavedUpdateProgress::Waiting waiting,
                            const PlaybackSessionState& playback, SavedPlaybackHandles& handles,
                            const SharedBackgroundLane& lane) {
  if (!saved_replay_live(playback, progress.stream)) return saved_failed(kSavedReplayStoppedText);
  auto reply = waiting.reply.poll();
  if (std::holds_alternative<ReplyPending<ReserveReply>>(reply)) {
    progress.stage = kSavedStageWaiting;
    progress.payload = std::move(waiting);
    return nothing_yet();
  }
  if (std::holds_alternative<ReplyAbandoned>(reply))
    return saved_failed(kSavedOwnerUnavailableText);
  ReserveReply& reserved = std::get<ReserveReply>(reply);
  if (const auto* failed = std::get_if<ReserveReply::Failed>(&reserved.reply)) {
    return saved_failed(failed->text);
  }
  SavedControlPlan& plan = std::get<SavedControlPlan>(reserved.reply);
  if (!plan_belongs_to(plan, progress)) return saved_failed(kForeignSavedCapabilityText);
  // The candidate is copied rather than moved, since the record needs the same pointer for the
  // check before the commit. For an edit it is null, and the job computes its own target.
  SavedControlsJob job{std::move(waiting.edit), progress.candidate,
                       SavedControlPlanReceipt{std::move(plan), progress.stream, progress.request,
                                               progress.identity, progress.revision},
                       handles.saved_control_preparation()};
  progress.stage = kSavedStagePreparing;
  progress.payload = SavedUpdateProgress::Preparing{
      spawn_saved_controls_lane_job(lane, kSavedControlsLane, std::move(job))};
  return nothing_yet();
}

TaskOutcome advance_preparing(SavedUpdateProgress& progress,
                              SavedUpdateProgress::Preparing preparing,
                              const PlaybackSessionState& playback, std::uint64_t identity,
                              std::optional<sound::PerformanceEditSession>& session,
                              SavedPlaybackHandles& handles) {
  // The flag is latched: a stop noticed during any poll fails the update later, even if the stream
  // looks live again by the time the job ends.
  if (!saved_replay_live(playback, progress.stream)) progress.replay_stopped = true;
  // Until the slot is occupied the job goes back into the record. A stopped replay does not cut
  // this short; the result is collected first and then rejected.
  if (!background_slot_is_occupied(preparing.job)) {
    progress.stage = kSavedStagePreparing;
    progress.payload = std::move(preparing);
    return nothing_yet();
  }
  SavedControlsOutcome outcome = wait_background_slot_result(std::move(preparing.job));
  if (auto* failed = std::get_if<SavedControlsOutcome::Failed>(&outcome.kind)) {
    return saved_failed(failed->message);
  }
  auto& prepared = std::get<SavedControlsOutcome::Prepared>(outcome.kind);
  if (progress.replay_stopped) return saved_failed(kSavedReplayStoppedText);
  if (!session) return saved_failed(kSavedPerformanceGoneText);
  // The session may have changed while the worker ran, so identity, revision and candidate or
  // transaction are checked again before anything is submitted.
  if (auto refused = check_saved_update_action(progress, identity, *session, prepared.authored)) {
    return saved_failed(*refused);
  }
  // Having no revision means the edit yielded no history entry, so there is nothing for the audio
  // to play. Undo and redo never come this way, because their job skips the edit branch.
  if (!prepared.revision) {
    auto committed = commit_saved_update_directly(progress, *session, std::move(prepared.authored));
    if (!committed) return saved_failed(committed.error());
    return TaskOutcome{TaskOutcome::Applied{progress.label, *committed}};
  }
  if (!revision_belongs_to(*prepared.revision, progress)) {
    return saved_failed(kForeignSavedRequestText);
  }
  // Copied out first, because the next statement moves the whole revision away.
  const std::uint64_t boundary = prepared.revision->prepared.boundary;
  auto submitted =
      handles.submit_saved_control_plan(std::move(*prepared.revision), progress.request);
  if (!submitted) return saved_failed(submitted.error());
  progress.stage = kSavedStageApplying;
  // The authored result waits in the payload and reaches the session only after the reply. The
  // submission's own request number is kept so that the receipt can be matched to it.
  progress.payload =
      SavedUpdateProgress::Applying{std::move(submitted->reply), boundary,
                                    submitted->identities.request, std::move(prepared.authored)};
  return nothing_yet();
}

// Does not look at whether the replay still runs: once submitted, only the reply can tell whether
// the audio took the revision.
TaskOutcome advance_applying(SavedUpdateProgress& progress, SavedUpdateProgress::Applying applying,
                             std::uint64_t identity,
                             std::optional<sound::PerformanceEditSession>& session,
                             SavedPlaybackHandles& handles) {
  auto polled = applying.reply.poll();
  if (std::holds_alternative<ReplyPending<SubmitReply>>(polled)) {
    progress.stage = kSavedStageApplying;
    progress.payload = std::move(applying);
    return nothing_yet();
  }
  Authored authored = std::move(applying.authored);
  // Moves the authored result out through a reference, so it may run once at most; each use
  // returns immediately.
  auto hold = [&](std::uint8_t stage, std::string_view message) {
    return hold_unconfirmed_saved_update(progress, handles, stage, std::move(authored),
                                         std::string(message));
  };
  // A publisher gone without an answer may or may not have applied it.
  if (std::holds_alternative<ReplyAbandoned>(polled)) return hold(2, kSavedAudioUnconfirmedText);
  const SubmitReply& reply = std::get<SubmitReply>(polled);
  const SavedControlIdentities expected{progress.identity, progress.revision, progress.stream,
                                        progress.request, applying.submitted};
  // Identities are compared before the outcome is believed. A mismatching reply says nothing
  // reliable about this update, so even a refusal is held here instead of being reported as a
  // plain failure.
  if (submit_reply_identities(reply) != expected) {
    return hold(submit_reply_stage(reply), kForeignSavedReceiptText);
  }
  // A matching refusal means the revision was not taken, so there is nothing to hold and the
  // update ends as an ordinary failure.
  if (const auto* refused = std::get_if<SubmitReply::Refused>(&reply.reply)) {
    return saved_failed(refused->text);
  }
  if (std::holds_alternative<SubmitReply::Unknown>(reply.reply)) {
    return hold(2, kSavedAudioUnconfirmedText);
  }
  // From here on the reply counts as applied. The audio is already ahead of the session, so every
  // further problem holds the update at stage 0 rather than dropping it.
  if (!session) return hold(0, kAppliedSessionLostText);
  if (auto refused = check_saved_update_action(progress, identity, *session, authored)) {
    return hold(0, *refused);
  }
  // Committing consumes the result; a failure keeps a copy for the draft.
  Authored kept = authored;
  auto committed = commit_saved_update(progress, *session, std::move(authored));
  authored = std::move(kept);
  if (!committed) return hold(0, committed.error());
  // The commit can succeed and still return false, meaning the session did not advance. With the
  // audio already changed, that is held too.
  if (!*committed) return hold(0, kAppliedNotAdvancedText);
  return TaskOutcome{TaskOutcome::AppliedAhead{progress.label, applying.boundary}};
}

// Undo and redo step the session's own history and ignore the authored result. An edit needs both
// its transaction and its result, and gives an error when either is absent.
tl::expected<bool, std::string> commit_saved_step(const SavedUpdateProgress& record,
                                                  sound::PerformanceEditSession& session,
                                                  Authored authored) {
  if (record.action == kSavedUpdateUndo) return sound::performance_history_undo(session);
  if (record.action == kSavedUpdateRedo) return sound::performance_history_redo(session);
  if (!record.transaction || !authored) {
    return tl::unexpected(std::string(kCompiledTransactionMissingText));
  }
  auto committed = sound::commit_performance_edit_result(session, std::move(*authored));
  if (!committed) return tl::unexpected(sound::fmt_performance_authoring_error(committed.error()));
  return *committed;
}

}  // namespace

// Meant to run once, since it moves the target and plan out and clears the edit. An edit replaces
// the incoming target with the document it produces, while undo and redo use the candidate they
// were given.
SavedControlsOutcome SavedControlsJob::operator()() {
  Authored authored;
  SharedPerformanceProject next = std::move(target);
  if (edit) {
    auto result = sound::apply_performance_edits(edit->transaction, edit->edits);
    edit.reset();
    if (!result) {
      return SavedControlsOutcome::failure(sound::fmt_performance_authoring_error(result.error()));
    }
    // An edit without an entry changes no document, so the result goes back without a revision and
    // the preparation is skipped.
    if (!result->entry) {
      return SavedControlsOutcome{SavedControlsOutcome::Prepared{std::move(*result), std::nullopt}};
    }
    // The document pointer is taken before the result is moved into authored on the next line;
    // reversing the two would read a moved-from entry.
    next = result->entry->document ? result->entry->document->performance : nullptr;
    authored = std::move(*result);
  }
  if (!preparation) return SavedControlsOutcome::failure(std::string(kSavedOwnerUnavailableText));
  SharedPerformanceProject current = preparation->plan_document(plan.plan);
  // The very document the plan already plays, not one of equal content.
  if (next.get() == current.get()) {
    next.reset();
    current.reset();
    return SavedControlsOutcome::failure(std::string(kUnchangedPerformanceText));
  }
  // The plan supplies the block size for the limits, while the command budget and the change and
  // cost ceilings are fixed constants.
  const synth::ControlRevisionRequest limits{
      kSavedCommandBudget, preparation->plan_limit(plan.plan), kSavedMaxChanges, kSavedMaxCost};
  // Passes a copy of the pointer, because the revision built below also carries the target
  // document, which later becomes the proposed owner identity.
  auto prepared = preparation->prepare(plan.plan, next, limits);
  if (!prepared) {
    current.reset();
    next.reset();
    std::string text;
    synth::fmt_control_revision_error(prepared.error(), text);
    return SavedControlsOutcome::failure(std::move(text));
  }
  SavedControlRevision revision{std::move(current),   std::move(next), std::move(*prepared),
                                std::move(plan.plan), plan.stream,     plan.request,
                                plan.identity,        plan.revision};
  return SavedControlsOutcome{
      SavedControlsOutcome::Prepared{std::move(authored), std::move(revision)}};
}

SavedControlsHandle spawn_saved_controls_lane_job(const SharedBackgroundLane& lane,
                                                  std::string_view lane_name,
                                                  SavedControlsJob job) {
  return spawn_background_lane_job<SavedControlsOutcome>(lane, lane_name, std::move(job));
}

// The replay must be playing exactly the open document at its current revision. If the session is
// at revision 8 and the replay still shows 7, they do not match and a new update is refused.
bool saved_replay_matches(const PerformanceStatus& status, const PlaybackSessionState& playback) {
  return status.open && !status.task_running && playback.audio_running && playback.replay_active &&
         !playback.transition_pending && playback.replay_flag &&
         playback.replay_extra.pair == std::pair{status.identity, status.revision};
}

// Returns nullopt once the update is under way, otherwise the text to show. A candidate lookup can
// fail, find nothing to step to, or give a document, and the three cases are kept apart.
std::optional<std::string> request_saved_replay_update(PerformanceTaskState& state,
                                                       SavedPlaybackHandles& playback, bool redo) {
  if (auto refused = saved_start_refusal(state, playback)) return refused;
  const sound::PerformanceEditSession& session = *state.performance;
  auto candidate = saved_history_candidate(session, redo);
  if (!candidate) return sound::fmt_performance_authoring_error(candidate.error());
  if (!*candidate) return std::string(kNoSavedHistoryText);
  SavedUpdateProgress record;
  record.action = redo ? kSavedUpdateRedo : kSavedUpdateUndo;
  record.label = saved_history_label(session, redo);
  record.candidate = std::move(*candidate);
  return begin_saved_update(state, playback, std::move(record), std::nullopt);
}

std::optional<std::string> request_saved_edit_update(PerformanceTaskState& state,
                                                     SavedPlaybackHandles& playback,
                                                     std::string label,
                                                     PerformanceEditBatch edits) {
  if (auto refused = saved_start_refusal(state, playback)) return refused;
  // A single tempo change rejects the whole batch, before a transaction is opened or a plan
  // reserved.
  for (const sound::PerformanceEdit& edit : edits) {
    if (std::holds_alternative<sound::PerformanceEdit::SetTempo>(edit.kind)) {
      return std::string(kSavedTempoEditText);
    }
  }
  SavedUpdateProgress record;
  record.action = kSavedUpdateEdit;
  // The label is used here before the next line moves it into the record.
  record.transaction = sound::begin_performance_edit_transaction(*state.performance, label);
  record.label = std::move(label);
  // The job gets its own copy of the transaction. The one in the record stays behind for the
  // session token and base revision check.
  SavedEditPart edit{*record.transaction, std::move(edits)};
  return begin_saved_update(state, playback, std::move(record), std::move(edit));
}

// Requires an open session, which both callers have established. The task is replaced only at the
// end, so a failed reservation leaves the state as it was.
std::optional<std::string> begin_saved_update(PerformanceTaskState& state,
                                              SavedPlaybackHandles& playback,
                                              SavedUpdateProgress record,
                                              std::optional<SavedEditPart> edit) {
  // The same revision goes into the reservation and the record, and each later identity check
  // compares against it. The stream and request numbers come from the reservation.
  const std::uint64_t revision = state.performance->revision;
  auto reservation = playback.request_saved_control_plan(state.identity, revision);
  if (!reservation) return std::move(reservation.error());
  record.stage = kSavedStageWaiting;
  record.identity = state.identity;
  record.revision = revision;
  record.stream = reservation->stream;
  record.request = reservation->request;
  record.payload = SavedUpdateProgress::Waiting{std::move(edit), std::move(reservation->reply)};
  state.task.kind = std::move(record);
  return std::nullopt;
}

// Does at most one step per call and does not block on a pending reply. A typical edit goes from
// waiting to preparing to applying, returning an empty outcome each time until the last step
// reports.
PerformanceTaskOutcome advance_saved_update(SavedUpdateProgress& progress, std::uint64_t identity,
                                            std::optional<sound::PerformanceEditSession>& session,
                                            SavedPlaybackHandles& playback,
                                            const SharedBackgroundLane& lane) {
  const std::uint8_t stage = progress.stage;
  // The record is marked finished before the step runs, so an early return leaves it ended by
  // default. Steps that continue write their stage and payload back.
  auto payload = std::exchange(progress.payload, SavedUpdateProgress::Finished{});
  progress.stage = kSavedStageFinished;
  if (stage == kSavedStageFinished) return nothing_yet();
  // Stages below waiting are held updates. They are restored unchanged and reported at most once,
  // so repeated polling does not repeat the message.
  if (stage < kSavedStageWaiting) {
    progress.stage = stage;
    progress.payload = std::move(payload);
    if (progress.reported) return nothing_yet();
    progress.reported = true;
    const auto* held = std::get_if<SavedUpdateProgress::Unconfirmed>(&progress.payload);
    return saved_failed(held ? std::string_view(held->message) : kSavedAudioUnconfirmedText);
  }
  const PlaybackSessionState snapshot = playback.snapshot_playback_session_state();
  // Stage and payload must agree, because std::get throws if the variant holds another
  // alternative. Each place that sets one therefore sets the other.
  if (stage == kSavedStageWaiting) {
    return advance_waiting(progress, std::get<SavedUpdateProgress::Waiting>(std::move(payload)),
                           snapshot, playback, lane);
  }
  if (stage == kSavedStagePreparing) {
    return advance_preparing(progress, std::get<SavedUpdateProgress::Preparing>(std::move(payload)),
                             snapshot, identity, session, playback);
  }
  return advance_applying(progress, std::get<SavedUpdateProgress::Applying>(std::move(payload)),
                          identity, session, playback);
}

// Returns nullopt when the update still fits the session. It runs before submission and again
// before the commit, since the session can change during either wait.
std::optional<std::string> check_saved_update_action(const SavedUpdateProgress& record,
                                                     std::uint64_t identity,
                                                     const sound::PerformanceEditSession& session,
                                                     const Authored& authored) {
  (void)authored;
  if (identity != record.identity || session.revision != record.revision) {
    return std::string(kSavedPerformanceChangedText);
  }
  if (record.action != kSavedUpdateEdit) {
    auto candidate = saved_history_candidate(session, record.action == kSavedUpdateRedo);
    if (!candidate) return sound::fmt_performance_authoring_error(candidate.error());
    if (!*candidate) return std::string(kSavedHistoryGoneText);
    // Compares the pointers, not the contents: a history step that now leads to a different
    // document object counts as changed, because the audio was prepared from the recorded one.
    if (candidate->get() != record.candidate.get()) return std::string(kSavedCandidateChangedText);
    return std::nullopt;
  }
  if (!record.transaction) return std::string(kCompiledTransactionMissingText);
  // The token ties the transaction to this session object's history and the base revision to its
  // current state. A mismatch in either is reported as a stale result.
  if (record.transaction->session_token != session.session_token ||
      record.transaction->base_revision != session.revision) {
    return sound::fmt_performance_authoring_error(
        sound::PerformanceAuthoringError{sound::PerformanceAuthoringError::StaleResult{}});
  }
  return std::nullopt;
}

tl::expected<bool, std::string> commit_saved_update(const SavedUpdateProgress& record,
                                                    sound::PerformanceEditSession& session,
                                                    Authored authored) {
  return commit_saved_step(record, session, std::move(authored));
}

// The edit's own result is the session's next entry; there is no source
// revision to wait for.
tl::expected<bool, std::string> commit_saved_update_directly(const SavedUpdateProgress& record,
                                                             sound::PerformanceEditSession& session,
                                                             Authored authored) {
  return commit_saved_step(record, session, std::move(authored));
}

// Asks for the playback to be released and keeps the authored result with the reason. The caller
// passes a stage below kSavedStageWaiting, which is how later polls recognise the held record.
PerformanceTaskOutcome hold_unconfirmed_saved_update(SavedUpdateProgress& progress,
                                                     SavedPlaybackHandles& playback,
                                                     std::uint8_t stage, Authored authored,
                                                     std::string message) {
  playback.request_release();
  // The text with the suffix is built before message is moved into the payload, which stores it
  // without the suffix.
  std::string shown = message + std::string(kUnconfirmedSuffix);
  progress.stage = stage;
  progress.payload = SavedUpdateProgress::Unconfirmed{std::move(authored), std::move(message)};
  // The failure is returned right here, so later polls must stay silent.
  progress.reported = true;
  return TaskOutcome{TaskOutcome::Failed{std::move(shown)}};
}

// Returns false when no held update exists, an error while audio runs or a transition is pending,
// and true once the task has been cleared.
tl::expected<bool, std::string> keep_unconfirmed_draft(PerformanceTaskState& state,
                                                       SavedPlaybackHandles& playback) {
  if (state.task.stage() >= kSavedStageWaiting) return false;
  const PlaybackSessionState snapshot = playback.snapshot_playback_session_state();
  if (snapshot.audio_running || snapshot.transition_pending) {
    return tl::unexpected(std::string(kStopAudioToKeepDraftText));
  }
  // Going back to idle discards the held record and its payload; the edit session itself is not
  // touched.
  state.task.kind = PerformanceIdle{};
  return true;
}

}  // namespace veltrane::engine
