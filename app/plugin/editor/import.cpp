/*
 * Prepares a chosen sound on a worker thread and turns it into an edit queued for the host. A
 * request opens the import; a later one starts a worker, which reads or compiles the sound and
 * leaves its outcome in a block shared with the coordinator's side. The poll joins the finished
 * worker, keeps a candidate or sets a notice, and drops a candidate once the host or the sound
 * history has moved on. Applying checks the same things again before it queues the edit. Apart
 * from the locked test hook, the threads meet only in that shared block, so the coordinator itself
 * is touched from one side.
 */
#include "app/plugin/editor/import.hpp"

#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/preset/preset_file.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth_host/host_state/exposure_summary.hpp"
#include "platform/thread/named_thread.hpp"

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;
using editor::SessionResult;

std::mutex hook_lock;
ImportWorkerHook worker_hook;  // under `hook_lock`

// The refusal for a request that other work stands in the way of.
tl::unexpected<EditorSessionError> import_busy() {
  return refuse(EditorSessionError{EditorSessionError::Kind::AdmissionPending, {}});
}

// The identity counter is refused at its maximum instead of wrapping, because a repeated number
// would let an old action match a newer import.
tl::unexpected<EditorSessionError> import_exhausted() {
  return refuse(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
}

// The baseline the host stands at now; none without a session and an
// observation that agree on the authoring revision.
std::optional<ImportBaseline> current_baseline(const EditorCoordinator& coordinator) {
  if (!coordinator.session || !coordinator.coherent_observation) return std::nullopt;
  const editor::EditorSession& session = *coordinator.session;
  const auto& observed = coordinator.coherent_observation->document.authoring;
  if (!(session.host.authoring == observed)) return std::nullopt;
  // Any one of the three moving makes two baselines unequal: a candidate prepared at history
  // revision 7 is stale at revision 8, even on the same connection and authoring revision.
  return ImportBaseline{session.sound.revision, coordinator.connection_generation, observed};
}

// The text lands in the variant's string alternative, which the poll shows as the notice.
ImportOutcome import_failed(std::string text) { return ImportOutcome{std::move(text)}; }

// The candidate's controls as the dialog lists them.
tl::expected<std::vector<ExposureRow>, std::string> candidate_rows(
    const synth_host::State& state, const sound::SealedSoundDocument& document) {
  // The rows depend on the host state as well as on the sound: the patch and effects are bound
  // against `state` as a preview, and a failure of either step comes back as text for the notice.
  const synth::Patch patch = sound::program_patch(*document.patch());
  const fx::EffectDocument& effects = *document.effects();
  auto preview = synth_host::host_state_binding_preview(state, patch, effects);
  if (!preview) return tl::unexpected(synth_host::host_error_text(preview.error()));
  auto rows = exposure_rows(*preview, patch, effects);
  if (!rows) return tl::unexpected(editor::fmt_editor_session_error(rows.error()));
  return std::move(*rows);
}

// The thread's whole run. An exception from the preparation ends here: one with a message becomes
// an error outcome, an unknown one leaves the outcome empty, and the poll words an empty outcome
// as kPreparationStoppedText.
void worker_body(const std::shared_ptr<ImportWorkerShared>& shared, const ImportSource& source,
                 sound::SoundEditTransaction transaction, const editor::HostSnapshot& snapshot,
                 const std::shared_ptr<storage::SynthesisBudget>& budget,
                 const ImportFileDialog& dialog) {
  std::optional<ImportOutcome> outcome;
  try {
    outcome =
        import_prepare(source, std::move(transaction), snapshot, budget, dialog, shared->cancel);
  } catch (const std::exception& error) {
    outcome = import_failed(error.what());
  } catch (...) {
    outcome.reset();
  }
  // Copied under the lock and called outside it, so a hook that blocks does not hold up
  // import_worker_hook_set.
  ImportWorkerHook hook;
  {
    const std::lock_guard lock(hook_lock);
    hook = worker_hook;
  }
  if (hook && !hook(shared->cancel)) outcome.reset();
  {
    const std::lock_guard lock(shared->lock);
    shared->outcome = std::move(outcome);
  }
  // Set last, after the outcome is stored. The poll reads it with acquire, so once it sees true
  // the outcome is in place and the join has next to nothing left to wait for.
  shared->finished.store(true, std::memory_order_release);
}

}  // namespace

ImportWorker::~ImportWorker() {
  // Not joinable when the poll has already joined the thread or when it never started. A joinable
  // std::thread must not be destroyed, as that ends the process.
  if (!thread.joinable()) return;
  // The coordinator goes, and the library may be unloaded next: the worker
  // stops at its next stage and is waited for.
  if (shared) shared->cancel.store(true, std::memory_order_release);
  thread.join();
}

void import_worker_hook_set(ImportWorkerHook hook) {
  const std::lock_guard lock(hook_lock);
  worker_hook = std::move(hook);
}

bool import_preview_pending(const ImportPreview& preview) noexcept {
  return preview.worker != nullptr;
}

// A file (browsed or named) and a factory sound reach a sealed document by different ways and
// share the rest: the name, the replaced transaction, the rows and the free count. Failures return
// a text, a cancellation returns Dismissed. A stage that has begun runs to its end unless it
// watches `cancel` itself, as the file dialog is given it to do.
ImportOutcome import_prepare(const ImportSource& source, sound::SoundEditTransaction transaction,
                             const editor::HostSnapshot& snapshot,
                             const std::shared_ptr<storage::SynthesisBudget>& budget,
                             const ImportFileDialog& dialog, const std::atomic<bool>& cancel) {
  const auto cancelled = [&] { return cancel.load(std::memory_order_acquire); };
  std::optional<sound::SealedSoundDocument> document;
  std::string name;
  std::optional<std::filesystem::path> path;
  if (std::holds_alternative<ImportSource::Browse>(source.kind)) {
    if (!dialog) return import_failed(std::string(kNoFileDialogText));
    auto chosen = dialog(cancel);
    if (!chosen) return import_failed(std::move(chosen.error()));
    // No path chosen is not an error: the poll finds neither a text nor a candidate, so the import
    // stays open without a new notice and another sound can be chosen.
    if (!*chosen || cancelled()) return ImportOutcome{ImportOutcome::Dismissed{}};
    path = std::move(**chosen);
  } else if (const auto* file = std::get_if<ImportSource::File>(&source.kind)) {
    path = file->path;
  }
  if (path) {
    auto loaded = sound::read_preset_file(*path, budget);
    if (!loaded) return import_failed(sound::fmt_preset_file_error(loaded.error()));
    if (loaded->preset) name = loaded->preset->metadata.title;
    document = std::move(loaded->document);
  } else {
    const auto& factory = std::get<ImportSource::Factory>(source.kind);
    const synth::Patch patch = sound::build_factory_sound_document(factory.index, std::nullopt);
    if (cancelled()) return ImportOutcome{ImportOutcome::Dismissed{}};
    auto program = sound::compile_sound_patch(patch, budget);
    if (!program) return import_failed(sound::fmt_authoring_error(program.error()));
    // Only a program was compiled, so passthrough effects complete it to the same kind of sealed
    // document that a file yields.
    auto sealed = sound::seal_with_passthrough_effects(std::move(*program));
    if (!sealed) return import_failed(sound::fmt_authoring_error(sealed.error()));
    document = std::move(*sealed);
  }
  if (cancelled()) return ImportOutcome{ImportOutcome::Dismissed{}};
  // The fallback when the file has no preset part or an empty title, and the normal case for a
  // factory sound.
  if (name.empty()) name = sound::program_patch(*document->patch()).name;
  // This copy must come before the next line, which moves the document into the transaction. The
  // rows and the dialog use the copy.
  auto shared = std::make_shared<const sound::SealedSoundDocument>(*document);
  auto replaced = sound::replace_transaction_document(std::move(transaction), std::move(*document));
  if (!replaced) return import_failed(sound::fmt_authoring_error(replaced.error()));
  if (cancelled()) return ImportOutcome{ImportOutcome::Dismissed{}};
  // The state is the snapshot taken when the worker started, not the live one. Rows and free count
  // can therefore lag behind the host, which is why the poll compares baselines before it keeps
  // them.
  const synth_host::State& state = snapshot.document.state;
  auto rows = candidate_rows(state, *shared);
  if (!rows) return import_failed(std::move(rows.error()));
  auto counts = synth_host::host_state_exposure_counts(state);
  if (!counts) return import_failed(synth_host::host_error_text(counts.error()));
  return ImportOutcome{ImportCandidate{std::move(*replaced), std::move(shared), std::move(name),
                                       std::move(*rows), counts->free, state.new_target_policy}};
}

// The worker pointer and the identity stay. Until the poll has joined the cancelled worker the
// import counts as pending and cannot be opened again, and the cancel flag makes the poll discard
// even a candidate that was already finished.
void import_preview_close(ImportPreview& preview) {
  preview.held = false;
  preview.open = false;
  if (preview.worker && preview.worker->shared) {
    preview.worker->shared->cancel.store(true, std::memory_order_release);
  }
  preview.result.reset();
  preview.notice.clear();
}

void import_preview_set_notice(ImportPreview& preview, std::string_view text) {
  // With the import closed there is nobody to read the text, and a kept one would belong to no
  // import.
  if (!preview.open) return;
  preview.notice.assign(text);
}

// Everything the worker needs is gathered here, on the caller's side, and handed over, so the
// worker never reads the coordinator. The preview changes only after the thread has started; a
// refusal before that leaves it as it was.
SessionResult<void> import_preview_spawn(EditorCoordinator& coordinator,
                                         CoordinatorServices& services, ImportSource source) {
  const std::optional<ImportBaseline> baseline = current_baseline(coordinator);
  if (!baseline) return refuse(kMissingImportBaselineText);
  if (!coordinator.session) return refuse(kMissingSessionText);
  ImportPreview& preview = coordinator.import_preview;
  // One preparation at a time, and none while a candidate is still held.
  if (!preview.open || preview.worker || preview.result || preview.held) return import_busy();
  if (preview.identity == std::numeric_limits<std::uint64_t>::max()) return import_exhausted();
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(coordinator.session->sound, kImportTransactionLabel);
  std::shared_ptr<storage::SynthesisBudget> budget = services.resources();
  editor::HostSnapshot snapshot = *coordinator.coherent_observation;
  ImportFileDialog dialog = services.import_file_dialog();
  auto shared = std::make_shared<ImportWorkerShared>();
  auto worker = std::make_shared<ImportWorker>();
  try {
    // The lambda is mutable because the transaction is moved out of its capture. The shared block
    // is captured as a shared_ptr, so it lives as long as either side needs it.
    worker->thread = thread::start_named_thread(
        std::string(kImportThreadName),
        [shared, source = std::move(source), transaction = std::move(transaction),
         snapshot = std::move(snapshot), budget = std::move(budget),
         dialog = std::move(dialog)]() mutable {
          worker_body(shared, source, std::move(transaction), snapshot, budget, dialog);
        });
  } catch (const std::system_error& error) {
    return refuse(EditorSessionError::fixed(error.what()));
  }
  // Each preparation gets its own number. If opening gave 5, choosing a sound with 5 makes it 6,
  // and an action that still carries 5 is refused from then on.
  ++preview.identity;
  worker->shared = std::move(shared);
  worker->baseline = *baseline;
  worker->identity = preview.identity;
  preview.worker = std::move(worker);
  return {};
}

// The order matters: a held candidate is checked against the baseline, then a finished worker is
// collected, then whatever is held is checked against the history. A candidate collected in this
// pass thus gets the history check in the same pass.
void import_preview_poll(EditorCoordinator& coordinator) {
  ImportPreview& preview = coordinator.import_preview;
  const std::optional<ImportBaseline> baseline = current_baseline(coordinator);
  // Having no baseline at all counts as a change too.
  if (preview.result && (!baseline || !(preview.result->baseline == *baseline))) {
    preview.result.reset();
    import_preview_set_notice(preview, kHostSoundChangedText);
  }
  if (preview.worker && preview.worker->shared->finished.load(std::memory_order_acquire)) {
    // Taken out of the preview first, so the place is free for another preparation however this
    // one ended.
    std::shared_ptr<ImportWorker> worker = std::move(preview.worker);
    worker->thread.join();
    std::optional<ImportOutcome> outcome;
    {
      const std::lock_guard lock(worker->shared->lock);
      outcome = std::move(worker->shared->outcome);
    }
    const bool cancelled = worker->shared->cancel.load(std::memory_order_acquire);
    if (preview.open && !cancelled) {
      if (!outcome) outcome = ImportOutcome{std::string(kPreparationStoppedText)};
      // Asked before the outcome is looked at: if the host moved during the preparation, this
      // notice replaces even an error text, since that error was found against an older state.
      if (!baseline || !(worker->baseline == *baseline)) {
        import_preview_set_notice(preview, kHostSoundChangedText);
      } else if (auto* text = std::get_if<std::string>(&outcome->kind)) {
        import_preview_set_notice(preview, *text);
      } else if (auto* candidate = std::get_if<ImportCandidate>(&outcome->kind)) {
        preview.result = ImportResult{std::move(*candidate), worker->baseline};
      }
    }
  }
  if (preview.result) {
    const auto* candidate = std::get_if<ImportCandidate>(&preview.result->outcome);
    // A candidate stays only while its transaction could still be committed to the session's
    // present sound.
    const bool accepted = coordinator.session &&
                          (!candidate || sound::sound_edit_commit_preflight(
                                             coordinator.session->sound, candidate->transaction));
    if (!accepted) {
      preview.result.reset();
      import_preview_set_notice(preview, kHistoryChangedText);
    }
  }
}

ImportView import_preview_view(const EditorCoordinator& coordinator) {
  const ImportPreview& preview = coordinator.import_preview;
  ImportView view;
  if (!preview.open) return view;
  // The condition groups as (worker or held) ? 1 : 0. A worker that has finished but was not
  // collected still counts as preparing.
  view.preparing = preview.worker || preview.held ? 1 : 0;
  view.notice = preview.notice;
  view.identity = preview.identity;
  if (preview.result) {
    if (const auto* candidate = std::get_if<ImportCandidate>(&preview.result->outcome)) {
      view.candidate = candidate->document;
      view.candidate_name = candidate->name;
      view.rows = candidate->rows;
      view.available = candidate->available;
      view.policy = candidate->policy == synth_host::NewTargetPolicy::Automatic ? 1 : 0;
    }
  }
  return view;
}

namespace {

// An import opens only when nothing is under way that could change the document beneath it: an
// edit, a reload, an unfinished gesture, control values queued or sent, or a request of the three
// kinds below. Such a request counts only once `sent_at` is set; other kinds do not block.
bool import_open_refused(const EditorCoordinator& coordinator) {
  const bool unfinished_gesture =
      coordinator.private_gesture && !coordinator.private_gesture->finished;
  const PendingRequest& slot = coordinator.pending_request;
  const bool snapshot_or_controls = slot.sent_at && (slot.kind == RequestKind::kSnapshot ||
                                                     slot.kind == RequestKind::kFencedSnapshot ||
                                                     slot.kind == RequestKind::kPhysicalControls);
  return coordinator.in_flight_edit || coordinator.queued_edit || coordinator.reload_requested ||
         coordinator.import_preview.open || unfinished_gesture ||
         !coordinator.pending_physical_controls.empty() || coordinator.physical_batch_in_flight ||
         snapshot_or_controls;
}

// Queues the candidate as an edit and closes the import; nothing is sent to the host here. On a
// refusal the import stays open with its candidate.
SessionResult<void> import_apply(EditorCoordinator& coordinator,
                                 const ImportAction::Apply& action) {
  ImportPreview& preview = coordinator.import_preview;
  if (coordinator.in_flight_edit || coordinator.queued_edit || coordinator.reload_requested) {
    return import_busy();
  }
  const ImportCandidate* candidate =
      preview.result ? std::get_if<ImportCandidate>(&preview.result->outcome) : nullptr;
  if (!candidate) return refuse(kWaitForSoundText);
  const std::optional<ImportBaseline> baseline = current_baseline(coordinator);
  // The host may have moved since the last poll, so the poll's checks are made again right before
  // queueing.
  if (!baseline || !(preview.result->baseline == *baseline)) {
    return refuse(EditorSessionError::stale());
  }
  if (auto accepted =
          sound::sound_edit_commit_preflight(coordinator.session->sound, candidate->transaction);
      !accepted) {
    return refuse(EditorSessionError::sound(accepted.error()));
  }
  const editor::HostDocument& observed = coordinator.coherent_observation->document;
  // `candidate` points into the preview's result, which import_preview_close resets, so the edit
  // has to be built before the close. The policy comes from the user's choice in the action, not
  // from the candidate.
  coordinator.queued_edit = QueuedEdit{QueuedEdit::SoundImport{
      candidate->transaction, action.targets,
      action.expose_new ? synth_host::NewTargetPolicy::Automatic
                        : synth_host::NewTargetPolicy::Manual,
      coordinator.connection_generation, observed.session, observed.authoring}};
  import_preview_close(preview);
  coordinator.refresh_requested = true;
  coordinator.status_text.assign(kImportAppliedText);
  return {};
}

}  // namespace

SessionResult<void> import_preview_request(EditorCoordinator& coordinator,
                                           CoordinatorServices& services,
                                           const ImportAction& action) {
  ImportPreview& preview = coordinator.import_preview;
  if (std::holds_alternative<ImportAction::Open>(action.kind)) {
    if (import_open_refused(coordinator)) return import_busy();
    if (!coordinator.session) return refuse(kWaitForHostSoundText);
    // A closed import whose worker was not collected yet still refuses here; the next poll that
    // finds the worker finished clears the way.
    if (preview.worker || preview.held) return import_busy();
    if (preview.identity == std::numeric_limits<std::uint64_t>::max()) return import_exhausted();
    ++preview.identity;
    preview.result.reset();
    preview.notice.clear();
    preview.open = true;
    return {};
  }
  // An action without an identity yields 0, which cannot match, since opening has raised the
  // identity to at least 1.
  const std::uint64_t identity = std::visit(
      [](const auto& a) -> std::uint64_t {
        if constexpr (requires { a.identity; }) {
          return a.identity;
        } else {
          return 0;
        }
      },
      action.kind);
  if (!preview.open || identity != preview.identity) return refuse(kImportNotOpenText);
  if (std::holds_alternative<ImportAction::Browse>(action.kind)) {
    return import_preview_spawn(coordinator, services, ImportSource{ImportSource::Browse{}});
  }
  if (const auto* file = std::get_if<ImportAction::LoadFile>(&action.kind)) {
    // Exactly as typed: nothing is trimmed.
    return import_preview_spawn(
        coordinator, services, ImportSource{ImportSource::File{std::filesystem::path(file->path)}});
  }
  if (const auto* factory = std::get_if<ImportAction::ChooseFactory>(&action.kind)) {
    return import_preview_spawn(coordinator, services,
                                ImportSource{ImportSource::Factory{factory->index}});
  }
  if (std::holds_alternative<ImportAction::Cancel>(action.kind)) {
    import_preview_close(preview);
    return {};
  }
  return import_apply(coordinator, std::get<ImportAction::Apply>(action.kind));
}

}  // namespace veltrane::plugin
