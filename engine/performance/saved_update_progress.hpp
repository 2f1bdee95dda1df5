// The record of a saved update in progress: an edit or a history step of the
// open performance on its way to the replaying saved audio, stage by stage.
// Until a reply confirms it, the edit stays a draft in the editor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/sound/performance/performance_edit_session.hpp"
#include "core/synth/control_replay/control_revision.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/saved_controls/reply_cell.hpp"
#include "engine/saved_controls/saved_control_command.hpp"

namespace veltrane::engine {

using SharedPerformanceProject = std::shared_ptr<const synth::PerformanceProject>;

// A plan the saved source handed out, with what it was reserved for.
struct SavedControlPlanReceipt {
  SavedControlPlan plan;
  std::uint64_t stream = 0;
  std::uint64_t request = 0;
  std::uint64_t identity = 0;
  std::uint64_t revision = 0;
};

// What the saved source prepared for a plan: the request it admits and the
// source boundary from which the saved audio plays it.
struct PreparedSavedRevision {
  PreparedSavedControlRef request;
  std::uint64_t boundary = 0;
};

// The saved source's side of a preparation, for the plans it hands out.
// Shared with the "saved-controls" worker, which is the only caller.
class SavedControlPreparation {
 public:
  virtual ~SavedControlPreparation() = default;
  // The document the plan's controls currently play.
  virtual SharedPerformanceProject plan_document(const SavedControlPlan& plan) const = 0;
  // The capability's own limit (the block frames of the buffered output).
  virtual std::uint64_t plan_limit(const SavedControlPlan& plan) const = 0;
  virtual tl::expected<PreparedSavedRevision, synth::ControlRevisionError> prepare(
      const SavedControlPlan& plan, SharedPerformanceProject target,
      const synth::ControlRevisionRequest& limits) const = 0;
};

// A prepared revision of the saved source, with the identities its plan
// carried, unchanged.
struct SavedControlRevision {
  SharedPerformanceProject current;
  SharedPerformanceProject target;
  PreparedSavedRevision prepared;
  SavedControlPlan plan;
  std::uint64_t stream = 0;
  std::uint64_t request = 0;
  std::uint64_t identity = 0;
  std::uint64_t revision = 0;
};

struct SavedControlsOutcome {
  struct Prepared {
    std::optional<sound::PerformanceAuthoringResult> authored;
    std::optional<SavedControlRevision> revision;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Prepared, Failed> kind;

  static SavedControlsOutcome failure(std::string message) {
    return SavedControlsOutcome{Failed{std::move(message)}};
  }
};

using PerformanceEditBatch = std::vector<sound::PerformanceEdit>;

// An edit's transaction and batch.
struct SavedEditPart {
  sound::PerformanceEditTransaction transaction;
  PerformanceEditBatch edits;
};

// What a "saved-controls" job carries.
struct SavedControlsJob {
  std::optional<SavedEditPart> edit;
  // For a history step: the candidate's compiled project.
  SharedPerformanceProject target;
  SavedControlPlanReceipt plan;
  std::shared_ptr<const SavedControlPreparation> preparation;

  SavedControlsOutcome operator()();
};

using SavedControlsHandle = BackgroundJobHandle<SavedControlsOutcome>;

SavedControlsHandle spawn_saved_controls_lane_job(const SharedBackgroundLane& lane,
                                                  std::string_view lane_name, SavedControlsJob job);

inline constexpr std::uint8_t kSavedUpdateEdit = 0;
inline constexpr std::uint8_t kSavedUpdateUndo = 1;
inline constexpr std::uint8_t kSavedUpdateRedo = 2;

inline constexpr std::uint8_t kSavedStageWaiting = 3;
inline constexpr std::uint8_t kSavedStagePreparing = 4;
inline constexpr std::uint8_t kSavedStageApplying = 5;
inline constexpr std::uint8_t kSavedStageFinished = 6;

struct SavedUpdateProgress {
  // At stage 3: the content and the receiver of the reserve reply.
  struct Waiting {
    std::optional<SavedEditPart> edit;
    ReplyReceiver<ReserveReply> reply;
  };
  // At stage 4.
  struct Preparing {
    SavedControlsHandle job;
  };
  // At stage 5.
  struct Applying {
    ReplyReceiver<SubmitReply> reply;
    std::uint64_t boundary = 0;
    // The saved source's own identifier of the submitted request, which its
    // reply names; the update's request identifier comes back as the echo.
    std::uint64_t submitted = 0;
    std::optional<sound::PerformanceAuthoringResult> authored;
  };
  // At stages 0 to 2: what the update held, and why it rests.
  struct Unconfirmed {
    std::optional<sound::PerformanceAuthoringResult> authored;
    std::string message;
  };
  struct Finished {};

  // 0 to 2 not confirmed (by the submit reply kind that ended it), 3
  // waiting for the saved source, 4 preparing saved controls, 5 applying to
  // saved audio, 6 finished.
  std::uint8_t stage = kSavedStageWaiting;
  std::variant<Waiting, Preparing, Applying, Unconfirmed, Finished> payload = Finished{};
  std::string label;
  std::uint64_t identity = 0;
  std::uint64_t revision = 0;
  std::uint64_t stream = 0;
  std::uint64_t request = 0;
  // For a history step: the document the step leads to.
  SharedPerformanceProject candidate;
  // Set when the replay stopped or changed stream while the controls were
  // prepared; stays set.
  bool replay_stopped = false;
  std::uint8_t action = kSavedUpdateEdit;
  bool reported = false;
  // For an edit: the transaction it was authored in, kept for the checks.
  std::optional<sound::PerformanceEditTransaction> transaction;
};

}  // namespace veltrane::engine
