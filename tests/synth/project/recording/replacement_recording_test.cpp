/*
 * Exercises a recording from opening through storing, looking up, revising and evicting snapshots.
 * A store builds a snapshot, charges its byte cost against the budget and stamps it with the
 * recording's identity and the next sequence number; a lookup needs both. Commitment and outside
 * references decide what may be evicted, and a revision swaps a held snapshot for a new one. The
 * tests repeatedly check that a refused operation leaves the holdings and numbering as they were.
 */
#include "core/synth/project/recording/replacement_recording.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/recording/recording_identity.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/project/scene/scene_test_support.hpp"

namespace veltrane::synth {
namespace {

using E = ReplacementRecordingError;
// Both texts are compared in full with the formatted error, so a change of wording fails these
// tests.
constexpr const char* kForeignOwner =
    "source publication has incompatible effects or recording owners";
constexpr const char* kExhausted = "replacement snapshot capacity or byte budget is exhausted";

// The level is the only thing that varies, so two calls with different levels give setups of the
// same graph. Node 1 is the gain that the revisions below address.
fx::EffectsSetup recording_gain(double level = 0.5) {
  auto graph = fx::read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},)"
      R"({"id":1,"kind":"gain","parameters":{"level":)" +
      std::to_string(level) + R"(},"inputs":[{"source":0,"gain":1.0}]}],"output":1})");
  return fx::EffectsSetup{{{fx::EffectBus::master(), graph.value()}}};
}

// Carries a setup with level 0.5 and one update that moves node 1 to 0.25.
std::shared_ptr<const EffectControlRevision> recording_revision() {
  EffectControlUpdate update;
  update.node = 1;
  update.value = 0.25;
  return std::make_shared<const EffectControlRevision>(
      EffectControlRevision{recording_gain(), {update}});
}

// The defaults leave ample room, so a test overrides only the limit it wants to reach.
SharedReplacementRecording recording_of(std::uint32_t rate = 48000, std::uint64_t capacity = 16,
                                        std::uint64_t budget = kMaxRecordedSnapshotBytes) {
  return open_replacement_recording(rate, capacity, budget).value();
}

// The track stays 64 bits wide here; one FM source is enough to make a snapshot that can be
// revised.
std::vector<SourceRef> fm_on(std::uint64_t track) {
  std::vector<SourceRef> refs(1);
  refs[0].track = track;
  refs[0].instrument = InstrumentSpec{FmConfig{}, 0};
  return refs;
}

// Turns success and failure into one string, so a table can list "ok" beside error texts.
template <class T>
std::string recording_text(const ReplacementRecordingResult<T>& result) {
  return result ? std::string("ok") : fmt_replacement_recording_error(result.error());
}

TEST(ReplacementRecording, OpeningChecksTheRateFirstThenTheBounds) {
  // The cases sit on and just past each bound: capacity 1 to 1000000, budget 1 to 268435456 bytes,
  // rate 8000 to 384000. The case with rate 7999 and capacity 0 breaks two rules, and the rate
  // must be the one reported.
  const struct {
    const char* name;
    std::uint32_t rate;
    std::uint64_t capacity;
    std::uint64_t budget;
    std::string text;
  } cases[] = {
      {"capacity 0", 48000, 0, 1, kExhausted},
      {"capacity 1000001", 48000, 1000001, 1, kExhausted},
      {"budget 0", 48000, 1, 0, kExhausted},
      {"budget 268435457", 48000, 1, 268435457, kExhausted},
      {"rate 7999 before capacity 0", 7999, 0, 1, "recording sample rate must be8..=384kHz"},
      {"rate 384001", 384001, 1, 1, "recording sample rate must be8..=384kHz"},
      {"the largest bounds", 384000, 1000000, 268435456, "ok"},
      {"the smallest", 8000, 1, 1, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recording_text(open_replacement_recording(c.rate, c.capacity, c.budget)), c.text);
  }
  const auto first = recording_of();
  const auto second = recording_of();
  // Identities start above zero and grow, so a later recording cannot be mistaken for an earlier
  // one.
  EXPECT_NE(first->identity(), 0u);
  EXPECT_GT(second->identity(), first->identity());
}

TEST(ReplacementRecording, IdentitiesNeverWrap) {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  // Starting one below the maximum, the first take returns that value and moves the counter to the
  // maximum. From then on takes return nothing and the counter stays put, so the maximum itself is
  // never handed out.
  std::atomic<std::uint64_t> counter{kLast - 1};
  EXPECT_EQ(take_recording_identity(counter), kLast - 1);
  EXPECT_EQ(take_recording_identity(counter), std::nullopt);
  EXPECT_EQ(take_recording_identity(counter), std::nullopt);
  EXPECT_EQ(counter.load(), kLast);
}

TEST(ReplacementRecording, RecordsAtItsOwnRateOnly) {
  const auto recording = recording_of(44100);
  // The rate is checked before anything is built: an effect setup that
  // would not prepare still reports the rate.
  fx::EffectsSetup broken = recording_gain();
  // A second entry for the master bus is what keeps this setup from preparing.
  broken.buses.push_back(broken.buses[0]);
  // The second rate is the nearest float below 44100, so a check that rounds or allows a tolerance
  // would accept it. NaN compares false with everything, so it would slip past a check written as
  // less-than or greater-than.
  const float rates[] = {48000.0f, 44099.996f, std::nanf("")};
  for (const float rate : rates) {
    SCOPED_TRACE(rate);
    EXPECT_TRUE(
        record_effects_replacement(*recording, rate, broken).error().is<E::SampleRateDiffers>());
    EXPECT_TRUE(record_instrument_replacement(*recording, rate, fm_on(0))
                    .error()
                    .is<E::SampleRateDiffers>());
    EXPECT_TRUE(
        record_mapping_replacement(*recording, rate, {}).error().is<E::SampleRateDiffers>());
  }
  // At the right rate the same setup gets as far as being built and fails there instead. None of
  // the refusals has used up a number.
  EXPECT_TRUE(record_effects_replacement(*recording, 44100.0f, broken).error().is<E::Scene>());
  EXPECT_EQ(recording->holdings().next_sequence, 0u);

  const SharedSnapshot stored =
      record_instrument_replacement(*recording, 44100.0f, fm_on(3)).value();
  EXPECT_EQ(stored->stamp.recording_identity(), recording->identity());
  EXPECT_EQ(stored->stamp.sequence(), 0u);
  EXPECT_FALSE(stored->stamp.committed());
  EXPECT_EQ(stored->scene->sample_rate, 44100u);
  // Identity and sequence must both match; being off by one in either gives null.
  EXPECT_EQ(find_recorded_snapshot(*recording, recording->identity(), 0), stored);
  EXPECT_EQ(find_recorded_snapshot(*recording, recording->identity() + 1, 0), nullptr);
  EXPECT_EQ(find_recorded_snapshot(*recording, recording->identity(), 1), nullptr);
}

TEST(ReplacementRecording, HoldsUncommittedSnapshotsOnlyWhileSomeoneElseDoes) {
  const auto recording = recording_of(48000, 1);
  SharedSnapshot first = record_effects_replacement(*recording, 48000.0f, recording_gain()).value();
  // Held elsewhere and not committed: it occupies the one place.
  EXPECT_EQ(recording_text(record_effects_replacement(*recording, 48000.0f, recording_gain(0.25))),
            kExhausted);
  // Committed, it stays even once nobody else holds it.
  first->stamp.mark_committed();
  // The cost is copied first because the pointer is empty after the reset.
  const std::uint64_t first_cost = first->byte_cost;
  first.reset();
  // The only outside reference is gone, so commitment alone now keeps the place taken.
  EXPECT_EQ(recording_text(record_effects_replacement(*recording, 48000.0f, recording_gain(0.25))),
            kExhausted);
  EXPECT_EQ(recording->holdings().held, 1u);
  EXPECT_EQ(recording->holdings().total_bytes, first_cost);

  // The first recording's single place is held for good by a committed snapshot, so eviction needs
  // a new recording.
  const auto other = recording_of(48000, 1);
  SharedSnapshot dropped = record_effects_replacement(*other, 48000.0f, recording_gain()).value();
  dropped.reset();
  // Released while uncommitted: evicted by the next store, whose number
  // still follows it.
  const SharedSnapshot second =
      record_effects_replacement(*other, 48000.0f, recording_gain(0.25)).value();
  // Number 0 is not reused although its snapshot is gone, so a stale number finds nothing rather
  // than a different snapshot.
  EXPECT_EQ(second->stamp.sequence(), 1u);
  EXPECT_EQ(other->holdings().held, 1u);
  EXPECT_EQ(other->holdings().total_bytes, second->byte_cost);
  EXPECT_EQ(find_recorded_snapshot(*other, other->identity(), 0), nullptr);
}

TEST(ReplacementRecording, TheByteBudgetIsInclusive) {
  // Measures the cost outside any recording. The same setup is stored below, so its cost must come
  // out the same for the budget to be exact.
  const std::uint64_t cost = build_effects_replacement(recording_gain(), 48000).value()->byte_cost;
  const struct {
    std::uint64_t budget;
    bool stored;
  } cases[] = {{cost, true}, {cost - 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    const auto recording = recording_of(48000, 4, c.budget);
    const auto stored = record_effects_replacement(*recording, 48000.0f, recording_gain());
    EXPECT_EQ(stored.has_value(), c.stored);
    // A refused store adds no bytes and takes no number.
    EXPECT_EQ(recording->holdings().total_bytes, c.stored ? cost : 0u);
    EXPECT_EQ(recording->holdings().next_sequence, c.stored ? 1u : 0u);
  }
}

TEST(ReplacementRecording, ARevisionReplacesItsHeldSnapshotUnderANewNumber) {
  const auto recording = recording_of();
  const auto other = recording_of();
  const SharedSnapshot sources =
      record_instrument_replacement(*recording, 48000.0f, fm_on(1)).value();
  const SharedSnapshot effects =
      record_effects_replacement(*recording, 48000.0f, recording_gain()).value();
  const SharedSnapshot committed =
      record_instrument_replacement(*recording, 48000.0f, fm_on(2)).value();
  committed->stamp.mark_committed();
  const SharedSnapshot elsewhere =
      record_instrument_replacement(*other, 48000.0f, fm_on(1)).value();
  // Built directly and never stored, so no recording owns it.
  const SharedSnapshot unrecorded = snapshot_source_refs(48000, fm_on(1)).value();

  const std::uint64_t before = recording->holdings().total_bytes;
  const SharedSnapshot revised =
      record_control_revision(*recording, sources, recording_revision()).value();
  EXPECT_EQ(revised->kind, SnapshotKind::TracksWithEffects);
  // The revision keeps the snapshot it was made from, so that one stays alive inside it after
  // leaving the recording.
  EXPECT_EQ(revised->inner, sources);
  // Numbers 0, 1 and 2 went to the sources, the effects and the committed snapshot.
  EXPECT_EQ(revised->stamp.sequence(), 3u);
  EXPECT_FALSE(revised->stamp.committed());
  EXPECT_EQ(find_recorded_snapshot(*recording, recording->identity(), 0), nullptr);
  EXPECT_EQ(find_recorded_snapshot(*recording, recording->identity(), 3), revised);
  // The total moves by the difference of the two costs. With 300 bytes held, replacing 100 with
  // 150 would give 350. One snapshot leaves as one enters, so the held count stays at 3.
  EXPECT_EQ(recording->holdings().total_bytes, before - sources->byte_cost + revised->byte_cost);
  EXPECT_EQ(recording->holdings().held, 3u);

  // A revision needs an uncommitted source snapshot that this recording still holds. Each row
  // breaks one part of that, and all of them give the same error. The last row uses the snapshot
  // that the revision above pushed out.
  const struct {
    const char* name;
    SharedSnapshot snapshot;
  } refused[] = {
      {"a committed snapshot", committed},
      {"another recording's", elsewhere},
      {"one no recording holds", unrecorded},
      {"an effect setup", effects},
      {"a revision", revised},
      {"the snapshot already revised", sources},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recording_text(record_control_revision(*recording, c.snapshot, recording_revision())),
              kForeignOwner);
  }
  EXPECT_EQ(recording->holdings().next_sequence, 4u);

  // This snapshot also belongs to another recording, so the result shows that the rate is checked
  // before ownership.
  const auto slow = recording_of(44100);
  const SharedSnapshot at_44100 = record_instrument_replacement(*slow, 44100.0f, fm_on(0)).value();
  EXPECT_TRUE(record_control_revision(*recording, at_44100, recording_revision())
                  .error()
                  .is<E::SampleRateDiffers>());
}

TEST(ReplacementRecording, ARevisionMustFitTheBudget) {
  const auto probe = recording_of();
  const SharedSnapshot sized = record_instrument_replacement(*probe, 48000.0f, fm_on(0)).value();
  // Learns the exact cost of the revision from a recording with plenty of room.
  const std::uint64_t revised_cost =
      record_control_revision(*probe, sized, recording_revision()).value()->byte_cost;
  const struct {
    std::uint64_t budget;
    bool revised;
  } cases[] = {{revised_cost, true}, {revised_cost - 1, false}};
  // At a budget of exactly the revised cost, the revision fits only if the old snapshot's bytes
  // are given back as part of the swap. Counting both at once would exceed the budget. One byte
  // less must refuse it, while still leaving room for the original.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    const auto recording = recording_of(48000, 4, c.budget);
    const SharedSnapshot held =
        record_instrument_replacement(*recording, 48000.0f, fm_on(0)).value();
    const auto revised = record_control_revision(*recording, held, recording_revision());
    EXPECT_EQ(recording_text(revised), c.revised ? "ok" : kExhausted);
    // A refused revision leaves the held snapshot, the total and the number.
    EXPECT_EQ(recording->holdings().total_bytes, c.revised ? revised_cost : held->byte_cost);
    EXPECT_EQ(recording->holdings().next_sequence, c.revised ? 2u : 1u);
    // Number 0 still finds the original after a refusal and finds nothing after a revision.
    EXPECT_EQ(find_recorded_snapshot(*recording, recording->identity(), 0) == held, !c.revised);
  }
}

// Changes only the value of macro 0, so patches made here share a shape and can replace one
// another. The lookup with at throws if the preset has no macros.
Patch warm_with_brightness(float value) {
  Patch patch = build_preset_modular_warm_poly();
  patch.macros.at(0).value = MappingValue::binary32(value);
  return patch;
}

TEST(ReplacementRecording, MappingReplacementsSaveTheValuesOfTheNewPrograms) {
  const SharedProgram running = compile_patch(warm_with_brightness(0.25f)).value();
  const SharedProgram brighter = compile_patch(warm_with_brightness(0.75f)).value();
  const SharedProgram other_shape = compile_patch(build_preset_modular_phase_bell()).value();
  // The installed source is the running program in every case, and the program argument is what
  // replaces it. Without an installed source there is nothing to compare the new shape with.
  const auto patch_for = [&](const SharedProgram& program, std::uint64_t track, bool installed) {
    TrackPatch patch;
    if (installed) patch.installed_source = InstalledModularSource{running.clone(), false};
    patch.program = program.clone();
    patch.track = track;
    patch.voices = 6;
    return patch;
  };

  std::vector<TrackPatch> patches;
  // Track 4 comes before track 1 on purpose: the snapshot must keep the order given, not sort it.
  // The second entry replaces the running program with one of equal values.
  patches.push_back(patch_for(brighter, 4, true));
  patches.push_back(patch_for(running, 1, true));
  const SharedSnapshot snapshot = build_mapping_replacement(48000, patches).value();
  EXPECT_EQ(snapshot->kind, SnapshotKind::PatchTracks);
  EXPECT_EQ(snapshot->tracks, (std::vector<std::uint32_t>{4, 1}));
  ASSERT_EQ(snapshot->track_controls.size(), 2u);
  // Source 0 belongs to track 4, the first patch given, so it must hold the brighter program and
  // its six voices.
  const auto& first = snapshot->scene->timeline.sources[0];
  EXPECT_EQ(first.voice_count, 6u);
  EXPECT_EQ(first.gain, 1.0f);
  EXPECT_FALSE(first.notes.has_value());
  EXPECT_TRUE(std::get<ModularSceneSource>(first.settings).program.same_record(brighter));
  // The saved macro value is the new program's.
  bool found = false;
  for (const ModularParamChange& control : snapshot->track_controls[0].controls) {
    if (const auto* macro = std::get_if<MacroChange>(&control)) {
      EXPECT_EQ(macro->value, 0.75f);
      found = true;
    }
  }
  // Without this flag, a snapshot with no macro changes would skip the comparison in the loop and
  // pass.
  EXPECT_TRUE(found);
  // The payload reads back to the same snapshot.
  SceneDecodeContext context;
  // The split needs the track count, here 2, to cut the scene document out of the payload. The
  // scene is then decoded on its own and joined with the whole payload again, and the bytes must
  // match exactly.
  const auto scene_bytes = split_patch_tracks_payload(*snapshot->payload, 2).value();
  auto scene =
      std::make_shared<const ColdScene>(decode_scene_document(scene_bytes, context).value());
  EXPECT_EQ(
      *decode_patch_tracks_payload(snapshot->tracks, scene, *snapshot->payload).value()->payload,
      *snapshot->payload);

  const struct {
    const char* name;
    const SharedProgram* program;
    std::uint64_t track;
    bool installed;
  } refused[] = {
      {"a program of another shape", &other_shape, 0, true},
      {"no running program", &brighter, 0, false},
      {"track 256", &brighter, 256, true},
      // Narrowed carelessly, 2^32 would become track 0.
      {"track 2^32", &brighter, std::uint64_t{1} << 32, true},
  };
  // Each row is built alone, so a refusal can come only from that row's patch.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::vector<TrackPatch> one;
    one.push_back(patch_for(*c.program, c.track, c.installed));
    const auto built = build_mapping_replacement(48000, one);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, SceneError::Kind::InvalidFile);
  }
  const auto recording = recording_of();
  const SharedSnapshot recorded = record_mapping_replacement(*recording, 48000.0f, patches).value();
  // Recording yields the same payload as building directly, so identity and number live in the
  // stamp and not in the saved bytes.
  EXPECT_EQ(*recorded->payload, *snapshot->payload);
  EXPECT_EQ(recorded->stamp.recording_identity(), recording->identity());
}

}  // namespace
}  // namespace veltrane::synth
