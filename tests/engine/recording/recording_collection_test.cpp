/*
 * Checks how recorded commands and sound replacements travel from a writer through bounded rings
 * into a RecordingCollection, and how finishing turns that into a performance or a failure text.
 * Some tests drive the recorder's writer by hand to reach the entry limit, a full ring and chosen
 * status bits. The others run a real prepared output, where rendering records what it applies and
 * collect_recording_rings drains it between callbacks. In those tests the order is fixed: publish,
 * render, collect, then drop the renderer before finishing.
 */
#include "engine/recording/recording_collection.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/recording/engine_replacement.hpp"
#include "engine/text_form/command_text.hpp"

namespace veltrane::engine {
namespace {

constexpr std::uint32_t kCollectionRate = 48000;

synth::EngineCommand collection_note_on(std::uint8_t key) {
  return synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{key, 0.0f, 0.8f}}};
}
synth::EngineCommand collection_note_off(std::uint8_t key) {
  return synth::engine_command::Note{0, {synth::NoteCommand::NoteOff{key}}};
}

// A recorder whose writer the test drives by hand.
struct HandRecorder {
  // Makes the writer and its reader in one call and passes them on as a pair, so both ends belong
  // to the same ring. A capacity the recorder refuses makes value() throw.
  explicit HandRecorder(std::uint64_t capacity = 256)
      : HandRecorder(synth::command_recorder_new(kCollectionRate, 0, capacity).value()) {}
  explicit HandRecorder(std::pair<synth::RecorderWriter, synth::CommandRecorder> made)
      : writer(std::move(made.first)),
        collection(open_recording_collection({}, std::move(made.second))) {}

  // Optional so that a test can drop the writer before finishing, as happens when a device stops.
  std::optional<synth::RecorderWriter> writer;
  RecordingCollection collection;
};

// The probe consumes what it finds: up to four entries are taken out and lost. Call it only after
// the entries a test cares about have been collected.
bool ring_is_empty(RecordingCollection& collection) {
  std::array<synth::RecordedCommand, 4> probe{};
  return collection.command_reader->drain(probe) == 0;
}

TEST(RecordingCollectionTest, OverflowKeepsTheFirstTextDiscardsLaterDrainsAndFailsTheFinish) {
  HandRecorder rig;
  // Fills the collection with blank entries to one below the limit, so the two commands that
  // follow are one too many.
  rig.collection.commands.resize(kMaxRecordingEntries - 1);
  rig.writer->record_command_at(0, collection_note_on(60));
  rig.writer->record_command_at(0, collection_note_off(60));
  collect_recording_rings(rig.collection);
  ASSERT_EQ(rig.collection.failure, std::string(kRecordingCommandLimitText));
  // One place was still free, yet neither command was kept: a batch that does not fit is dropped
  // whole, which avoids a take cut off in the middle of a drain.
  EXPECT_EQ(rig.collection.commands.size(), kMaxRecordingEntries - 1);
  EXPECT_TRUE(ring_is_empty(rig.collection));

  // Later drains still empty the ring and keep nothing.
  rig.writer->record_command_at(1, collection_note_on(62));
  // The one command in this drain would fit in the free place, so only the earlier failure can
  // explain why it is not kept.
  collect_recording_rings(rig.collection);
  EXPECT_EQ(rig.collection.commands.size(), kMaxRecordingEntries - 1);
  EXPECT_TRUE(ring_is_empty(rig.collection));
  EXPECT_EQ(recording_status_of(rig.collection).failure, std::string(kRecordingCommandLimitText));

  rig.writer.reset();
  const SessionNotice notice = finish_recording_collection(std::move(rig.collection));
  const auto* failed = std::get_if<SessionNotice::Failed>(&notice.notice);
  ASSERT_NE(failed, nullptr);
  // Finishing reports the same text that the first overflow set, not one about the blank entries
  // or the missing commands.
  EXPECT_EQ(failed->text, kRecordingCommandLimitText);
}

TEST(RecordingCollectionTest, ABatchThatFitsExactlyIsKept) {
  HandRecorder rig;
  // Two below the limit plus a batch of two lands exactly on kMaxRecordingEntries, which is
  // allowed; the failure starts one entry later.
  rig.collection.commands.resize(kMaxRecordingEntries - 2);
  rig.writer->record_command_at(0, collection_note_on(60));
  rig.writer->record_command_at(0, collection_note_off(60));
  collect_recording_rings(rig.collection);
  EXPECT_FALSE(rig.collection.failure);
  EXPECT_EQ(rig.collection.commands.size(), kMaxRecordingEntries);
}

TEST(RecordingCollectionTest, OneDrainEmptiesAFullRingInOrder) {
  // The ring is filled to the largest capacity a recorder allows, and a single collect call has to
  // empty it.
  HandRecorder rig(synth::kMaxRecorderCapacity);
  for (std::uint64_t i = 0; i < synth::kMaxRecorderCapacity; ++i) {
    rig.writer->record_command_at(i, collection_note_on(60));
  }
  collect_recording_rings(rig.collection);
  ASSERT_EQ(rig.collection.commands.size(), synth::kMaxRecorderCapacity);
  EXPECT_TRUE(ring_is_empty(rig.collection));
  for (std::uint64_t i = 0; i < synth::kMaxRecorderCapacity; ++i) {
    // Each command was written at frame i as the i-th entry, so both figures must equal the index.
    // The assertion stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(rig.collection.commands[i].sequence, i);
    ASSERT_EQ(rig.collection.commands[i].frame, i);
  }
  // No status bit is set, so filling the ring to its last place did not count as an overflow.
  EXPECT_EQ(recording_status_of(rig.collection).status_bits, 0u);
}

TEST(RecordingCollectionTest, StatusShowsTheRecorderFiguresWithoutTheReplacementBit) {
  HandRecorder rig;
  rig.writer->record_command_at(10, collection_note_on(60));
  rig.writer->advance(0, 480);
  // Sets two bits at once. Only the frame-order bit may show in the status below; the replacement
  // bit is masked out.
  rig.writer->set_status(synth::recorder_status::kReplacement |
                         synth::recorder_status::kFrameOrder);
  rig.writer->record_command_at(20, collection_note_off(60));
  collect_recording_rings(rig.collection);

  const RecordingStatus status = recording_status_of(rig.collection);
  EXPECT_FALSE(status.failure);
  // The frame count follows the writer's advance to 480, not the last command, which sits at frame
  // 20.
  EXPECT_EQ(status.frames, 480u);
  EXPECT_EQ(status.commands, 2u);
  EXPECT_EQ(status.sound_changes, 0u);
  EXPECT_EQ(status.status_bits, synth::recorder_status::kFrameOrder);
}

// The level goes into the JSON through std::to_string, which writes six decimals, so 0.5 becomes
// 0.500000. A document that cannot be read makes value() throw.
fx::EffectsSetup collection_master_gain(double level) {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":)" +
      std::to_string(level) + R"(},"inputs":[{"source":0,"gain":1.0}]}],"output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

// A warm-poly scene behind a master gain of 0.5 on a prepared output that
// records commands and replacements (its stream holds `stream` records)
// into a collection, and takes effect replacements.
struct RecordedOutput {
  std::shared_ptr<const synth::ColdScene> scene;
  std::optional<synth::PreparedOutput> output;
  synth::SharedReplacementRecording recording;
  std::optional<RecordingCollection> collection;
};

// On a failed step this returns what it has so far, with a failed expectation, and collection
// stays empty. Callers must check collection before touching output.
RecordedOutput recorded_output(std::uint64_t stream) {
  RecordedOutput made;
  synth::SceneTimeline timeline;
  auto warm = synth::compile_patch(synth::build_preset_modular_warm_poly());
  EXPECT_TRUE(warm);
  if (!warm) return made;
  timeline.sources.push_back(synth::make_scene_source(
      synth::ModularSceneSource(synth::build_preset_modular_warm_poly(), std::move(*warm)), 8, 1.0f,
      std::nullopt));
  synth::SceneEngineSettings settings;
  settings.replacement = synth::ReplacementSetup{4, 0.0f};
  settings.effects = collection_master_gain(0.5);
  auto encoded = synth::encode_scene_document(kCollectionRate, timeline, settings);
  EXPECT_TRUE(encoded);
  if (!encoded) return made;
  // The scene is shared: the engine is built from it here and the collection keeps it, so the
  // recording refers to the state that playback started from.
  made.scene = std::make_shared<const synth::ColdScene>(std::move(*encoded));
  auto engine = synth::instantiate_scene_engine(*made.scene);
  EXPECT_TRUE(engine);
  if (!engine) return made;

  synth::OutputConfiguration configuration;
  configuration.command_recording = 0;
  configuration.replacement_recording =
      synth::OutputConfiguration::ReplacementRecording{64, 64u << 20, stream};
  configuration.replacement_recording_opener = synth::replacement_recording_opener();
  configuration.effect_handoff = true;
  auto output = synth::build_prepared_output(std::move(*engine), std::nullopt, kCollectionRate,
                                             configuration, false, 0);
  EXPECT_TRUE(output) << output.error().text();
  if (!output) return made;
  made.output.emplace(std::move(*output));
  synth::OutputControl& control = made.output->control;
  made.recording = synth::output_replacement_recording(control.replacement_recording);
  EXPECT_TRUE(made.recording && control.recorder && control.replacement_stream);
  if (!made.recording || !control.recorder || !control.replacement_stream) return made;
  // The recorder and the stream are moved out of the control, so from here on only the collection
  // reads them. The control still serves for live commands and effect replacements.
  made.collection.emplace(open_recording_collection({made.scene, made.recording},
                                                    std::move(*control.recorder),
                                                    std::move(*control.replacement_stream)));
  return made;
}

// A session recorded through a prepared output the way the native session
// records one: commands applied at the frames of their callbacks and an
// effect replacement committed in between, collected after every callback.
TEST(RecordingCollectionTest, AFinishedSessionHoldsExactlyTheAppliedCommandsInOrder) {
  RecordedOutput recorded = recorded_output(64);
  ASSERT_TRUE(recorded.collection.has_value());
  std::optional<synth::PreparedOutput>& output = recorded.output;
  synth::OutputControl& control = output->control;
  const synth::SharedReplacementRecording& recording = recorded.recording;
  RecordingCollection& collection = *recorded.collection;

  std::vector<float> left(256);
  std::vector<float> right(256);
  const std::vector<std::pair<std::uint64_t, std::vector<synth::EngineCommand>>> script = {
      {0, {collection_note_on(60), collection_note_on(64)}},
      {3, {collection_note_off(60)}},
      {7, {collection_note_on(67), collection_note_off(64), collection_note_off(67)}},
  };
  // Filled as the commands are pushed, this is the list the finished take must match, with the
  // start frame of the callback as the expected position.
  std::vector<std::pair<std::uint64_t, synth::EngineCommand>> sent;
  for (std::uint64_t k = 0; k < 10; ++k) {
    for (const auto& [at, commands] : script) {
      if (at != k) continue;
      // push_some may accept only part of a batch, so the count is checked before the commands are
      // entered as sent.
      ASSERT_EQ(control.live_commands->push_some(std::span(commands)), commands.size());
      for (const synth::EngineCommand& command : commands) sent.emplace_back(k * 256, command);
    }
    // Published ahead of the render of callback 5, so the replacement should take effect at frame
    // 5 * 256 = 1280.
    if (k == 5) {
      auto prepared = synth::prepare_recorded_effect_replacement(
          *control.effect_handoff, 5, collection_master_gain(0.7), *recording);
      ASSERT_TRUE(prepared) << synth::fmt_replacement_recording_error(prepared.error());
      ASSERT_TRUE(
          synth::effect_handoff_publish(*control.effect_handoff, std::move(*prepared)).accepted);
    }
    // Rendering applies the queued commands and records them, so the collect has to come after it
    // to pick up this callback's entries.
    output->source->render(left, right);
    collect_recording_rings(collection);
    ASSERT_FALSE(collection.failure);
  }
  const RecordingStatus status = recording_status_of(collection);
  EXPECT_EQ(status.commands, sent.size());
  // Ten callbacks of 256 frames make 2560, although the last command falls at frame 7 * 256 =
  // 1792.
  EXPECT_EQ(status.frames, 2560u);
  EXPECT_EQ(status.sound_changes, 1u);
  EXPECT_EQ(status.status_bits, 0u);

  // The device stops: the renderer and the recorder's writer go.
  output->source.reset();
  const SessionNotice notice = finish_recording_collection(std::move(collection));
  const auto* finished = std::get_if<SessionNotice::Recorded>(&notice.notice);
  ASSERT_NE(finished, nullptr) << std::get<SessionNotice::Failed>(notice.notice).text;
  const synth::PerformanceProject& project = finished->performance->project;
  const auto& commands = project.take->commands();
  ASSERT_EQ(commands.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(commands[i].frame, sent[i].first);
    // Sequence numbers must run from 0 without gaps, which would expose a lost or reordered
    // command even where frames are equal.
    EXPECT_EQ(commands[i].sequence, i);
    EXPECT_EQ(text_form(commands[i].command), text_form(sent[i].second));
  }
  EXPECT_EQ(project.take->metadata().end_frame, 2560u);
  ASSERT_TRUE(project.timeline);
  ASSERT_EQ(project.timeline->entries.size(), 1u);
  EXPECT_EQ(project.timeline->entries[0].frame, 5u * 256);
  // Three commands come before the replacement: two at frame 0 and one at frame 768. The three at
  // frame 1792 follow it.
  EXPECT_EQ(project.timeline->entries[0].command_index, 3u);
}

// The stream holds two records here. Drained after every callback, three
// committed replacements all reach the project; left undrained, the third
// is lost, and the finish refuses the take rather than hide the gap.
TEST(RecordingCollectionTest, AStreamThatOverflowsBeforeItIsDrainedFailsTheFinish) {
  // Both rounds do the same work and differ only in the collect call, so the different endings
  // come from the draining alone.
  for (const bool drained : {true, false}) {
    SCOPED_TRACE(drained);
    RecordedOutput recorded = recorded_output(2);
    ASSERT_TRUE(recorded.collection.has_value());
    synth::OutputControl& control = recorded.output->control;
    // Confirms that the ring really has two places; if the capacity were rounded up, the undrained
    // round might not overflow.
    EXPECT_EQ(recorded.collection->structural_reader->ring_capacity(), 2u);
    std::vector<float> left(256);
    std::vector<float> right(256);
    for (std::uint64_t k = 1; k <= 3; ++k) {
      auto prepared = synth::prepare_recorded_effect_replacement(
          *control.effect_handoff, k, collection_master_gain(0.1 * static_cast<double>(k)),
          *recorded.recording);
      ASSERT_TRUE(prepared) << synth::fmt_replacement_recording_error(prepared.error());
      ASSERT_TRUE(
          synth::effect_handoff_publish(*control.effect_handoff, std::move(*prepared)).accepted);
      // One render per replacement commits it before the next is published. Three commits then
      // need three records, one more than the ring can hold undrained.
      recorded.output->source->render(left, right);
      if (drained) collect_recording_rings(*recorded.collection);
    }
    // The renderer goes before the finish in both rounds, so a missing record and not a live
    // writer is what separates them.
    recorded.output->source.reset();
    const SessionNotice notice = finish_recording_collection(std::move(*recorded.collection));
    if (drained) {
      const auto* finished = std::get_if<SessionNotice::Recorded>(&notice.notice);
      ASSERT_NE(finished, nullptr) << std::get<SessionNotice::Failed>(notice.notice).text;
      ASSERT_TRUE(finished->performance->project.timeline);
      EXPECT_EQ(finished->performance->project.timeline->entries.size(), 3u);
    } else {
      const auto* failed = std::get_if<SessionNotice::Failed>(&notice.notice);
      ASSERT_NE(failed, nullptr);
      // The text must be the one for an incomplete take, so the lost record is reported as such
      // and not as the command limit.
      EXPECT_EQ(failed->text, synth::fmt_recording_error(synth::RecordingError::IncompleteTake));
    }
  }
}

}  // namespace
}  // namespace veltrane::engine
