/*
 * Checks how replacement groups are prepared, matched to a session and committed. The preparation
 * tests build groups from a hand-made handle with no engine behind it, and compare exact error
 * texts so that the order of the checks is pinned too. The fixture tests at the end build a real
 * engine and take one group through preparation, publication, commit and collection. They then
 * read both the results returned in the group and the track's source and generation in the engine.
 */
#include "core/synth/engine/replacement/track/track_replacement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"

namespace veltrane::synth {
namespace {

using Error = TrackReplacementError;

// Stands in for the handle an engine would give out. tracks bounds the valid track indices, while
// capacity bounds the group size: with 4 tracks and capacity 8 the size error still reads 1..=8.
// No budget is set here, so tests that need one copy the handle and add it.
std::shared_ptr<const ReplacementHandle> handle_for(std::uint64_t tracks, std::uint64_t capacity) {
  auto handle = std::make_shared<ReplacementHandle>();
  handle->track_count = tracks;
  handle->mpe_tracks.assign(tracks, false);
  handle->tail_capacity = capacity;
  handle->latency_ceiling = 0.0f;
  handle->latency_reservation = 32.0f;
  return handle;
}

// Compiled once on first use, then cloned by each caller. A patch whose program and installed
// source both come from here therefore holds two clones of one compilation.
const SharedProgram& fixture_program() {
  static const SharedProgram program = test::compile_or_fail(test::fixture_patch());
  return program;
}

// Keeps the order and any repeats of the given list and checks nothing, so invalid groups reach
// preparation unchanged.
std::vector<SourceRef> refs_for(const std::vector<std::uint64_t>& tracks) {
  std::vector<SourceRef> refs;
  for (const std::uint64_t t : tracks) {
    SourceRef ref;
    ref.track = t;
    ref.instrument.model = ModularInstrumentSpec{fixture_program().clone()};
    refs.push_back(std::move(ref));
  }
  return refs;
}

TEST(TrackReplacementPreparation, SourceRefErrorsComeInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> tracks;
    std::string expected;
  };
  // Most rows break more than one rule or sit on a limit. The nine-track row also repeats tracks,
  // yet the size is reported, so size is checked before duplicates. In the unknown row track 1 is
  // valid and 4 is the first index past the end of four tracks.
  const std::vector<Case> cases{
      {"empty", {}, "replacement group has 0 tracks; expected 1..=8"},
      {"nine of eight",
       {0, 1, 2, 3, 0, 1, 2, 3, 0},
       "replacement group has 9 tracks; expected 1..=8"},
      // The duplicate is found before any source is built, so the missing
      // track 5 is never reached.
      {"duplicate before unknown", {2, 5, 2}, "replacement group repeats track 2"},
      {"unknown", {1, 4}, "track 4 does not exist"},
  };
  const auto handle = handle_for(4, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SourceRef> refs = refs_for(c.tracks);
    auto prepared = prepare_replacement_from_source_refs(handle, 7, refs);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(fmt_track_replacement_error(prepared.error()), c.expected);
  }
}

TEST(TrackReplacementPreparation, TrackPatchErrorsCheckRangeBeforeDuplicates) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> tracks;
    bool installed;
    std::string expected;
  };
  // The first row is both out of range and repeated, and the range error wins; for source refs,
  // {2, 5, 2} reports the repeat instead. The too-many row uses only existing tracks, so the size
  // is its sole fault.
  const std::vector<Case> cases{
      {"unknown first", {9, 9}, true, "track 9 does not exist"},
      {"no installed source",
       {1},
       false,
       "mapping continuation belongs to a different installed source"},
      {"duplicate", {1, 1}, true, "replacement group repeats track 1"},
      {"too many", {0, 1, 2}, true, "replacement group has 3 tracks; expected 1..=2"},
      {"no program", {1}, true, "mapping continuation requires the same DSP topology"},
  };
  // Capacity 2 with 4 tracks: three patches exceed the group limit although each track exists.
  const auto handle = handle_for(4, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrackPatch> patches;
    for (const std::uint64_t t : c.tracks) {
      TrackPatch patch;
      patch.track = t;
      patch.program = fixture_program().clone();
      // The installed source is still filled in below, so the missing program alone leads to the
      // topology error.
      if (std::string(c.name) == "no program") patch.program = SharedProgram{};
      if (c.installed) patch.installed_source = InstalledModularSource{fixture_program().clone()};
      patches.push_back(std::move(patch));
    }
    auto prepared = prepare_replacement_from_track_patches(handle, 7, patches);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(fmt_track_replacement_error(prepared.error()), c.expected);
  }
}

TEST(TrackReplacementPreparation, BuildsMembersReadyForTheCommit) {
  const auto handle = handle_for(4, 8);
  std::vector<SourceRef> refs = refs_for({3, 0});
  // Only the first ref names a generation, so the checks at the end cover both a value carried
  // over and an absent one staying absent.
  refs[0].expected_generation = 5;
  auto prepared = prepare_replacement_from_source_refs(handle, 11, refs);
  ASSERT_TRUE(prepared.has_value()) << fmt_track_replacement_error(prepared.error());
  const PreparedReplacement& group = **prepared;
  ASSERT_EQ(group.members.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const PreparedMember& member = group.members[i];
    EXPECT_EQ(member.track, refs[i].track);
    EXPECT_EQ(member.stream, 11u);
    EXPECT_EQ(member.handle, handle);
    EXPECT_EQ(member.placement, MemberPlacement::NotAdmitted);
    // What the control side reads if the group never commits.
    EXPECT_EQ(fmt_track_replacement_error(std::get<Error>(member.result)),
              "no reserved old-tail slot is available");
    const auto& source = std::get<SourceMember>(member.kind);
    ASSERT_NE(source.source, nullptr);
    // A one-pole smoother with a 15 ms time constant at 48 kHz.
    EXPECT_DOUBLE_EQ(source.gain.coefficient, 1.0 - std::exp(-1.0 / (0.015 * 48000.0)));
    // The gain starts settled at full level, not fading in from zero.
    EXPECT_EQ(source.gain.current, 1.0);
    // The delay equals the whole latency_reservation of 32 set in handle_for.
    EXPECT_EQ(source.alignment.delay, 32.0f);
  }
  EXPECT_EQ(group.members[0].expected_generation, std::optional<std::uint64_t>(5));
  EXPECT_EQ(group.members[1].expected_generation, std::nullopt);
}

TEST(TrackReplacementPreparation, ABudgetTooSmallIsAResourceRefusalAndLeavesTheBudget) {
  // handle_for returns a pointer to const, so the handle is copied to give it a budget. The
  // default limits are too small for even one source.
  auto handle = std::make_shared<ReplacementHandle>(*handle_for(2, 2));
  handle->budget = storage::new_synthesis_budget(storage::ResourceLimits{});
  const storage::StorageSize before = handle->budget->retained();
  const std::vector<SourceRef> refs = refs_for({0});
  auto prepared = prepare_replacement_from_source_refs(handle, 0, refs);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(fmt_track_replacement_error(prepared.error()), "synthesis memory budget exceeded");
  // A refused request must leave the retained amount as it was, or repeated refusals would use up
  // the budget.
  EXPECT_EQ(handle->budget->retained(), before);
}

TEST(TrackReplacementPreparation, ALaterFailureReleasesWhatEarlierMembersReserved) {
  auto handle = std::make_shared<ReplacementHandle>(*handle_for(2, 4));
  handle->budget = storage::new_synthesis_budget(storage::ResourceLimits{1u << 30, 1u << 20});
  {
    // The same request without the failing member holds storage.
    const std::vector<SourceRef> good = refs_for({0, 1});
    auto prepared = prepare_replacement_from_source_refs(handle, 0, good);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_GT(handle->budget->retained().bytes, 0u);
  }
  // The group above went out of scope with its block, and destroying it gave back all it held.
  // This also gives the failing request below a start from zero.
  EXPECT_EQ(handle->budget->retained(), storage::StorageSize{});
  // Three members fit the capacity of 4, so the size check passes and the failure comes from the
  // last one: with two tracks, index 2 does not exist.
  const std::vector<SourceRef> refs = refs_for({0, 1, 2});
  auto prepared = prepare_replacement_from_source_refs(handle, 0, refs);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(fmt_track_replacement_error(prepared.error()), "track 2 does not exist");
  EXPECT_EQ(handle->budget->retained(), storage::StorageSize{});
}

TEST(TrackReplacementError, LatencyIsWrittenAsAPlainDecimal) {
  struct Case {
    float samples;
    float maximum;
    std::string expected;
  };
  // The digits are the shortest that identify the float, padded with zeros in place of an
  // exponent. 1e20f really stores 100000002004087734272 but prints as 1 and twenty zeros, and
  // -2.5e-7f prints as -0.00000025.
  const std::vector<Case> cases{
      {24.5f, 24.0f, "instrument latency 24.5 exceeds reserved native ceiling 24"},
      {65537.0f, 65536.0f, "instrument latency 65537 exceeds reserved native ceiling 65536"},
      {1e20f, 0.0f, "instrument latency 100000000000000000000 exceeds reserved native ceiling 0"},
      {-2.5e-7f, 0.0f, "instrument latency -0.00000025 exceeds reserved native ceiling 0"},
      {1e-5f, 0.0f, "instrument latency 0.00001 exceeds reserved native ceiling 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_track_replacement_error(Error{Error::LatencyExceeded{c.samples, c.maximum}}),
              c.expected);
  }
}

TEST(TrackReplacementSession, MatchesOnlyContinuationsOfTheSameStreamAndGenerations) {
  const auto handle = handle_for(2, 2);
  const auto continuation = [&](std::uint64_t stream, std::uint64_t track,
                                std::optional<std::uint64_t> generation) {
    PreparedMember member;
    member.kind = ContinuationMember{};
    member.stream = stream;
    member.track = track;
    member.expected_generation = generation;
    member.handle = handle;
    return member;
  };
  const std::vector<std::uint64_t> generations{4, 9};
  // The session is on stream 3, with track 0 at generation 4 and track 1 at generation 9; a member
  // matches by its own track's entry.
  const ReplacementSessionView view{3, generations};
  struct Case {
    const char* name;
    std::uint64_t stream;
    std::optional<std::uint64_t> generation;
    bool source_member;
    bool expected;
  };
  const std::vector<Case> cases{
      {"matching", 3, 9, false, true},          {"other stream", 4, 9, false, false},
      {"stale generation", 3, 8, false, false}, {"no generation", 3, std::nullopt, false, false},
      {"source member", 3, 9, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedReplacement group;
    // The first member always matches, so the verdict hangs on the second: one mismatch rejects
    // the whole group.
    group.members.push_back(continuation(3, 0, 4));
    group.members.push_back(continuation(c.stream, 1, c.generation));
    // Stream and generation stay correct, so only the member's kind can cause the rejection.
    if (c.source_member) group.members[1].kind = SourceMember{};
    EXPECT_EQ(replacement_matches_session(group, view), c.expected);
  }
  // An empty group has no mismatching member, yet it must not count as a match.
  EXPECT_FALSE(replacement_matches_session(PreparedReplacement{}, view));
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

// A modular track continued with a newly compiled program of the same shape.
class ContinuationOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    running_ = test::compile_or_fail(test::fixture_patch());
    EngineSpec spec;
    TrackSpec track;
    InstrumentSpec instrument;
    // The engine gets a clone and running_ stays with the fixture, so a test can later name the
    // installed program when it builds a patch.
    instrument.model = ModularInstrumentSpec{running_.clone()};
    instrument.voice_count = 4;
    track.instrument.instrument = std::move(instrument);
    spec.tracks.push_back(std::move(track));
    EngineBuildConfig config;
    config.replacement = ReplacementSetup{2, 0.0f};
    auto built = build_engine(std::move(spec), config, 48000.0f);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    engine_ = std::move(*built);
    producer_ = engine_replacement_handle(engine_);
    ASSERT_TRUE(producer_.has_value());
  }

  // The new program is compiled afresh on each call, while installed is the program the patch
  // claims to continue. Voices match the 4 given in SetUp. If preparation fails, the failure is
  // recorded and null is returned.
  std::unique_ptr<PreparedReplacement> patch_group(const SharedProgram& installed,
                                                   std::uint64_t expected) {
    std::vector<TrackPatch> patches(1);
    patches[0].track = 0;
    patches[0].voices = 4;
    patches[0].expected_generation = expected;
    patches[0].program = test::compile_or_fail(test::fixture_patch());
    patches[0].installed_source = InstalledModularSource{installed.clone()};
    auto group = prepare_replacement_from_track_patches(producer_->handle, 1, patches);
    EXPECT_TRUE(group.has_value()) << fmt_track_replacement_error(group.error());
    return group ? std::move(*group) : nullptr;
  }

  // Runs both sides on one thread, and the order matters: the commit takes up what was published,
  // and collection then hands the group back. Results are copied out because the group dies when
  // the callback ends. If nothing comes back the vector is empty, so callers check its size before
  // indexing.
  std::vector<MemberResult> commit_and_collect(std::unique_ptr<PreparedReplacement> group) {
    EXPECT_TRUE(publish_replacement(*producer_, std::move(group)).accepted);
    commit_replacement(engine_, nullptr, 256);
    std::vector<MemberResult> results;
    collect_replacements(*producer_, [&](std::unique_ptr<PreparedReplacement> returned) {
      for (const PreparedMember& member : returned->members) results.push_back(member.result);
    });
    return results;
  }

  SharedProgram running_;
  SynthEngine engine_;
  std::optional<ReplacementProducer> producer_;
};

TEST_F(ContinuationOnEngine, CommitsInPlaceKeepingTheRunningSource) {
  // Kept only to compare addresses after the commit; an equal pointer shows that the source object
  // was not swapped.
  const InstrumentSource* before = engine_.tracks[0].source.get();
  const std::vector<MemberResult> results = commit_and_collect(patch_group(running_, 0));
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<MemberCommitted>(results[0]));
  // The track starts at generation 0, which the patch expects, and the commit raises it to 1 in
  // both the result and the engine.
  EXPECT_EQ(std::get<MemberCommitted>(results[0]).generation, 1u);
  EXPECT_EQ(engine_.tracks[0].source.get(), before);
  EXPECT_EQ(engine_.tracks[0].generation, 1u);
  EXPECT_EQ(old_tail_active_voices(engine_, 0), 0u);
}

TEST_F(ContinuationOnEngine, AContinuationOfAnotherProgramIsRefusedAtCommit) {
  // Same shape, so preparation passes; the running source is not this one.
  const SharedProgram other = test::compile_or_fail(test::fixture_patch());
  const std::vector<MemberResult> results = commit_and_collect(patch_group(other, 0));
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<TrackReplacementError>(results[0]));
  EXPECT_EQ(fmt_track_replacement_error(std::get<TrackReplacementError>(results[0])),
            "mapping continuation belongs to a different installed source");
  // A refused member leaves the track's generation at 0, so a later patch expecting 0 still names
  // the current state.
  EXPECT_EQ(engine_.tracks[0].generation, 0u);
}

}  // namespace
}  // namespace veltrane::synth
