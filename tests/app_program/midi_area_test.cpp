#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/acceptance/areas/midi.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/fixtures/fixture_scene.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/text_form/command_text.hpp"
#include "tests/app_program/area_files.hpp"
#include "tests/support/acceptance_limits.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using test::file_contents;
using test::new_temporary_folder;
using test::overwrite_file;
using Bytes = std::vector<std::uint8_t>;

TEST(MidiAcceptanceScript, EachModePlaysItsPacketsAtTheFixedTimes) {
  const std::vector<MidiScriptStep> mpe{
      {0,
       {{0xB0, 0x65},
        {0x00, 0x64, 0x06, 0x06, 0x06, 0xBF, 0x65, 0x00, 0x64, 0x06, 0x06, 0x06, 0x91, 0x3C},
        {0x64, 0x3C, 0x6E, 0x9E, 0x48, 0x5A}}},
      {100, {{0xB0, 0x40, 0x7F, 0xE1, 0x00, 0x60, 0xD1, 0x50, 0xB1, 0x4A, 0x5A, 0xEE, 0x00, 0x50}}},
      {200, {{0x81, 0x3C, 0x00, 0x3C, 0x00, 0x8E, 0x48, 0x00}}},
      {350, {{0xB0, 0x40, 0x00}}},
  };
  const std::vector<MidiScriptStep> channel{
      {0, {{0x95, 0x3C}, {0x64, 0x3C, 0x6E, 0x96, 0x48, 0x64}}},
      {100, {{0xB5, 0x40, 0x7F, 0x01, 0x50, 0xE5, 0x7F, 0x7F, 0xD5, 0x50}}},
      {200, {{0x85, 0x3C, 0x00, 0x3C, 0x00}}},
      {350, {{0xB5, 0x40, 0x00}}},
  };
  const struct {
    std::string_view mode;
    const std::vector<MidiScriptStep>* script;
    Bytes late;
  } cases[] = {
      {"mpe-dual", &mpe, {0x91, 0x41, 0x64, 0x9E, 0x4D, 0x64}},
      {"mpe-await", &mpe, {0x91, 0x41, 0x64, 0x9E, 0x4D, 0x64}},
      {"channel-6", &channel, {0x95, 0x41, 0x64}},
      // Any other text plays the MPE script.
      {"Channel-6", &mpe, {0x91, 0x41, 0x64, 0x9E, 0x4D, 0x64}},
      {"", &mpe, {0x91, 0x41, 0x64, 0x9E, 0x4D, 0x64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::vector<MidiScriptStep> script = midi_acceptance_script(c.mode);
    ASSERT_EQ(script.size(), c.script->size());
    for (std::size_t i = 0; i < script.size(); ++i) {
      EXPECT_EQ(script[i].milliseconds, (*c.script)[i].milliseconds) << i;
      EXPECT_EQ(script[i].packets, (*c.script)[i].packets) << i;
    }
    EXPECT_EQ(midi_acceptance_late_packet(c.mode), c.late);
  }
}

// A warm-poly engine alone on its schedule, recorded.
struct RenderRig {
  std::shared_ptr<const synth::ColdScene> scene;
  std::optional<synth::SynthEngine> engine;
  std::optional<synth::TimedMidiScheduler> bundle;
  std::optional<synth::RecorderWriter> writer;
  std::optional<synth::CommandRecorder> recorder;
};

void open_rig(RenderRig& rig) {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(program);
  auto sound = engine::build_scene_sound_for_routing(*program, engine::MidiRouting{});
  ASSERT_TRUE(sound) << sound.error();
  auto scene = synth::encode_scene_document(8000, sound->timeline, {});
  ASSERT_TRUE(scene);
  rig.scene = std::make_shared<const synth::ColdScene>(std::move(*scene));
  auto built = synth::instantiate_scene_engine(*rig.scene);
  ASSERT_TRUE(built);
  rig.engine.emplace(std::move(*built));
  auto bundle = synth::timed_midi_scheduler_new(1024, 8000, {{2, 0}, {0, 250000000}});
  ASSERT_TRUE(bundle);
  rig.bundle.emplace(std::move(*bundle));
  auto recording = synth::command_recorder_new(8000, 0, 256);
  ASSERT_TRUE(recording);
  rig.writer.emplace(std::move(recording->first));
  rig.recorder.emplace(std::move(recording->second));
}

TEST(RenderEngineUntilFrame, RendersChunksOfAtMost511FramesUpToTheTarget) {
  RenderRig rig;
  ASSERT_NO_FATAL_FAILURE(open_rig(rig));
  const auto renders = [&] { return rig.engine->telemetry->render_count.load(); };
  std::vector<float> pcm;
  const auto render_to = [&](std::uint64_t target) {
    return render_engine_until_frame(*rig.engine, *rig.bundle, *rig.writer, pcm, target);
  };
  ASSERT_TRUE(render_to(0));
  EXPECT_TRUE(pcm.empty());
  EXPECT_EQ(renders(), 0u);

  // 511 + 511 + 278.
  ASSERT_TRUE(render_to(1300));
  EXPECT_EQ(pcm.size(), 2u * 1300);
  EXPECT_EQ(rig.bundle->channel.scheduler.position(), 1300u);
  EXPECT_EQ(renders(), 3u);

  // At or below the position nothing more is rendered.
  for (std::uint64_t target : {1300u, 1299u, 0u}) {
    ASSERT_TRUE(render_to(target));
    EXPECT_EQ(pcm.size(), 2u * 1300) << target;
    EXPECT_EQ(renders(), 3u) << target;
  }
  ASSERT_TRUE(render_to(1301));
  EXPECT_EQ(pcm.size(), 2u * 1301);
  EXPECT_EQ(renders(), 4u);
}

// The frames the live render is brought to: the four steps, the sustain
// check at half the rate rounded down, the late packet at 3/5 of the rate
// and the disconnect check at 4/5, then the whole second.
TEST(MidiAreaScript, StepFramesFallOnTheRateRoundedDown) {
  const struct {
    std::uint32_t rate;
    std::vector<std::uint64_t> frames;
  } cases[] = {
      {44100, {0, 4410, 8820, 15435, 22050, 26460, 35280, 44100}},
      // 350 ms is 2800.35 frames, half the rate 4000.5, 3/5 4800.6, 4/5 6400.8.
      {8001, {0, 800, 1600, 2800, 4000, 4800, 6400, 8001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<std::uint64_t> frames;
    MidiAreaSeams seams;
    seams.after_render = [&](std::uint64_t frame) {
      frames.push_back(frame);
      return std::vector<synth::EngineCommand>{};
    };
    auto run = play_midi_acceptance_script(midi_acceptance_patch(0), "mpe-dual", c.rate, seams);
    ASSERT_TRUE(run) << run.error().debug_form();
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(run->pcm.size(), 2u * c.rate);
  }
}

synth::EngineCommand keyboard_release() {
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::Off{7}}}};
}

// Faults forced into the engine at one frame of an 8000 Hz run (100 ms is
// frame 800, the disconnect frame 4800) fail the check that follows.
TEST(MidiAreaChecks, ForcedFaultsFailTheirChecks) {
  const struct {
    const char* name;
    std::string_view mode;
    std::uint64_t frame;
    std::vector<synth::EngineCommand> commands;
    std::string_view text;
  } cases[] = {
      {"nothing forced", "mpe-dual", 800, {}, ""},
      // The upper zone's pedal keeps its note past its note-off, as a pedal
      // leaking from the lower zone would.
      {"upper note held by a pedal",
       "mpe-dual",
       800,
       {engine::midi_bytes_to_engine_command(0xBF, 0x40, 0x7F)},
       kMidiPedalText},
      {"upper note held, zones from the device",
       "mpe-await",
       800,
       {engine::midi_bytes_to_engine_command(0xBF, 0x40, 0x7F)},
       kMidiPedalText},
      // Released before the pedal goes down, as if the two same-pitch notes
      // were one.
      {"a same-pitch note lost",
       "channel-6",
       800,
       {engine::midi_bytes_to_engine_command(0x80, 0x3C, 0x00)},
       kMidiPedalText},
      {"the key released with the disconnect",
       "mpe-dual",
       4800,
       {keyboard_release()},
       kMidiDisconnectText},
      {"the key released with the disconnect, one channel",
       "channel-6",
       4800,
       {keyboard_release()},
       kMidiDisconnectText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MidiAreaSeams seams;
    seams.after_render = [&](std::uint64_t frame) {
      return frame == c.frame ? c.commands : std::vector<synth::EngineCommand>{};
    };
    auto run = play_midi_acceptance_script(midi_acceptance_patch(0), c.mode, 8000, seams);
    if (c.text.empty()) {
      EXPECT_TRUE(run) << run.error().debug_form();
      continue;
    }
    ASSERT_FALSE(run);
    ASSERT_NE(run.error().text(), nullptr);
    EXPECT_EQ(*run.error().text(), c.text);
  }
}

// A routing the service never publishes fails once the wait's clock has
// passed 2 s, before the folder is made. The clock moves 100 ms a reading,
// so the wait reads the routing at 0, 100, ..., 2000 ms and gives up at
// 2100 ms, whatever the machine's load.
TEST(MidiAreaCreate, ARoutingNeverAppliedFailsAfterTwoSeconds) {
  const acceptance::ScopedAcceptanceLimitFactor program_limits(1);
  const fs::path root = new_temporary_folder("vt-midi-routing");
  ASSERT_FALSE(root.empty());
  const fs::path folder = root / "unrouted";
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t readings = 0;
  std::uint64_t reads = 0;
  MidiAreaSeams seams;
  seams.routing_clock = [&] { return start + std::chrono::milliseconds(100 * readings++); };
  seams.published_routing = [&](const engine::MidiRouting&) {
    ++reads;
    return engine::MidiRouting{};
  };
  auto created = acceptance_midi_create(folder, "mpe-await", 8000, "X1", seams);
  ASSERT_FALSE(created);
  ASSERT_NE(created.error().text(), nullptr);
  EXPECT_EQ(*created.error().text(), "MIDI widgets did not apply Mpe { lower: 0, upper: 0 }");
  EXPECT_EQ(reads, 21u);
  EXPECT_EQ(readings, 22u);
  EXPECT_FALSE(fs::exists(folder));
  fs::remove_all(root);
}

// A routing the service shows only from the 31st reading on, 3 s into the
// wait by its clock: past the program's 2 s it fails with the program's text;
// a test program's factor lets the run go on past the routing, to the rate
// the scene refuses; and a routing never applied still fails with the same
// text, once the multiplied limit (40 s) has passed. The clock moves 100 ms
// a reading for the first 3 s and 1 ms a reading after that, so the service's
// own publication has well over 30 s of real polls to arrive.
TEST(MidiAreaCreate, TheRoutingWaitsLimitIsMultipliedByTheFactor) {
  const fs::path root = new_temporary_folder("vt-midi-routing-factor");
  ASSERT_FALSE(root.empty());
  constexpr std::uint64_t kNever = ~std::uint64_t{0};
  const struct {
    std::uint32_t factor;
    std::uint64_t shown_from_read;
    std::string_view failure;
    std::uint64_t reads;  // 0: not counted.
  } cases[] = {
      {1, 31, kMidiRoutingNotAppliedText, 21},
      {acceptance::kTestAcceptanceLimitFactor, 31, "sample rate", 0},
      {acceptance::kTestAcceptanceLimitFactor, kNever, kMidiRoutingNotAppliedText, 401},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const acceptance::ScopedAcceptanceLimitFactor limits(c.factor);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t readings = 0;
    std::uint64_t reads = 0;
    MidiAreaSeams seams;
    seams.routing_clock = [&] {
      const std::uint64_t at = readings++;
      const std::uint64_t ms = at <= 30 || c.shown_from_read == kNever ? 100 * at : 3000 + at - 30;
      return start + std::chrono::milliseconds(ms);
    };
    seams.published_routing = [&](const engine::MidiRouting& published) {
      return ++reads >= c.shown_from_read ? published : engine::MidiRouting{};
    };
    const fs::path folder = root / ("run-" + std::to_string(i));
    auto created = acceptance_midi_create(folder, "mpe-dual", 7999, "X1", seams);
    ASSERT_FALSE(created);
    ASSERT_NE(created.error().text(), nullptr);
    EXPECT_NE(created.error().text()->find(c.failure), std::string::npos)
        << *created.error().text();
    if (c.reads != 0) {
      EXPECT_EQ(reads, c.reads);
    }
  }
  fs::remove_all(root);
}

// The mode is checked before the quality, both as exact text, and neither
// refusal makes the folder.
TEST(MidiAreaArguments, RefusedArgumentsCreateNoFolder) {
  const fs::path root = new_temporary_folder("vt-midi-args");
  ASSERT_FALSE(root.empty());
  const struct {
    std::string_view mode;
    std::string_view quality;
    std::string_view text;
  } cases[] = {
      {"MPE-DUAL", "X1", kMidiModeText},     {"mpe-dual ", "X1", kMidiModeText},
      {"channel6", "X9", kMidiModeText},     {"mpe-dual", "x1", kMidiQualityText},
      {"channel-6", "X3", kMidiQualityText}, {"mpe-await", "", kMidiQualityText},
  };
  for (const auto& c : cases) {
    const fs::path folder = root / "refused";
    auto created = acceptance_midi_create(folder, c.mode, 8000, c.quality);
    ASSERT_FALSE(created) << c.mode << " " << c.quality;
    ASSERT_NE(created.error().text(), nullptr);
    EXPECT_EQ(*created.error().text(), c.text) << c.mode << " " << c.quality;
    EXPECT_FALSE(fs::exists(folder));
  }
  fs::remove_all(root);
}

// Past the routing steps: an existing folder is refused before anything is
// written, and a rate the scene refuses fails after the patch was saved.
TEST(MidiAreaCreate, FolderAndRateFailuresComeAfterTheRouting) {
  const fs::path root = new_temporary_folder("vt-midi-create");
  ASSERT_FALSE(root.empty());
  const fs::path existing = root / "existing";
  fs::create_directory(existing);
  auto again = acceptance_midi_create(existing, "channel-6", 8000, "X1");
  ASSERT_FALSE(again);
  ASSERT_NE(again.error().os_error(), nullptr);
  EXPECT_EQ(again.error().os_error()->code, EEXIST);
  EXPECT_TRUE(fs::is_empty(existing));

  const fs::path slow = root / "slow";
  auto refused = acceptance_midi_create(slow, "mpe-dual", 7999, "X1");
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().text(), nullptr);
  EXPECT_NE(refused.error().text()->find("sample rate"), std::string::npos)
      << *refused.error().text();
  EXPECT_TRUE(fs::is_regular_file(slow / "patch.kzpatch"));
  EXPECT_FALSE(fs::exists(slow / "create.json"));
  fs::remove_all(root);
}

// A folder as the create run leaves it, from any recorded project: the
// replay proves the project and PCM against the record's digests.
class MidiAreaReplayTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new_temporary_folder("vt-midi-replay");
    ASSERT_FALSE(root_.empty());
    const fs::path folder = root_ / "made";
    fs::create_directory(folder);
    auto scene = engine::run_fixture_scene(8000, 0, true);
    ASSERT_TRUE(scene) << scene.error();
    auto project = synth::encode_performance_project(scene->project);
    ASSERT_TRUE(project);
    const std::string project_bytes(project->begin(), project->end());
    overwrite_file(folder / "performance.kzproj", project_bytes);
    const std::string pcm = acceptance::f32le_bytes(scene->pcm);
    overwrite_file(folder / "performance.f32le", pcm);
    const json::Value record = acceptance::RecordBuilder()
                                   .text("pcm_sha256", acceptance::sha256_hex(pcm))
                                   .text("project_sha256", acceptance::sha256_hex(project_bytes))
                                   .build();
    overwrite_file(folder / "create.json",
                   acceptance::record_text(record, acceptance::RecordLayout::Pretty));
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static fs::path copy_of_made(std::string_view name) {
    const fs::path copy = root_ / std::string(name);
    fs::copy(root_ / "made", copy);
    return copy;
  }

  static fs::path root_;
};

fs::path MidiAreaReplayTest::root_;

TEST_F(MidiAreaReplayTest, AReplayProvesTheFolderOnce) {
  const fs::path folder = copy_of_made("replayed");
  auto replayed = acceptance_midi_replay(folder);
  ASSERT_TRUE(replayed) << replayed.error().debug_form();
  EXPECT_EQ(replayed->find("frames")->as_unsigned(), 7778u);
  EXPECT_EQ(file_contents(folder / "replay.json"),
            acceptance::record_text(*replayed, acceptance::RecordLayout::Pretty));
  auto again = acceptance_midi_replay(folder);
  ASSERT_FALSE(again);
  ASSERT_NE(again.error().os_error(), nullptr);
  EXPECT_EQ(again.error().os_error()->code, EEXIST);
}

// Each damage leaves the folder unproven and writes no "replay.json".
TEST_F(MidiAreaReplayTest, DamagedFoldersAreRefused) {
  const std::string record = file_contents(root_ / "made" / "create.json");
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = record;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string pcm = file_contents(root_ / "made" / "performance.f32le");
  const std::string pcm_digest = acceptance::sha256_hex(pcm);
  pcm[pcm.size() / 2] = static_cast<char>(pcm[pcm.size() / 2] ^ 1);
  const struct {
    const char* name;
    std::string pcm;
    std::string create_json;
    std::string_view text;
  } cases[] = {
      {"record an empty list", "", "[]", kMidiArtifactText},
      {"record a number", "", "7", kMidiArtifactText},
      {"project digest missing", "", replace("\"project_sha256\"", "\"project\""),
       kMidiArtifactText},
      {"PCM digest a number", "", replace("\"" + pcm_digest + "\"", "1"), kMidiArtifactText},
      {"PCM edited, its digest too", pcm, replace(pcm_digest, acceptance::sha256_hex(pcm)),
       kMidiReplayDiffersText},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = copy_of_made("damaged" + std::to_string(n++));
    if (!c.pcm.empty()) overwrite_file(folder / "performance.f32le", c.pcm);
    overwrite_file(folder / "create.json", c.create_json);
    auto replayed = acceptance_midi_replay(folder);
    ASSERT_FALSE(replayed);
    ASSERT_NE(replayed.error().text(), nullptr);
    EXPECT_EQ(*replayed.error().text(), c.text);
    EXPECT_FALSE(fs::exists(folder / "replay.json"));
  }
}

}  // namespace
}  // namespace veltrane::app
