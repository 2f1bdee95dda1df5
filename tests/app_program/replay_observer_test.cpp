/*
 * Tests the saved replay observation from the project that feeds it to the observer that replays
 * it. The first tests check the take, its one replacement and the project codec; the fixture then
 * writes such a project to a file and opens observers on it. An observer advances the output in
 * steps, collects packets and compares its sound with a reference, and finishing consumes it. The
 * last tests cover refusals: a missing file, a bad quality name and a missing digest.
 */
#include "app/acceptance/areas/fixture/replay_observer.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "app/acceptance/areas/replay_signals/replay_signals_area.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/snapshot/replacement_snapshot.hpp"
#include "engine/files/performance_file.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

// The pattern is filled in place through data(), so the string returned afterwards is the real
// folder name. EXPECT is used because the fatal ASSERT form cannot stand in a function that
// returns a value.
fs::path new_temp_folder(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  EXPECT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
  return pattern;
}

// Throws for a track that does not exist or whose source is not modular, which fails the test
// instead of reading a wrong quality.
synth::RenderQuality track_quality(const synth::ColdScene& scene, std::size_t track) {
  const auto& settings = scene.timeline.sources.at(track).settings;
  return std::get<synth::ModularSceneSource>(settings).patch.quality;
}

TEST(ReplayObservationProject, HoldsTheTakeAndOneReplacementAtTheSecondChord) {
  auto project = build_replay_observation_project(48000, 0);
  ASSERT_TRUE(project) << project.error();
  const synth::TakeMetadata& meta = project->take->metadata();
  EXPECT_EQ(meta.start_frame, 0u);
  // The take lasts half the rate plus 16384 frames: 48000 / 2 + 16384 = 40384. The second chord
  // starts halfway, at 20192.
  EXPECT_EQ(meta.end_frame, 40384u);
  // Three commands at the start, the parameter change at 4096, then three more at the second
  // chord.
  const std::uint64_t frames[] = {0, 0, 0, 4096, 20192, 20192, 20192};
  const auto& commands = project->take->commands();
  ASSERT_EQ(commands.size(), 7u);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(commands[i].frame, frames[i]);
    // Several commands share a frame, so the sequence number is what orders them; it must run on
    // without a gap.
    EXPECT_EQ(commands[i].sequence, i);
  }
  EXPECT_TRUE(std::holds_alternative<synth::engine_command::Params>(commands[3].command));
  ASSERT_NE(project->timeline, nullptr);
  ASSERT_EQ(project->timeline->entries.size(), 1u);
  // Three commands have this same frame, so the frame alone does not place the replacement. The
  // command index checked below does.
  EXPECT_EQ(project->timeline->entries[0].frame, 20192u);
  // The replacement comes before the second chord, which plays on it.
  EXPECT_EQ(project->timeline->entries[0].command_index, 4u);
  EXPECT_EQ(project->cold_scene->timeline.sources.size(), 3u);
}

// Each quality is replaced by the next, X4 by X1, on all three tracks.
TEST(ReplayObservationProject, TheReplacementPlaysTheNextQuality) {
  // Indexed by the quality of the take: 0 leads to X2, 1 to X4, and 2 wraps round to X1.
  const synth::RenderQuality next[] = {synth::RenderQuality::X2, synth::RenderQuality::X4,
                                       synth::RenderQuality::X1};
  for (std::uint8_t quality = 0; quality < 3; ++quality) {
    // Converted to int because an 8-bit value would be printed as a character in the trace.
    SCOPED_TRACE(int(quality));
    auto project = build_replay_observation_project(8000, quality);
    ASSERT_TRUE(project) << project.error();
    const synth::ReplacementSnapshot& body = *project->timeline->entries.at(0).snapshot;
    ASSERT_NE(body.scene, nullptr);
    EXPECT_EQ(body.tracks, (std::vector<std::uint32_t>{0, 1, 2}));
    for (std::size_t track = 0; track < 3; ++track) {
      EXPECT_EQ(track_quality(*project->cold_scene, track),
                static_cast<synth::RenderQuality>(quality));
      EXPECT_EQ(track_quality(*body.scene, track), next[quality]);
    }
  }
}

// The saved replacement survives the project codec: decoding the written
// bytes and encoding again gives the same bytes.
TEST(ReplayObservationProject, RoundTripsThroughTheProjectFile) {
  auto project = build_replay_observation_project(8000, 1);
  ASSERT_TRUE(project) << project.error();
  auto bytes = synth::encode_performance_project(*project);
  ASSERT_TRUE(bytes);
  auto decoded = synth::decode_performance_project(*bytes);
  ASSERT_TRUE(decoded) << synth::fmt_performance_project_error(decoded.error());
  ASSERT_NE(decoded->timeline, nullptr);
  EXPECT_EQ(decoded->timeline->entries.size(), 1u);
  auto again = synth::encode_performance_project(*decoded);
  ASSERT_TRUE(again);
  // Comparing bytes covers content that no single expectation names: a field that is written but
  // lost in decoding would change the second encoding.
  EXPECT_EQ(*again, *bytes);
}

TEST(ReplacementSceneGraph, IsTheSceneASourceReplacementAccepts) {
  auto project = build_replay_observation_project(8000, 0);
  ASSERT_TRUE(project) << project.error();
  const auto& sources = project->cold_scene->timeline.sources;
  auto graph = synth::build_replacement_scene_graph(8000, sources);
  ASSERT_TRUE(graph);
  EXPECT_EQ((*graph)->timeline.sources.size(), sources.size());
  const std::uint32_t tracks[] = {0, 1, 2};
  // A scene graph built from the project's own sources must be accepted as a source for all three
  // tracks.
  EXPECT_TRUE(synth::snapshot_source_tracks(tracks, *graph));
  // The same sources are refused at 4000 Hz, so callers have to test the result before they use
  // the graph.
  EXPECT_FALSE(synth::build_replacement_scene_graph(4000, sources));
}

// Fills in fixed progress numbers. Without a frame the latest packet stays unset, and the
// description then prints None.
SavedObservation observation_at(std::optional<std::uint64_t> packet_frame) {
  SavedObservation snapshot;
  snapshot.status = SavedSourceStatus::Running;
  snapshot.source_frame = 3000;
  snapshot.submitted_frame = 2046;
  snapshot.window_end = 8000;
  snapshot.token = 4;
  if (packet_frame) {
    engine::ObservedPacket packet;
    packet.packet.frame = *packet_frame;
    snapshot.latest = packet;
  }
  return snapshot;
}

TEST(SavedObservationProgress, DescribesTheWaitWithAnOptionalLatestFrame) {
  engine::ObservedPacket previous;
  previous.packet.frame = 2;
  previous.packet.request = 3;
  // The printed window_end is the argument 4096, not the 8000 in the snapshot. The token part
  // joins the snapshot's token 4 with the request 3 of the previous packet.
  EXPECT_EQ(describe_saved_observation_progress(observation_at(5), previous, 4096, 2, 1024),
            "previous_packet_frame=2 latest_packet_frame=Some(5) source_frame=3000 "
            "submitted_frame=2046 source_finished=false window_end=4096 output_steps=2 "
            "start_submitted=1024 token=4/3");
  SavedObservation complete = observation_at(std::nullopt);
  complete.status = SavedSourceStatus::Complete;
  EXPECT_EQ(describe_saved_observation_progress(complete, previous, 4096, 0, 0),
            "previous_packet_frame=2 latest_packet_frame=None source_frame=3000 "
            "submitted_frame=2046 source_finished=true window_end=4096 output_steps=0 "
            "start_submitted=0 token=4/3");
}

// One observer over the saved fixture at 8000 Hz, replayed through the
// application's Replay button.
class ReplayObserverTest : public testing::Test {
 protected:
  // Writes the project through the engine's own file writer, so the observer opens a real file. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    folder_ = new_temp_folder("vt-replay-observer");
    auto project = build_replay_observation_project(8000, 0);
    ASSERT_TRUE(project) << project.error();
    path_ = folder_ / "performance.kzproj";
    ASSERT_TRUE(engine::write_compiled_project_file(path_, *project));
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a cleanup problem cannot hide the result
    // of the test.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
  fs::path path_;
};

TEST_F(ReplayObserverTest, AZeroFrameAdvanceStepsOnceAndCompares) {
  auto observer = open_replay_observer(path_);
  ASSERT_TRUE(observer) << observer.error();
  const std::uint64_t steps = observer->steps;
  // Advancing by zero frames still takes one step but must not produce sound, hence the step count
  // of plus one and the empty buffer.
  ASSERT_TRUE(advance_saved_replay_output(*observer, 0));
  EXPECT_EQ(observer->steps, steps + 1);
  EXPECT_TRUE(observer->observed_pcm.empty());

  // 1024 frames are read as 511 + 511 + 2, each chunk equal to the
  // reference, and the output follows.
  ASSERT_TRUE(advance_saved_replay_output(*observer, 1024));
  // 1024 frames with two channels make 2048 samples.
  EXPECT_EQ(observer->observed_pcm.size(), 2048u);
  EXPECT_EQ(observer->observed_pcm, observer->reference_pcm);
  EXPECT_EQ(saved_replay_frames(*observer).output, 1024u);
  // The end is half the rate plus 16384, here 4000 + 16384 = 20384 frames.
  EXPECT_EQ(saved_replay_frames(*observer).end, 8000u / 2 + 16384);
}

// Three ways to be refused with the same text: no previous packet, a packet at frame 4096 that is
// not before the window end of 4096, and a window end far beyond the take of 20384 frames.
TEST_F(ReplayObserverTest, ProgressNeedsAPacketInsideTheHeldWindow) {
  auto observer = open_replay_observer(path_);
  ASSERT_TRUE(observer) << observer.error();
  auto missing = await_saved_observation_progress(*observer, std::nullopt, 4096);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kSavedProgressWindowText);
  EXPECT_EQ(kSavedProgressWindowText.size(), 86u);
  engine::ObservedPacket late;
  late.packet.frame = 4096;
  auto past = await_saved_observation_progress(*observer, late, 4096);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), kSavedProgressWindowText);
  engine::ObservedPacket early;
  auto beyond = await_saved_observation_progress(*observer, early, 1u << 30);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), kSavedProgressWindowText);
}

// The observer starts on the first node's outputs; a sample arrives, and
// every collected packet is a distinct capture: steps that find no new
// packet collect nothing. Finishing plays the rest
// of the take and the whole output equals the reference.
TEST_F(ReplayObserverTest, SamplesCollectEachCaptureOnceAndFinishWhole) {
  auto observer = open_replay_observer(path_);
  ASSERT_TRUE(observer) << observer.error();
  ASSERT_TRUE(advance_saved_replay_output(*observer, 2048));
  acceptance_settle_frames(observer->app);
  for (const char* name : {"signals-parameters", "signals-watch:1:fine"}) {
    ASSERT_TRUE(ui::acceptance_click_widget_center(observer->app.ui, name)) << name;
  }
  auto sample = await_saved_selection_sample(*observer);
  ASSERT_TRUE(sample) << sample.error();
  // The sample must belong to the query that is current after the clicks, not to an earlier one.
  EXPECT_EQ(sample->packet.request, snapshot_saved_observation(*observer).token);
  // Once the render worker holds its whole lead it renders nothing more
  // until the output moves, so further steps find no new capture.
  ASSERT_TRUE(await_saved_replay_lead(*observer));
  const std::size_t collected = observer->packets.size();
  // With no packet at all the comparison of neighbours below would pass without checking anything.
  ASSERT_GE(collected, 1u);
  ASSERT_TRUE(step_replay_observer(*observer));
  ASSERT_TRUE(step_replay_observer(*observer));
  EXPECT_EQ(observer->packets.size(), collected);
  for (std::size_t i = 1; i < observer->packets.size(); ++i) {
    const CollectedPacket& a = observer->packets[i - 1];
    const CollectedPacket& b = observer->packets[i];
    // Token and frame together identify a capture. The same frame may appear again under a new
    // token.
    EXPECT_FALSE(a.token == b.token && a.frame == b.frame) << i;
  }

  // The observer is moved into the call, so the test must not use it afterwards.
  auto finished = finish_replay_observer(std::move(*observer));
  ASSERT_TRUE(finished) << finished.error();
  // The whole take is 20384 frames, which makes 40768 samples in two channels.
  EXPECT_EQ(finished->observed_pcm.size(), 2u * (8000 / 2 + 16384));
  EXPECT_EQ(finished->observed_pcm, finished->reference_pcm);
}

TEST(ReplayObserverOpening, ARefusedFileReturnsTheRefusal) {
  const fs::path folder = new_temp_folder("vt-replay-refused");
  auto observer = open_replay_observer(folder / "missing.kzproj");
  EXPECT_FALSE(observer);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// The names are matched exactly: lower case, a trailing space and the empty name are refused. The
// rate of 8000 works elsewhere in these tests, so the quality is the cause.
TEST(ReplaySignalsArea, RefusesAnyQualityButX1X2X4BeforeMakingTheFolder) {
  const fs::path parent = new_temp_folder("vt-replay-signals");
  for (const char* quality : {"x1", "X3", "", "X1 "}) {
    SCOPED_TRACE(quality);
    auto created = acceptance_replay_signals_create(parent / "run", 8000, quality);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().debug_form(), "\"Invalid quality\"");
    EXPECT_FALSE(fs::exists(parent / "run"));
  }
  std::error_code ignored;
  fs::remove_all(parent, ignored);
}

// A digest missing from "create.json" compares as "" and fails the replay
// before anything is decoded; with every digest present the replay goes on
// to the project itself.
TEST(ReplaySignalsArea, AMissingDigestFailsTheReplay) {
  const fs::path folder = new_temp_folder("vt-replay-signals-digests");
  for (const char* name :
       {"performance.kzproj", "performance.f32le", "reference.f32le", "packets.json"}) {
    // The four files are left empty, so a single digest is right for each of them.
    std::ofstream(folder / name) << "";
  }
  const std::string empty = acceptance::sha256_hex("");
  const auto write_record = [&](bool with_packets) {
    std::string text = "{\"pcm_sha256\": \"" + empty + "\", \"project_sha256\": \"" + empty +
                       "\", \"reference_sha256\": \"" + empty + "\"";
    if (with_packets) text += ", \"packets_sha256\": \"" + empty + "\"";
    text += "}";
    // Truncating makes the second call replace the first record instead of adding to it.
    std::ofstream(folder / "create.json", std::ios::trunc) << text;
  };
  write_record(false);
  auto missing = acceptance_replay_signals_replay(folder);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug_form(), "\"Saved replay signal hashes differ\"");
  write_record(true);
  auto present = acceptance_replay_signals_replay(folder);
  ASSERT_FALSE(present);
  // The replay still fails, as an empty file is no project, but it must get past the digest
  // comparison and give another error.
  EXPECT_NE(present.error().debug_form(), "\"Saved replay signal hashes differ\"");
  // Neither failed attempt may leave a result file behind.
  EXPECT_FALSE(fs::exists(folder / "replay.json"));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace veltrane::app
