/*
 * Assembles performance projects from a cold scene, a recorded take and an optional timeline of
 * saved replacements, and checks their bytes, their validation and their editing. Small builders
 * make scenes and takes, and a fixture adds one snapshot of each replacement kind for the tests to
 * place on timelines. Golden files and hand-written byte tables pin the formats, while tables of
 * cases pair a composition with the error text it has to give. The remaining tests follow live
 * bindings and mapping identities through composing, and check which storage pool the scenes of a
 * project belong to.
 */
#include "core/synth/project/document/performance_project.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/project_file.hpp"
#include "core/synth/project/take/take_file.hpp"
#include "tests/support/bytes.hpp"
#include "tests/synth/project/scene/scene_test_support.hpp"

namespace veltrane::synth {
namespace {

using Tracks = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

// An input feeding one gain at level 0.5 on the master bus. The gain is node 1, which the control
// update in ProjectFixture addresses, so the ids have to stay in step.
fx::EffectsSetup project_master_gain() {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":0.5},"inputs":[{"source":0,"gain":1.0}]}],)"
      R"("output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

// A built-in source, as opposed to the modular one below. Patch replacements are valid only on
// modular tracks, and several tests depend on that difference.
SceneSource project_fm() { return make_scene_source(FmConfig{}, 0, 1.0f, std::nullopt); }
SceneSource project_warm() {
  return make_scene_source(scene_test::compiled_source(scene_test::warm(27)), 0, 1.0f,
                           std::nullopt);
}

// Encodes the scene and wraps the result. The order of the sources gives the track numbers that
// the snapshots refer to.
std::shared_ptr<const ColdScene> project_scene(std::vector<SceneSource> sources,
                                               std::uint64_t slots = 0,
                                               std::uint32_t rate = 48000) {
  SceneTimeline timeline;
  timeline.sources = std::move(sources);
  SceneEngineSettings settings;
  // With zero slots the setup is left out, which makes a scene that accepts no replacements.
  if (slots > 0) settings.replacement = ReplacementSetup{slots, 0.0f};
  return std::make_shared<const ColdScene>(encode_scene_document(rate, timeline, settings).value());
}

// Commands at frames 0, 10 and 20 of a take ending at 100.
RecordedTake gain_take(std::uint32_t status = 0, std::uint64_t start = 0,
                       std::uint32_t rate = 48000) {
  // Only the start and the command frames move with `start`: for 1 the commands lie at 1, 11 and
  // 21, while the end stays at 100.
  std::vector<RecordedCommand> commands;
  for (std::uint64_t i = 0; i < 3; ++i) {
    commands.push_back({engine_command::MasterGain{0.5f}, start + 10 * i, i});
  }
  // A take that starts late, has another rate or carries a status flag is still valid by itself.
  // That lets the tests below reach the checks made when a project is put together.
  return validate_recorded_take({start, 100, 3, 3, rate, status, true}, std::move(commands))
      .value();
}

// A scene with two FM tracks and a modular one, four replacement slots, and
// one saved replacement of every kind.
struct ProjectFixture {
  // Tracks 0 and 1 are built-in and track 2 is modular; the snapshots below aim at track 1 and
  // track 2 to match.
  std::shared_ptr<const ColdScene> scene =
      project_scene({project_fm(), project_fm(), project_warm()}, 4);
  SharedSnapshot sources = snapshot_source_tracks(Tracks{1}, project_scene({project_fm()})).value();
  SharedSnapshot effects = build_effects_replacement(project_master_gain(), 48000).value();
  SharedSnapshot patch =
      snapshot_patch_tracks(Tracks{2}, project_scene({project_warm()}), {TrackControls{}}).value();
  // Lays a control change over the patch snapshot: the level of node 1 goes to 0.25 relative to
  // the master gain setup. It can only apply once that setup is in force.
  SharedSnapshot patch_with_effects = [this] {
    EffectControlUpdate update;
    update.node = 1;
    update.value = 0.25;
    return snapshot_tracks_with_effects(patch,
                                        std::make_shared<const EffectControlRevision>(
                                            EffectControlRevision{project_master_gain(), {update}}))
        .value();
  }();

  // An entry is a snapshot, a frame and the number of take commands before it. The two entries at
  // frame 10 sit on either side of the command there. The effect setup has to precede the entry
  // that changes its controls, and `sources` is used twice so that sharing can be tested.
  ReplacementTimeline every_kind() const {
    return {std::nullopt,
            {{sources, 0, 0},
             {effects, 10, 1},
             {patch, 10, 2},
             {patch_with_effects, 20, 3},
             {sources, 100, 3}}};
  }
};

// Turns success and failure into one string, so a table can state both outcomes in the same
// column.
std::string project_error_text(const ProjectResult<PerformanceProject>& result) {
  return result ? std::string("ok") : fmt_performance_project_error(result.error());
}

// The small project the stored files hold: the base patch on track 0, an FM
// source with two notes on track 1, a master `gain` effect; its take plays a
// note on the base patch, turns the master gain down and releases the note.
PerformanceProject golden_project() {
  // All inputs are fixed here, because a change to the patch, the notes or the commands changes
  // the stored files too.
  const scene_test::SceneCase fm = scene_test::fm_gain_scene();
  SceneTimeline timeline;
  // The warm patch goes in first and so becomes track 0, the track that the two Note commands
  // name.
  timeline.sources.push_back(make_scene_source(
      scene_test::compiled_source(build_preset_modular_warm_poly()), 0, 1.0f, std::nullopt));
  timeline.sources.push_back(fm.timeline.sources.at(0));
  auto scene = std::make_shared<const ColdScene>(
      encode_scene_document(48000, timeline, fm.settings).value());
  std::vector<RecordedCommand> commands{
      {engine_command::Note{0, {NoteCommand::NoteOn{60, 0.0f, 0.75f}}}, 0, 0},
      {engine_command::MasterGain{0.5f}, 10, 1},
      {engine_command::Note{0, {NoteCommand::NoteOff{60}}}, 20, 2},
  };
  auto take = validate_recorded_take({0, 100, 3, 3, 48000, 0, true}, std::move(commands)).value();
  return assemble_validated_performance_project(std::move(scene), std::move(take), std::nullopt)
      .value();
}

// Opened in binary mode because the magic bytes contain a carriage return and line feed, which
// text mode would translate on some platforms. A file that cannot be opened gives an empty vector,
// so the comparison fails instead of the read.
Bytes golden_file(const std::string& name) {
  std::ifstream in(std::string(VT_PROJECT_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares with the stored file; on a difference the bytes made are left in
// the test's temporary folder for inspection.
::testing::AssertionResult matches_golden(const std::string& name, const Bytes& made) {
  const Bytes stored = golden_file(name);
  auto equal = test::bytes_equal(stored, made);
  if (!equal) {
    const std::string path = ::testing::TempDir() + name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is reported.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(made.data()),
               static_cast<std::streamsize>(made.size()));
    equal << "\nmade bytes written to " << path;
  }
  return equal;
}

// Reads eight bytes as a little-endian number, whatever the byte order of the machine. It starts
// at the highest byte: 2C 01 followed by six zeros gives 1 * 256 + 44 = 300. Eight bytes have to
// be present from `at` on.
std::uint64_t golden_u64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Made by this build once and checked by hand against the scene, take and
// project layouts: the scene's header (format 2, schema 23, 48000 Hz), its
// two sources (kind 0 with the patch JSON, kind 3 with its notes); the take's
// header and three records; the project's version 1 frame around both.
TEST(PerformanceProject, SmallProjectHasItsGoldenBytes) {
  const PerformanceProject project = golden_project();
  const Bytes& scene = *project.cold_scene->document;
  // Encoded separately so that the same bytes can be looked for inside the project file.
  const Bytes take = encode_performance_file(*project.take).value();
  const Bytes file = encode_performance_project(project).value();
  EXPECT_TRUE(matches_golden("base_fm_gain.kzscene", scene));
  EXPECT_TRUE(matches_golden("base_fm_gain.take", take));
  EXPECT_TRUE(matches_golden("base_fm_gain.kzproj", file));

  // The stored files read back to the same project and write the same bytes.
  SceneDecodeContext context;
  // From here on the input is the stored files, not the bytes just made, so the reader is tested
  // against the fixtures themselves.
  const ColdScene scene_read =
      decode_scene_document(golden_file("base_fm_gain.kzscene"), context).value();
  EXPECT_EQ(scene_read.timeline.sources.size(), 2u);
  const RecordedTake take_read = decode_performance_file(golden_file("base_fm_gain.take")).value();
  EXPECT_EQ(encode_performance_file(take_read).value(), take);
  const PerformanceProject read =
      decode_performance_project(golden_file("base_fm_gain.kzproj")).value();
  EXPECT_EQ(encode_performance_project(read).value(), file);

  // The framing: magic, version 1, the scene's block (its SHA-256, length and
  // bytes), the take's length and bytes, the SHA-256 of everything before.
  const std::uint8_t head[] = {'K', 'Z', 'P', 'R', 'O', 'J', '\r', '\n', 1, 0, 0, 0};
  // 12 bytes of magic and version, 40 of scene digest and length, the scene, 8 of take length, the
  // take, and 32 of closing digest.
  ASSERT_EQ(file.size(), 12 + 40 + scene.size() + 8 + take.size() + 32);
  EXPECT_TRUE(test::bytes_equal(head, std::span(file).first(12)));
  const auto scene_digest = digest::sha256(scene);
  EXPECT_TRUE(test::bytes_equal(scene_digest, std::span(file).subspan(12, 32)));
  // The length follows the digest: 12 + 32 = 44. The scene itself then starts at 52.
  EXPECT_EQ(golden_u64(file, 44), scene.size());
  EXPECT_TRUE(test::bytes_equal(scene, std::span(file).subspan(52, scene.size())));
  EXPECT_EQ(golden_u64(file, 52 + scene.size()), take.size());
  EXPECT_TRUE(test::bytes_equal(take, std::span(file).subspan(60 + scene.size(), take.size())));
  // The closing digest leaves out only its own 32 bytes, so a change to any earlier byte, the
  // version included, needs a new digest.
  const auto trailer = digest::sha256(std::span(file).first(file.size() - 32));
  EXPECT_TRUE(test::bytes_equal(trailer, std::span(file).last(32)));

  // The take: header, then frame, sequence, tag and fields of each command.
  // clang-format off
  const std::uint8_t take_bytes[] = {
      'K', 'Z', 'R', 'E', 'C', 0, '\r', '\n', 1, 0, 0, 0,     // magic, version 1
      0x80, 0xBB, 0, 0,                                       // 48000 Hz
      0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0,       // frames 0 to 100
      3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                     // 3 sequences, flags 0
      3, 0, 0, 0, 0, 0, 0, 0,                                 // 3 commands
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,         // frame 0, sequence 0
      3, 0, 1, 60, 0, 0, 0, 0, 0, 0, 0x40, 0x3F,              // track 0 NoteOn 60, 0, 0.75
      10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,        // frame 10, sequence 1
      6, 0, 0, 0, 0x3F,                                       // MasterGain 0.5
      20, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,        // frame 20, sequence 2
      3, 0, 2, 60,                                            // track 0 NoteOff 60
  };
  // clang-format on
  EXPECT_TRUE(test::bytes_equal(take_bytes, take));

  // The scene: format 2 (an effect bus, no musical start), the lowest schema
  // 23, no assets and no routes.
  const std::uint8_t scene_head[] = {'K', 'Z', 'S', 'C', 'N', 'E', '\r', '\n', 2, 0, 0, 0, 2, 0,
                                     0,   0,   23,  0,   0,   0,   0x80, 0xBB, 0, 0, 0, 0, 0, 0};
  // Only the opening bytes are spelled out here; the comparison with the stored scene file covers
  // the rest.
  EXPECT_TRUE(test::bytes_equal(scene_head, std::span(scene).first(sizeof(scene_head))));
}

TEST(PerformanceProject, SmallProjectWithoutReplacementsIsVersionOne) {
  const scene_test::SceneCase fm = scene_test::fm_gain_scene();
  auto scene = std::make_shared<const ColdScene>(
      encode_scene_document(48000, fm.timeline, fm.settings).value());
  const PerformanceProject project =
      assemble_validated_performance_project(scene, gain_take(), std::nullopt).value();
  const Bytes bytes = encode_performance_project(project).value();
  const Bytes take_file = encode_performance_file(*project.take).value();
  EXPECT_EQ(bytes.size(), 12 + 40 + scene->document->size() + 8 + take_file.size() + 32);
  // Byte 8 is the low byte of the version, right after the eight magic bytes.
  EXPECT_EQ(bytes[8], 1);
  const PerformanceProject back = decode_performance_project(bytes).value();
  // Compares the contents, since the decoded scene has a document of its own and not the pointer
  // of the first one.
  EXPECT_EQ(*back.cold_scene->document, *scene->document);
  // A project without replacements has no timeline at all, rather than an empty one.
  EXPECT_EQ(back.timeline, nullptr);
  EXPECT_EQ(encode_performance_project(back).value(), bytes);
}

TEST(PerformanceProject, EveryKindOfReplacementRoundTripsAtVersionFive) {
  ProjectFixture f;
  const PerformanceProject project =
      compose_performance_project(f.scene, gain_take(), std::nullopt, f.every_kind()).value();
  // gain_take() was made with status 0, so the flag was set while composing, because the timeline
  // has entries.
  EXPECT_EQ(project.take->metadata().status_flags, kTakeStatusReplaced);
  const Bytes bytes = encode_performance_project(project).value();
  EXPECT_EQ(bytes[8], 5);
  const ProjectStructure structure = read_project_structure(bytes).value();
  // Equal snapshots are stored once.
  EXPECT_EQ(structure.definitions.size(), 4u);
  const PerformanceProject back = decode_performance_project(bytes).value();
  ASSERT_NE(back.timeline, nullptr);
  ASSERT_EQ(back.timeline->entries.size(), 5u);
  // The entries at frames 0 and 100 came from one snapshot and share one again after reading, so
  // the single stored definition is not turned into two objects.
  EXPECT_EQ(back.timeline->entries[0].snapshot, back.timeline->entries[4].snapshot);
  EXPECT_EQ(encode_performance_project(back).value(), bytes);

  // A pool given to the reader holds the decoded scenes until the project
  // goes; a read refused after its scenes were decoded gives everything back.
  const auto pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    // Kept inside the block so that the project is gone before the pool is asked what it still
    // retains.
    const auto held = decode_performance_project(bytes, pool);
    EXPECT_TRUE(held.has_value());
  }
  EXPECT_EQ(pool->retained(), storage::StorageSize{});
  Bytes version_six = bytes;
  version_six[8] = 6;
  // The digest is computed again over the changed bytes. Otherwise the file would be refused for
  // its digest and the version would not be what is tested.
  const auto digest = digest::sha256(std::span(version_six.data(), version_six.size() - 32));
  std::copy(digest.begin(), digest.end(), version_six.end() - 32);
  EXPECT_EQ(project_error_text(decode_performance_project(version_six, pool)),
            "performance project is invalid or its content binding differs");
  EXPECT_EQ(pool->retained(), storage::StorageSize{});
}

TEST(PerformanceProject, ValidationTable) {
  ProjectFixture f;
  // Fixes the scene and passes no binding for the take, so a case states only its take and
  // timeline.
  const auto compose = [&](RecordedTake take, ReplacementTimeline timeline) {
    return compose_performance_project(f.scene, std::move(take), std::nullopt, std::move(timeline));
  };
  const auto five_tracks = snapshot_source_tracks(
      Tracks{0, 1, 2, 3, 4},
      project_scene({project_fm(), project_fm(), project_fm(), project_fm(), project_fm()}));
  // The modular source is last, so tracks 0 to 4 are all built-in. The five-track snapshot then
  // fits the scene by kind and breaks only the limit of four slots.
  const auto wide_scene = project_scene(
      {project_fm(), project_fm(), project_fm(), project_fm(), project_fm(), project_warm()}, 4);
  // Turns the modular track 2 into a built-in one. The patch that follows in its case fits the
  // cold scene but not the state the timeline has reached, so validation has to apply the entries
  // in order.
  const auto fm_on_track_2 = snapshot_source_tracks(Tracks{2}, project_scene({project_fm()}));
  const struct {
    const char* name;
    // Run inside the loop rather than while the table is built, so a failure is reported under the
    // name of its case.
    std::function<ProjectResult<PerformanceProject>()> run;
    std::string text;
  } cases[] = {
      {"take starting at frame 1",
       [&] {
         return assemble_validated_performance_project(f.scene, gain_take(0, 1), std::nullopt);
       },
       "performance must start at frame0 of the saved cold scene"},
      {"take at 44100 Hz under a 48000 Hz scene",
       [&] {
         return assemble_validated_performance_project(f.scene, gain_take(0, 0, 44100),
                                                       std::nullopt);
       },
       "performance must start at frame0 of the saved cold scene"},
      {"replaced take without a timeline",
       [&] { return assemble_validated_performance_project(f.scene, gain_take(4), std::nullopt); },
       "take contains an explicit recording gap"},
      {"plain take with a timeline",
       [&] {
         return assemble_validated_performance_project(f.scene, gain_take(0), f.every_kind());
       },
       "take contains an explicit recording gap"},
      {"replacement at the take's end",
       [&] {
         // The end frame is still allowed: 100 passes with the take ending at 100, and the next
         // case fails at 101.
         return compose(gain_take(), {{}, {{f.sources, 100, 3}}});
       },
       "ok"},
      {"replacement one frame later",
       [&] {
         return compose(gain_take(), {{}, {{f.sources, 101, 3}}});
       },
       "performance project is invalid or its content binding differs"},
      {"index 0 at frame 0 and the count at frame 20",
       [&] {
         // Both limits of the command index: 0 places the entry before the first command, and 3,
         // the number of commands, places it after the last.
         return compose(gain_take(), {{}, {{f.sources, 0, 0}, {f.sources, 20, 3}}});
       },
       "ok"},
      {"index 1 before its command's frame",
       [&] {
         // Index 1 places the entry before the command at frame 10, but the entry claims frame 11.
         // Frames would then run backwards between the two.
         return compose(gain_take(), {{}, {{f.sources, 11, 1}}});
       },
       "performance project is invalid or its content binding differs"},
      {"patch onto a track a source replacement made built-in",
       [&] {
         return compose(gain_take(), {{}, {{fm_on_track_2.value(), 0, 0}, {f.patch, 10, 1}}});
       },
       "performance project is invalid or its content binding differs"},
      {"five tracks under four slots",
       [&] {
         return compose_performance_project(wide_scene, gain_take(), std::nullopt,
                                            {{}, {{five_tracks.value(), 0, 0}}});
       },
       "replacement group has 5 tracks; expected 1..=4"},
      {"scene without a replacement setup",
       [&] {
         // project_scene() is called without slots here, so even a one-track replacement has
         // nowhere to go.
         return compose_performance_project(project_scene({project_fm(), project_fm()}),
                                            gain_take(), std::nullopt, {{}, {{f.sources, 0, 0}}});
       },
       "performance project is invalid or its content binding differs"},
      {"effect controls before any effect setup",
       [&] {
         // The expected text comes from the control validator, run on an empty effect setup, so
         // this case checks that its error is passed on unchanged and does not fix the wording.
         return compose(gain_take(), {{}, {{f.patch_with_effects, 0, 0}}});
       },
       fmt_effect_control_error(validate_effect_control_batch(
                                    fx::EffectsSetup{}, f.patch_with_effects->effects->controls)
                                    .error())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(project_error_text(c.run()), c.text);
  }
}

TEST(PerformanceProject, ComposingChecksTheBindingOfTakeAndTimeline) {
  ProjectFixture f;
  const ReplacementBinding live{7, 2};
  // Builds the same one-entry timeline every time, so the cases differ only in their status and
  // bindings.
  const auto with_binding = [&](std::optional<ReplacementBinding> binding) {
    ReplacementTimeline t{binding, {{f.sources, 0, 0}}};
    return t;
  };
  // A plain take accepts only an unbound timeline. A replaced take needs a binding on both sides,
  // and the two have to be equal: {7, 2} against {7, 3} is refused, and so is having none.
  const struct {
    const char* name;
    std::uint32_t status;
    std::optional<ReplacementBinding> take_binding;
    std::optional<ReplacementBinding> timeline_binding;
    bool ok;
  } cases[] = {
      {"plain take, no binding", 0, std::nullopt, std::nullopt, true},
      {"plain take, bound timeline", 0, std::nullopt, live, false},
      {"replaced take, equal bindings", 4, live, live, true},
      {"replaced take, bindings differ", 4, live, ReplacementBinding{7, 3}, false},
      {"replaced take, no bindings", 4, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto project = compose_performance_project(f.scene, gain_take(c.status), c.take_binding,
                                                     with_binding(c.timeline_binding));
    EXPECT_EQ(project_error_text(project), c.ok ? "ok" : "take contains an explicit recording gap");
  }
  // An empty timeline is dropped and the take stays as it was.
  const auto plain = compose_performance_project(f.scene, gain_take(0), std::nullopt, {}).value();
  // Dropping the empty timeline leaves no replacements, so the take must not be marked as
  // replaced.
  EXPECT_EQ(plain.timeline, nullptr);
  EXPECT_EQ(plain.take->metadata().status_flags, 0u);
}

// A scene of an FM track and a modular one on the mapping `mapping`, and a
// saved program change of the modular track recorded on `recorded`.
struct MappingCase {
  std::shared_ptr<const ColdScene> scene;
  SharedSnapshot change;
};
MappingCase mapping_case(std::uint64_t mapping, std::uint64_t recorded) {
  // Both modular sources are compiled from the same patch and differ only in the identity set
  // here. A refusal can therefore only come from the identities.
  const auto source = [](std::uint64_t identity) {
    ModularSceneSource warm = scene_test::compiled_source(scene_test::warm(27));
    warm.mapping_identity = identity;
    return make_scene_source(std::move(warm), 0, 1.0f, std::nullopt);
  };
  MappingCase c;
  c.scene = project_scene({project_fm(), source(mapping)}, 2);
  // Track 1 is the modular track of the scene above. The snapshot takes its source from a second
  // scene, which carries the `recorded` identity.
  c.change = snapshot_patch_tracks(Tracks{1}, project_scene({source(recorded)}), {TrackControls{}})
                 .value();
  return c;
}

TEST(PerformanceProject, ProgramChangesContinueOnlyTheMappingTheyWereRecordedOn) {
  // Identity 0 stands for the document's own mapping. A change is accepted when both identities
  // are equal, and 0 is no wildcard: 0 with 5 is refused in either direction.
  const struct {
    const char* name;
    std::uint64_t mapping;
    std::uint64_t recorded;
    bool ok;
  } cases[] = {
      {"both the document's own mapping", 0, 0, true},
      {"the same live mapping", 5, 5, true},
      {"recorded on another live mapping", 5, 6, false},
      {"recorded live, scene from a document", 0, 5, false},
      {"recorded from a document, scene live", 5, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MappingCase m = mapping_case(c.mapping, c.recorded);
    const auto project =
        compose_performance_project(m.scene, gain_take(), std::nullopt, {{}, {{m.change, 10, 1}}});
    EXPECT_EQ(project_error_text(project),
              c.ok ? "ok" : "performance project is invalid or its content binding differs");
    // Refused cases have no project to read back.
    if (!project) continue;
    // A document carries no mapping identity: read back, every modular source
    // is its document's own mapping again and the project stays valid.
    const PerformanceProject back =
        decode_performance_project(encode_performance_project(*project).value()).value();
    // For the pair 5 and 5 the scene comes back with 0. The decoding above succeeds, so the saved
    // change still matches the scene after the round trip.
    EXPECT_EQ(std::get<ModularSceneSource>(back.cold_scene->timeline.sources[1].settings)
                  .mapping_identity,
              0u);
  }
}

TEST(PerformanceComposer, CopiesTheSceneIntoAGivenPoolAndKeepsItsMappings) {
  ProjectFixture f;
  const MappingCase m = mapping_case(5, 5);
  const auto pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  // Composed without a pool, with a live mapping identity of 5 in both the scene and the saved
  // change.
  auto base = std::make_shared<const PerformanceProject>(
      compose_performance_project(m.scene, gain_take(), std::nullopt, {{}, {{m.change, 10, 1}}})
          .value());
  // A program without prepared sources, compiled outside every pool, is only
  // compatible with one.
  EXPECT_EQ(verify_scene_assets_admitted(*base, pool), PreparedAssetMatch::Compatible);

  // Edited before the table is built. The other case opens a fresh composer on the same base, so
  // it has no edits.
  PerformanceComposer changed = open_performance_composer(base);
  ASSERT_TRUE(composer_add_command(changed, 5, engine_command::MasterGain{2.0f}).has_value());
  const struct {
    const char* name;
    const PerformanceComposer composer;
  } cases[] = {{"nothing changed", open_performance_composer(base)}, {"a command added", changed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PerformanceProject plain = compose_performance_timeline(c.composer).value();
    // Without a pool the scene is not copied, and the result shares the document of the base.
    EXPECT_EQ(plain.cold_scene->document, base->cold_scene->document);

    const PerformanceProject pooled = compose_performance_timeline(c.composer, pool).value();
    // Given a pool, the composer has to make a new scene even when no command was changed, because
    // the sources of the base lie outside it.
    ASSERT_NE(pooled.cold_scene, base->cold_scene);
    EXPECT_EQ(*pooled.cold_scene->document, *base->cold_scene->document);
    // The same document: its bytes and digest are shared, not read again.
    EXPECT_EQ(pooled.cold_scene->document, base->cold_scene->document);
    EXPECT_EQ(pooled.cold_scene->digest, base->cold_scene->digest);
    EXPECT_TRUE(check_scene_sources_in_pool(pooled.cold_scene->timeline, pool).has_value());
    // The identity survives only because the scene is copied and not decoded from its document,
    // which would reset it to 0 and make the saved change invalid.
    EXPECT_EQ(std::get<ModularSceneSource>(pooled.cold_scene->timeline.sources[1].settings)
                  .mapping_identity,
              5u);
    // The saved replacement's scene was not copied: it still lies outside.
    EXPECT_EQ(verify_scene_assets_admitted(pooled, pool), PreparedAssetMatch::Compatible);
    // Taking the timeline away leaves only the cold scene to judge, which shows that the copied
    // part alone belongs to the pool.
    PerformanceProject scene_only = pooled;
    scene_only.timeline = nullptr;
    EXPECT_EQ(verify_scene_assets_admitted(scene_only, pool), PreparedAssetMatch::SameGeneration);
  }
  // Copying leaves the scene of the base where it was.
  EXPECT_FALSE(check_scene_sources_in_pool(base->cold_scene->timeline, pool).has_value());
}

TEST(PerformanceProject, AssetsAdmittedToAPoolAreThoseOfEveryScene) {
  ProjectFixture f;
  const auto pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  const auto other = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  const Bytes every_kind =
      encode_performance_project(
          compose_performance_project(f.scene, gain_take(), std::nullopt, f.every_kind()).value())
          .value();
  // Decoding into the pool places the cold scene and the scenes of the saved replacements there,
  // so the whole project matches it.
  const PerformanceProject read = decode_performance_project(every_kind, pool).value();
  EXPECT_EQ(verify_scene_assets_admitted(read, pool), PreparedAssetMatch::SameGeneration);
  EXPECT_EQ(verify_scene_assets_admitted(read, other), PreparedAssetMatch::Compatible);

  // Read into the pool, but one saved replacement's scene lies outside it.
  PerformanceProject mixed = read;
  // The timeline is shared and const, so it is copied, extended and wrapped again. The new entry
  // goes in at the end frame with index 3, after the existing entries.
  ReplacementTimeline timeline = *read.timeline;
  timeline.entries.push_back({f.patch, 100, 3});
  mixed.timeline = std::make_shared<const ReplacementTimeline>(std::move(timeline));
  // The weakest match decides: one scene outside the pool lowers the result for the whole project.
  EXPECT_EQ(verify_scene_assets_admitted(mixed, pool), PreparedAssetMatch::Compatible);

  // Effect setups have no scene: the cold scene alone decides.
  PerformanceProject effects_only = read;
  effects_only.timeline = std::make_shared<const ReplacementTimeline>(
      ReplacementTimeline{std::nullopt, {{f.effects, 0, 0}, {f.effects, 10, 1}}});
  EXPECT_EQ(verify_scene_assets_admitted(effects_only, pool), PreparedAssetMatch::SameGeneration);
  // Swapping in the scene that lies outside the pool changes the answer, although the timeline is
  // the same as before.
  effects_only.cold_scene = f.scene;
  EXPECT_EQ(verify_scene_assets_admitted(effects_only, pool), PreparedAssetMatch::Compatible);

  // A sample belongs to one pool only: outside it, it is foreign.
  const SceneSample sample = scene_test::planar_sample(32, 48000, 0.25f);
  const auto sampled =
      project_scene({project_fm(), make_scene_source(SamplerInstrumentSpec{SamplerConfig{}, sample},
                                                     0, 1.0f, {})});
  const Bytes sampled_bytes =
      encode_performance_project(
          assemble_validated_performance_project(sampled, gain_take(), std::nullopt).value())
          .value();
  const PerformanceProject sampled_read = decode_performance_project(sampled_bytes, pool).value();
  EXPECT_EQ(verify_scene_assets_admitted(sampled_read, pool), PreparedAssetMatch::SameGeneration);
  EXPECT_EQ(verify_scene_assets_admitted(sampled_read, other), PreparedAssetMatch::Foreign);
  PerformanceProject sample_in_replacement = read;
  ReplacementTimeline with_sampler = *read.timeline;
  // The cold scene and the other replacements stay in the pool; one sampler snapshot made outside
  // it is enough to turn the result to Foreign.
  with_sampler.entries.push_back(
      {snapshot_source_tracks(Tracks{1},
                              project_scene({make_scene_source(
                                  SamplerInstrumentSpec{SamplerConfig{}, sample}, 0, 1.0f, {})}))
           .value(),
       100, 3});
  sample_in_replacement.timeline =
      std::make_shared<const ReplacementTimeline>(std::move(with_sampler));
  EXPECT_EQ(verify_scene_assets_admitted(sample_in_replacement, pool), PreparedAssetMatch::Foreign);
}

TEST(PerformanceComposer, AddsBeforeTakeCommandsAtTheirFrameAndRecomposesALiveRecording) {
  ProjectFixture f;
  // As composed right after a live recording: take and timeline share a binding.
  const ReplacementBinding live{3, 1};
  // Status 4 with equal bindings on take and timeline is the one combination of a replaced take
  // that composing accepts.
  auto base = std::make_shared<const PerformanceProject>(
      compose_performance_project(f.scene, gain_take(4), live, {live, {{f.sources, 10, 1}}})
          .value());
  PerformanceComposer composer = open_performance_composer(base);
  // The end frame 100 is the last one allowed, so 101 is refused. The gain 9 does not turn up in
  // the result below, so a refused command leaves no trace.
  EXPECT_EQ(composer_add_command(composer, 101, engine_command::MasterGain{9.0f}).error(),
            RecordingError::FrameOutOfRange);
  // Added out of frame order on purpose: the composer has to sort by frame, yet keep 2 before 3
  // because both are at frame 10 and 2 was added first.
  ASSERT_TRUE(composer_add_command(composer, 100, engine_command::MasterGain{4.0f}).has_value());
  ASSERT_TRUE(composer_add_command(composer, 10, engine_command::MasterGain{2.0f}).has_value());
  ASSERT_TRUE(composer_add_command(composer, 10, engine_command::MasterGain{3.0f}).has_value());
  const PerformanceProject composed = compose_performance_timeline(composer).value();
  std::vector<float> gains;
  for (const auto& c : composed.take->commands()) {
    gains.push_back(std::get<engine_command::MasterGain>(c.command).gain);
  }
  // The take's own gains are the 0.5 values at frames 0, 10 and 20. The additions 2 and 3 come
  // before the one at frame 10, and 4 comes last at frame 100.
  EXPECT_EQ(gains, (std::vector<float>{0.5f, 2.0f, 3.0f, 0.5f, 0.5f, 4.0f}));
  ASSERT_NE(composed.timeline, nullptr);
  // The replacement was saved before the second command, at index 1. The two additions at its
  // frame now precede it, so the index becomes 1 + 2 = 3.
  EXPECT_EQ(composed.timeline->entries[0].command_index, 3u);
  // The edited take is no longer the one the live binding was made for, so the binding is dropped
  // while the replaced status stays.
  EXPECT_FALSE(composed.timeline->binding.has_value());
  EXPECT_EQ(composed.take->metadata().status_flags, kTakeStatusReplaced);
  // The result is a project like any other.
  EXPECT_TRUE(decode_performance_project(encode_performance_project(composed).value()));

  // Nothing changed: the take and timeline are shared.
  const PerformanceProject same =
      compose_performance_timeline(open_performance_composer(base)).value();
  // Compares pointers: composing without an edit hands on the same take and timeline objects, live
  // binding included.
  EXPECT_EQ(same.take, base->take);
  EXPECT_EQ(same.timeline, base->timeline);
}

}  // namespace
}  // namespace veltrane::synth
