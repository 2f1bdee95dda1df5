/*
 * Checks the binary scene format from both sides: scenes are encoded, decoded and encoded again,
 * and the bytes, schema number, digest and error kinds are compared at each stage. Most tests
 * start from ready-made scenes in scene_test and go through the two helpers below, which encode at
 * the lowest schema and decode without a memory budget. Tests that need a fixed schema call
 * write_scene_file instead, and tests of budgets pass their own pool in a decode context. Later
 * tests build engines or engine specs from scenes and check what is refused before an engine
 * exists.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/digest/sha256.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "tests/support/bytes.hpp"
#include "tests/synth/project/scene/scene_test_support.hpp"

namespace veltrane::synth {
namespace {

using scene_test::SceneCase;
using Kind = SceneError::Kind;

// A failed encode is recorded under the scene's name and gives an empty vector, so callers that
// index the bytes must check the size first.
std::vector<std::uint8_t> encoded(const SceneCase& c, std::uint32_t rate = 48000) {
  auto scene = encode_scene_document(rate, c.timeline, c.settings);
  if (!scene) ADD_FAILURE() << c.name << ": " << scene_error_message(scene.error());
  return scene ? *scene->document : std::vector<std::uint8_t>{};
}

// The context is new on each call and has no budget, so nothing compiled or reserved in one decode
// carries over to another.
SceneResult<ColdScene> decoded(std::span<const std::uint8_t> bytes) {
  SceneDecodeContext context;
  return decode_scene_document(bytes, context);
}

// The bytes are copied because a field may start at an unaligned offset such as 34. The value
// comes out in the host's byte order, and the caller must make sure that four bytes exist at the
// offset.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Every scene is written at its lowest schema, reads back, and the reader's
// scene writes the same bytes again.
TEST(SceneDocument, EveryKindOfContentRoundTripsAtItsLowestSchema) {
  for (const SceneCase& c : scene_test::scene_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = encoded(c);
    // The schema read next fills bytes 16 to 19, so a failed, empty encode must stop here.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(u32_at(bytes, 16), c.expected_schema);
    auto scene = decoded(bytes);
    ASSERT_TRUE(scene.has_value()) << scene_error_message(scene.error());
    EXPECT_TRUE(test::bytes_equal(bytes, *scene->document));
    EXPECT_EQ(scene->digest, digest::sha256(std::span<const std::uint8_t>(bytes)));
    // This encode starts from the decoded rate, timeline and settings, not from the stored
    // document, so a field that the reader drops or alters shows up as a difference in the bytes.
    auto again = encode_scene_document(scene->sample_rate, scene->timeline, scene->engine_settings);
    ASSERT_TRUE(again.has_value()) << scene_error_message(again.error());
    EXPECT_TRUE(test::bytes_equal(bytes, *again->document));
  }
}

// The small scene's bytes, checked by hand once: header, the effects JSON,
// the FM source and its two notes at the end.
TEST(SceneDocument, SmallFmSceneHasItsGoldenBytes) {
  const std::vector<std::uint8_t> bytes = encoded(scene_test::fm_gain_scene());
  std::ifstream in(std::string(VT_SCENE_FIXTURES) + "/fm_gain.kzscene", std::ios::binary);
  const std::vector<std::uint8_t> golden{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  // A fixture that can't be opened reads as an empty vector, so a missing file fails here too.
  EXPECT_TRUE(test::bytes_equal(golden, bytes));

  // Integers are stored low byte first. The schema at offset 16 is 23, and the rate at offset 20
  // is 0x80, 0xBB, which is 0xBB80 or 48000.
  const std::uint8_t header[] = {'K', 'Z', 'S', 'C', 'N', 'E', '\r', '\n', 2, 0, 0, 0, 2, 0,
                                 0,   0,   23,  0,   0,   0,   0x80, 0xBB, 0, 0, 0, 0, 0, 0};
  ASSERT_GT(bytes.size(), sizeof(header));
  EXPECT_TRUE(test::bytes_equal(header, std::span(bytes).first(sizeof(header))));
  const std::string json =
      R"({"buses":[{"bus":"master","graph":{"schema_version":1,"nodes":[{"id":0,"kind":"input",)"
      R"("parameters":{},"inputs":[]},{"id":1,"kind":"gain","parameters":{"level":0.5},"inputs":)"
      R"([{"source":0,"gain":1.0}]}],"output":1}}]})";
  // Routes, no work budget, no replacement setup, then the JSON's length.
  const std::size_t at = 28 + 4 + 1 + 1;
  // The offset is 34, which is 28 header bytes and the 6 of the fields named above. The length
  // takes four bytes, so the text itself starts at 38.
  EXPECT_EQ(u32_at(bytes, at), json.size());
  EXPECT_EQ(std::string(bytes.begin() + at + 4, bytes.begin() + at + 4 + json.size()), json);
  // Kind byte 3 with 8 voices after the master gain, loop tag, capacity and count.
  const std::size_t source = at + 4 + json.size() + 4 + 1 + 8 + 4;
  EXPECT_EQ(bytes[source], 3);
  EXPECT_EQ(bytes[source + 1], 8);
  // The voice count fills the eight bytes after the kind byte, low byte first, so the next field
  // starts 9 bytes after the source.
  EXPECT_EQ(bytes[source + 9], 2);  // TwoPairs
  const std::size_t notes = source + 9 + 137 + 4;
  // A tag byte and a four-byte count come first, then 25 bytes for each note: start and duration
  // of eight bytes each, one byte of key, and two floats. For example 0xC0, 0x12 is 0x12C0 or 4800
  // frames, and 0xCD, 0xCC, 0x4C, 0x3F is the float 0.8. The tail is 5 + 2 * 25 = 55 bytes.
  const std::uint8_t tail[] = {1,    2,    0, 0,    0,                              // tag, count
                               0,    0,    0, 0,    0,    0,    0,    0,            // start 0
                               0xC0, 0x12, 0, 0,    0,    0,    0,    0,            // 4800
                               60,   0,    0, 0,    0,    0xCD, 0xCC, 0x4C, 0x3F,   // 0, 0.8
                               0x60, 0x09, 0, 0,    0,    0,    0,    0,            // 2400
                               100,  0,    0, 0,    0,    0,    0,    0,            // 100
                               64,   0,    0, 0x48, 0x41, 0,    0,    0x80, 0x3F};  // 12.5, 1
  // An exact size shows that nothing follows the second note, and it keeps the subspan below in
  // range.
  ASSERT_EQ(bytes.size(), notes + sizeof(tail));
  EXPECT_TRUE(test::bytes_equal(tail, std::span(bytes).subspan(notes)));
}

// --- Schemas -----------------------------------------------------------------

TEST(SceneSchema, PatchEquivalentsAndTheWritersRewriteOfThePatchSchema) {
  // An equivalent of 0 means that the scene schema has none, as for 9 and 42, just outside the
  // lowest and highest schemas listed with one.
  const struct {
    std::uint32_t scene, equivalent;
  } equivalents[] = {{9, 0}, {10, 14}, {22, 26}, {24, 28}, {25, 30}, {26, 31}, {41, 46}, {42, 0}};
  for (const auto& e : equivalents) {
    EXPECT_EQ(scene_schema_patch_equivalent(e.scene), e.equivalent) << e.scene;
  }

  // At schema 20 the stored patch declares 24 whatever it declared before.
  SceneTimeline t;
  // The patch is built with schema 14, so finding 24 in the file shows that the writer replaced
  // the number.
  t.sources.push_back(
      make_scene_source(scene_test::compiled_source(scene_test::warm(14)), 0, 1, {}));
  // write_scene_file takes the schema as its last argument, while encode_scene_document picks the
  // lowest that fits the content.
  auto written = write_scene_file(48000, t, {}, 20);
  ASSERT_TRUE(written.has_value()) << scene_error_message(written.error());
  const std::string text(written->bytes.begin(), written->bytes.end());
  // The patch is stored as JSON text inside the binary file, so a plain search of the bytes finds
  // it.
  EXPECT_NE(text.find("\"schema_version\": 24,"), std::string::npos);
  auto scene = decoded(written->bytes);
  ASSERT_TRUE(scene.has_value()) << scene_error_message(scene.error());
  EXPECT_TRUE(test::bytes_equal(written->bytes, *scene->document));
}

TEST(SceneSchema, ContentGateRefusesFeaturesNewerThanTheSchema) {
  const Patch sync = scene_test::fixture_patch("schema_21_modulation.json");
  // The patch is taken by value, so the same one can be gated at several schemas.
  const auto timeline_of = [](Patch patch) {
    SceneTimeline t;
    t.sources.push_back(make_scene_source(ModularSceneSource(std::move(patch), {}), 0, 1, {}));
    return t;
  };
  Patch resonators = scene_test::fixture_patch("schema_27_resonators.json");
  Patch wide_macro = scene_test::fixture_patch("schema_12_sources.json");
  wide_macro.macros.push_back(MacroSpec{});
  wide_macro.macros.back().id = 8;
  Patch declares_29 = scene_test::warm(29);
  // Each feature is tried at the last schema without it and the first with it: 16 and 17, 22 and
  // 23, 24 and 25. Schema 42 is refused whatever the patch holds.
  const struct {
    std::string name;
    Patch patch;
    std::uint32_t schema;
    bool gate_passes;
  } cases[] = {
      {"modulations at 16", sync, 16, false},
      {"modulations at 17", sync, 17, true},
      {"comb resonator at 22", resonators, 22, false},
      {"comb resonator at 23", resonators, 23, true},
      {"macro 8 at 24", wide_macro, 24, false},
      {"macro 8 at 25", wide_macro, 25, true},
      {"schema out of range", resonators, 42, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gated = gate_scene_schema_content(c.schema, timeline_of(c.patch));
    EXPECT_EQ(gated.has_value(), c.gate_passes);
    if (!gated) {
      EXPECT_EQ(gated.error().kind, Kind::UnsupportedVersion);
    }
  }
  // The gate passes at 24, but the patch declares more than F(24) = 28.
  SceneTimeline t;
  t.sources.push_back(make_scene_source(scene_test::compiled_source(declares_29), 0, 1, {}));
  auto written = write_scene_file(48000, t, {}, 24);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, Kind::UnsupportedVersion);
  // Late work counters below schema 28.
  SceneEngineSettings late;
  late.work_budget = GraphWorkLimits{};
  // The timeline is still the one whose patch declares 29. Schema 25 already accepts patches up to
  // 30, so at 27 it is the limit at index 8 that gets refused.
  late.work_budget->limits[8] = 1;
  written = write_scene_file(48000, t, late, 27);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, Kind::UnsupportedVersion);
}

// --- Notes, zones, assets ---------------------------------------------------

TEST(SceneNotes, SanitisedSortedStablyWithASaturatingEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each field but the start is out of range: the duration 0 becomes 1, key 200 becomes 127, 5000
  // cents become 1200 and a NaN velocity becomes 0.
  std::vector<SceneNote> notes{{50, 0, 200, 5000.0f, nan}};
  // Thirty notes share start 10 and differ in key, so an unstable sort could return the keys out
  // of order.
  for (std::uint8_t k = 0; k < 30; ++k) notes.push_back({10, 1, k, 0.0f, 0.5f});
  // This start lies 11 below 2^64, so adding the duration of 100 would wrap round to 89. The end
  // must stay at the largest value instead.
  notes.push_back({~std::uint64_t{0} - 10, 100, 1, -1e9f, -1.0f});
  // A finite pitch out of range is clamped, as -1e9 to -1200, but an infinite one becomes 0. This
  // note is added last and starts at 0, so it must come out first.
  notes.push_back({0, 3, 2, -std::numeric_limits<float>::infinity(), 1.5f});
  const OrderedSceneNotes ordered = sanitize_and_order_scene_notes(notes);
  ASSERT_EQ(ordered.notes.size(), 33u);
  EXPECT_EQ(ordered.notes[0], (SceneNote{0, 3, 2, 0.0f, 1.0f}));
  for (std::uint8_t k = 0; k < 30; ++k) EXPECT_EQ(ordered.notes[1 + k].key, k);
  EXPECT_EQ(ordered.notes[31], (SceneNote{50, 1, 127, 1200.0f, 0.0f}));
  EXPECT_EQ(ordered.notes[32], (SceneNote{~std::uint64_t{0} - 10, 100, 1, -1200.0f, 0.0f}));
  EXPECT_EQ(ordered.end_frame, ~std::uint64_t{0});
  // With no notes there is no end to take, and the result is frame 0.
  EXPECT_EQ(sanitize_and_order_scene_notes({}).end_frame, 0u);
}

TEST(SceneZones, LayoutsWithinFifteenAndFourteenTogether) {
  // MPE has 16 channels and each zone in use keeps one as its master. One zone alone can thus have
  // 15 members, but two share 14: 7 and 7 pass, while 8 and 7 or 1 and 14 make 15 and are refused.
  const struct {
    std::uint8_t lower, upper;
    bool valid;
  } cases[] = {{15, 0, true}, {0, 15, true},  {7, 7, true},  {0, 0, true},
               {8, 7, false}, {16, 0, false}, {1, 14, false}};
  for (const auto& c : cases) {
    const std::uint8_t wire[] = {c.lower, c.upper};
    binary::DocumentCursor in(wire);
    EXPECT_EQ(read_mpe_zone_layout(in).has_value(), c.valid) << int(c.lower) << "," << int(c.upper);
  }
}

// The rate and frame count are hashed ahead of the samples, and the whole left channel before the
// right. Equal samples at another rate are therefore a different asset, and swapping the order of
// any part changes stored digests.
TEST(SceneAssets, DigestMatchesPythonsHashlib) {
  // hashlib.sha256(b"ostrim-planar-pcm-v1\0" + struct.pack("<IQ", rate, n) +
  // struct.pack("<nf", *left) + struct.pack("<nf", *right)).hexdigest()
  const auto three = build_stereo_sample_pcm({0.5f, -0.25f, 1.0f}, {0.0f, 0.125f, -1.0f}, 48000);
  EXPECT_EQ(digest::to_hex(scene_asset_digest(**three)),
            "49e1b52319692b625c5e8da189845ddce48009af8491f04a0189c2a21454197e");
  const auto silent = build_stereo_sample_pcm({0.0f}, {0.0f}, 44100);
  EXPECT_EQ(digest::to_hex(scene_asset_digest(**silent)),
            "c8f4dbe39dfaf6d3b31a48b2c04938c1f444dcad5f9d732b3cc72758d52f6660");
}

TEST(SceneAssets, TableInternsByIdentityThenContentUpToItsLimit) {
  SceneAssetTable table;
  const SceneSample a = scene_test::planar_sample(10, 48000, 0.5f);
  // The copy is a separate object with equal samples, so finding it at index 0 takes a comparison
  // of content, not of pointers.
  const SceneSample same_content = scene_test::copy_of(*a);
  EXPECT_EQ(intern_scene_asset(table, a).value(), 0u);
  EXPECT_EQ(intern_scene_asset(table, a).value(), 0u);
  EXPECT_EQ(intern_scene_asset(table, same_content).value(), 0u);
  EXPECT_EQ(scene_asset_index_of(table, *same_content).value(), 0u);
  // The table holds one asset, so index 1 is the first past its end; that counts as a broken file,
  // since indices come from file data.
  EXPECT_EQ(scene_asset_at(table, 1).error().kind, Kind::InvalidFile);
  // Index 0 is taken by the sample above. Each new sample holds its own number as its left value,
  // so no two are equal and each must get the next index.
  for (std::uint32_t i = 1; i < kSceneMostAssets; ++i) {
    auto sample = build_stereo_sample_pcm({static_cast<float>(i)}, {0.0f}, 8000).value();
    ASSERT_EQ(intern_scene_asset(table, sample).value(), i);
  }
  // The loop used positive values, so -1 is new content that needs a slot of its own, and the full
  // table must refuse it without growing.
  auto one_more = build_stereo_sample_pcm({-1.0f}, {0.0f}, 8000).value();
  EXPECT_EQ(intern_scene_asset(table, one_more).error().kind, Kind::TooLarge);
  EXPECT_EQ(table.assets.size(), kSceneMostAssets);
}

// --- Budgets and pools --------------------------------------------------------

TEST(SceneBudget, SamplesAreReservedAndARefusalGivesTheBudgetBack) {
  SceneCase c = scene_test::scene_cases()[9];  // two samplers sharing one asset
  // The case is picked by position, so its name is checked in case the list is reordered.
  ASSERT_EQ(c.name, "samplers_sharing_one_asset");
  const std::vector<std::uint8_t> bytes = encoded(c);
  {
    // A stereo frame takes 8 bytes, two floats of 4, so 300 frames need 2400. This budget is one
    // byte short at 2399.
    auto small = storage::new_synthesis_budget({8 * 300 - 1, 100});
    SceneDecodeContext context{small, {}};
    auto refused = decode_scene_document(bytes, context);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::Policy);
    EXPECT_EQ(scene_error_message(refused.error()), "synthesis memory budget exceeded");
    EXPECT_EQ(small->retained().bytes, 0u);
    EXPECT_EQ(small->retained().allocations, 0u);
  }
  auto pool = storage::new_synthesis_budget({1 << 20, 100});
  SceneDecodeContext context{pool, {}};
  auto scene = decode_scene_document(bytes, context);
  ASSERT_TRUE(scene.has_value()) << scene_error_message(scene.error());
  // The two samplers share one asset, so its 2400 bytes are charged once, not twice.
  EXPECT_EQ(pool->retained().bytes, 8u * 300);
  EXPECT_TRUE(check_scene_sources_in_pool(scene->timeline, pool).has_value());
  // A scene is tied to the pool that admitted its payloads. Another pool is refused even though it
  // has ample room, because it never counted them.
  auto other = storage::new_synthesis_budget({1 << 20, 100});
  auto refused = instantiate_scene_engine_in_pool(*scene, other);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::Policy);
  EXPECT_EQ(scene_error_message(refused.error()),
            "prepared source payloads have not been admitted to this resource pool");
  // Replacing the scene with an empty one releases its samples, and their reservation must go back
  // with them.
  scene = decltype(scene)();
  EXPECT_EQ(pool->retained().bytes, 0u);
}

// Two tracks whose patches need the same wavetable compile it once under a
// budget: the second program takes the first one's prepared bank.
TEST(SceneBudget, EqualPatchResourcesAreCompiledOnce) {
  // The two patches differ in name and attack time, neither of which affects the wavetable, so one
  // compiled bank can serve both.
  Patch pad = build_preset_modular_spectrum_pad();
  Patch brighter = pad;
  brighter.name = "Brighter pad";
  brighter.voice.envelope.attack_ms = 10.0f;
  SceneTimeline t;
  t.sources.push_back(make_scene_source(scene_test::compiled_source(pad), 0, 1, {}));
  t.sources.push_back(make_scene_source(scene_test::compiled_source(brighter), 0, 1, {}));
  const std::vector<std::uint8_t> bytes = *encode_scene_document(48000, t, {}).value().document;
  auto pool = storage::new_synthesis_budget({1ull << 32, 1u << 20});
  SceneDecodeContext context{pool, {}};
  auto scene = decode_scene_document(bytes, context);
  ASSERT_TRUE(scene.has_value()) << scene_error_message(scene.error());
  EXPECT_EQ(context.compiled_resources.size(), 1u);
  const auto& first = std::get<ModularSceneSource>(scene->timeline.sources[0].settings).program;
  const auto& second = std::get<ModularSceneSource>(scene->timeline.sources[1].settings).program;
  ASSERT_EQ(first->sources.wavetables.size(), 1u);
  // This compares which bank is held, not what it contains: the read without a budget further down
  // makes equal banks that compare unequal.
  EXPECT_EQ(first->sources.wavetables[0], second->sources.wavetables[0]);
  EXPECT_TRUE(check_scene_sources_in_pool(scene->timeline, pool).has_value());
  EXPECT_TRUE(instantiate_scene_engine_in_pool(*scene, pool).has_value());
  // A refused file leaves nothing cached or reserved.
  scene = decltype(scene)();
  // The cache in the context is emptied as well as the scene, so the zero checked next is a known
  // starting point for the refused decode.
  context.compiled_resources.clear();
  ASSERT_EQ(pool->retained().bytes, 0u);
  std::vector<std::uint8_t> longer = bytes;
  // One byte after the end is enough for a refusal, as a scene must fill its document exactly. The
  // sources before it are intact, so this also tests that work done before the error is given
  // back.
  longer.push_back(0);
  ASSERT_FALSE(decode_scene_document(longer, context).has_value());
  EXPECT_TRUE(context.compiled_resources.empty());
  EXPECT_EQ(pool->retained().bytes, 0u);
  // Read without a budget, each program prepares its own.
  SceneDecodeContext plain;
  auto unpooled = decode_scene_document(bytes, plain);
  ASSERT_TRUE(unpooled.has_value());
  EXPECT_NE(std::get<ModularSceneSource>(unpooled->timeline.sources[0].settings)
                .program->sources.wavetables[0],
            std::get<ModularSceneSource>(unpooled->timeline.sources[1].settings)
                .program->sources.wavetables[0]);
  // A scene read without a budget can't be moved into a pool afterwards; it has to be decoded
  // again with that pool in the context.
  const auto refused = instantiate_scene_engine_in_pool(*unpooled, pool);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(scene_error_message(refused.error()),
            "compiled patch and document have not been admitted to this resource pool");
}

TEST(SceneEngine, ScenesBuildEnginesWithTheirTracksAndNotes) {
  for (std::size_t index : {0u, 4u, 13u}) {
    const SceneCase c = scene_test::scene_cases()[index];
    SCOPED_TRACE(c.name);
    auto scene = encode_scene_document(48000, c.timeline, c.settings);
    ASSERT_TRUE(scene.has_value());
    auto engine = instantiate_scene_engine(*scene);
    ASSERT_TRUE(engine.has_value()) << scene_error_message(engine.error());
    // Each source of the timeline becomes one track of the engine.
    EXPECT_EQ(engine->tracks.size(), c.timeline.sources.size());
  }
  const EngineSpec spec = scene_engine_spec(scene_test::fm_gain_scene().timeline);
  ASSERT_TRUE(spec.tracks.at(0).sequence.has_value());
  EXPECT_EQ(spec.tracks[0].sequence->events.size(), 2u);
  // The length equals the later of the two note ends: 0 + 4800 against 2400 + 100.
  EXPECT_EQ(spec.tracks[0].sequence->length, 4800u);
}

// The musical start is where the engine's clock begins, running or paused.
TEST(SceneEngine, TheMusicalStartSetsTheClock) {
  // A paused start must keep its position and tempo too, so both states are checked against the
  // same values.
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "paused");
    SceneTimeline timeline = scene_test::fm_gain_scene().timeline;
    timeline.musical_start = SceneMusicalStart{2.5, 90.0, running};
    const EngineSpec spec = scene_engine_spec(timeline);
    ASSERT_TRUE(spec.musical_time.has_value());
    EXPECT_EQ(spec.musical_time->quarter_notes, 2.5);
    EXPECT_EQ(spec.musical_time->tempo_bpm, 90.0);
    EXPECT_EQ(spec.musical_time->playing, running);
  }
}

TEST(SceneEngine, EncodingRefusesWhatNoEngineCouldBuild) {
  SceneCase fm = scene_test::fm_gain_scene();
  // The rates lie one step outside the accepted range of 8000 to 384000. The other cases fail
  // against the timeline, not on their own: its one source is FM, so it has no modular source for
  // a work budget and no track 3 for effects.
  const struct {
    std::string name;
    std::uint32_t rate;
    SceneEngineSettings settings;
    Kind kind;
  } cases[] = {
      {"rate below 8000", 7999, {}, Kind::InvalidSampleRate},
      {"rate above 384000", 384001, {}, Kind::InvalidSampleRate},
      {"work budget without a modular source",
       48000,
       {{}, GraphWorkLimits{}, {}, {}},
       Kind::Policy},
      {"effects on a missing track",
       48000,
       {{},
        {},
        {},
        fx::EffectsSetup{{{fx::EffectBus::track_bus(3), fm.settings.effects.buses[0].graph}}}},
       Kind::Policy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scene = encode_scene_document(c.rate, fm.timeline, c.settings);
    ASSERT_FALSE(scene.has_value());
    EXPECT_EQ(scene.error().kind, c.kind);
  }
  SceneTimeline many;
  // The limit on sources holds for both ways of writing, whether the schema is chosen by the
  // encoder or given as 23.
  for (int i = 0; i < 257; ++i) many.sources.push_back(make_scene_source(PluckConfig{}, 0, 1, {}));
  EXPECT_EQ(encode_scene_document(48000, many, {}).error().kind, Kind::TooLarge);
  EXPECT_EQ(write_scene_file(48000, many, {}, 23).error().kind, Kind::TooLarge);
}

TEST(SceneExternalAssets, LengthAndDigestAreCheckedAgainstTheFile) {
  // The process id in the name keeps test processes that run at once from sharing a folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("vt-scene-assets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "take.wav", std::ios::binary) << "RIFFdata"; }
  // The stream was a temporary, closed at the end of its statement, so the file is complete when
  // it is read here.
  const auto read = scene_read_asset_file(folder / "take.wav");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->length, 8u);
  EXPECT_EQ(read->digest, digest::sha256(std::string_view("RIFFdata")));

  // The asset is attached by hand to an empty scene, so the checks below depend on the file alone.
  ColdScene scene = encode_scene_document(48000, {}, {}).value();
  scene.external_assets = {{folder / "take.wav", 8, read->digest}};
  EXPECT_TRUE(check_scene_external_assets(scene).has_value());
  EXPECT_TRUE(instantiate_scene_engine(scene).has_value());
  { std::ofstream(folder / "take.wav", std::ios::binary) << "RIFFdata!"; }
  // The file has grown from 8 to 9 bytes, so it no longer matches the length and digest recorded
  // in the scene.
  EXPECT_EQ(check_scene_external_assets(scene).error().kind, Kind::AssetMismatch);
  // Building an engine checks the files again, so a change after the scene was made is still
  // caught.
  EXPECT_EQ(instantiate_scene_engine(scene).error().kind, Kind::AssetMismatch);
  // Removing the folder cleans up and also sets up the last case: a file that can't be read is an
  // Io error, not a mismatch.
  std::filesystem::remove_all(folder);
  auto missing = check_scene_external_assets(scene);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::Io);
  EXPECT_EQ(scene_error_message(missing.error()), "No such file or directory");
}

}  // namespace
}  // namespace veltrane::synth
