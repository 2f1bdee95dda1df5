/*
 * Checks how a live replacement becomes a snapshot, a payload of bytes with its track list beside
 * it, and how the payload turns back into the same snapshot. Scenes are encoded first and then
 * handed to the snapshot functions for sources, patches with controls, effects, or tracks wrapped
 * with effects. The rebuilding tests decode a payload with the same tracks and scene content and
 * expect identical bytes. Bad track lists, rates and combinations have to come back as errors,
 * which the tests read through error_of.
 */
#include "core/synth/project/snapshot/replacement_snapshot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/engine/replacement/track/track_replacement.hpp"
#include "tests/synth/project/scene/scene_test_support.hpp"

namespace veltrane::synth {
namespace {

using Tracks = std::vector<std::uint32_t>;

// Encodes at 48000, the rate that a snapshot of the scene later reports. Apart from the sources
// and the optional effects everything keeps its default, since a snapshot of source tracks refuses
// a scene that holds more than sources.
std::shared_ptr<const ColdScene> sources_scene(std::vector<SceneSource> sources,
                                               fx::EffectsSetup effects = {}) {
  SceneTimeline timeline;
  timeline.sources = std::move(sources);
  SceneEngineSettings settings;
  settings.effects = std::move(effects);
  return std::make_shared<const ColdScene>(
      encode_scene_document(48000, timeline, settings).value());
}

SceneSource fm_source() { return make_scene_source(FmConfig{}, 0, 1.0f, std::nullopt); }
SceneSource warm_source() {
  return make_scene_source(scene_test::compiled_source(scene_test::warm(27)), 0, 1.0f,
                           std::nullopt);
}

fx::EffectsSetup snapshot_master_gain() {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":0.5},"inputs":[{"source":0,"gain":1.0}]}],)"
      R"("output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

std::shared_ptr<const EffectControlRevision> gain_replacement() {
  EffectControlUpdate update;
  // Node 1 is the gain in snapshot_master_gain's graph. The new value 0.25 differs from the 0.5 in
  // that graph, so the update is a real change.
  update.node = 1;
  update.value = 0.25;
  return std::make_shared<const EffectControlRevision>(
      EffectControlRevision{snapshot_master_gain(), {update}});
}

// Success is reported as Io, a kind that no test here expects. Input that is wrongly accepted
// therefore fails the comparison, and no error is read from a result that has none.
SceneError::Kind error_of(const SceneResult<SharedSnapshot>& result) {
  return result ? SceneError::Kind::Io : result.error().kind;
}

// Track references as a live replacement hands them over: a modular program
// (whose patch must travel with it), a sampler and an FM model.
std::vector<SourceRef> replacement_refs(std::vector<std::uint64_t> tracks) {
  const ModularSceneSource warm = scene_test::compiled_source(scene_test::warm(27));
  const SceneSample sample = scene_test::planar_sample(64, 48000, 0.5f);
  std::vector<SourceRef> refs;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    SourceRef ref;
    ref.track = tracks[i];
    // The kind follows the position in the list, not the track number: {7, 2, 255} gives a modular
    // source on 7, a sampler on 2 and FM on 255. The voice counts 4, 0 and 2 differ, so mixed-up
    // sources would show in the encoded bytes.
    switch (i % 3) {
      case 0:
        ref.instrument = InstrumentSpec{ModularInstrumentSpec(warm.program.clone()), 4};
        break;
      case 1:
        ref.instrument = InstrumentSpec{SamplerInstrumentSpec{SamplerConfig{}, sample}, 0};
        break;
      default:
        ref.instrument = InstrumentSpec{FmConfig{}, 2};
    }
    refs.push_back(std::move(ref));
  }
  return refs;
}

TEST(ReplacementSnapshot, SourceRefsBecomeAScenesOfTheirSourcesInTheirOrder) {
  // The tracks are deliberately not ascending, so a snapshot that sorted them would fail.
  const std::vector<SourceRef> refs = replacement_refs({7, 2, 255});
  const SharedSnapshot snapshot = snapshot_source_refs(48000, refs).value();
  EXPECT_EQ(snapshot->kind, SnapshotKind::SourceTracks);
  EXPECT_EQ(snapshot->tracks, (Tracks{7, 2, 255}));
  // Each track adds 8 bytes to the cost, here 24 on top of the payload.
  EXPECT_EQ(snapshot->byte_cost, snapshot->payload->size() + 3 * 8);
  EXPECT_EQ(*snapshot->payload, *snapshot->scene->document);
  EXPECT_TRUE(snapshot->stamp.committed());

  // The scene holds the sources alone, as a scene written from them would.
  SceneTimeline timeline;
  // Voices, gains and order must repeat what replacement_refs sets up. The patch is compiled and
  // the sample built anew, so equal payloads show that the bytes depend on content and not on
  // which objects were used.
  timeline.sources.push_back(
      make_scene_source(scene_test::compiled_source(scene_test::warm(27)), 4, 1.0f, {}));
  timeline.sources.push_back(make_scene_source(
      SamplerInstrumentSpec{SamplerConfig{}, scene_test::planar_sample(64, 48000, 0.5f)}, 0, 1.0f,
      {}));
  timeline.sources.push_back(make_scene_source(FmConfig{}, 2, 1.0f, {}));
  const ColdScene expected = encode_scene_document(48000, timeline, {}).value();
  EXPECT_EQ(*snapshot->payload, *expected.document);
  // The modular source keeps the very program it was given.
  const auto& modular = std::get<ModularSceneSource>(snapshot->scene->timeline.sources[0].settings);
  const auto& given = std::get<ModularInstrumentSpec>(refs[0].instrument.model);
  EXPECT_TRUE(modular.program.same_record(given.program));
}

TEST(ReplacementSnapshot, SourceRefsRefuseWhatNoTrackListOrSceneAdmits) {
  using K = SceneError::Kind;
  // The numbers 0 to 64 are distinct and in range, which leaves their count as the one thing wrong
  // with this list.
  std::vector<std::uint64_t> sixty_five(65);
  for (std::size_t i = 0; i < sixty_five.size(); ++i) sixty_five[i] = i;
  const struct {
    const char* name;
    std::uint32_t rate;
    std::vector<std::uint64_t> tracks;
    K error;
  } cases[] = {
      {"no references", 48000, {}, K::InvalidFile},
      {"track 256", 48000, {256}, K::InvalidFile},
      // Narrowed carelessly, 2^32 would become track 0.
      {"track 2^32", 48000, {std::uint64_t{1} << 32}, K::InvalidFile},
      {"track 2^64 - 1", 48000, {~std::uint64_t{0}}, K::InvalidFile},
      {"repeated track", 48000, {3, 4, 3}, K::InvalidFile},
      {"65 tracks", 48000, sixty_five, K::InvalidFile},
      {"rate below 8000", 7999, {0}, K::InvalidSampleRate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(snapshot_source_refs(c.rate, replacement_refs(c.tracks))), c.error);
  }
  // A modular reference without a program has no patch to save.
  std::vector<SourceRef> empty_program(1);
  empty_program[0].instrument = InstrumentSpec{ModularInstrumentSpec(), 0};
  EXPECT_EQ(error_of(snapshot_source_refs(48000, empty_program)), K::InvalidFile);
}

TEST(ReplacementSnapshot, SourceTracksCheckTheTrackListAndAScenesOfSourcesOnly) {
  using K = SceneError::Kind;
  const auto one = sources_scene({fm_source()});
  // Two sources let the list {3, 3} match the scene in length, so its refusal is due to the
  // repetition.
  const auto two = sources_scene({fm_source(), fm_source()});
  const struct {
    const char* name;
    Tracks tracks;
    std::shared_ptr<const ColdScene> scene;
    // No value means that the snapshot must be accepted.
    std::optional<K> error;
  } cases[] = {
      {"one track", {7}, one, std::nullopt},
      {"track 255", {255}, one, std::nullopt},
      {"track 256", {256}, one, K::InvalidFile},
      {"empty list", {}, one, K::InvalidFile},
      {"65 tracks", Tracks(65, 0), one, K::InvalidFile},
      {"more tracks than sources", {1, 2}, one, K::InvalidFile},
      {"repeated track", {3, 3}, two, K::InvalidFile},
      {"a scene with effects",
       {0},
       sources_scene({fm_source()}, snapshot_master_gain()),
       K::InvalidFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto snapshot = snapshot_source_tracks(c.tracks, c.scene);
    if (c.error) {
      EXPECT_EQ(error_of(snapshot), *c.error);
      continue;
    }
    ASSERT_TRUE(snapshot.has_value());
    const ReplacementSnapshot& s = **snapshot;
    EXPECT_EQ(*s.payload, *c.scene->document);
    // The payload is the scene document alone, so the track list is charged on top: 8 bytes for a
    // single track.
    EXPECT_EQ(s.byte_cost, s.payload->size() + 8 * c.tracks.size());
    EXPECT_TRUE(s.stamp.committed());
    EXPECT_EQ(s.stamp.recording_identity(), 0u);
    EXPECT_EQ(Tracks(resolve_track_source_slice(s).begin(), resolve_track_source_slice(s).end()),
              c.tracks);
    // A snapshot of sources has no controls to give, not even for the valid index 0.
    EXPECT_FALSE(snapshot_track_controls(s, 0).has_value());
  }
}

TEST(ReplacementSnapshot, PatchTracksRebuildFromTheirPayload) {
  const auto scene = sources_scene({warm_source()});
  const TrackControls controls;
  const auto snapshot = snapshot_patch_tracks(Tracks{4}, scene, {controls}).value();
  EXPECT_EQ(snapshot->kind, SnapshotKind::PatchTracks);
  // Controls are looked up by position in the track list: track 4 is the first entry and so has
  // index 0. Index 1 lies past the end and gives no value.
  ASSERT_TRUE(snapshot_track_controls(*snapshot, 0).has_value());
  EXPECT_EQ(snapshot_track_controls(*snapshot, 0)->size(), controls.controls.size());
  // The program's own state as the baseline, applied unchanged.
  const GlobalControlState own = project_global_controls(
      std::get<ModularSceneSource>(scene->timeline.sources[0].settings).patch);
  TrackControls with_globals = controls;
  with_globals.global_controls = GlobalControlsPair{own, own};
  EXPECT_TRUE(snapshot_patch_tracks(Tracks{4}, scene, {with_globals}).has_value());
  // Changes the target alone. The baseline still matches the patch, so the refusal comes from a
  // global change that the scene's program does not contain.
  with_globals.global_controls->to.voice.gain += 0.125f;
  EXPECT_EQ(error_of(snapshot_patch_tracks(Tracks{4}, scene, {with_globals})),
            SceneError::Kind::InvalidFile);
  EXPECT_FALSE(snapshot_track_controls(*snapshot, 1).has_value());

  // The scene part has to be split off and decoded first, because rebuilding takes the decoded
  // scene as well as the whole payload. The 1 is the number of tracks the payload was made for.
  const auto scene_bytes = split_patch_tracks_payload(*snapshot->payload, 1).value();
  SceneDecodeContext context;
  const auto decoded =
      std::make_shared<const ColdScene>(decode_scene_document(scene_bytes, context).value());
  const auto rebuilt = decode_patch_tracks_payload(Tracks{4}, decoded, *snapshot->payload).value();
  EXPECT_EQ(*rebuilt->payload, *snapshot->payload);
  // A list of two tracks does not fit a payload and scene made for one.
  EXPECT_EQ(error_of(decode_patch_tracks_payload(Tracks{4, 5}, decoded, *snapshot->payload)),
            SceneError::Kind::InvalidFile);

  // A parameter the program lacks, or a built-in source, is refused.
  TrackControls changed = controls;
  // The added change names 9999, which the warm program does not have; the rest of the controls
  // was accepted above.
  changed.controls.push_back(ParameterChange{{9999, ParameterId{}}, 0.5f});
  EXPECT_EQ(error_of(snapshot_patch_tracks(Tracks{4}, scene, {changed})),
            SceneError::Kind::InvalidFile);
  EXPECT_EQ(error_of(snapshot_patch_tracks(Tracks{4}, sources_scene({fm_source()}), {controls})),
            SceneError::Kind::InvalidFile);
}

TEST(ReplacementSnapshot, TracksWithEffectsWrapSourcesOrPatchesOnly) {
  const auto scene = sources_scene({fm_source()});
  const auto inner = snapshot_source_tracks(Tracks{2}, scene).value();
  const auto wrapped = snapshot_tracks_with_effects(inner, gain_replacement()).value();
  EXPECT_EQ(Tracks(resolve_track_source_slice(*wrapped).begin(),
                   resolve_track_source_slice(*wrapped).end()),
            Tracks{2});
  // The track is charged once, as in the inner snapshot, and the effects count through the longer
  // payload.
  EXPECT_EQ(wrapped->byte_cost, wrapped->payload->size() + 8);
  EXPECT_EQ(snapshot_sample_rate(*wrapped), 48000u);
  // The wrapped snapshot is neither of sources nor of patches, so it cannot be wrapped a second
  // time.
  EXPECT_EQ(error_of(snapshot_tracks_with_effects(wrapped, gain_replacement())),
            SceneError::Kind::InvalidFile);

  const auto split = split_tracks_with_effects_payload(*wrapped->payload, 1).value();
  // The payload records the kind of the inner snapshot, so a reader can tell sources from patches
  // without being told.
  EXPECT_EQ(split.inner_kind, SnapshotKind::SourceTracks);
  const auto rebuilt =
      decode_tracks_with_effects_payload(Tracks{2}, scene, *wrapped->payload).value();
  EXPECT_EQ(*rebuilt->payload, *wrapped->payload);

  // Effects alone have no tracks and no scene to take a rate from, so the rate is passed in. 44100
  // differs from the 48000 used elsewhere, which shows that the given value is kept.
  const auto effects = build_effects_replacement(snapshot_master_gain(), 44100).value();
  EXPECT_TRUE(resolve_track_source_slice(*effects).empty());
  EXPECT_EQ(effects->byte_cost, effects->payload->size());
  EXPECT_EQ(snapshot_sample_rate(*effects), 44100u);
  EXPECT_EQ(error_of(snapshot_tracks_with_effects(effects, gain_replacement())),
            SceneError::Kind::InvalidFile);
  // 7999 is one below the lowest rate accepted, the same bound that source references meet.
  EXPECT_EQ(error_of(build_effects_replacement(snapshot_master_gain(), 7999)),
            SceneError::Kind::InvalidSampleRate);
}

}  // namespace
}  // namespace veltrane::synth
