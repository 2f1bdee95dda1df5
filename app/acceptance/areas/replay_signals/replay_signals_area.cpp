/*
 * Runs the create and replay sides of the saved-signal acceptance. Create writes a project file,
 * opens an observer on it and drives five UI steps in a fixed order, each starting from the window
 * state, selection and play position left before it. It then undoes the editor change, compares
 * the observed audio with an unobserved reference and writes the artifacts. Replay checks the
 * recorded digests, renders the stored project again and demands byte-equal audio before it writes
 * its own record. A failure ends the run at once as an AcceptanceError.
 */
#include "app/acceptance/areas/replay_signals/replay_signals_area.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/acceptance_deadline.hpp"
#include "app/acceptance/acceptance_fragments.hpp"
#include "app/acceptance/areas/fixture/replay_observer.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/signals/signals_area.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/performance_file.hpp"
#include "engine/files/project_wav_render.hpp"
#include "engine/preview/preview_replay.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
// Named, so that the files of the other areas built in one batch with this
// one keep their own names.
namespace replay_signals_area {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using Failure = tl::unexpected<AcceptanceError>;
using Step = tl::expected<void, AcceptanceError>;

constexpr std::string_view kProjectFile = "performance.kzproj";
constexpr std::string_view kPcmFile = "performance.f32le";
constexpr std::string_view kReferenceFile = "reference.f32le";
constexpr std::string_view kPacketsFile = "packets.json";
constexpr std::string_view kWavFile = "performance.wav";
constexpr std::string_view kCommandsFile = "commands.json";
constexpr std::string_view kCreateFile = "create.json";
constexpr std::string_view kReplayedWavFile = "replayed.wav";
constexpr std::string_view kReplayFile = "replay.json";

// The widget names in the steps spell out the same module number, as in "signals-watch:1:fine" and
// "parameter:1:fine", so a different module means changing those strings too.
constexpr std::uint32_t kFineNode = 1;
// The frame from which take_value_wins expects kTakeFine; a packet at frame 4095 must still show
// kFirstFine.
constexpr std::uint64_t kTakeFineFrame = 4096;
constexpr float kFirstFine = 17.25f;
constexpr float kTakeFine = 31.5f;
constexpr std::size_t kPitchTap = 1;
// How long the freeze step waits for the saved source's next answer: 10 s of
// 1 ms polls, far past what a loaded machine needs (times the acceptance
// limits' factor).
constexpr std::uint32_t kFreezeProgressPolls = 10000;

std::optional<std::uint8_t> quality_of(std::string_view text) {
  if (text == "X1") return 0;
  if (text == "X2") return 1;
  if (text == "X4") return 2;
  return std::nullopt;
}

AcceptanceError failed(std::string_view text) { return AcceptanceError(std::string(text)); }

// The run's steps over one observer: each failure is the text the run ends
// with.
struct ReplaySignalsRun {
  // A reference, not an owner: the observer must outlive the run, and the run must not be used
  // once create has moved the observer into finish_replay_observer.
  ReplayObserver& observer;
  std::uint32_t rate;

  HeadlessApp& app() { return observer.app; }
  AppState& state() { return *observer.app.state; }
  // A hundredth of a second of output plus 512 frames. At rate 48000 that is 480 + 512 = 992; the
  // division drops any remainder.
  std::uint64_t window() const { return rate / 100 + 512; }

  void settle() { acceptance_settle_frames(observer.app); }
  Step advance(std::uint64_t frames) {
    auto advanced = advance_saved_replay_output(observer, frames);
    if (!advanced) return Failure(AcceptanceError(std::move(advanced.error())));
    return {};
  }
  tl::expected<engine::ObservedPacket, AcceptanceError> sample() {
    auto sampled = await_saved_selection_sample(observer);
    if (!sampled) return Failure(AcceptanceError(std::move(sampled.error())));
    settle();
    return std::move(*sampled);
  }
  // Stops at the first name that fails, leaving the earlier clicks in effect.
  Step clicks(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      auto clicked = ui::acceptance_click_widget_center(observer.app.ui, name);
      if (!clicked) return Failure(AcceptanceError(std::move(clicked.error())));
    }
    return {};
  }
};

// Writes the editor's current program as patch JSON; create compares the text taken before the
// steps with the one taken after the undo. The current sound must hold a patch, as the pointer is
// dereferenced untested.
tl::expected<std::string, AcceptanceError> authoring_fingerprint(const AppState& state) {
  const synth::Patch patch = synth::program_patch(*state.sound->current.patch());
  auto encoded = synth::encode_patch_json(patch);
  if (!encoded) return Failure(AcceptanceError(synth::fmt_patch_document_error(encoded.error())));
  return std::move(*encoded);
}

// Null when the packet carries something other than a double answer, such as an error. The pointer
// leads into the packet, so it is valid only as long as the packet is.
const synth::ProbeAnswer<double>* answer_of(const engine::ObservedPacket& packet) {
  return std::get_if<synth::ProbeAnswer<double>>(&packet.packet.body);
}

bool tap_is_empty(const engine::ObservedPacket& packet, std::size_t tap) {
  return std::holds_alternative<synth::ProbeTarget::None>(
      packet.packet.selection.probe.targets[tap].target);
}

// The single-precision base (the authored value, before smoothing) of the
// parameter the packet's first tap watches.
std::optional<float> parameter_sample(const engine::ObservedPacket& packet) {
  const synth::ProbeAnswer<double>* answer = answer_of(packet);
  if (answer == nullptr || tap_is_empty(packet, 0)) return std::nullopt;
  const synth::ProbeNumber& base = answer->details[0].base;
  // Narrowing a wider base to float could round it onto the expected value, so only a
  // single-precision base is reported.
  if (base.width != synth::ProbeWidth::Binary32) return std::nullopt;
  return static_cast<float>(base.value);
}

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN equals itself when its bits match.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Watches the fine parameter of the saved source and expects the take's value. At rate 48000 the
// step plays 2048 + 992 = 3040 frames, short of 4096, whereas at 192000 it plays 2048 + 2432 =
// 4480, so either value may be the right one.
Step take_value_wins(ReplaySignalsRun& run) {
  if (auto advanced = run.advance(2048); !advanced) return advanced;
  run.settle();
  if (auto clicked = run.clicks({"signals-parameters", "signals-watch:1:fine"}); !clicked) {
    return clicked;
  }
  if (auto advanced = run.advance(run.window()); !advanced) return advanced;
  auto packet = run.sample();
  if (!packet) return Failure(std::move(packet.error()));
  const synth::ProbeAnswer<double>* answer = answer_of(*packet);
  if (answer == nullptr || tap_is_empty(*packet, 0)) {
    return Failure(failed("No saved parameter sample"));
  }
  // Decided by the packet's own frame and not by the play position, because a sample can describe
  // an earlier point than the output has reached.
  const float expected = packet->packet.frame < kTakeFineFrame ? kFirstFine : kTakeFine;
  const std::optional<float> value = parameter_sample(*packet);
  if (!value || !same_bits(*value, expected)) {
    return Failure(failed("Saved parameter base followed editor instead of take"));
  }
  return {};
}

// Freezes the display, plays on, and requires two things at once: the frozen snapshot is
// unchanged, and the source has meanwhile delivered a packet from another frame.
Step freeze_keeps_source(ReplaySignalsRun& run) {
  if (auto clicked = run.clicks({"signals-freeze"}); !clicked) return clicked;
  if (!run.state().signals.frozen) return Failure(failed("Freeze missed saved source"));
  const LiveSignalsSnapshot frozen = *run.state().signals.frozen;
  if (auto advanced = run.advance(run.window()); !advanced) return advanced;
  run.settle();
  // False if either side has no packet, so a freeze that caught none cannot count as progress, and
  // the step fails once the polls run out.
  const auto moved_on = [&](const SavedObservation& observed) {
    return observed.latest && frozen.packet &&
           observed.latest->packet.frame != frozen.packet->source_frame;
  };
  SavedObservation live = snapshot_saved_observation(run.observer);
  // The saved source answers from its render worker: on a loaded machine its
  // next answer can reach the observation some steps after the output moved
  // on, so the observer keeps stepping (without playing further) until one
  // arrives, every step with the display still frozen.
  const std::uint64_t polls =
      std::uint64_t{kFreezeProgressPolls} * acceptance::acceptance_limit_factor();
  for (std::uint64_t poll = 0; !moved_on(live) && poll < polls; ++poll) {
    // Without the freeze the step cannot pass; leaving the loop lets the check below report it
    // without waiting out the polls.
    if (!run.state().signals.frozen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (auto stepped = step_replay_observer(run.observer); !stepped) {
      return Failure(AcceptanceError(std::move(stepped.error())));
    }
    run.settle();
    live = snapshot_saved_observation(run.observer);
  }
  if (!run.state().signals.frozen || !signals_same_frozen(*run.state().signals.frozen, frozen) ||
      !moved_on(live)) {
    return Failure(failed("Saved freeze interrupted source capture"));
  }
  return run.clicks({"signals-freeze", "signals-close"});
}

// Types -321.5 into the editor's copy of the parameter, then samples the saved source, which must
// not show it. The edit stays in the authoring history until create takes it back after the last
// step.
Step editor_stays_out(ReplaySignalsRun& run) {
  if (auto opened = acceptance_open_graph_and_click_node(run.app(), kFineNode); !opened) {
    return Failure(AcceptanceError(std::move(opened.error())));
  }
  run.state().sound_editor->view.inspector.filter_text = "fine";
  run.settle();
  if (auto typed = ui::acceptance_click_type_and_enter(run.app().ui, "parameter:1:fine", "-321.5");
      !typed) {
    return Failure(AcceptanceError(std::move(typed.error())));
  }
  if (auto clicked = run.clicks({"menu-view", "signals-open"}); !clicked) return clicked;
  if (auto advanced = run.advance(run.window()); !advanced) return advanced;
  auto packet = run.sample();
  if (!packet) return Failure(std::move(packet.error()));
  const std::optional<float> value = parameter_sample(*packet);
  // Only a bit-exact -321.5 fails. A sample with no single-precision base on its first tap passes,
  // since it shows no parameter value to compare.
  if (value && same_bits(*value, -321.5f)) {
    return Failure(failed("Editor controls leaked into saved source"));
  }
  return {};
}

// Selects track 1, then the outputs of module 9, playing 512 frames after each choice. It has to
// run before the graph change, since it expects generation 0 and 67.0 on the pitch tap, where the
// next step expects 71.0.
Step selectors_follow(ReplaySignalsRun& run) {
  if (auto clicked = run.clicks({"signals-track", "signals-track:1"}); !clicked) return clicked;
  if (auto advanced = run.advance(512); !advanced) return advanced;
  auto track = run.sample();
  if (!track) return Failure(std::move(track.error()));
  const SavedObservation after_track = snapshot_saved_observation(run.observer);
  if (!after_track.selection || after_track.selection->track != 1) {
    return Failure(failed("Saved track selector missed request"));
  }

  if (auto clicked = run.clicks({"signals-module", "signals-node:9", "signals-outputs"});
      !clicked) {
    return clicked;
  }
  if (auto advanced = run.advance(512); !advanced) return advanced;
  auto output = run.sample();
  if (!output) return Failure(std::move(output.error()));
  const synth::ProbeAnswer<double>* answer = answer_of(*output);
  if (answer == nullptr || tap_is_empty(*output, kPitchTap) ||
      output->packet.generation != std::optional<std::uint64_t>(0) ||
      answer->values[kPitchTap] != 67.0) {
    return Failure(failed("Initial saved graph identity differs"));
  }
  return {};
}

// Freezes the display again, plays past the graph change and expects the freeze to be gone with
// track 1 still selected. A change of graph thus ends a freeze, while merely playing on, as in
// freeze_keeps_source, must not.
Step replacement_moves_on(ReplaySignalsRun& run) {
  if (auto clicked = run.clicks({"signals-freeze"}); !clicked) return clicked;
  const SavedObservation before = snapshot_saved_observation(run.observer);
  // An absolute play position: at rate 48000 it is 12000 + 960 + 10240 = 23200 frames. What was
  // already submitted is subtracted, so 8000 frames leave 15200 to play; a position past the
  // target gives 0 and not a wrapped unsigned number.
  const std::uint64_t target = run.rate / 4 + run.rate / 50 + 10240;
  if (auto advanced =
          run.advance(target > before.submitted_frame ? target - before.submitted_frame : 0);
      !advanced) {
    return advanced;
  }
  run.settle();
  const SavedObservation after = snapshot_saved_observation(run.observer);
  const synth::ProbeAnswer<double>* answer = after.latest ? answer_of(*after.latest) : nullptr;
  // Every packet in the observer's list must carry the tag of the first. With an empty list the
  // predicate is not run, so front() is not reached.
  const bool one_source = std::all_of(
      run.observer.packets.begin(), run.observer.packets.end(), [&](const CollectedPacket& packet) {
        return packet.packet.tag == run.observer.packets.front().packet.tag;
      });
  if (!after.selection || after.selection->track != 1 || answer == nullptr ||
      tap_is_empty(*after.latest, kPitchTap) || answer->values[kPitchTap] != 71.0 ||
      run.state().signals.frozen || !one_source) {
    return Failure(failed("Saved graph boundary mixed history or frozen identity"));
  }
  return {};
}

// The name is taken new first; the writer then replaces that empty file.
tl::expected<void, AcceptanceError> claim_and_write(const std::filesystem::path& path,
                                                    const auto& write) {
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return Failure(std::move(claimed.error()));
  // Closed first, because the writer works on the path and not on this handle. If the writer
  // fails, the claimed file is not removed.
  if (auto closed = claimed->close(); !closed) return Failure(std::move(closed.error()));
  if (auto written = write(); !written) return Failure(AcceptanceError(std::move(written.error())));
  return {};
}

}  // namespace
}  // namespace replay_signals_area

tl::expected<json::Value, acceptance::AcceptanceError> acceptance_replay_signals_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality_text) {
  using namespace replay_signals_area;
  // Quality and project are settled before the folder is made, so a refused argument leaves no
  // folder behind.
  const std::optional<std::uint8_t> quality = quality_of(quality_text);
  if (!quality) return Failure(failed(kReplaySignalsQualityText));
  auto project = build_replay_observation_project(rate, *quality);
  if (!project) return Failure(AcceptanceError(std::move(project.error())));
  if (auto made = acceptance::create_fixture_folder(folder); !made) return Failure(made.error());
  const std::filesystem::path project_path = folder / std::string(kProjectFile);
  if (auto written = claim_and_write(
          project_path,
          [&] { return engine::write_compiled_project_file(project_path, *project); });
      !written) {
    return Failure(std::move(written.error()));
  }

  // Opens the file just written and not the project in memory, so the observed source is the one a
  // later replay decodes.
  auto opened = open_replay_observer(project_path);
  if (!opened) return Failure(AcceptanceError(std::move(opened.error())));
  ReplaySignalsRun run{*opened, rate};
  auto authored = authoring_fingerprint(run.state());
  if (!authored) return Failure(std::move(authored.error()));

  using StepFn = Step (*)(ReplaySignalsRun&);
  // Keep this order: editor_stays_out reopens the window that freeze_keeps_source closed, and
  // replacement_moves_on needs the track and outputs chosen in selectors_follow.
  for (const StepFn step :
       {StepFn{take_value_wins}, StepFn{freeze_keeps_source}, StepFn{editor_stays_out},
        StepFn{selectors_follow}, StepFn{replacement_moves_on}}) {
    if (auto done = step(run); !done) return Failure(std::move(done.error()));
  }
  // One undo has to bring back the fingerprint exactly, so a step that makes a second edit needs
  // another undo here.
  if (auto clicked = run.clicks({"signals-close", "menu-edit", "undo"}); !clicked) {
    return Failure(std::move(clicked.error()));
  }
  auto again = authoring_fingerprint(run.state());
  if (!again) return Failure(std::move(again.error()));
  if (*again != *authored) return Failure(failed("Saved observation changed authoring history"));

  auto finished = finish_replay_observer(std::move(*opened));
  if (!finished) return Failure(AcceptanceError(std::move(finished.error())));
  const std::string observed_bytes = acceptance::f32le_bytes(finished->observed_pcm);
  const std::string reference_bytes = acceptance::f32le_bytes(finished->reference_pcm);
  // Compared as bytes, so one differing bit in one sample fails. Of the artifacts, only the
  // project file has been written so far.
  if (observed_bytes != reference_bytes) {
    return Failure(failed("Observed saved output differs from unobserved reference"));
  }
  auto packets = collected_packets_to_json(finished->packets);
  if (!packets) return Failure(AcceptanceError(std::move(packets.error())));
  std::vector<json::Value> rows;
  acceptance::command_record_rows(project->take->commands(), rows);

  auto pcm_digest = acceptance::write_new_artifact_file(folder, kPcmFile, observed_bytes);
  if (!pcm_digest) return Failure(std::move(pcm_digest.error()));
  auto reference_digest =
      acceptance::write_new_artifact_file(folder, kReferenceFile, reference_bytes);
  if (!reference_digest) return Failure(std::move(reference_digest.error()));
  auto packets_digest = acceptance::write_json_artifact(folder, kPacketsFile, *packets);
  if (!packets_digest) return Failure(std::move(packets_digest.error()));
  const std::filesystem::path wav_path = folder / std::string(kWavFile);
  if (auto wav = claim_and_write(
          wav_path, [&] { return engine::render_project_to_float_wav_file(wav_path, *project); });
      !wav) {
    return Failure(std::move(wav.error()));
  }
  if (auto written =
          acceptance::write_json_artifact(folder, kCommandsFile, json::Value::array(rows));
      !written) {
    return Failure(std::move(written.error()));
  }
  auto stored = acceptance::read_artifact(folder, kProjectFile);
  if (!stored) return Failure(std::move(stored.error()));

  // The boolean fields and graph_changes are literals, not measurements; a run that failed a step
  // has returned before this point. Counts, digests, rate and quality come from the run.
  json::Value record =
      RecordBuilder()
          .boolean("actual_replay_saved_selectors_freeze_close_editor_edit_undo", true)
          .unsigned_integer("commands", project->take->commands().size())
          .unsigned_integer("frames", acceptance::frames_of(finished->observed_pcm))
          .unsigned_integer("graph_changes", 1)
          .boolean("graph_history_and_freeze_invalidated", true)
          .boolean("native_source_and_collector_owners", true)
          .boolean("no_editor_controls_in_saved_source", true)
          .unsigned_integer("packets", finished->packets.size())
          .text("packets_sha256", *packets_digest)
          .text("pcm_sha256", *pcm_digest)
          .boolean("physical_device", false)
          .text("project_sha256", acceptance::sha256_hex(*stored))
          .text("quality", quality_text)
          .unsigned_integer("rate", rate)
          .text("reference_sha256", *reference_digest)
          .build();
  // Written last, so a folder in which this write succeeded also holds the other artifacts.
  if (auto written = acceptance::write_json_artifact(folder, kCreateFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

// Works from the files create left, without a UI or an observer. Digests, decoding and rendering
// are checked in that order, and nothing is written until the fresh audio matches.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_replay_signals_replay(
    const std::filesystem::path& folder) {
  using namespace replay_signals_area;
  auto created = acceptance::read_json_artifact(folder / std::string(kCreateFile));
  if (!created) return Failure(std::move(created.error()));
  auto project_bytes = acceptance::read_artifact(folder, kProjectFile);
  if (!project_bytes) return Failure(std::move(project_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kPcmFile);
  if (!pcm) return Failure(std::move(pcm.error()));
  auto reference = acceptance::read_artifact(folder, kReferenceFile);
  if (!reference) return Failure(std::move(reference.error()));
  auto packets = acceptance::read_artifact(folder, kPacketsFile);
  if (!packets) return Failure(std::move(packets.error()));
  // The digests tie each file to the record; the last comparison also demands that observed and
  // reference audio agree, which separate digest matches do not show.
  if (!acceptance::artifact_digest_matches(*created, "pcm_sha256", *pcm) ||
      !acceptance::artifact_digest_matches(*created, "reference_sha256", *reference) ||
      !acceptance::artifact_digest_matches(*created, "project_sha256", *project_bytes) ||
      !acceptance::artifact_digest_matches(*created, "packets_sha256", *packets) ||
      *pcm != *reference) {
    return Failure(failed(kSavedSignalHashesText));
  }

  const std::vector<std::uint8_t> stored(project_bytes->begin(), project_bytes->end());
  auto project = synth::decode_performance_project(stored);
  if (!project) {
    return Failure(AcceptanceError(synth::fmt_performance_project_error(project.error())));
  }
  auto replayed = engine::replay_preview_pcm(*project);
  if (!replayed) return Failure(AcceptanceError(std::move(replayed.error().text)));
  const std::string replayed_bytes = acceptance::f32le_bytes(replayed->samples);
  if (replayed_bytes != *pcm) return Failure(failed(kFreshSavedSignalText));

  // The record is taken first: a folder already replayed fails here, before
  // anything is written; a later failure removes it again.
  const std::filesystem::path record_path = folder / std::string(kReplayFile);
  auto record_file = acceptance::create_new_file(record_path);
  if (!record_file) return Failure(std::move(record_file.error()));
  // Closes the file before removing it, as some platforms refuse to delete an open file. Errors of
  // both calls are dropped so that the caller gets the original failure. Only replay.json is
  // removed; a replayed.wav already written stays.
  const auto abandon = [&](AcceptanceError error) {
    record_file->close();
    std::error_code ignored;
    std::filesystem::remove(record_path, ignored);
    return Failure(std::move(error));
  };
  if (auto rendered = engine::render_project_to_float_wav_file(
          folder / std::string(kReplayedWavFile), *project);
      !rendered) {
    return abandon(AcceptanceError(std::move(rendered.error())));
  }
  json::Value record = RecordBuilder()
                           .boolean("exact_pcm", true)
                           .unsigned_integer("frames", acceptance::frames_of(replayed->samples))
                           .text("pcm_sha256", acceptance::sha256_hex(replayed_bytes))
                           .build();
  if (auto written =
          record_file->write(acceptance::record_text(record, acceptance::RecordLayout::Pretty));
      !written) {
    return abandon(std::move(written.error()));
  }
  // A close can be the first to report that buffered data did not reach the file, so its failure
  // abandons the record too.
  if (auto closed = record_file->close(); !closed) return abandon(std::move(closed.error()));
  return record;
}

}  // namespace veltrane::app
