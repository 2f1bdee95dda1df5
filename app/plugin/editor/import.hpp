// Importing a sound in the hosted editor: the open import, its identity, the
// worker "veltrane-sound-import" that prepares the chosen sound while the
// current one plays on, the prepared candidate or the notice, and the checks
// that make a candidate stale. The worker shares only its cancel and
// finished flags and its outcome with the UI thread, which never waits for
// it except to join a worker that said it finished, or when the coordinator
// itself goes (the plug-in may be unloaded right after).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "app/workbench/hosted/hosted_panels.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

struct EditorCoordinator;
class CoordinatorServices;

inline constexpr std::string_view kImportThreadName = "veltrane-sound-import";
inline constexpr std::string_view kImportTransactionLabel = "Import sound";
inline constexpr std::string_view kWaitForHostSoundText = "Wait for the host sound to load";
inline constexpr std::string_view kImportNotOpenText = "This import is no longer open";
inline constexpr std::string_view kWaitForSoundText = "Wait for the sound to finish loading";
inline constexpr std::string_view kImportAppliedText =
    "Preparing the complete sound and automation selection for the host.";
inline constexpr std::string_view kMissingImportBaselineText = "missing import baseline";
inline constexpr std::string_view kHostSoundChangedText =
    "The host sound changed. Choose the sound again to prepare a fresh preview.";
inline constexpr std::string_view kHistoryChangedText =
    "The sound history changed. Choose the sound again to prepare a fresh preview.";
inline constexpr std::string_view kPreparationStoppedText =
    "Sound preparation stopped before returning a result.";
inline constexpr std::string_view kNoFileDialogText = "the system file dialog is unavailable";

// One exposable control, as the hosted panels list it.
using ExposureRow = workbench::ExposureRow;

// A prepared sound, ready to be applied.
struct ImportCandidate {
  sound::AuthoringResult transaction;
  std::shared_ptr<const sound::SealedSoundDocument> document;
  std::string name;
  std::vector<ExposureRow> rows;
  std::uint64_t available = 0;
  synth_host::NewTargetPolicy policy = synth_host::NewTargetPolicy::Automatic;
};

// The picture of the host a preparation was made against.
struct ImportBaseline {
  std::uint64_t history_revision = 0;
  std::uint64_t connection_generation = 0;
  synth_host::AuthoringRevision authoring;
  friend bool operator==(const ImportBaseline&, const ImportBaseline&) = default;
};

// What a worker ends with: a candidate, an error text, or nothing to show
// (the user dismissed the file dialog).
struct ImportOutcome {
  struct Dismissed {};
  std::variant<ImportCandidate, std::string, Dismissed> kind;
};

struct ImportResult {
  std::variant<ImportCandidate, std::string> outcome;
  ImportBaseline baseline;
};

// The system file dialog for a sound file: the chosen path, none when
// dismissed, or why no dialog could be shown. Runs on the worker; it ends
// early once `cancel` is set.
using ImportFileDialog =
    std::function<tl::expected<std::optional<std::filesystem::path>, std::string>(
        const std::atomic<bool>& cancel)>;

struct ImportSource {
  struct Browse {};
  struct File {
    std::filesystem::path path;
  };
  struct Factory {
    std::uint32_t index = 0;
  };
  std::variant<Browse, File, Factory> kind;
};

// What the worker and the UI thread share.
struct ImportWorkerShared {
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  std::mutex lock;
  std::optional<ImportOutcome> outcome;  // under `lock`
};

// A running preparation. Destroying it cancels and joins the thread.
struct ImportWorker {
  std::thread thread;
  std::shared_ptr<ImportWorkerShared> shared;
  ImportBaseline baseline;
  std::uint64_t identity = 0;
  ImportWorker() = default;
  ImportWorker(const ImportWorker&) = delete;
  ImportWorker& operator=(const ImportWorker&) = delete;
  ~ImportWorker();
};

struct ImportPreview {
  bool open = false;
  std::uint64_t identity = 0;
  std::optional<ImportResult> result;
  std::shared_ptr<ImportWorker> worker;
  std::string notice;
  // Set by nothing yet; while set no preparation starts.
  bool held = false;
};

// The dialog's choices; all but Open carry the import identity.
using ImportAction = workbench::ImportAction;

// The open import as the dialog draws it.
using ImportView = workbench::ImportView;

editor::SessionResult<void> import_preview_request(EditorCoordinator& coordinator,
                                                   CoordinatorServices& services,
                                                   const ImportAction& action);
editor::SessionResult<void> import_preview_spawn(EditorCoordinator& coordinator,
                                                 CoordinatorServices& services,
                                                 ImportSource source);
// Collects a finished worker and drops stale results (every pass).
void import_preview_poll(EditorCoordinator& coordinator);
// Clears the import; a running worker is told to stop and collected later.
void import_preview_close(ImportPreview& preview);
void import_preview_set_notice(ImportPreview& preview, std::string_view text);
ImportView import_preview_view(const EditorCoordinator& coordinator);
// A worker runs (or finished and was not collected yet).
bool import_preview_pending(const ImportPreview& preview) noexcept;

// What a worker does, run on it: reads, compiles and lists the sound,
// looking at `cancel` between the stages. Exposed for the benchmark.
ImportOutcome import_prepare(const ImportSource& source, sound::SoundEditTransaction transaction,
                             const editor::HostSnapshot& snapshot,
                             const std::shared_ptr<storage::SynthesisBudget>& budget,
                             const ImportFileDialog& dialog, const std::atomic<bool>& cancel);

// Test seam: called on the worker before it stores its outcome, with its
// cancel flag; returning false makes it end without one.
using ImportWorkerHook = std::function<bool(const std::atomic<bool>& cancel)>;
void import_worker_hook_set(ImportWorkerHook hook);

}  // namespace veltrane::plugin
