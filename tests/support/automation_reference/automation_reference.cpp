/*
 * Builds a short recorded performance in memory, bakes one automation lane into it, and encodes
 * both the baked project and the authoring document that should reproduce it. The path runs from
 * recorded_project and lane_at through automation_reference_from, which returns a result only
 * after check_automation_reference has accepted it; write_automation_reference then stores the two
 * byte sequences as files. Failures from the synth library are turned into text at the step where
 * they occur and end the work there, so a caller gets either a complete reference or one message.
 */
#include "tests/support/automation_reference/automation_reference.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_file.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/project_file.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/snapshot/replacement_snapshot.hpp"
#include "platform/fs/folder.hpp"

namespace veltrane::test {
namespace {

using Failure = tl::unexpected<std::string>;

constexpr synth::NodeId kFineNode = 1;
constexpr std::uint64_t kTakeEnd = 4096;
constexpr std::uint64_t kNoteOff = 3000;
// The replacement frames 128, 256 and 512 are whole multiples of this: 2, 4 and 8 quanta into the
// take.
constexpr std::uint32_t kQuantum = 64;
// The replacements of track 0, each before the command of that index.
constexpr std::pair<std::uint64_t, std::uint64_t> kReplacements[] = {{128, 2}, {256, 3}, {512, 4}};

synth::ParameterKey fine_key() {
  return synth::ParameterKey{kFineNode, synth::ParameterId::fixed(synth::ParameterKind::Fine)};
}

synth::EngineCommand fine(float value) {
  return synth::engine_command::Params{0, synth::InstrumentParams{synth::ModularParamChange{
                                              synth::ParameterChange{fine_key(), value}}}};
}

synth::EngineCommand note(bool on) {
  if (!on) {
    return synth::engine_command::Note{
        0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::Off{1}}}};
  }
  synth::NoteStart start;
  // The Off event above names the same id, so the two have to change together for the note to end.
  start.id = 1;
  start.pitch = 60;
  start.velocity = 0.8f;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

// Encodes a scene with a single source built from the preset. With takes_replacements it is set up
// to have its track replaced while playing; without, it only serves as the source of the
// snapshots.
tl::expected<std::shared_ptr<const synth::ColdScene>, std::string> warm_scene(
    std::uint32_t rate, bool takes_replacements) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Compiled before the patch is moved into the scene source below, since nothing would be left to
  // compile afterwards.
  auto program = synth::compile_patch(patch);
  if (!program) return Failure(synth::fmt_patch_document_error(program.error()));
  synth::SceneTimeline timeline;
  timeline.sources.push_back(synth::make_scene_source(
      synth::ModularSceneSource(std::move(patch), std::move(*program)), 0, 1.0f, std::nullopt));
  synth::SceneEngineSettings settings;
  if (takes_replacements) settings.replacement = synth::ReplacementSetup{4, 0.0f};
  auto scene = synth::encode_scene_document(rate, timeline, settings);
  if (!scene) return Failure(synth::scene_error_message(scene.error()));
  return std::make_shared<const synth::ColdScene>(std::move(*scene));
}

// The recorded take before any lane: a note, a fine change in each of the
// first three generations, 71 at the start of the fourth, the note's end.
tl::expected<synth::PerformanceProject, std::string> recorded_project(std::uint32_t rate) {
  auto scene = warm_scene(rate, true);
  if (!scene) return Failure(std::move(scene.error()));
  auto replacement_scene = warm_scene(rate, false);
  if (!replacement_scene) return Failure(std::move(replacement_scene.error()));
  // Kept in frame order. The positions in this list are what the indices in kReplacements refer
  // to, so adding or removing a command means adjusting those as well.
  const std::pair<std::uint64_t, synth::EngineCommand> commands[] = {
      {0, note(true)},
      {100, fine(20.0f)},
      {200, fine(30.0f)},
      {300, fine(40.0f)},
      {kReferenceFrame, fine(kReferenceValue)},
      {kNoteOff, note(false)},
  };
  std::vector<synth::RecordedCommand> recorded;
  for (const auto& [frame, command] : commands) {
    // The size is read before the element is added, so the commands are numbered 0 to 5.
    recorded.push_back(synth::RecordedCommand{command, frame, recorded.size()});
  }
  // Read before the call below, which moves the vector away; the order in which a call's arguments
  // are evaluated is not fixed.
  const std::uint64_t count = recorded.size();
  auto take = synth::validate_recorded_take(
      synth::TakeMetadata{0, kTakeEnd, count, count, rate, synth::kTakeStatusReplaced, true},
      std::move(recorded));
  if (!take) return Failure(std::string(synth::fmt_recording_error(take.error())));
  synth::ReplacementTimeline timeline;
  const std::vector<std::uint32_t> tracks{0};
  // The index is the number of commands that come before the swap. Commands 0 and 1 lie at frames
  // 0 and 100, so the swap at 128 stands before command 2 at frame 200. At frame 512 a swap and a
  // command coincide, and index 4 puts the swap first, so that the change to 71 falls into the new
  // generation.
  for (const auto& [frame, index] : kReplacements) {
    // Taken anew in each round because the timeline entry consumes it.
    auto snapshot = synth::snapshot_source_tracks(tracks, *replacement_scene);
    if (!snapshot) return Failure(synth::scene_error_message(snapshot.error()));
    timeline.entries.push_back(synth::SavedGraphReplacement{std::move(*snapshot), frame, index});
  }
  auto project =
      synth::assemble_validated_performance_project(*scene, std::move(*take), std::move(timeline));
  if (!project) return Failure(synth::fmt_performance_project_error(project.error()));
  return std::move(*project);
}

// A lane with a single step point, on the same frame and parameter as the last fine change of the
// recorded take.
synth::AutomationLane lane_at(float value) {
  synth::AutomationLane lane;
  lane.address = reference_lane_address();
  lane.points.push_back(synth::AutomationPoint{
      kReferenceFrame, synth::AutomationValue::binary32(value), synth::AutomationCurve::Step});
  return lane;
}

// The checks below compare projects through these bytes, so two projects count as equal when their
// encodings match.
tl::expected<std::vector<std::uint8_t>, std::string> encoded(
    const synth::PerformanceProject& project) {
  auto bytes = synth::encode_performance_project(project);
  if (!bytes) return Failure(synth::fmt_performance_project_error(bytes.error()));
  return std::move(*bytes);
}

// Applies one lane to a copy of the performance and keeps only the resulting project; the input
// project is left as it was.
tl::expected<synth::PerformanceProject, std::string> baked(const synth::PerformanceProject& project,
                                                           synth::AutomationLane lane,
                                                           std::uint32_t quantum) {
  std::vector<synth::AutomationLane> lanes{std::move(lane)};
  auto automated = synth::build_automated_performance(project, std::move(lanes), quantum);
  if (!automated) return Failure(synth::automation_error_message(automated.error()));
  return std::move(automated->baked);
}

// The reference with its one command at frame 512 set to `value`.
tl::expected<synth::PerformanceProject, std::string> with_reference_value(
    const synth::PerformanceProject& reference, float value) {
  // Works on a copy, so the reference stays as it is for the comparison.
  std::vector<synth::RecordedCommand> commands = reference.take->commands();
  bool found = false;
  for (synth::RecordedCommand& recorded : commands) {
    auto* params = std::get_if<synth::engine_command::Params>(&recorded.command);
    // Track, frame and, further down, the parameter key must all match. Notes and fine changes at
    // other frames are passed over.
    if (params == nullptr || params->track != 0 || recorded.frame != kReferenceFrame) continue;
    auto* modular = std::get_if<synth::ModularParamChange>(&params->params);
    auto* change = modular ? std::get_if<synth::ParameterChange>(modular) : nullptr;
    if (change == nullptr || !(change->key == fine_key())) continue;
    change->value = value;
    found = true;
    break;
  }
  // Without this stop the unchanged project would be returned as the expected result of the edit,
  // and the caller would report a wrong bake instead of the missing command.
  if (!found) return Failure(std::string("the reference holds no fine change at frame 512"));
  // The old metadata still holds, because only a value was changed: the number of commands and
  // their frames are the same.
  auto take = synth::validate_recorded_take(reference.take->metadata(), std::move(commands));
  if (!take) return Failure(std::string(synth::fmt_recording_error(take.error())));
  // Stays empty when the reference has no replacements, so the rebuilt project differs from it in
  // nothing but the value.
  std::optional<synth::ReplacementTimeline> timeline;
  if (reference.timeline) timeline = *reference.timeline;
  auto project = synth::assemble_validated_performance_project(
      reference.cold_scene, std::move(*take), std::move(timeline));
  if (!project) return Failure(synth::fmt_performance_project_error(project.error()));
  return std::move(*project);
}

tl::expected<void, std::string> write_new(const std::filesystem::path& path,
                                          const std::vector<std::uint8_t>& bytes) {
  // The name is taken first, so that nothing already there is replaced.
  if (auto claimed = platform::create_new_file(path); !claimed) {
    return Failure(path.string() + ": " + claimed.error().text);
  }
  // Opening with "wb" cuts an existing file to nothing, so this relies on the name having been
  // newly claimed above.
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) {
    return Failure(path.string() + ": " + std::generic_category().message(errno));
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, to free the handle. The result counts as well,
  // because buffered bytes may reach the disk only now and fail there.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return Failure(path.string() + ": write failed");
  return {};
}

}  // namespace

// Generations count from 0 and each replacement starts the next one: frame 128 starts generation
// 1, 256 starts 2 and 512 starts 3, which is where the lane's point lies.
synth::LaneAddress reference_lane_address() {
  // Generation 3: after the third replacement.
  return synth::LaneAddress{0, 3, synth::AutomationTarget::parameter(fine_key())};
}

// Makes two checks. Opening the authoring bytes and baking them again must give the reference
// bytes exactly, and changing the lane's first point must change one command of the project and
// nothing else.
tl::expected<void, std::string> check_automation_reference(const AutomationReference& made) {
  auto opened = synth::open_automation_performance(made.authoring_bytes);
  if (!opened) return Failure(synth::automation_error_message(opened.error()));
  auto authoring_baked = encoded(opened->baked);
  if (!authoring_baked) return Failure(std::move(authoring_baked.error()));
  if (*authoring_baked != made.reference_bytes) {
    return Failure(std::string("the authoring does not bake to the reference"));
  }
  // The first point is edited next, and a lane handed in by a caller may have none.
  if (made.lane.points.empty()) return Failure(std::string("the lane has no point"));
  synth::AutomationLane moved = made.lane;
  moved.points[0].value = synth::AutomationValue::binary32(kEditedValue);
  // The edited lane is baked onto the reference, which already contains the lane's first bake. The
  // comparison therefore passes only if baking replaces the existing command; a second one beside
  // it would change the bytes.
  auto edited = baked(made.reference, std::move(moved), made.quantum);
  if (!edited) return Failure(std::move(edited.error()));
  // Looks for a fine change on track 0 at frame 512, so a lane passed to automation_reference_from
  // must leave such a command in the baked project or the check fails.
  auto expected = with_reference_value(made.reference, kEditedValue);
  if (!expected) return Failure(std::move(expected.error()));
  auto edited_bytes = encoded(*edited);
  if (!edited_bytes) return Failure(std::move(edited_bytes.error()));
  auto expected_bytes = encoded(*expected);
  if (!expected_bytes) return Failure(std::move(expected_bytes.error()));
  if (*edited_bytes != *expected_bytes) {
    return Failure(std::string("the first point at -80 changes more than the one command"));
  }
  return {};
}

// Lane and quantum are stored first and read back from the result in the later steps, so the bake,
// the authoring document and the check all use the same ones.
tl::expected<AutomationReference, std::string> automation_reference_from(
    const synth::PerformanceProject& recorded, synth::AutomationLane lane, std::uint32_t quantum) {
  AutomationReference made;
  made.lane = std::move(lane);
  made.quantum = quantum;
  auto reference = baked(recorded, made.lane, made.quantum);
  if (!reference) return Failure(std::move(reference.error()));
  made.reference = std::move(*reference);
  auto reference_bytes = encoded(made.reference);
  if (!reference_bytes) return Failure(std::move(reference_bytes.error()));
  made.reference_bytes = std::move(*reference_bytes);
  const std::vector<synth::AutomationLane> lanes{made.lane};
  // The document is encoded around the baked reference, not the recorded take that was passed in.
  auto authoring = synth::encode_automation_document(made.reference, lanes, made.quantum);
  if (!authoring) return Failure(synth::automation_error_message(authoring.error()));
  made.authoring_bytes = std::move(*authoring);
  if (auto checked = check_automation_reference(made); !checked) {
    return Failure(std::move(checked.error()));
  }
  return made;
}

// The rate goes into both scenes and into the take's metadata, so the parts that are assembled
// agree on it.
tl::expected<AutomationReference, std::string> make_automation_reference(std::uint32_t rate) {
  auto recorded = recorded_project(rate);
  if (!recorded) return Failure(std::move(recorded.error()));
  return automation_reference_from(*recorded, lane_at(kReferenceValue), kQuantum);
}

tl::expected<void, std::string> write_automation_reference(const std::filesystem::path& folder,
                                                           std::uint32_t rate) {
  // Built and checked before the disk is touched, so a failure up to here leaves no folder or file
  // behind.
  auto made = make_automation_reference(rate);
  if (!made) return Failure(std::move(made.error()));
  std::error_code error;
  // With an error code this reports failure without throwing, and a folder that already exists is
  // no error.
  std::filesystem::create_directories(folder, error);
  if (error) return Failure(folder.string() + ": " + error.message());
  // A second run into the same folder stops here, since write_new refuses a name that is taken.
  if (auto written = write_new(folder / "authoring.kzauto", made->authoring_bytes); !written) {
    return written;
  }
  return write_new(folder / "reference.kzproject", made->reference_bytes);
}

}  // namespace veltrane::test
