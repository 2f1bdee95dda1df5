/*
 * Plays a fixed script of notes and replacements against a prepared output and returns the encoded
 * project with the audio it rendered. Before each callback script_step sends or publishes what is
 * due, play then renders, and collect takes back finished replacements and turns a refusal into an
 * error. After the last callback the renderer is destroyed, the recorded commands and replacements
 * are drained, and both are composed with the starting scene into the project. One CaptureRig
 * carries the state through all of this, and the first failure ends the capture with its text.
 */
#include "tests/support/live_capture.hpp"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/effects/effect_controls.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/recording/engine_replacement.hpp"
#include "core/synth/project/recording/replacement_stream_take.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace veltrane::test {

namespace {

using namespace veltrane::synth;

constexpr std::uint32_t kCaptureRate = 48000;
constexpr std::uint64_t kCaptureStream = 1;
// Track 0 has this voice count in the opening scene and again in its replacement.
constexpr std::uint64_t kCaptureVoices = 8;

using Failure = tl::unexpected<std::string>;

// Input node 0 feeds gain node 1, which is the output and the node that the control update at
// callback 20 addresses. fmt writes the shortest text that reads back as the same double, so equal
// levels give equal documents. value() throws if the document is refused.
fx::EffectsSetup capture_master_gain(double level) {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":)" +
      fmt::format("{}", level) + R"(},"inputs":[{"source":0,"gain":1.0}]}],"output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

// Only macro 0 differs between two results, so the patches at 0.25 and 0.75 have the same
// structure. at() throws if the preset has no macro.
Patch capture_warm(float brightness) {
  Patch patch = build_preset_modular_warm_poly();
  patch.macros.at(0).value = MappingValue::binary32(brightness);
  return patch;
}

// All operators get the same ratio and level; the remaining fields keep their defaults.
FmConfig capture_fm(float ratio, float gain) {
  FmConfig fm;
  fm.gain = gain;
  for (FmOpConfig& op : fm.ops) {
    op.ratio = ratio;
    op.level = 0.8f;
  }
  return fm;
}

EngineCommand note_on(std::uint8_t track, std::uint8_t key) {
  return engine_command::Note{track, {NoteCommand::NoteOn{key, 0.0f, 0.8f}}};
}
EngineCommand note_off(std::uint8_t track, std::uint8_t key) {
  return engine_command::Note{track, {NoteCommand::NoteOff{key}}};
}

// The output and the control ends the script works through.
struct CaptureRig {
  // The opening scene, kept for two later uses: callback 4 clones track 0's program from it, and
  // the finished project is composed on it.
  std::shared_ptr<const ColdScene> scene;
  std::optional<PreparedOutput> prepared;
  // Shared by the prepare calls of the script and by the final reading of the replacement stream,
  // which must all use the same recording.
  SharedReplacementRecording recording;
  std::vector<float> left;
  std::vector<float> right;
  std::uint64_t played = 0;
};

// Appends one callback's audio: with 256 frames a callback, the third is written from sample 512.
// The spans are taken after the resize, which may move the storage, and the new tail starts as
// zeros. An engine failure is asked for after each render, so it is reported with the callback at
// which it showed.
tl::expected<void, std::string> play(CaptureRig& rig, std::uint64_t frames) {
  const std::size_t at = rig.left.size();
  rig.left.resize(at + frames);
  rig.right.resize(at + frames);
  rig.prepared->source->render(std::span<float>(rig.left).subspan(at, frames),
                               std::span<float>(rig.right).subspan(at, frames));
  ++rig.played;
  if (auto failure = describe_output_failure(rig.prepared->control)) return Failure(*failure);
  return {};
}

// A short count means that part of the batch was left out. The take would then no longer follow
// the script, so this ends the capture.
tl::expected<void, std::string> send(CaptureRig& rig, std::vector<EngineCommand> commands) {
  const std::size_t pushed =
      rig.prepared->control.live_commands->push_some(std::span<const EngineCommand>(commands));
  if (pushed != commands.size()) return Failure("the live command ring refused a command");
  return {};
}

// Takes the result of a preparation as it is, so that a failed preparation and a refused
// publication both come out as this function's error. The group's ownership passes to the engine
// side.
tl::expected<void, std::string> publish(
    CaptureRig& rig, ReplacementRecordingResult<std::unique_ptr<PreparedReplacement>> group) {
  if (!group) return Failure(fmt_replacement_recording_error(group.error()));
  if (!publish_replacement(*rig.prepared->control.replacement, std::move(*group)).accepted) {
    return Failure("the engine refused a replacement group");
  }
  return {};
}

// Every group the audio thread let go of must have been committed.
tl::expected<void, std::string> collect(CaptureRig& rig) {
  std::string refused;
  // The callback owns each returned group and destroys it on return. It only notes a refusal, so
  // the remaining groups are still collected; of several refusals the last one is reported.
  collect_replacements(
      *rig.prepared->control.replacement, [&](std::unique_ptr<PreparedReplacement> group) {
        for (const PreparedMember& member : group->members) {
          if (const auto* error = std::get_if<TrackReplacementError>(&member.result)) {
            refused = fmt_track_replacement_error(*error);
          }
        }
      });
  bool effects_refused = false;
  // Effect replacements published on their own return through this separate handoff, so the loop
  // above does not see them.
  effect_handoff_collect(*rig.prepared->control.effect_handoff,
                         [&](std::unique_ptr<EffectReplacement> replacement) {
                           if (replacement->status != EffectReplacementStatus::Installed) {
                             effects_refused = true;
                           }
                         });
  if (!refused.empty()) return Failure("a replacement was refused: " + refused);
  if (effects_refused) return Failure("an effect replacement was refused");
  return {};
}

// Each stage needs the one before: the compiled patch goes into the scene, the scene makes the
// engine, and the engine goes into the output. The order of the sources sets the track numbers the
// script uses, warm patch on 0 and FM on 1.
tl::expected<CaptureRig, std::string> open_capture(const LiveCaptureOptions& options) {
  SceneTimeline timeline;
  auto warm = compile_patch(capture_warm(0.25f));
  if (!warm) return Failure("the warm patch does not compile");
  timeline.sources.push_back(
      make_scene_source(ModularSceneSource(capture_warm(0.25f), std::move(*warm)), kCaptureVoices,
                        1.0f, std::nullopt));
  timeline.sources.push_back(make_scene_source(capture_fm(1.0f, 0.5f), 0, 0.8f, std::nullopt));
  SceneEngineSettings settings;
  settings.replacement = ReplacementSetup{4, 0.0f};
  settings.effects = capture_master_gain(0.5);
  auto scene = encode_scene_document(kCaptureRate, timeline, settings);
  if (!scene) return Failure("scene: " + scene_error_message(scene.error()));

  CaptureRig rig;
  rig.scene = std::make_shared<const ColdScene>(std::move(*scene));
  auto engine = instantiate_scene_engine(*rig.scene);
  if (!engine) return Failure("engine: " + scene_error_message(engine.error()));

  OutputConfiguration configuration;
  configuration.command_recording = 0;
  configuration.replacement_recording =
      OutputConfiguration::ReplacementRecording{64, 64u << 20, 64};
  configuration.replacement_recording_opener = replacement_recording_opener();
  configuration.effect_handoff = true;
  auto output = build_prepared_output(std::move(*engine), std::nullopt, kCaptureRate, configuration,
                                      false, 0);
  if (!output) return Failure("output: " + output.error().text());
  rig.prepared.emplace(std::move(*output));
  rig.recording = output_replacement_recording(rig.prepared->control.replacement_recording);
  // The script and collect() dereference these ends without testing them, so a missing one has to
  // stop the capture here.
  if (!rig.recording || !rig.prepared->control.replacement ||
      !rig.prepared->control.effect_handoff || !rig.prepared->control.replacement_stream) {
    return Failure("the output lacks a control end the capture needs");
  }
  // Room for the whole run, so the resizes in play() do not reallocate: 32 callbacks of 512 frames
  // take 16384 samples a side.
  rig.left.reserve(options.callbacks * options.callback_frames);
  rig.right.reserve(options.callbacks * options.callback_frames);
  return rig;
}

// What happens before callback `k` is played.
tl::expected<void, std::string> script_step(CaptureRig& rig, std::uint64_t k) {
  const auto& handle = rig.prepared->control.replacement->handle;
  switch (k) {
    // Both tracks hold a note before anything is replaced, so the replacement at callback 4 meets
    // a sounding track 0.
    case 0:
      return send(rig, {note_on(0, 60), note_on(1, 64)});
    // This is track 0's first replacement, so the program from the opening scene is still the
    // running one and the expected generation is 0. The program is cloned because the scene is
    // const and is needed again at the end.
    case 4: {
      std::vector<TrackPatch> patches(1);
      const auto& running =
          std::get<ModularSceneSource>(rig.scene->timeline.sources[0].settings).program;
      auto brighter = compile_patch(capture_warm(0.75f));
      if (!brighter) return Failure("the brighter patch does not compile");
      patches[0].installed_source = InstalledModularSource{running.clone(), false};
      patches[0].expected_generation = 0;
      patches[0].program = std::move(*brighter);
      patches[0].track = 0;
      patches[0].voices = kCaptureVoices;
      return publish(rig, prepare_engine_replacement_from_track_patches(handle, kCaptureStream,
                                                                        patches, *rig.recording));
    }
    case 8:
      return send(rig, {note_on(0, 67)});
    // Generations count per track: the replacement on track 0 did not raise track 1's, so 0 is
    // expected here and 1 at callback 20. The note-off is sent before the group is published.
    case 10: {
      std::vector<SourceRef> refs(1);
      refs[0].expected_generation = 0;
      refs[0].instrument = InstrumentSpec{capture_fm(2.0f, 0.6f), 0};
      refs[0].track = 1;
      if (auto sent = send(rig, {note_off(1, 64)}); !sent) return sent;
      return publish(rig, prepare_engine_replacement_from_source_refs(handle, kCaptureStream, refs,
                                                                      *rig.recording));
    }
    case 12:
      return send(rig, {note_on(1, 62)});
    // Moves the master gain from 0.5 to 0.7 by replacing the effects alone, with no track in the
    // group.
    case 14: {
      auto& effects = *rig.prepared->control.effect_handoff;
      auto prepared = prepare_recorded_effect_replacement(effects, 14, capture_master_gain(0.7),
                                                          *rig.recording);
      if (!prepared) return Failure(fmt_replacement_recording_error(prepared.error()));
      if (!effect_handoff_publish(effects, std::move(*prepared)).accepted) {
        return Failure("the engine refused an effect replacement");
      }
      return {};
    }
    // Joins a track replacement and an effect control change in one group. The group is prepared
    // first, the controls are attached to it, and only the joined group is published.
    case 20: {
      std::vector<SourceRef> refs(1);
      refs[0].expected_generation = 1;
      refs[0].instrument = InstrumentSpec{capture_fm(3.0f, 0.4f), 0};
      refs[0].track = 1;
      auto group =
          prepare_engine_replacement_from_source_refs(handle, kCaptureStream, refs, *rig.recording);
      if (!group) return Failure(fmt_replacement_recording_error(group.error()));
      EffectControlUpdate update;
      update.node = 1;
      update.value = 0.3;
      // Prepared against the same setup that callback 14 installed, level 0.7; the update then
      // takes node 1 to 0.3.
      auto controls = prepare_effect_controls(*rig.prepared->control.effect_handoff,
                                              capture_master_gain(0.7), std::span(&update, 1));
      if (!controls) return Failure("the effect control batch was refused");
      return publish(rig, attach_recorded_effect_controls(std::move(*group), std::move(*controls),
                                                          *rig.recording));
    }
    case 22:
      return send(rig, {note_on(1, 69), note_on(0, 72)});
    // Releases the five keys still held: 60, 67 and 72 on track 0, 62 and 69 on track 1. Key 64
    // was already released at callback 10.
    case 26:
      return send(rig, {note_off(0, 60), note_off(0, 67), note_off(0, 72), note_off(1, 62),
                        note_off(1, 69)});
    default:
      return {};
  }
}

}  // namespace

// The script's last step comes before callback 26, so it takes at least 27 callbacks to run in
// full; a smaller number cuts it short without an error.
tl::expected<LiveCapture, std::string> capture_live_performance(const LiveCaptureOptions& options) {
  auto opened = open_capture(options);
  if (!opened) return Failure(opened.error());
  CaptureRig& rig = *opened;
  for (std::uint64_t k = 0; k < options.callbacks; ++k) {
    if (auto step = script_step(rig, k); !step) {
      return Failure(fmt::format("before callback {}: {}", k, step.error()));
    }
    if (auto played = play(rig, options.callback_frames); !played) {
      return Failure(fmt::format("callback {}: {}", k, played.error()));
    }
    if (auto collected = collect(rig); !collected) {
      return Failure(fmt::format("after callback {}: {}", k, collected.error()));
    }
  }

  // The device stops: the renderer, and with it the recorder's writer, goes.
  rig.prepared->source.reset();
  // Only the renderer is gone; the control ends remain and can still be drained.
  OutputControl& control = rig.prepared->control;
  std::vector<RecordedCommand> commands;
  std::vector<RecordedCommand> batch(256);
  // Repeats until a drain returns 0, since one call yields at most a batch: 600 commands can come
  // as 256, 256, 88 and 0.
  while (const std::size_t n = control.recorder->drain(batch)) {
    commands.insert(commands.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::vector<ReplacementRecord> records;
  std::vector<ReplacementRecord> record_batch(64);
  while (const std::size_t n = control.replacement_stream->drain(record_batch)) {
    records.insert(records.end(), record_batch.begin(),
                   record_batch.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // The snapshot is built from the drained commands, so it has to come after the loop above.
  auto take = control.recorder->snapshot(std::move(commands));
  if (!take) return Failure(std::string("take: ") + std::string(fmt_recording_error(take.error())));
  auto stream = take_replacement_stream(*control.replacement_stream, *rig.recording, records);
  if (!stream) {
    return Failure(std::string("stream: ") + std::string(fmt_recording_error(stream.error())));
  }
  ReplacementTimeline timeline;
  timeline.binding = ReplacementBinding{stream->stream_identity, stream->outcomes_seen};
  // Each entry keeps its frame and the number of commands seen by then, which places the
  // replacement among the recorded commands.
  for (ReplacementPoint& point : stream->points) {
    timeline.entries.push_back({std::move(point.snapshot), point.frame, point.commands_seen});
  }

  LiveCapture capture;
  capture.sample_rate = kCaptureRate;
  // The counts and the status are read now because the timeline and the take are moved into the
  // project below.
  capture.replacements = timeline.entries.size();
  capture.commands = take->commands().size();
  capture.take_status = take->metadata().status_flags;
  auto project = compose_performance_project(
      rig.scene, std::move(*take), control.recorder->replacement_binding(), std::move(timeline));
  if (!project) return Failure("project: " + fmt_performance_project_error(project.error()));
  auto encoded = encode_performance_project(*project);
  if (!encoded) return Failure("encode: " + fmt_performance_project_error(encoded.error()));
  // A check that the bytes can be read back; the decoded project is dropped and the encoded bytes
  // are returned.
  if (auto decoded = decode_performance_project(*encoded); !decoded) {
    return Failure("decode: " + fmt_performance_project_error(decoded.error()));
  }
  capture.project = std::move(*encoded);
  capture.left = std::move(rig.left);
  capture.right = std::move(rig.right);
  return capture;
}

}  // namespace veltrane::test
