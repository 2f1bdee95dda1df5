// The road every authored change of the current sound takes into the
// application: the result is checked against the session, its sound handed
// to the playback session, then committed; and the editor drafts that a
// changed document makes meaningless are emptied. Work that may take long
// runs as the one background authoring job, whose result the shell polls
// once a frame before drawing. GUI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/authoring_job.hpp"
#include "app/program_state/authoring_poll.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_variation.hpp"
#include "core/sound/variation/variation_candidates.hpp"

namespace veltrane::app {

struct AppState;

inline constexpr std::string_view kWaitForDesignText = "Wait for the current design preparation";
inline constexpr std::string_view kPreparingDesignText = "Preparing design edit in the background";
inline constexpr std::string_view kDesignAppliedText =
    "Design validated and applied; Undo restores the previous design";
inline constexpr std::string_view kDesignAppliedHistoryFullText =
    "Design validated and applied; history limit reached";
inline constexpr std::string_view kDesignUnchangedText = "Design is unchanged";
inline constexpr std::string_view kLibrarySoundAppliedText =
    "Library sound applied; Undo restores the previous design";
inline constexpr std::string_view kLibrarySoundMatchesText =
    "Library sound matches the current design";
inline constexpr std::string_view kLibraryFolderChangedText =
    "The library folder changed; refresh before continuing";
inline constexpr std::string_view kExportedPrefix = "Exported ";

// True when the document changed; otherwise the text to show.
using CommitOutcome = tl::expected<bool, std::string>;

// What a finished authoring job leaves for the poll.
struct AuthoringJobResult {
  // A transaction with its new document, ready to commit.
  struct DesignApplied {
    sound::AuthoringResult result;
  };
  // The editor drafts are cleared when it is applied.
  struct Failed {
    std::string text;
  };
  // A text only; the drafts stay.
  struct Message {
    std::string text;
  };
  struct VariationsGenerated {
    sound::VariationCandidateBatch batch;
  };
  struct RecipeRestored {
    sound::BoundRecipeRestore restore;
  };
  // A library preset renumbered into the current sound's identities.
  struct LibrarySoundApplied {
    sound::AuthoringResult result;
  };
  struct LibraryUpdated {
    // The library generation the operation was computed for.
    std::uint64_t generation = 0;
    std::optional<library::LibraryScan> scan;
    std::optional<library::PresetIdentity> select;
    std::string text;
  };
  struct Exported {
    std::filesystem::path path;
  };
  std::variant<DesignApplied, Failed, Message, VariationsGenerated, RecipeRestored,
               LibrarySoundApplied, LibraryUpdated, Exported>
      kind;
};

// The variation state's side of the poll. Without one installed in the
// application state, both results report that they are not available.
class VariationJobResults {
 public:
  virtual ~VariationJobResults() = default;
  virtual void generated(AppState& state, AuthoringJobResult::VariationsGenerated result) = 0;
  virtual void restored(AppState& state, AuthoringJobResult::RecipeRestored result) = 0;
  // Drops the form and candidate snapshots kept while a job ran.
  virtual void clear_pending_baselines(AppState& state) = 0;
};

// Refuses a result the session no longer accepts (the editing model's stale
// text), hands a changed sound to the playback session first (its refusal
// is the outcome and nothing is committed), then commits it: the document,
// revision and history move together.
CommitOutcome commit_sound_to_session(AppState& state, sound::AuthoringResult result);

// Installs a whole replaced design: the authoring refusal, or the session's,
// becomes the status text; a committed design clears the editor drafts, is
// republished to running audio and shows `done`. True when it was installed.
bool install_authored_design(AppState& state, sound::Authored<sound::AuthoringResult> authored,
                             std::string done);

// Discards the current document's uncommitted editor drafts: every store
// the views registered is emptied, the draft selection is reset and the
// draft generation advances.
void clear_document_draft_maps(AppState& state);
// The same, when a design change replaced the document under the drafts.
void clear_editor_drafts_after_design_change(AppState& state);

// Starts the edits as a background job on the "design" lane, unless a job
// already runs ("Wait for the current design preparation") or the lane has
// no room (its text; no job is kept then).
void run_design_edit_job(AppState& state, std::string label, std::vector<sound::DesignEdit> edits);

// Reads a lane outcome as the result kind the job was started for.
AuthoringJobResult authoring_job_result(const AuthoringJob& job,
                                        engine::LibraryLaneOutcome outcome);

// Applies one finished result to the sound, the library or the variation
// state and reports it in the status line.
void apply_authoring_job_result(AppState& state, AuthoringJobResult result);

}  // namespace veltrane::app
