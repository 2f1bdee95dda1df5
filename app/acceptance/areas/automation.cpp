/*
 * Drives the automation editor in an application without a window and holds its documents, byte
 * for byte, to results worked out apart from the interface. The create run derives the expected
 * project and samples from reference files, then edits, saves, undoes, redoes, drags, removes a
 * lane and exports, and writes a record with digests. The replay run needs that folder: it checks
 * the digests, opens the saved document in a new application and compares again. Calls that open,
 * save or export only start work, so await_performance_task follows before the outcome is judged.
 */
#include "app/acceptance/areas/automation.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/acceptance_deadline.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "core/sound/performance/performance_automation.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "core/synth/automation/automation_model.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/performance/performance_tasks.hpp"
#include "engine/preview/preview_replay.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/process/detached_start.hpp"

namespace veltrane::app {
// Named, so that the files of the other areas built in one batch with this
// one keep their own names.
namespace automation_area {
namespace {

using acceptance::AcceptanceError;
using acceptance::AcceptanceResult;
using acceptance::RecordBuilder;
using Failure = tl::unexpected<AcceptanceError>;
using Bytes = std::vector<std::uint8_t>;

// This name and the next are read from the reference folder; the others belong to the run's own
// folder. reference.kzproject is the unedited input and reference.kzproj the expected outcome of
// the edit, so the two similar names must not be exchanged.
constexpr std::string_view kReferenceAuthoringFile = "authoring.kzauto";
constexpr std::string_view kReferenceProjectFile = "reference.kzproject";
constexpr std::string_view kExpectedProjectFile = "reference.kzproj";
constexpr std::string_view kExpectedPcmFile = "reference.f32le";
constexpr std::string_view kAuthoringFile = "performance.kzauto";
constexpr std::string_view kUnappliedFile = "unapplied.kzauto";
constexpr std::string_view kWavFile = "performance.wav";
constexpr std::string_view kCompiledFile = "compiled.kzproj";
constexpr std::string_view kReencodedFile = "reencoded.kzauto";
constexpr std::string_view kReplayedWavFile = "replayed.wav";
constexpr std::string_view kCreateFile = "create.json";
constexpr std::string_view kReplayFile = "replay.json";

// The limit of one wait before scaling: with an acceptance factor of 4 it becomes 120 seconds.
constexpr std::chrono::seconds kTaskLimit{30};
// The search for the command to edit starts at the third timeline entry, so a reference with fewer
// entries cannot be used.
constexpr std::size_t kNeededMarkers = 3;
constexpr synth::NodeId kFineNode = 1;
constexpr std::uint64_t kReferenceFrame = 512;
constexpr float kReferenceValue = 71.0f;
// Must agree with the text typed into automation-value in the create run, or the applied document
// no longer matches the expected project.
constexpr float kEditedValue = -80.0f;
constexpr std::uint64_t kChanges = 3;
// Positive, so that the dragged point lands on a later frame; the create run checks that it ends
// up beyond kReferenceFrame.
constexpr float kDragX = 30.0f;
constexpr float kDragY = -10.0f;
constexpr float kSmallWidth = 1000.0f;
constexpr float kSmallHeight = 650.0f;

Failure failed(std::string_view text) { return Failure(AcceptanceError(std::string(text))); }
Failure failed_with(std::string text) { return Failure(AcceptanceError(std::move(text))); }

// Turns the application's convention round: there a held string is the reason for a refusal and an
// empty optional means the request was taken. Success here says nothing about how the started task
// ends.
AcceptanceResult accepted(std::optional<std::string> refusal) {
  if (refusal) return failed_with(std::move(*refusal));
  return {};
}

AcceptanceResult clicked(HeadlessApp& app, const char* name) {
  if (auto done = ui::acceptance_click_widget_center(app.ui, name); !done) {
    return failed_with(std::move(done.error()));
  }
  return {};
}

Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The view borrows the vector's storage, so the vector must outlive it and must not be resized
// meanwhile.
std::string_view as_text(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string in_folder(const std::filesystem::path& folder, std::string_view name) {
  return (folder / std::filesystem::path(std::string(name))).string();
}

tl::expected<Bytes, AcceptanceError> encoded_project(const synth::PerformanceProject& project) {
  auto bytes = synth::encode_performance_project(project);
  if (!bytes) return failed_with(synth::fmt_performance_project_error(bytes.error()));
  return std::move(*bytes);
}

// The open performance's automation document, or null.
const synth::AutomatedPerformance* loaded_authoring(const AppState& state) {
  // The result points into the document the session holds at this moment. Callers fetch it again
  // after an apply, undo or removal instead of keeping an earlier pointer.
  const auto& session = state.performance->tasks.performance;
  // No session, a session without a document and a document without automation all end in null, so
  // a caller needs one check for the three cases.
  if (!session || !session->current.document) return nullptr;
  const sound::PerformanceAutomation* automation =
      sound::performance_entry_automation(*session->current.document);
  return automation != nullptr ? &automation->opened() : nullptr;
}

// The document as the automation writer writes it.
tl::expected<Bytes, AcceptanceError> encoded_authoring(const synth::AutomatedPerformance& opened) {
  // The baked project is not passed to the encoder, so equal bytes here do not speak for it. Both
  // runs compare it separately through encoded_project.
  auto bytes = synth::encode_automation_document(opened.project, opened.lanes, opened.quantum);
  if (!bytes) return failed_with(synth::automation_error_message(bytes.error()));
  return std::move(*bytes);
}

// Unwraps the nested variants one level at a time, and a command of another kind at any level
// yields false. A true result is what makes parameter_change valid for the same command.
bool is_fine_on_track_zero(const synth::RecordedCommand& recorded) {
  const auto* params = std::get_if<synth::engine_command::Params>(&recorded.command);
  if (params == nullptr || params->track != 0) return false;
  const auto* modular = std::get_if<synth::ModularParamChange>(&params->params);
  const auto* change = modular ? std::get_if<synth::ParameterChange>(modular) : nullptr;
  return change != nullptr && change->key.node == kFineNode &&
         change->key.parameter == synth::ParameterId::fixed(synth::ParameterKind::Fine);
}

// std::get throws when a variant holds something else, so call this only on a command that
// is_fine_on_track_zero has accepted. The reference returned lets the caller change the value in
// place.
synth::ParameterChange& parameter_change(synth::RecordedCommand& recorded) {
  auto& params = std::get<synth::engine_command::Params>(recorded.command);
  return std::get<synth::ParameterChange>(std::get<synth::ModularParamChange>(params.params));
}

// The reference project with its one new-generation fine change moved from
// 71 to -80.
tl::expected<synth::PerformanceProject, AcceptanceError> expected_project(
    const synth::PerformanceProject& reference) {
  if (reference.timeline == nullptr || reference.timeline->entries.size() < kNeededMarkers) {
    return failed(kAutomationMarkersText);
  }
  std::vector<synth::RecordedCommand> commands = reference.take->commands();
  // command_index is a position in the take's command list. If the third entry holds 40, commands
  // 0 to 39 are passed over, and a fine change among them is not mistaken for the one to edit.
  const std::uint64_t start = reference.timeline->entries[kNeededMarkers - 1].command_index;
  // An index equal to the size is let through: the loop then runs zero times and the same text is
  // reported by the check after it. A larger index is refused here.
  if (start > commands.size()) return failed(kAutomationNoFineText);
  std::optional<std::size_t> found;
  for (std::size_t i = static_cast<std::size_t>(start); i < commands.size(); ++i) {
    if (is_fine_on_track_zero(commands[i])) {
      // Only the first match counts; later fine changes on the track keep their values.
      found = i;
      break;
    }
  }
  if (!found) return failed(kAutomationNoFineText);
  synth::RecordedCommand& command = commands[*found];
  // Pins the reference down before it is edited. The value is compared exactly, which works
  // because 71 has an exact float representation.
  if (command.frame != kReferenceFrame || parameter_change(command).value != kReferenceValue) {
    return failed(kAutomationCommandDiffersText);
  }
  // command refers into commands, so the new value has to be written before the vector is moved
  // into the validation below.
  parameter_change(command).value = kEditedValue;
  auto take = synth::validate_recorded_take(reference.take->metadata(), std::move(commands));
  if (!take) return failed_with(std::string(synth::fmt_recording_error(take.error())));
  // The take keeps the reference's header and timeline: assembled and
  // validated against the reference's scene as a read project is.
  auto composed = synth::assemble_validated_performance_project(
      reference.cold_scene, std::move(*take), *reference.timeline);
  if (!composed) return failed_with(synth::fmt_performance_project_error(composed.error()));
  return std::move(*composed);
}

// Step 16 onwards compare the document against one of these bytes.
AcceptanceResult authoring_equals(const AppState& state, const Bytes& bytes,
                                  std::string_view unavailable, std::string_view differs) {
  // Takes two texts so that a missing document and a differing one are reported apart. A failure
  // to encode is passed on with its own error.
  const synth::AutomatedPerformance* opened = loaded_authoring(state);
  if (opened == nullptr) return failed(unavailable);
  auto encoded = encoded_authoring(*opened);
  if (!encoded) return Failure(std::move(encoded.error()));
  if (*encoded != bytes) return failed(differs);
  return {};
}

}  // namespace
}  // namespace automation_area

// Success means that no task is running and a performance is open, not that the task did what was
// asked; callers inspect the document or the files themselves. With no task running the loop is
// skipped, but frames are still settled and the open performance is still required.
acceptance::AcceptanceResult await_performance_task(HeadlessApp& app) {
  using namespace automation_area;
  // Made once and not renewed, so the limit covers the whole wait however many frames it takes.
  const acceptance::AcceptanceDeadline deadline = acceptance::acceptance_deadline(kTaskLimit);
  while (performance_status(*app.state).task_running) {
    if (deadline.passed()) return failed(kAutomationTimedOutText);
    acceptance_run_frame_with_input(app, {});
    // Gives the processor up between frames, so that the wait does not spin against the background
    // work.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  acceptance_settle_frames(app);
  // With nothing open after the wait, the application's status message is the only account of the
  // cause, so it becomes the failure text.
  if (!performance_status(*app.state).open) return failed_with(app.state->status_message);
  return {};
}

tl::expected<json::Value, acceptance::AcceptanceError> acceptance_automation_create(
    const std::filesystem::path& folder, const std::filesystem::path& reference_folder,
    bool small) {
  using namespace automation_area;
  // The independent reference and the project the edit must make of it.
  auto authoring_text = acceptance::read_artifact(reference_folder, kReferenceAuthoringFile);
  if (!authoring_text) return Failure(std::move(authoring_text.error()));
  const Bytes reference_authoring = as_bytes(*authoring_text);
  auto authoring = synth::open_automation_performance(reference_authoring);
  if (!authoring) return failed_with(synth::automation_error_message(authoring.error()));
  // Kept for the removal check near the end, which expects exactly one lane fewer than this.
  const std::size_t reference_lanes = authoring->lanes.size();
  auto reference_text = acceptance::read_artifact(reference_folder, kReferenceProjectFile);
  if (!reference_text) return Failure(std::move(reference_text.error()));
  auto reference = synth::decode_performance_project(as_bytes(*reference_text));
  if (!reference) return failed_with(synth::fmt_performance_project_error(reference.error()));
  // Derived from the decoded reference alone, before any application exists, so the editor's
  // output is compared with something it had no part in making.
  auto expected = expected_project(*reference);
  if (!expected) return Failure(std::move(expected.error()));
  auto expected_pcm = engine::replay_preview_pcm(*expected);
  if (!expected_pcm) return failed_with(std::move(expected_pcm.error().text));
  const std::string pcm_bytes = acceptance::f32le_bytes(expected_pcm->samples);
  auto expected_bytes = encoded_project(*expected);
  if (!expected_bytes) return Failure(std::move(expected_bytes.error()));
  // The unedited project is encoded too: after the edit is applied, the document's baseline must
  // still have these bytes while its baked form has the expected ones.
  auto reference_bytes = encoded_project(*reference);
  if (!reference_bytes) return Failure(std::move(reference_bytes.error()));

  // The folder is made only after the reference has been read, edited, rendered and encoded, so an
  // unusable reference fails before anything is created.
  if (auto made = acceptance::create_fixture_folder(folder); !made) return Failure(made.error());
  auto project_digest =
      acceptance::write_new_artifact_file(folder, kExpectedProjectFile, as_text(*expected_bytes));
  if (!project_digest) return Failure(std::move(project_digest.error()));
  auto pcm_digest = acceptance::write_new_artifact_file(folder, kExpectedPcmFile, pcm_bytes);
  if (!pcm_digest) return Failure(std::move(pcm_digest.error()));

  // The edit through the window.
  HeadlessApp app = acceptance_headless_app_new();
  // Set before the file is opened and the first click is made, so the whole interaction happens at
  // the small size.
  if (small) app.ui.screen = {kSmallWidth, kSmallHeight};
  AppState& state = *app.state;
  if (auto opened = accepted(
          open_performance_file(state, in_folder(reference_folder, kReferenceAuthoringFile)));
      !opened) {
    return Failure(std::move(opened.error()));
  }
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  for (const char* name : {"menu-perform", "performances-open", "performance-automation"}) {
    if (auto done = clicked(app, name); !done) return Failure(done.error());
  }
  if (auto typed = ui::acceptance_click_type_and_enter(app.ui, "automation-value", "-80"); !typed) {
    return failed_with(std::move(typed.error()));
  }
  const std::filesystem::path unapplied = folder / std::string(kUnappliedFile);
  // A returned string is a refusal, which is the wanted outcome here: the typed value has not been
  // applied yet, and a save must not go through.
  const bool unapplied_accepted = !save_performance_file(state, unapplied.string()).has_value();
  // The run fails in this case anyway, so the result is dropped; the wait only lets the started
  // save finish before the application is destroyed.
  if (unapplied_accepted) (void)await_performance_task(app);
  std::error_code ignored;
  // Checks the disk as well as the answer, since a refused save must leave no file. The error_code
  // overload reports trouble by returning false instead of throwing.
  if (unapplied_accepted || std::filesystem::exists(unapplied, ignored)) {
    return failed(kAutomationUnappliedSavedText);
  }
  if (auto done = clicked(app, "automation-apply"); !done) return Failure(done.error());
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  const synth::AutomatedPerformance* applied = loaded_authoring(state);
  if (applied == nullptr) return failed(kAutomationNoAuthoringText);
  // Copied now because the record needs the count as it was after the apply, and the document is
  // dragged and loses a lane before the record is built.
  const std::size_t lanes = applied->lanes.size();
  auto compiled = encoded_project(applied->baked);
  if (!compiled) return Failure(std::move(compiled.error()));
  auto baseline = encoded_project(applied->project);
  if (!baseline) return Failure(std::move(baseline.error()));
  // Two conditions at once: the baked project carries the edit exactly, and the project under the
  // lanes is untouched by it.
  if (*compiled != *expected_bytes || *baseline != *reference_bytes) {
    return failed(kAutomationWrongCommandText);
  }

  // Saved, then back and forth through the history.
  if (auto saved = accepted(save_performance_file(state, in_folder(folder, kAuthoringFile)));
      !saved) {
    return Failure(std::move(saved.error()));
  }
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  // Read back from disk, so later comparisons and the recorded digest describe the file itself and
  // not the document in memory.
  auto saved_text = acceptance::read_artifact(folder, kAuthoringFile);
  if (!saved_text) return Failure(std::move(saved_text.error()));
  const Bytes saved_authoring = as_bytes(*saved_text);
  if (auto done = clicked(app, "automation-undo"); !done) return Failure(done.error());
  // The file holds the applied edit, so stepping back from it must count as unsaved.
  if (!performance_status(state).unsaved) return failed(kAutomationUndoLostText);
  // Compares with the reference file's own bytes, which requires that file to be in exactly the
  // form the automation writer produces.
  if (auto same = authoring_equals(state, reference_authoring, kAutomationUndoUnavailableText,
                                   kAutomationUndoLostText);
      !same) {
    return Failure(same.error());
  }
  if (auto done = clicked(app, "automation-redo"); !done) return Failure(done.error());
  // Redo returns to the state that was saved, and the unsaved mark must clear without another
  // save.
  if (performance_status(state).unsaved) return failed(kAutomationRedoText);

  // A drag of the first point.
  auto vertex = ui::acceptance_find_named_entry(app.ui, "automation-point:0");
  if (!vertex) return failed_with(std::move(vertex.error()));
  const ui::Vec2 centre{(vertex->rect.min.x + vertex->rect.max.x) / 2.0f,
                        (vertex->rect.min.y + vertex->rect.max.y) / 2.0f};
  // The drag begins at the centre of the drawn point, so that spot must lie in the part that takes
  // input, edges included. A point drawn from x 10 to 20 has its centre at 15; an interactive part
  // from 12 to 18 passes, one from 16 to 20 fails.
  const ui::Rect& clip = vertex->interact_rect;
  if (!(clip.min.x <= centre.x && centre.x <= clip.max.x && clip.min.y <= centre.y &&
        centre.y <= clip.max.y)) {
    return failed(kAutomationClippedText);
  }
  ui::acceptance_drag_pointer(app.ui, centre.x, centre.y, centre.x + kDragX, centre.y + kDragY);
  if (auto done = clicked(app, "automation-apply"); !done) return Failure(done.error());
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  const synth::AutomatedPerformance* dragged = loaded_authoring(state);
  if (dragged == nullptr) return failed(kAutomationDragUnavailableText);
  // The emptiness tests come first because the last test indexes the first lane and its first
  // point. A frame of 512 or less means the drag to the right did not move the point later.
  if (dragged->lanes.empty() || dragged->lanes[0].points.empty() ||
      dragged->lanes[0].points[0].frame <= kReferenceFrame) {
    return failed(kAutomationDragText);
  }
  auto dragged_bytes = encoded_authoring(*dragged);
  if (!dragged_bytes) return Failure(std::move(dragged_bytes.error()));
  // Guards against an apply that left the document as it was saved, in which case the history
  // steps below would prove nothing.
  if (*dragged_bytes == saved_authoring) return failed(kAutomationDragText);

  // The lane removed, and the saved document restored by its undo.
  for (const char* name :
       {"automation-undo", "automation-redo", "automation-undo", "automation-remove"}) {
    // From the dragged document the clicks lead to the saved one, forward to the dragged one, back
    // to the saved one, and then take a lane from it. The removal must start from the saved
    // document, because the undo after it is compared with those bytes.
    if (auto done = clicked(app, name); !done) return Failure(done.error());
  }
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  const synth::AutomatedPerformance* removed = loaded_authoring(state);
  if (removed == nullptr) return failed(kAutomationRemoveUnavailableText);
  // Adding one on the left avoids subtracting from an unsigned zero. With 2 reference lanes, 1
  // must remain; a reference without lanes cannot pass.
  if (removed->lanes.size() + 1 != reference_lanes) return failed(kAutomationRemovalText);
  if (auto done = clicked(app, "automation-undo"); !done) return Failure(done.error());
  if (performance_status(state).unsaved) return failed(kAutomationRestoreText);
  if (auto same = authoring_equals(state, saved_authoring, kAutomationRestoreUnavailableText,
                                   kAutomationRestoreText);
      !same) {
    return Failure(same.error());
  }

  // The exports, in the background.
  if (auto exported = accepted(export_performance_wav(state, in_folder(folder, kWavFile)));
      !exported) {
    return Failure(std::move(exported.error()));
  }
  // The WAV export has to finish before the compiled export is started, as both are tasks of the
  // same performance.
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  if (auto exported =
          accepted(export_compiled_performance(state, in_folder(folder, kCompiledFile)));
      !exported) {
    return Failure(std::move(exported.error()));
  }
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  auto compiled_text = acceptance::read_artifact(folder, kCompiledFile);
  if (!compiled_text) return Failure(std::move(compiled_text.error()));
  // Exporting must not rebind the performance: its file has to remain the saved automation
  // document, not the compiled project just written.
  const std::optional<std::filesystem::path> bound = performance_status(state).file;
  if (as_bytes(*compiled_text) != *expected_bytes || !bound ||
      *bound != folder / std::string(kAuthoringFile)) {
    return failed(kAutomationExportText);
  }

  // The fixed booleans are not measured here; they hold because this point is reached only when
  // the checks above have passed. The three digest keys are looked up by the replay run, so
  // renaming one means changing both places.
  json::Value record =
      RecordBuilder()
          .boolean("actual_curve_widgets", true)
          .text("authoring_sha256", acceptance::sha256_hex(*saved_text))
          .boolean("background_compile_load_save_export", true)
          .boolean("baseline_bytes_exact", true)
          .unsigned_integer("changes", kChanges)
          .unsigned_integer("commands", expected->take->commands().size())
          .boolean("drag_and_lane_removal_history", true)
          .unsigned_integer("frames", acceptance::frames_of(expected_pcm->samples))
          .boolean("independent_command_bytes_exact", true)
          .unsigned_integer("lanes", lanes)
          .boolean("minimum_size", small)
          .text("pcm_sha256", *pcm_digest)
          .boolean("physical_device", false)
          .unsigned_integer("pid", process::current_process_id())
          .text("project_sha256", *project_digest)
          .unsigned_integer("sample_rate", expected->take->metadata().sample_rate)
          .unsigned_integer("tracks", synth::index_automation_timeline(*expected).tracks.size())
          .build();
  // Written last, so a run that fails an earlier check does not leave a record that looks
  // complete.
  if (auto written = acceptance::write_json_artifact(folder, kCreateFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

// Works only from what acceptance_automation_create left in the folder; without create.json the
// first read fails. The reference folder is not needed, since the expected samples and project
// were stored beside the saved document.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_automation_replay(
    const std::filesystem::path& folder) {
  using namespace automation_area;
  // The artifacts are read, from inside the folder, and held to the digests
  // the record keeps before the application opens any of them.
  auto created = acceptance::read_json_artifact(folder / std::string(kCreateFile));
  if (!created) return Failure(std::move(created.error()));
  auto authoring = acceptance::read_artifact(folder, kAuthoringFile);
  if (!authoring) return Failure(std::move(authoring.error()));
  auto pcm = acceptance::read_artifact(folder, kExpectedPcmFile);
  if (!pcm) return Failure(std::move(pcm.error()));
  auto project = acceptance::read_artifact(folder, kExpectedProjectFile);
  if (!project) return Failure(std::move(project.error()));
  // The tuples hold pointers to the strings read above, which avoids copying them and is valid
  // because they outlive the loop. The first element spells out the tuple type so that the braced
  // ones after it can convert to it.
  for (const auto& [file, key, bytes] :
       {std::tuple<std::string_view, std::string_view, const std::string*>{
            kAuthoringFile, "authoring_sha256", &*authoring},
        {kExpectedPcmFile, "pcm_sha256", &*pcm},
        {kExpectedProjectFile, "project_sha256", &*project}}) {
    if (!acceptance::artifact_digest_matches(*created, key, *bytes)) {
      return failed(std::string(file) + std::string(kAutomationDigestText));
    }
  }

  HeadlessApp app = acceptance_headless_app_new();
  AppState& state = *app.state;
  if (auto opened = accepted(open_performance_file(state, in_folder(folder, kAuthoringFile)));
      !opened) {
    return Failure(std::move(opened.error()));
  }
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  const synth::AutomatedPerformance* opened = loaded_authoring(state);
  if (opened == nullptr) return failed(kAutomationLoadedUnavailableText);

  // Rendered from the document the application loaded, not from the stored project, so the
  // comparison covers loading and baking as well as playback.
  auto rendered = engine::replay_preview_pcm(opened->baked);
  if (!rendered) return failed_with(std::move(rendered.error().text));
  auto encoded = encoded_authoring(*opened);
  if (!encoded) return Failure(std::move(encoded.error()));
  auto compiled = encoded_project(opened->baked);
  if (!compiled) return Failure(std::move(compiled.error()));
  // Samples, authoring document and baked project must all match. Samples are compared in their
  // stored byte form, with no tolerance for rounding.
  if (acceptance::f32le_bytes(rendered->samples) != *pcm || *encoded != as_bytes(*authoring) ||
      *compiled != as_bytes(*project)) {
    return failed(kAutomationReplayDiffersText);
  }

  // The replay's outputs have names of their own, so the files whose digests were just checked are
  // not overwritten and the folder can still be compared with its record.
  if (auto saved = accepted(save_performance_file(state, in_folder(folder, kReencodedFile)));
      !saved) {
    return Failure(std::move(saved.error()));
  }
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());
  if (auto exported = accepted(export_performance_wav(state, in_folder(folder, kReplayedWavFile)));
      !exported) {
    return Failure(std::move(exported.error()));
  }
  if (auto waited = await_performance_task(app); !waited) return Failure(waited.error());

  json::Value record = RecordBuilder()
                           .boolean("exact_authoring_bytes", true)
                           .boolean("exact_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .unsigned_integer("frames", acceptance::frames_of(rendered->samples))
                           .unsigned_integer("pid", process::current_process_id())
                           .build();
  // As in the create run, the record comes after the checks, so replay.json is not written for a
  // replay that differed.
  if (auto written = acceptance::write_json_artifact(folder, kReplayFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app
