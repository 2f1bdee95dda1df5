/*
 * Two runs meet in one folder. The create run renders a fixture scene, stores its project and
 * samples, and then takes that project through the headless program's open, export and save. It
 * leaves a record with the digests of both files. The replay run starts from that record, checks
 * the stored files against it and calls the engine directly, without the program. File actions run
 * as background tasks, so each one is followed by await_performance_file_task before its result is
 * looked at. Both runs stop at the first failure, so a run's record is written only after its
 * checks have passed.
 */
#include "app/acceptance/areas/performance.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/acceptance/acceptance_deadline.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/project_wav_render.hpp"
#include "engine/fixtures/fixture_scene.hpp"
#include "engine/performance/performance_tasks.hpp"
#include "engine/preview/preview_replay.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
// Named, so that the files of the other areas built in one batch with this
// one keep their own names.
namespace performance_area {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using Failure = tl::unexpected<AcceptanceError>;

// The replay finds the create run's files by these same names, so after a change here older
// folders can no longer be replayed.
constexpr std::string_view kProjectFile = "performance.kzproj";
constexpr std::string_view kPcmFile = "performance.f32le";
constexpr std::string_view kWavFile = "performance.wav";
constexpr std::string_view kSavedAgainFile = "saved-again.kzproj";
constexpr std::string_view kCreateFile = "create.json";
constexpr std::string_view kReplayedWavFile = "replayed.wav";
constexpr std::string_view kReplayFile = "replay.json";
// Goes into the record as it stands and is not counted from the scene, so it has to change
// together with the scene.
constexpr std::uint64_t kGraphChanges = 12;
// Holds for each wait on its own. The create run waits three times, after open, export and save,
// so it can spend about 90 s waiting.
constexpr std::chrono::seconds kTaskLimit{30};

// Entries the create run must find once the panel has been opened. They are looked up and not
// clicked; export and save are called directly afterwards.
constexpr std::string_view kPanelWidgets[] = {
    "performance-record", "performance-open",   "performance-save",
    "performance-replay", "performance-export",
};

// Gives the setting's index and not its factor: "X4" becomes 2. The match is exact, so "x4" gives
// nothing and the create run refuses it before rendering.
std::optional<std::uint8_t> quality_of(std::string_view text) {
  if (text == "X1") return 0;
  if (text == "X2") return 1;
  if (text == "X4") return 2;
  return std::nullopt;
}

std::string in_folder(const std::filesystem::path& folder, std::string_view name) {
  return (folder / std::filesystem::path(std::string(name))).string();
}

// Artifacts are read as text while the project codec works on byte vectors. The copy lets the
// stored project be decoded and later compared with its re-encoded form.
std::vector<std::uint8_t> as_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

AcceptanceError performance_project_error(const synth::PerformanceProjectError& error) {
  return AcceptanceError(synth::fmt_performance_project_error(error));
}

// A refusal of the program's file actions is the run's failure text.
acceptance::AcceptanceResult accepted(std::optional<std::string> refusal) {
  // The actions return text only when they refuse, so an empty optional is success. That covers
  // the start of the action; how the task ended shows after the wait.
  if (refusal) return Failure(AcceptanceError(std::move(*refusal)));
  return {};
}

}  // namespace
}  // namespace performance_area

// Polls the task by running frames without input. The verdict rests on whether a performance is
// open and not on what the task itself produced, so callers check the exported or saved file
// themselves.
acceptance::AcceptanceResult await_performance_file_task(HeadlessApp& app) {
  using namespace performance_area;
  const acceptance::AcceptanceDeadline deadline = acceptance::acceptance_deadline(kTaskLimit);
  // A task that has already ended skips the loop, and the deadline is then not consulted at all.
  while (performance_status(*app.state).task_running) {
    if (deadline.passed()) {
      return Failure(AcceptanceError(std::string(kPerformanceWorkerTimedOutText)));
    }
    acceptance_run_frame_with_input(app, {});
    // The pause keeps the loop from taking a whole processor core while the worker is busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!performance_status(*app.state).open) {
    return Failure(AcceptanceError(app.state->status_message));
  }
  acceptance_settle_frames(app);
  return {};
}

// The arguments are checked and the scene is rendered before the folder is made, so a wrong mode,
// a wrong quality or a failed scene leaves nothing on disk. A later failure leaves the files
// written so far in place.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_performance_create(
    const std::filesystem::path& folder, std::string_view mode, std::uint32_t rate,
    std::string_view quality_text) {
  using namespace performance_area;
  // The scene call below only asks whether the mode is "mpe". Without this check a misspelt mode
  // would run as "single".
  if (mode != "single" && mode != "mpe") {
    return Failure(AcceptanceError(std::string(kPerformanceModeText)));
  }
  const std::optional<std::uint8_t> quality = quality_of(quality_text);
  if (!quality) return Failure(AcceptanceError(std::string(kPerformanceQualityText)));
  auto scene = engine::run_fixture_scene(rate, *quality, mode == "mpe");
  if (!scene) return Failure(AcceptanceError(std::move(scene.error())));

  if (auto made = acceptance::create_fixture_folder(folder); !made) return Failure(made.error());
  auto encoded = synth::encode_performance_project(scene->project);
  if (!encoded) return Failure(performance_project_error(encoded.error()));
  // A view of the encoded bytes and not a copy, so `encoded` has to stay alive and unchanged while
  // it is used.
  const std::string_view encoded_text(reinterpret_cast<const char*>(encoded->data()),
                                      encoded->size());
  if (auto written = acceptance::write_new_artifact_file(folder, kProjectFile, encoded_text);
      !written) {
    return Failure(std::move(written.error()));
  }
  auto pcm_digest =
      acceptance::write_new_artifact_file(folder, kPcmFile, acceptance::f32le_bytes(scene->pcm));
  if (!pcm_digest) return Failure(std::move(pcm_digest.error()));

  HeadlessApp app = acceptance_headless_app_new();
  AppState& state = *app.state;
  // The project is opened from the file just written and not passed over in memory, so the
  // program's own loading is part of the check.
  if (auto opened = accepted(open_performance_file(state, in_folder(folder, kProjectFile)));
      !opened) {
    return Failure(std::move(opened.error()));
  }
  if (auto waited = await_performance_file_task(app); !waited) return Failure(waited.error());

  for (const char* name : {"menu-perform", "performances-open"}) {
    if (auto clicked = ui::acceptance_click_widget_center(app.ui, name); !clicked) {
      return Failure(AcceptanceError(std::move(clicked.error())));
    }
  }
  for (std::string_view name : kPanelWidgets) {
    if (auto found = ui::acceptance_find_named_entry(app.ui, name); !found) {
      return Failure(AcceptanceError(std::move(found.error())));
    }
  }

  const std::filesystem::path wav = folder / std::string(kWavFile);
  if (auto exported = accepted(export_performance_wav(state, wav.string())); !exported) {
    return Failure(std::move(exported.error()));
  }
  if (auto waited = await_performance_file_task(app); !waited) return Failure(waited.error());
  // With an error code the query does not throw. A path that cannot be examined counts as no WAV.
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(wav, ignored)) {
    return Failure(AcceptanceError(std::string(kPerformanceNoWavText)));
  }

  // Saving under a second name keeps the first file as the reference for the comparison below.
  if (auto saved = accepted(save_performance_file(state, in_folder(folder, kSavedAgainFile)));
      !saved) {
    return Failure(std::move(saved.error()));
  }
  if (auto waited = await_performance_file_task(app); !waited) return Failure(waited.error());
  auto stored = acceptance::read_artifact(folder, kProjectFile);
  if (!stored) return Failure(std::move(stored.error()));
  auto saved_again = acceptance::read_artifact(folder, kSavedAgainFile);
  if (!saved_again) return Failure(std::move(saved_again.error()));
  // Two separate demands: equal bytes show that loading and saving changed nothing, and a cleared
  // unsaved flag shows that the program counts the save as done.
  if (*stored != *saved_again || performance_status(state).unsaved) {
    return Failure(AcceptanceError(std::string(kPerformanceSaveChangedText)));
  }

  const synth::RecordedTake& take = *scene->project.take;
  // The replay reads pcm_sha256 and project_sha256 back under these keys. The first comes from
  // writing the samples, the second from the project bytes read back from disk.
  json::Value record = RecordBuilder()
                           .boolean("actual_performance_widgets", true)
                           .boolean("background_load_save_export", true)
                           .unsigned_integer("commands", take.commands().size())
                           .unsigned_integer("frames", acceptance::frames_of(scene->pcm))
                           .unsigned_integer("graph_changes", kGraphChanges)
                           .text("mode", mode)
                           .text("pcm_sha256", *pcm_digest)
                           .boolean("physical_device", false)
                           .boolean("production_controller_collector", true)
                           .text("project_sha256", acceptance::sha256_hex(*stored))
                           .text("quality", quality_text)
                           .unsigned_integer("rate", rate)
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kCreateFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

tl::expected<json::Value, acceptance::AcceptanceError> acceptance_performance_replay(
    const std::filesystem::path& folder) {
  using namespace performance_area;
  auto created = acceptance::read_json_artifact(folder / std::string(kCreateFile));
  if (!created) return Failure(std::move(created.error()));
  auto project_bytes = acceptance::read_artifact(folder, kProjectFile);
  if (!project_bytes) return Failure(std::move(project_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kPcmFile);
  if (!pcm) return Failure(std::move(pcm.error()));
  // Checked before anything is decoded, so a changed or mixed-up folder is reported as such and
  // not as a difference in rendering.
  if (!acceptance::artifact_digest_matches(*created, "pcm_sha256", *pcm) ||
      !acceptance::artifact_digest_matches(*created, "project_sha256", *project_bytes)) {
    return Failure(AcceptanceError(std::string(kPerformanceArtifactText)));
  }

  const std::vector<std::uint8_t> stored_project = as_bytes(*project_bytes);
  auto project = synth::decode_performance_project(stored_project);
  if (!project) return Failure(performance_project_error(project.error()));
  auto replayed = engine::replay_preview_pcm(*project);
  if (!replayed) return Failure(AcceptanceError(std::move(replayed.error().text)));
  auto encoded = synth::encode_performance_project(*project);
  if (!encoded) return Failure(performance_project_error(encoded.error()));
  // Compares bytes, with no tolerance: a sample that is off in its last bit fails, and so does
  // -0.0 in place of 0.0.
  if (acceptance::f32le_bytes(replayed->samples) != *pcm || *encoded != stored_project) {
    return Failure(AcceptanceError(std::string(kPerformanceReplayDiffersText)));
  }
  // Written only once the comparison has passed. The WAV is an extra output; its content is not
  // compared here.
  if (auto rendered = engine::render_project_to_float_wav_file(
          folder / std::string(kReplayedWavFile), *project);
      !rendered) {
    return Failure(AcceptanceError(std::move(rendered.error())));
  }

  json::Value record = RecordBuilder()
                           .boolean("exact_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .unsigned_integer("frames", acceptance::frames_of(replayed->samples))
                           .text("pcm_sha256", acceptance::sha256_hex(*pcm))
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kReplayFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app
