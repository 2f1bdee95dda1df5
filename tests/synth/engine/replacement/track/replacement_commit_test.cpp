/*
 * Drives track replacement from setup to collection on small engines made of test sources. A test
 * builds a rig, wraps new sources in a group, publishes it through the producer handle, and lets a
 * direct commit or the render loop take it. The engine then swaps the sources of the whole group
 * or refuses the whole group. An old source that still sounds lives on as a tail and keeps its
 * group from coming back, so results can only be collected once that tail has died. The later
 * tests send effects, effect controls and recordings along with a group, and check when voice
 * workers may be prepared.
 */
#include "core/synth/engine/replacement/track/replacement_commit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fx/runtime/effect_runtime_node.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/recording/recording_sink.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/replacement/track/replacement_test_source.hpp"

namespace veltrane::synth {
namespace {

using replacement_test::make_tail;
using replacement_test::Tail;
using replacement_test::TailState;
using Error = TrackReplacementError;

// Length of the rig's buffers and the frame count passed to a direct commit, so both ways of
// committing work on the same block size.
constexpr std::size_t kBlock = 256;

// An engine of test sources with replacement enabled, its producer handle,
// and the states of every source that was ever given to it.
struct Rig {
  SynthEngine engine;
  std::optional<ReplacementProducer> producer;
  // Shared with the sources, so a test can still read a state after the engine has destroyed the
  // source it belongs to.
  std::vector<std::shared_ptr<TailState>> tracks;
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);

  void render() {
    // Tells the test sources that they run on the audio thread for the length of this call. It is
    // cleared before the assertion, because a failing ASSERT returns at once and would leave it
    // set.
    replacement_test::on_audio_thread = true;
    auto rendered = render_block(engine, left, right, {});
    replacement_test::on_audio_thread = false;
    ASSERT_TRUE(rendered.has_value());
  }

  // Commits without rendering. An empty result means that no group was settled: either none was
  // pending, or the pending one still waits for a lease slot. A refusal is a result of its own,
  // with refused set. Null reservations mean that no track is reserved.
  std::optional<CommitOutcome> commit(const TrackReservations* reservations = nullptr) {
    replacement_test::on_audio_thread = true;
    auto outcome = commit_replacement(engine, reservations, kBlock);
    replacement_test::on_audio_thread = false;
    return outcome;
  }

  // Collects every returned group; answers the member results in order.
  std::vector<MemberResult> collect() {
    std::vector<MemberResult> results;
    // The callback owns the group, which is freed when the callback returns. Results are therefore
    // copied out first, and old sources that went back with the group are freed here, on the
    // collecting side.
    collect_replacements(*producer, [&](std::unique_ptr<PreparedReplacement> group) {
      for (const PreparedMember& member : group->members) results.push_back(member.result);
    });
    return results;
  }
};

// Builds an engine with one track for each source. The default tail capacity of 2 and ceiling of 0
// suit tests that are not about those values. It checks with EXPECT, since ASSERT cannot be used
// in a function that returns a value.
Rig make_rig(std::vector<TailState> sources, std::uint64_t tail_capacity = 2, float ceiling = 0.0f,
             std::optional<GraphWorkLimits> limits = std::nullopt) {
  Rig rig;
  EngineSpec spec;
  // The setup refuses a sounding source: sources start to sound after it.
  for (TailState initial : sources) {
    initial.sounding = false;
    Tail tail = make_tail(initial);
    // The state is kept before the source moves into the engine, as tracks[t] must stay the state
    // of the first source of track t.
    rig.tracks.push_back(tail.state);
    TrackSpec track;
    track.instrument.instrument = std::move(tail.source);
    spec.tracks.push_back(std::move(track));
  }
  EngineBuildConfig config;
  config.replacement = ReplacementSetup{tail_capacity, ceiling};
  config.work_limits = limits;
  auto built = build_engine(std::move(spec), config, 48000.0f);
  EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
  rig.engine = std::move(*built);
  rig.producer = engine_replacement_handle(rig.engine);
  EXPECT_TRUE(rig.producer.has_value());
  // Setup is over, so the wanted sounding flags can be put back through the shared states.
  for (std::size_t t = 0; t < sources.size(); ++t) rig.tracks[t]->sounding = sources[t].sounding;
  return rig;
}

struct NewSource {
  std::uint64_t track = 0;
  TailState initial;
  // The generation that the track must have at commit. Without a value the member fits whatever
  // generation the track has reached.
  std::optional<std::uint64_t> expected;
};

// A group built as preparation builds source members, around test sources.
std::unique_ptr<PreparedReplacement> group_of(
    const ReplacementProducer& producer, const std::vector<NewSource>& members,
    std::vector<std::shared_ptr<TailState>>* states = nullptr) {
  auto group = std::make_unique<PreparedReplacement>();
  for (const NewSource& each : members) {
    Tail tail = make_tail(each.initial);
    // Hands out the states of the new sources, in member order, for tests that follow a source
    // after it was swapped in.
    if (states != nullptr) states->push_back(tail.state);
    PreparedMember member;
    member.expected_generation = each.expected;
    // The alignment is built for a source of latency 0 against the engine's own reservation, and
    // the gain starts at 1, so neither gets in the way of the sources under test.
    member.kind = SourceMember{
        tail.state->work, build_track_alignment(0.0f, producer.handle->latency_reservation),
        std::move(tail.source), gain_smoother_new(1.0, kGainSmoothingMs, 48000.0)};
    member.track = each.track;
    // Ties the member to one engine: the commit refuses a member whose handle came from another
    // one.
    member.handle = producer.handle;
    group->members.push_back(std::move(member));
  }
  return group;
}

// For publications that must find the slot empty. A group left pending from before would come back
// here and fail the second assertion, so tests of superseding publish by themselves.
void publish(Rig& rig, std::unique_ptr<PreparedReplacement> group) {
  ReplacementPublication published = publish_replacement(*rig.producer, std::move(group));
  ASSERT_TRUE(published.accepted);
  ASSERT_EQ(published.group, nullptr);
}

// Turns either kind of result into text, so that one string comparison checks both the kind and
// its numbers, such as "committed 1".
std::string result_text(const MemberResult& result) {
  if (const auto* committed = std::get_if<MemberCommitted>(&result)) {
    return "committed " + std::to_string(committed->generation);
  }
  return fmt_track_replacement_error(std::get<Error>(result));
}

TailState sounding() {
  TailState state;
  state.sounding = true;
  return state;
}

// The rows break several rules at once to fix the order of the checks. The policy rows have also
// rendered, yet report the policy. The "rendered" row has a latency of 100 over a ceiling of 0,
// yet reports the running state. Only an engine that has not rendered gets as far as the latency
// check, where a latency equal to the ceiling still passes.
TEST(ReplacementSetup, ChecksPolicyFirstThenRunningStateThenLatency) {
  struct Case {
    const char* name;
    std::uint64_t capacity;
    float ceiling;
    bool rendered;
    float latency;
    std::string expected;
  };
  const std::string policy = "invalid replacement latency reservation or tail capacity";
  const std::string running =
      "track replacement must be enabled before rendering, sounding notes or publishing telemetry";
  const std::vector<Case> cases{
      {"ceiling -1", 4, -1.0f, true, 0.0f, policy},
      {"ceiling NaN", 4, NAN, true, 0.0f, policy},
      {"ceiling 65537", 4, 65537.0f, true, 0.0f, policy},
      {"capacity 0", 0, 10.0f, true, 0.0f, policy},
      {"capacity 65", 65, 10.0f, true, 0.0f, policy},
      {"rendered", 1, 0.0f, true, 100.0f, running},
      {"latency above", 4, 24.5f, false, 25.5f,
       "instrument latency 25.5 exceeds reserved native ceiling 24.5"},
      {"latency equal", 4, 24.5f, false, 24.5f, ""},
      {"ceiling 0 capacity 1", 1, 0.0f, false, 0.0f, ""},
      {"largest policy", 64, 65536.0f, false, 65536.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TailState initial;
    initial.latency = c.latency;
    Tail tail = make_tail(initial);
    EngineSpec spec;
    TrackSpec track;
    track.instrument.instrument = std::move(tail.source);
    spec.tracks.push_back(std::move(track));
    // Built without replacement, so that the setup can be called and judged by itself below.
    SynthEngine engine = engine_control_build(48000.0f, std::move(spec));
    if (c.rendered) {
      // Empty buffers are enough: a render of no frames already counts as having started.
      ASSERT_TRUE(render_block(engine, {}, {}, {}).has_value());
    }
    auto enabled = engine_replacement_setup(std::move(engine), c.capacity, c.ceiling);
    if (c.expected.empty()) {
      ASSERT_TRUE(enabled.has_value()) << fmt_track_replacement_error(enabled.error());
      const float reservation =
          enabled->telemetry->latency_reservation.load(std::memory_order_relaxed);
      EXPECT_GE(reservation - c.ceiling, 32.0f);
      EXPECT_EQ(engine_replacement_handle(*enabled)->handle->tail_capacity, c.capacity);
    } else {
      ASSERT_FALSE(enabled.has_value());
      EXPECT_EQ(fmt_track_replacement_error(enabled.error()), c.expected);
    }
  }
}

// Two further ways to count as running: a source that already sounds, and telemetry that someone
// else holds.
TEST(ReplacementSetup, RefusesASoundingSourceOrSharedTelemetry) {
  for (const bool share : {false, true}) {
    SCOPED_TRACE(share ? "shared telemetry" : "sounding source");
    Tail tail = make_tail(share ? TailState{} : sounding());
    EngineSpec spec;
    TrackSpec track;
    track.instrument.instrument = std::move(tail.source);
    spec.tracks.push_back(std::move(track));
    SynthEngine engine = engine_control_build(48000.0f, std::move(spec));
    std::shared_ptr<EngineTelemetry> observer;
    // The second owner must outlive the setup call, so it is declared outside this condition.
    if (share) observer = engine.telemetry;
    auto enabled = engine_replacement_setup(std::move(engine), 2, 0.0f);
    ASSERT_FALSE(enabled.has_value());
    EXPECT_TRUE(enabled.error().is<Error::AlreadyRunning>());
  }
}

TEST(ReplacementSetup, ReservationLeavesAtLeast32SamplesAboveTheCeiling) {
  // Near the top of the range a float sum rounds; the reservation must
  // still leave the full kernel length.
  for (const float ceiling : {0.0f, 24.5f, 65535.99f, 65536.0f}) {
    SCOPED_TRACE(ceiling);
    SynthEngine engine = engine_control_build(48000.0f, EngineSpec{});
    auto enabled = engine_replacement_setup(std::move(engine), 1, ceiling);
    ASSERT_TRUE(enabled.has_value());
    const float reservation =
        enabled->telemetry->latency_reservation.load(std::memory_order_relaxed);
    // The difference is taken in double, so that the check itself does not round. As a float
    // 65535.99 is 65535.98828125; adding 32 in float gives 65567.984375, only 31.99609375 above
    // the ceiling, which this check would catch.
    EXPECT_GE(static_cast<double>(reservation) - static_cast<double>(ceiling), 32.0);
  }
}

TEST(ReplacementCommit, SwapsTheSourceCarriesSustainAndExpressionAndKeepsTheOldTail) {
  Rig rig = make_rig({sounding(), TailState{}});
  const Expression expression{2.0f, 0.5f, 0.25f, 0.125f};
  // Pedal and expression are put on the track before the swap. The new source has seen neither, so
  // it can only get them from the commit.
  engine_apply_command(rig.engine, EngineCommand{engine_command::Note{
                                       0, NoteCommand{NoteCommand::SustainPedal{true}}}});
  rig.engine.tracks[0].channel_expression = expression;
  std::vector<std::shared_ptr<TailState>> incoming;
  // Track 0 is still at generation 0, which is what the member expects.
  publish(rig, group_of(*rig.producer, {{0, sounding(), 0}}, &incoming));

  std::optional<CommitOutcome> outcome;
  {
    // Only the commit runs inside the real-time scope; building the group, publishing and checking
    // stay outside.
    veltrane::test::RealTimeScope real_time;
    outcome = rig.commit();
  }
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->refused);
  ASSERT_EQ(outcome->member_count, 1u);
  // Track 0, now at generation 1. Track 1 was not in the group and is not listed.
  EXPECT_EQ(outcome->members[0], (CommittedMember{0, 1}));
  EXPECT_EQ(rig.engine.tracks[0].generation, 1u);
  // The telemetry counter follows the generation, so other threads can see the swap without
  // touching the engine.
  EXPECT_EQ(rig.engine.telemetry->track_counters[0].load(), 1u);
  EXPECT_EQ(incoming[0]->sustain, std::optional<bool>(true));
  EXPECT_EQ(incoming[0]->expression, std::optional<Expression>(expression));
  // The old source had its pedal lifted and its notes released, and still
  // sounds: it is an old tail now.
  EXPECT_EQ(rig.tracks[0]->sustain, std::optional<bool>(false));
  EXPECT_EQ(rig.tracks[0]->notes_off, 1);
  EXPECT_EQ(old_tail_active_voices(rig.engine, 0), 1u);
  EXPECT_TRUE(track_has_activity(rig.engine, 0));
  EXPECT_FALSE(engine_all_sources_quiescent(rig.engine));

  // Both sound: the new source through the track and the old one as a tail.
  rig.render();
  const float expected_each = 0.25f;
  // Two sources at 0.25 each add up to 0.5. A lost tail would leave 0.25.
  EXPECT_FLOAT_EQ(rig.left[kBlock - 1], 2.0f * expected_each);
  // The tail still sounds, so the group that carries it is not given back yet.
  EXPECT_TRUE(rig.collect().empty());
}

// Follows an old source to its end: the commit makes it a tail, rendering lets go of it once it is
// silent, and only the collection destroys it.
TEST(ReplacementCommit, NothingIsFreedOnTheAudioThread) {
  Rig rig = make_rig({sounding()}, 1);
  publish(rig, group_of(*rig.producer, {{0, TailState{}, std::nullopt}}));
  {
    veltrane::test::RealTimeScope real_time;
    ASSERT_TRUE(rig.commit().has_value());
  }
  // The old tail dies away; rendering lets go of it without freeing it.
  rig.tracks[0]->sounding = false;
  {
    veltrane::test::RealTimeScope real_time;
    rig.render();
    rig.render();
  }
  // The engine no longer counts the tail, but the source must still exist, waiting to be
  // collected.
  EXPECT_EQ(rig.tracks[0]->destroyed, 0);
  EXPECT_EQ(old_tail_active_voices(rig.engine, 0), 0u);
  const std::vector<MemberResult> results = rig.collect();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(result_text(results[0]), "committed 1");
  // Collection freed the group and the old source with it, off the audio
  // thread.
  EXPECT_EQ(rig.tracks[0]->destroyed, 1);
  EXPECT_EQ(rig.tracks[0]->destroyed_on_audio_thread, 0);
}

// A silent source needs no tail, so its group can be collected right after the commit, with no
// render in between.
TEST(ReplacementCommit, AnIdleOldSourceGoesBackAtOnce) {
  Rig rig = make_rig({TailState{}}, 1);
  publish(rig, group_of(*rig.producer, {{0, TailState{}, std::nullopt}}));
  ASSERT_TRUE(rig.commit().has_value());
  EXPECT_EQ(rig.tracks[0]->destroyed_on_audio_thread, 0);
  // The alignment of an idle source still holds nothing, so no tail is kept.
  EXPECT_EQ(rig.collect().size(), 1u);
  EXPECT_EQ(rig.tracks[0]->destroyed, 1);
}

TEST(ReplacementCommit, StaleGenerationRefusesEveryMemberAndChangesNoTrack) {
  Rig rig = make_rig({TailState{}, TailState{}, TailState{}});
  // Moves track 1 to generation 1, so that a later member expecting 0 is stale.
  publish(rig, group_of(*rig.producer, {{1, TailState{}, std::nullopt}}));
  ASSERT_TRUE(rig.commit().has_value());
  rig.collect();
  // Kept only to compare addresses: a refusal must leave the very same sources in place, not equal
  // ones.
  const InstrumentSource* before0 = rig.engine.tracks[0].source.get();
  const InstrumentSource* before1 = rig.engine.tracks[1].source.get();

  // Track 0 would pass; track 1 moved on to generation 1.
  publish(rig, group_of(*rig.producer, {{0, TailState{}, 0}, {1, TailState{}, 0}}));
  std::optional<CommitOutcome> outcome = rig.commit();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->refused);
  // A refused group lists no committed members, not even the one for track 0 that would have
  // passed.
  EXPECT_EQ(outcome->member_count, 0u);
  EXPECT_EQ(rig.engine.tracks[0].source.get(), before0);
  EXPECT_EQ(rig.engine.tracks[1].source.get(), before1);
  EXPECT_EQ(rig.engine.tracks[0].generation, 0u);
  const std::vector<MemberResult> results = rig.collect();
  // Both members carry the error of track 1, so the sender can read the reason from either of
  // them.
  ASSERT_EQ(results.size(), 2u);
  for (const MemberResult& result : results) {
    EXPECT_EQ(result_text(result), "track generation differs: expected 0, actual 1");
  }
}

// Each row breaks one rule that is checked before any track is touched. Where a group also holds a
// valid member, that member gets the same error and its track stays at generation 0.
TEST(ReplacementCommit, PreflightRefusalsReachEveryMember) {
  struct Case {
    const char* name;
    std::vector<NewSource> members;
    bool limits;
    bool foreign_handle;
    std::string expected;
  };
  TailState unmodelled;
  TailState modelled;
  // A source with an empty work has no work model. That matters only when the engine has limits,
  // which is why the same unset work passes in the other tests.
  modelled.work = GraphWork{};
  const std::vector<Case> cases{
      {"unknown track",
       {{0, modelled, {}}, {7, modelled, {}}},
       false,
       false,
       "track 7 does not exist"},
      {"unmodelled under limits",
       {{0, modelled, {}}, {1, unmodelled, {}}},
       true,
       false,
       "prepared instrument has no graph work model under the active budget"},
      {"another engine",
       {{0, modelled, {}}},
       false,
       true,
       "replacement belongs to another engine stream"},
      {"repeated track",
       {{1, modelled, {}}, {1, modelled, {}}},
       false,
       false,
       "replacement group repeats track 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TailState track_source;
    // The engine's own sources have a model, so the missing one in the second row can only be that
    // of the new source.
    track_source.work = GraphWork{};
    std::optional<GraphWorkLimits> limits;
    if (c.limits) limits = GraphWorkLimits{};
    Rig rig = make_rig({track_source, track_source}, 2, 0.0f, limits);
    Rig other = make_rig({track_source, track_source});
    // The foreign group goes through this rig's own slot, so its handle is the only thing wrong
    // with it.
    auto group = group_of(c.foreign_handle ? *other.producer : *rig.producer, c.members);
    publish(rig, std::move(group));
    std::optional<CommitOutcome> outcome = rig.commit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->refused);
    for (const MemberResult& result : rig.collect()) EXPECT_EQ(result_text(result), c.expected);
    EXPECT_EQ(rig.engine.tracks[0].generation, 0u);
    EXPECT_EQ(rig.engine.tracks[1].generation, 0u);
  }
}

// With a capacity of 1 the first swap uses up the lease slot. A second group then waits in the
// hand-off slot until the tail has died and its group was collected.
TEST(ReplacementCommit, ASoundingTailHoldsItsSlotUntilItDiesAndIsCollected) {
  Rig rig = make_rig({sounding()}, 1);
  std::vector<std::shared_ptr<TailState>> incoming;
  publish(rig, group_of(*rig.producer, {{0, sounding(), std::nullopt}}, &incoming));
  ASSERT_FALSE(rig.commit()->refused);

  // The first old source still sounds in the only tail slot, which also
  // holds the only lease slot: the next group waits, unrefused.
  publish(rig, group_of(*rig.producer, {{0, TailState{}, 1}}));
  // No outcome at all, as opposed to a refusal: the group stays pending and can still succeed.
  EXPECT_FALSE(rig.commit().has_value());
  rig.render();
  EXPECT_TRUE(rig.collect().empty());
  EXPECT_EQ(rig.engine.tracks[0].generation, 1u);

  // All three steps are needed: the source falls silent, a render notices it, and the collection
  // frees the lease slot.
  rig.tracks[0]->sounding = false;
  rig.render();
  const std::vector<MemberResult> first = rig.collect();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(result_text(first[0]), "committed 1");

  // The waiting group is taken now without being published again. It expects generation 1, which
  // the track still has, so the commit moves it to 2.
  std::optional<CommitOutcome> accepted = rig.commit();
  ASSERT_TRUE(accepted.has_value());
  EXPECT_FALSE(accepted->refused);
  EXPECT_EQ(accepted->members[0], (CommittedMember{0, 2}));
  // The second source still sounds and took the freed slot.
  EXPECT_EQ(old_tail_active_voices(rig.engine, 0), 1u);
  // The source that came in with the first group is an old one now, so it had its notes released
  // once in turn.
  EXPECT_EQ(incoming[0]->notes_off, 1);
}

TEST(ReplacementCommit, FullTailSlotsRefuseTheMember) {
  // Two lease slots, so a group can still be leased while the track's only
  // free old-tail slot is taken by another group's member.
  Rig rig = make_rig({sounding(), TailState{}}, 2);
  // Leaves one tail slot on track 0 while the engine keeps its two lease slots. Otherwise both
  // would run out together and the second group would wait instead of being refused.
  rig.engine.replacement->old_tails[0].resize(1);
  publish(rig, group_of(*rig.producer, {{0, TailState{}, std::nullopt}}));
  ASSERT_FALSE(rig.commit()->refused);
  publish(rig, group_of(*rig.producer, {{0, TailState{}, std::nullopt}}));
  std::optional<CommitOutcome> refused = rig.commit();
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->refused);
  const std::vector<MemberResult> results = rig.collect();
  // Only the refused group comes back; the first is still held by its sounding tail.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(result_text(results[0]), "no reserved old-tail slot is available");
  // The first swap stands, and the refusal did not undo or add to it.
  EXPECT_EQ(rig.engine.tracks[0].generation, 1u);
}

// The second swap replaces the source that the first one brought in. Both old sources still sound,
// so each needs a tail slot of its own.
TEST(ReplacementCommit, ReplacingATrackTwiceFillsTheNextTailSlot) {
  Rig rig = make_rig({sounding()}, 2);
  publish(rig, group_of(*rig.producer, {{0, sounding(), std::nullopt}}));
  ASSERT_FALSE(rig.commit()->refused);
  publish(rig, group_of(*rig.producer, {{0, TailState{}, std::nullopt}}));
  ASSERT_FALSE(rig.commit()->refused);
  EXPECT_EQ(old_tail_active_voices(rig.engine, 0), 2u);
  EXPECT_TRUE(rig.engine.replacement->old_tails[0][0].has_value());
  EXPECT_TRUE(rig.engine.replacement->old_tails[0][1].has_value());
  EXPECT_EQ(rig.engine.tracks[0].generation, 2u);
}

// Of three lease slots one is held by the tail on track 0, so a group of three gets two. A lease
// that falls short refuses the group, whereas with no free slot at all the group would wait.
TEST(ReplacementCommit, AShortLeaseRefusesEveryMember) {
  // Three lease slots; a still-sounding tail holds one.
  Rig rig = make_rig({sounding(), TailState{}, TailState{}}, 3);
  publish(rig, group_of(*rig.producer, {{0, TailState{}, std::nullopt}}));
  ASSERT_FALSE(rig.commit()->refused);

  publish(rig, group_of(*rig.producer,
                        {{0, TailState{}, {}}, {1, TailState{}, {}}, {2, TailState{}, {}}}));
  std::optional<CommitOutcome> outcome = rig.commit();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->refused);
  const std::vector<MemberResult> results = rig.collect();
  ASSERT_EQ(results.size(), 3u);
  for (const MemberResult& result : results) {
    EXPECT_EQ(result_text(result), "no reserved old-tail slot is available");
  }
  // Track 1 was idle and needed no tail, yet it is left alone because the group stands or falls as
  // one.
  EXPECT_EQ(rig.engine.tracks[1].generation, 0u);
}

TEST(ReplacementCommit, ReservedTracksRefuseAGroupWithoutSourceProgram) {
  Rig rig = make_rig({TailState{}, TailState{}});
  TrackReservations reserved;
  // Only track 1 is reserved. The member for track 0 breaks no rule but is refused along with it.
  reserved.set(1);
  publish(rig, group_of(*rig.producer, {{0, TailState{}, {}}, {1, TailState{}, {}}}));
  std::optional<CommitOutcome> outcome = rig.commit(&reserved);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->refused);
  for (const MemberResult& result : rig.collect()) {
    EXPECT_EQ(result_text(result),
              "source program publication or ownership preflight refused the group");
  }
  EXPECT_EQ(rig.engine.tracks[0].generation, 0u);
}

// The slot holds one pending group. The newer one takes its place, and the older one goes back to
// the publisher with its members marked.
TEST(ReplacementCommit, ANewerPublicationSupersedesThePendingGroup) {
  Rig rig = make_rig({TailState{}});
  publish(rig, group_of(*rig.producer, {{0, TailState{}, {}}}));
  // Published directly, as the publish helper fails when a group is displaced.
  ReplacementPublication second =
      publish_replacement(*rig.producer, group_of(*rig.producer, {{0, TailState{}, {}}}));
  ASSERT_TRUE(second.accepted);
  ASSERT_NE(second.group, nullptr);
  EXPECT_EQ(result_text(second.group->members[0].result),
            "a newer pending replacement superseded this request");
  ASSERT_TRUE(rig.commit().has_value());
  EXPECT_EQ(rig.engine.tracks[0].generation, 1u);
  // Only the newer group was pending, so a second commit finds nothing.
  EXPECT_FALSE(rig.commit().has_value());
}

// A set done flag means that the commit of this block has already taken place. The render loop
// then skips its own and clears the flag, so the group is taken one block later.
TEST(ReplacementCommit, TheRenderLoopCommitsUnlessTheRendererAlreadyDid) {
  Rig rig = make_rig({TailState{}});
  publish(rig, group_of(*rig.producer, {{0, TailState{}, {}}}));
  rig.engine.replacement->done = true;
  rig.render();
  EXPECT_EQ(rig.engine.tracks[0].generation, 0u);
  EXPECT_FALSE(rig.engine.replacement->done);
  rig.render();
  EXPECT_EQ(rig.engine.tracks[0].generation, 1u);
}

TEST(ReplacementCommit, AClosedEngineHandsTheGroupBack) {
  Rig rig = make_rig({TailState{}});
  ReplacementProducer producer = *rig.producer;
  // Replacing the engine destroys the old one and closes its side of the slot, while the copied
  // producer stays usable.
  rig.engine = SynthEngine{};
  auto group = group_of(producer, {{0, TailState{}, {}}});
  // Only compared with the returned address below, never read through, as ownership moves on in
  // the next call.
  const PreparedReplacement* offered = group.get();
  ReplacementPublication published = publish_replacement(producer, std::move(group));
  EXPECT_FALSE(published.accepted);
  EXPECT_EQ(published.group.get(), offered);
}

// Counts what the render loop reports to a recording.
class CountingSink final : public RecordingSink {
 public:
  // Commands are no part of these tests, so they are ignored.
  void record_command(std::uint64_t, std::uint64_t, const EngineCommand&) noexcept override {}
  void record_replacement(std::uint64_t, const ReplacementOutcomeMarker& marker) noexcept override {
    ++replacements;
    // These three keep the last marker only; the counter above tells whether there was more than
    // one.
    committed = marker.committed;
    identity = marker.recording_identity;
    key = marker.snapshot_key;
  }
  void record_member(std::uint64_t) noexcept override { ++members; }
  int replacements = 0;
  int members = 0;
  bool committed = false;
  std::uint64_t identity = 0;
  std::uint64_t key = 0;
};

TEST(ReplacementCommit, ARecordedBlockReportsTheCommitAndEachMember) {
  Rig rig = make_rig({TailState{}, TailState{}});
  CountingSink sink;
  const RecordingContext recording{&sink, 0};
  // A refused group is not reported.
  publish(rig, group_of(*rig.producer, {{0, TailState{}, 3}}));
  ASSERT_TRUE(
      render_block(rig.engine, rig.left, rig.right, {}, {SourceRenderKind::Plain, &recording}));
  EXPECT_EQ(sink.replacements, 0);
  rig.collect();
  publish(rig, group_of(*rig.producer, {{0, TailState{}, {}}, {1, TailState{}, {}}}));
  ASSERT_TRUE(
      render_block(rig.engine, rig.left, rig.right, {}, {SourceRenderKind::Plain, &recording}));
  // One report for the group and one for each of its two members.
  EXPECT_EQ(sink.replacements, 1);
  EXPECT_TRUE(sink.committed);
  EXPECT_EQ(sink.members, 2);
}

// A rig whose engine runs a master gain and has the effect hand-off.
struct EffectRig {
  // The setup is the one the engine was built with; controls are prepared against it, so the two
  // must match.
  Rig rig;
  EffectHandoffHandle effects;
  fx::EffectsSetup setup;
};

// The smallest master chain with something to change: node 0 is the input, node 1 a gain fed by it
// at weight 1, and node 1 is the output. Updates and checks further down rely on the gain being
// node 1.
fx::EffectsSetup master_gain_setup(double level) {
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  doc.nodes.push_back({1,
                       fx::effect_kind(fx::EffectKindId::Gain),
                       {{fx::EffectParameterId::Level, level}},
                       {{0, 1.0}}});
  doc.output = 1;
  fx::EffectsSetup setup;
  setup.buses.push_back({fx::EffectBus::master(), std::move(doc)});
  return setup;
}

// Replacement and effects are set up while building, and the effect hand-off is enabled on the
// finished engine. That call returns the engine anew, so both handles are taken from the one it
// returned.
EffectRig make_effect_rig() {
  EffectRig out;
  out.setup = master_gain_setup(1);
  EngineSpec spec;
  Tail tail = make_tail(TailState{});
  out.rig.tracks.push_back(tail.state);
  TrackSpec track;
  track.instrument.instrument = std::move(tail.source);
  spec.tracks.push_back(std::move(track));
  EngineBuildConfig config;
  config.replacement = ReplacementSetup{2, 0.0f};
  config.effects = out.setup;
  auto built = build_engine(std::move(spec), config, 48000.0f);
  EXPECT_TRUE(built.has_value());
  auto enabled = engine_enable_effect_handoff(std::move(*built), 0);
  EXPECT_TRUE(enabled.has_value());
  out.rig.engine = std::move(*enabled);
  out.rig.producer = engine_replacement_handle(out.rig.engine);
  out.effects = *engine_effect_handoff_handle(out.rig.engine);
  return out;
}

double master_level_target(const SynthEngine& engine) {
  // The gain is node 1 and Level its only parameter. The smoother's target shows a new level at
  // once, while the smoothed value would need rendering to get there.
  return engine.effects->master->nodes[1].parameters[0].smoother.target;
}

std::shared_ptr<EffectControls> level_controls(const EffectRig& rig, double level) {
  // Aims at node 1 of the master bus, the gain built by master_gain_setup.
  const EffectControlUpdate update{1, fx::EffectParameterId::Level, level,
                                   EffectControlBusKind::Master, 0};
  // The single update is passed as a span of length one over a local, which lives until the call
  // returns.
  auto controls = prepare_effect_controls(rig.effects, rig.setup, {&update, 1});
  EXPECT_TRUE(controls.has_value());
  return *controls;
}

// Sends first a change of controls and then a whole new chain, each with a source swap. The level
// goes from 1 to 0.5 and then to 0.25.
TEST(ReplacementCommitEffects, ControlsAndEffectsTravelWithTheGroup) {
  EffectRig fx_rig = make_effect_rig();
  Rig& rig = fx_rig.rig;
  auto controls = level_controls(fx_rig, 0.5);
  auto group = attach_effect_controls(group_of(*rig.producer, {{0, TailState{}, {}}}), controls);
  ASSERT_TRUE(group.has_value());
  publish(rig, std::move(*group));
  std::optional<CommitOutcome> outcome = rig.commit();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->refused);
  // Set by the commit on the shared batch, so whoever prepared it can see that it took effect.
  EXPECT_TRUE(controls->committed);
  EXPECT_EQ(master_level_target(rig.engine), 0.5);
  EXPECT_EQ(result_text(rig.collect()[0]), "committed 1");

  auto effects = prepare_effect_handoff_replacement(fx_rig.effects, 7, master_gain_setup(0.25));
  ASSERT_TRUE(effects.has_value());
  group = group_of(*rig.producer, {{0, TailState{}, {}}});
  set_replacement_effects(**group, std::move(*effects));
  publish(rig, std::move(*group));
  outcome = rig.commit();
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->effect_chain.has_value());
  // The new chain counts as effect generation 1. The controls before it changed a level but not
  // this number.
  EXPECT_EQ(fx_rig.effects.stream->generation.load(), 1u);
  EXPECT_EQ(master_level_target(rig.engine), 0.25);
}

TEST(ReplacementCommitEffects, RefusedEffectsLeaveEveryTrackAlone) {
  struct Case {
    const char* name;
    bool with_effects;
    bool stale;
    const char* expected;
  };
  const Case cases[] = {
      {"effects and controls together", true, false,
       "source publication has incompatible effects or recording owners"},
      {"stale controls", false, true, "effect control source generation 0 is stale; current is 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRig fx_rig = make_effect_rig();
    Rig& rig = fx_rig.rig;
    // Prepared against effect generation 0. In the stale row the chain is replaced after this, so
    // the batch no longer matches.
    auto controls = level_controls(fx_rig, 0.5);
    if (c.stale) {
      auto installed = prepare_effect_handoff_replacement(fx_rig.effects, 1, fx_rig.setup);
      ASSERT_TRUE(installed.has_value());
      // Publishing alone would leave the new chain pending. The take on the next lines installs it
      // and moves the effects to generation 1.
      ASSERT_TRUE(effect_handoff_publish(fx_rig.effects, std::move(*installed)).accepted);
      ASSERT_TRUE(effect_handoff_take_lease(rig.engine).has_value());
    }
    auto group = group_of(*rig.producer, {{0, TailState{}, {}}});
    // Set directly instead of through attach_effect_controls, so that the check made by the commit
    // itself is reached.
    group->controls = controls;
    if (c.with_effects) {
      auto effects = prepare_effect_handoff_replacement(fx_rig.effects, 2, fx_rig.setup);
      ASSERT_TRUE(effects.has_value());
      set_replacement_effects(*group, std::move(*effects));
    }
    publish(rig, std::move(group));
    std::optional<CommitOutcome> outcome = rig.commit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->refused);
    EXPECT_EQ(result_text(rig.collect()[0]), c.expected);
    EXPECT_EQ(rig.engine.tracks[0].generation, 0u);
    EXPECT_FALSE(controls->committed);
    // Level 1 is both the starting level and that of the chain installed in the stale row, so 0.5
    // would show that refused controls got through.
    EXPECT_EQ(master_level_target(rig.engine), 1.0);
  }
}

// The same conflict as in the commit, caught earlier: attaching fails and the group never gets
// published.
TEST(ReplacementCommitEffects, ControlsAttachOnlyToAGroupWithoutEffects) {
  EffectRig fx_rig = make_effect_rig();
  auto group = group_of(*fx_rig.rig.producer, {{0, TailState{}, {}}});
  auto effects = prepare_effect_handoff_replacement(fx_rig.effects, 2, fx_rig.setup);
  ASSERT_TRUE(effects.has_value());
  set_replacement_effects(*group, std::move(*effects));
  auto attached = attach_effect_controls(std::move(group), level_controls(fx_rig, 0.5));
  ASSERT_FALSE(attached.has_value());
  EXPECT_EQ(fmt_track_replacement_error(attached.error()),
            "source publication has incompatible effects or recording owners");
}

// A recording travels with exactly the batch it captured; a committed
// group marks its stamp and reports the recording's identity and key.
TEST(ReplacementCommitEffects, ARecordingCommitsOnlyWithTheBatchItCaptured) {
  enum class Batch { None, Captured, Other };
  // Each row pairs what the recording captured with what travels in the group. Only two pairs
  // agree: nothing with nothing, and the captured batch with itself.
  struct Case {
    const char* name;
    bool captured;
    Batch travelling;
    bool committed;
  };
  const Case cases[] = {
      {"no batch either way", false, Batch::None, true},
      {"the captured batch travels", true, Batch::Captured, true},
      {"the captured batch stays behind", true, Batch::None, false},
      {"another batch travels", true, Batch::Other, false},
      {"a batch the recording never captured", false, Batch::Other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRig fx_rig = make_effect_rig();
    Rig& rig = fx_rig.rig;
    ReplacementStamp stamp;
    // Identity 41 and key 6 are arbitrary, but they must come back unchanged in the summary of the
    // commit.
    stamp.stamp_recorded(41, 6);
    // Prepared in each row, yet linked to the recording or the group only where the row asks for
    // it.
    auto captured = level_controls(fx_rig, 0.5);
    auto group = group_of(*rig.producer, {{0, TailState{}, {}}});
    group->recording = StampedSnapshot{nullptr, &stamp};
    if (c.captured) group->recorded_controls = captured;
    if (c.travelling == Batch::Captured) group->controls = captured;
    if (c.travelling == Batch::Other) group->controls = level_controls(fx_rig, 0.25);
    publish(rig, std::move(group));
    std::optional<CommitOutcome> outcome = rig.commit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->refused, !c.committed);
    // The stamp follows the outcome, so a refused group must not leave its recording marked as
    // committed.
    EXPECT_EQ(stamp.committed(), c.committed);
    if (c.committed) {
      EXPECT_EQ(outcome->summary, (ReplacementSummary{true, {41, 6}}));
      EXPECT_EQ(result_text(rig.collect()[0]), "committed 1");
    } else {
      EXPECT_EQ(result_text(rig.collect()[0]),
                "source publication has incompatible effects or recording owners");
      EXPECT_EQ(rig.engine.tracks[0].generation, 0u);
    }
  }
}

// An effect replacement sent by itself, with no track group, is installed by the render loop. It
// must mark its stamp and report identity 52 and key 3 as a group would.
TEST(ReplacementCommitEffects, AnInstalledEffectReplacementReportsItsRecording) {
  EffectRig fx_rig = make_effect_rig();
  ReplacementStamp stamp;
  stamp.stamp_recorded(52, 3);
  auto effects = prepare_effect_handoff_replacement(fx_rig.effects, 1, master_gain_setup(0.5));
  ASSERT_TRUE(effects.has_value());
  (*effects)->recording = StampedSnapshot{nullptr, &stamp};
  ASSERT_TRUE(effect_handoff_publish(fx_rig.effects, std::move(*effects)).accepted);
  CountingSink sink;
  const RecordingContext recording{&sink, 0};
  ASSERT_TRUE(render_block(fx_rig.rig.engine, fx_rig.rig.left, fx_rig.rig.right, {},
                           {SourceRenderKind::Plain, &recording}));
  EXPECT_TRUE(stamp.committed());
  EXPECT_EQ(sink.replacements, 1);
  EXPECT_EQ(sink.identity, 52u);
  EXPECT_EQ(sink.key, 3u);
}

// Zero asks for an automatic count and 16 is the largest one allowed. The last row uses the valid
// count 4, so its refusal can only come from having rendered.
TEST(ReplacementVoiceWorkers, PreparationChecksItsTimeAndCount) {
  struct Case {
    const char* name;
    bool rendered;
    std::uint64_t workers;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"automatic", false, 0, ""},
      {"sixteen", false, 16, ""},
      {"seventeen", false, 17, "offline worker count must be 0 (automatic) or 1..=16"},
      {"after rendering", true, 4,
       "offline execution must be prepared before the first engine render"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig = make_rig({TailState{}});
    if (c.rendered) rig.render();
    auto prepared = engine_prepare_voice_workers(rig.engine, c.workers);
    if (c.expected.empty()) {
      ASSERT_TRUE(prepared.has_value());
      // No test source renders voices in the background.
      EXPECT_EQ(*prepared, VoiceWorkEstimate{});
    } else {
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(fmt_offline_error(prepared.error()), c.expected);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
