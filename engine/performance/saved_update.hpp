// Saved performance edits: while a saved performance replays, an edit of
// its curves or a step of its history reaches the playing audio through the
// saved-control protocol. The saved source hands out a control plan, a
// "saved-controls" job prepares a revision against it, the revision is
// submitted, and only a reply that confirms it lets the edit or the step
// reach the editing session. A failure after submission never advances the
// history: the update is held unconfirmed until audio stops and the user
// keeps the draft.
//
// Threads: the interface thread; replies are polled without waiting and the
// preparation runs on a background worker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "engine/performance/performance_tasks.hpp"
#include "engine/performance/saved_update_progress.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

inline constexpr std::string_view kSavedWaitForReplayText =
    "Wait for a matching saved replay with a future source boundary";
inline constexpr std::string_view kNoSavedHistoryText = "No saved performance history is available";
inline constexpr std::string_view kSavedTempoEditText =
    "Stop audio before editing tempo; no part of this batch was applied";
inline constexpr std::string_view kSavedReplayStoppedText =
    "Saved replay stopped before submission; curve draft retained";
inline constexpr std::string_view kForeignSavedCapabilityText =
    "Foreign saved preparation capability was refused";
inline constexpr std::string_view kSavedPerformanceGoneText = "Saved performance no longer exists";
inline constexpr std::string_view kForeignSavedRequestText = "Foreign saved request was refused";
inline constexpr std::string_view kForeignSavedReceiptText =
    "Saved update returned a foreign receipt";
inline constexpr std::string_view kSavedAudioUnconfirmedText =
    "Saved audio could not confirm this update";
inline constexpr std::string_view kAppliedSessionLostText =
    "Applied source lost its authoring session";
inline constexpr std::string_view kAppliedNotAdvancedText =
    "Applied source did not advance the expected history action";
inline constexpr std::string_view kSavedHistoryGoneText =
    "The saved history action is no longer available";
inline constexpr std::string_view kSavedCandidateChangedText =
    "The saved history candidate changed";
inline constexpr std::string_view kSavedPerformanceChangedText =
    "The saved performance changed while its update was pending";
inline constexpr std::string_view kCompiledTransactionMissingText =
    "Compiled edit transaction is missing";
inline constexpr std::string_view kStopAudioToKeepDraftText =
    "Stop audio before keeping this unconfirmed draft";
inline constexpr std::string_view kUnchangedPerformanceText =
    "An unchanged performance needs no source revision";
inline constexpr std::string_view kUnconfirmedSuffix =
    ". Stop audio, then keep the draft to retry; saved history was not advanced";
inline constexpr std::string_view kSavedOwnerUnavailableText = "Saved control owner is unavailable";

// The limits a saved preparation runs within; the block frames come from
// the plan.
inline constexpr std::uint64_t kSavedCommandBudget = 2000000;
inline constexpr std::uint64_t kSavedMaxChanges = 4096;
inline constexpr std::uint64_t kSavedMaxCost = 1000000;

// What a saved update needs of the engine service. The program's own
// handles talk to the engine client; tests script the replies.
class SavedPlaybackHandles {
 public:
  virtual ~SavedPlaybackHandles() = default;
  virtual PlaybackSessionState snapshot_playback_session_state() const = 0;
  // Reserves a control plan for the replay of `identity` at `revision`.
  virtual tl::expected<SavedControlReservation, std::string> request_saved_control_plan(
      std::uint64_t identity, std::uint64_t revision) = 0;
  virtual tl::expected<SavedControlSubmitted, std::string> submit_saved_control_plan(
      SavedControlRevision revision, std::uint64_t echo) = 0;
  // Asks the engine worker to discard queued input, silence the engine and
  // cancel the replay.
  virtual void request_release() = 0;
  // The source side of preparations, shared with the worker that runs them.
  virtual std::shared_ptr<const SavedControlPreparation> saved_control_preparation() const = 0;
};

bool saved_replay_matches(const PerformanceStatus& status, const PlaybackSessionState& playback);

// Each returns nothing or a refusal; a refusal applies nothing.
std::optional<std::string> request_saved_replay_update(PerformanceTaskState& state,
                                                       SavedPlaybackHandles& playback, bool redo);
std::optional<std::string> request_saved_edit_update(PerformanceTaskState& state,
                                                     SavedPlaybackHandles& playback,
                                                     std::string label, PerformanceEditBatch edits);

// At most one stage per call; leaves stage 6 when the update ended.
PerformanceTaskOutcome advance_saved_update(SavedUpdateProgress& progress, std::uint64_t identity,
                                            std::optional<sound::PerformanceEditSession>& session,
                                            SavedPlaybackHandles& playback,
                                            const SharedBackgroundLane& lane);

// False when no update rests unconfirmed; true once it was dropped and the
// editor keeps the draft.
tl::expected<bool, std::string> keep_unconfirmed_draft(PerformanceTaskState& state,
                                                       SavedPlaybackHandles& playback);

// Helpers of the protocol, in the order an update meets them.
std::optional<std::string> begin_saved_update(PerformanceTaskState& state,
                                              SavedPlaybackHandles& playback,
                                              SavedUpdateProgress record,
                                              std::optional<SavedEditPart> edit);
std::optional<std::string> check_saved_update_action(
    const SavedUpdateProgress& record, std::uint64_t identity,
    const sound::PerformanceEditSession& session,
    const std::optional<sound::PerformanceAuthoringResult>& authored);
// The session's change flag, or the error's text.
tl::expected<bool, std::string> commit_saved_update(
    const SavedUpdateProgress& record, sound::PerformanceEditSession& session,
    std::optional<sound::PerformanceAuthoringResult> authored);
tl::expected<bool, std::string> commit_saved_update_directly(
    const SavedUpdateProgress& record, sound::PerformanceEditSession& session,
    std::optional<sound::PerformanceAuthoringResult> authored);
PerformanceTaskOutcome hold_unconfirmed_saved_update(
    SavedUpdateProgress& progress, SavedPlaybackHandles& playback, std::uint8_t stage,
    std::optional<sound::PerformanceAuthoringResult> authored, std::string message);

}  // namespace veltrane::engine
