// Mapping edits: checked on the control side, applied in place by the audio
// thread at a block start, and caught up as a whole session when the audio
// thread hands one back unapplied.
#include "core/synth_host/runtime/mapping_handoff.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::render;
using runtime_test::RuntimeFixture;
using runtime_test::StereoBlock;
using test::FakeBlockInput;

// Both sides of the change start from the sine patch that the fixture runs, so the source program
// matches and the gain is the only difference. The fixture's own gain is 0.5.
MappingChange louder_change(float gain) {
  synth::Patch louder = runtime_test::sine_patch();
  louder.voice.gain = gain;
  return runtime_test::mapping_change(runtime_test::sine_patch(), std::move(louder));
}

// The revisions are read when this is called, so a request made before another edit is out of date
// after it. The 2048 frames and 48000 Hz repeat the fixture's setup, which a mapping edit may not
// change.
MappingEditRequest request_for(RuntimeFixture& fixture) {
  return MappingEditRequest{fixture.owner().session_revision(),
                            fixture.owner().authoring(),
                            fixture.owner().allocations(),
                            testing::automatic(),
                            2048,
                            48000.0};
}

// The change is fixed and acceptable, so whatever error comes back is caused by the request or by
// the owner's state. An empty text means the edit was accepted.
std::string_view mapping_error(RuntimeFixture& fixture, const MappingEditRequest& request) {
  const auto edited = host_revision_check(fixture.owner(), request, louder_change(0.6f));
  return edited ? std::string_view() : edited.error().invalid_text();
}

TEST(MappingHandoff, AppliesInPlaceAtTheNextBlock) {
  RuntimeFixture fixture;
  const AuthoringRevision before = fixture.owner().authoring();
  auto edited = host_revision_check(fixture.owner(), request_for(fixture), louder_change(0.6f));
  ASSERT_TRUE(edited) << host_error_text(edited.error());
  EXPECT_EQ(edited->session.number, 2u);
  EXPECT_EQ(edited->authoring.number, before.number + 1);
  // The owner is already at session 2 while the audio side still runs 1. The edit takes effect at
  // the start of the next block.
  EXPECT_EQ(session_status_read(fixture.owner()).installed.number, 1u);

  // Keeps the engine's address to compare after the block. A whole new session would bring another
  // engine, while a mapping edit must change this one.
  const synth::SynthEngine* engine = &fixture.renderer().session().engine;
  StereoBlock out(64);
  FakeBlockInput input;
  {
    veltrane::test::RealTimeScope real_time;
    ASSERT_TRUE(render(fixture.renderer(), out, input));
  }
  EXPECT_EQ(&fixture.renderer().session().engine, engine) << "no new engine";
  EXPECT_EQ(fixture.renderer().session().revision.number, 2u);
  EXPECT_EQ(fixture.renderer().session().globals.voice.gain, 0.6f);
  EXPECT_EQ(session_status_read(fixture.owner()).installed.number, 2u);
  auto collected = owner_collect_retired(fixture.owner());
  ASSERT_TRUE(collected);
  // The one item that comes back is the used hand-off. Since it was applied, collecting it leaves
  // the session at revision 2.
  EXPECT_EQ(*collected, 1u);
  EXPECT_EQ(fixture.owner().session_revision().number, 2u) << "applied: nothing republished";
  auto state = host_state_snapshot(fixture.owner());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->patch.voice.gain, 0.6f);
}

TEST(MappingHandoff, RefusalsLeaveTheOwnerAsItWas) {
  struct Case {
    const char* what;
    std::function<MappingEditRequest(RuntimeFixture&)> request;
    std::string_view error;
  };
  // Every request is right except in one respect, so each text can be traced to one check.
  const Case cases[] = {
      {"a session published before it is still pending",
       [](RuntimeFixture& f) {
         // The replacement comes before the request, so the request carries the newest revisions
         // and fails only because that session has not been installed.
         EXPECT_TRUE(f.replace());
         return request_for(f);
       },
       "the previous audio edit is pending; refresh and retry this mapping edit"},
      {"the rate differs in its last bit",
       [](RuntimeFixture& f) {
         MappingEditRequest request = request_for(f);
         // Adding 1 to the bits gives the next double after 48000, about 7e-12 higher. The rate is
         // therefore compared exactly and without a tolerance.
         request.sample_rate = std::bit_cast<double>(std::bit_cast<std::uint64_t>(48000.0) + 1);
         return request;
       },
       "mapping edits cannot change processing setup"},
      {"another block length",
       [](RuntimeFixture& f) {
         MappingEditRequest request = request_for(f);
         request.max_block = 1024;
         return request;
       },
       "mapping edits cannot change processing setup"},
      {"an older session revision",
       [](RuntimeFixture& f) {
         MappingEditRequest request = request_for(f);
         request.session.number = 0;
         return request;
       },
       "stale or foreign session revision"},
      {"an older authoring revision",
       [](RuntimeFixture& f) {
         MappingEditRequest request = request_for(f);
         request.expected.number = 0;
         return request;
       },
       "stale or foreign authoring revision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeFixture fixture;
    const MappingEditRequest request = c.request(fixture);
    // Saved after the request is built, because the first row publishes a session while building
    // it and that step must not count as a change.
    const AuthoringRevision authoring = fixture.owner().authoring();
    const SessionRevision session = fixture.owner().session_revision();
    EXPECT_EQ(mapping_error(fixture, request), c.error);
    EXPECT_EQ(fixture.owner().authoring(), authoring);
    EXPECT_EQ(fixture.owner().session_revision(), session);
  }
}

// The rebind admission is run again under the owner: a change derived from a
// program the runtime no longer runs (here one whose cable has another
// scale), or from none, is refused before anything is built.
TEST(MappingHandoff, ChangesFromAnotherSourceProgramAreRefused) {
  synth::Patch older = runtime_test::sine_patch();
  older.cables[0].scale = synth::MappingValue::binary32(0.5f);
  // Derived from older and not from the running patch, so the change is consistent in itself and
  // only its starting point is foreign.
  synth::Patch louder = older;
  louder.voice.gain = 0.6f;
  const MappingChange cases[] = {runtime_test::mapping_change(older, louder), MappingChange{}};
  for (const MappingChange& change : cases) {
    RuntimeFixture fixture;
    const AuthoringRevision authoring = fixture.owner().authoring();
    const auto edited = host_revision_check(fixture.owner(), request_for(fixture), change);
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().invalid_text(), "mapping source program changed; refresh the editor");
    EXPECT_EQ(fixture.owner().authoring(), authoring);
  }
}

// The audio thread refuses the hand-off (here its session no longer has the
// endpoint the hand-off was made for): the owner, which already describes
// the edit, publishes it as a whole session and the audio thread catches up.
TEST(MappingHandoff, RefusedHandoffIsRepublishedAsASession) {
  RuntimeFixture fixture;
  ASSERT_TRUE(host_revision_check(fixture.owner(), request_for(fixture), louder_change(0.6f)));
  // A new track object takes the place of the one the hand-off was made for, so the hand-off no
  // longer matches the session when the block begins.
  fixture.renderer().session().track = std::make_shared<synth::MappingTrackShared>();
  StereoBlock out(64);
  FakeBlockInput input;
  EXPECT_EQ(runtime_test::error_text(render(fixture.renderer(), out, input)),
            "mapping handoff belongs to an obsolete audio session");
  // The gain is still the old 0.5, so the refused hand-off was not applied in part.
  EXPECT_EQ(fixture.renderer().session().globals.voice.gain, 0.5f);
  // Collecting is the step where the owner finds the hand-off unapplied and publishes the edit
  // again, which moves the session from revision 2 to 3. Without this call the next block would
  // have nothing to catch up with.
  auto collected = owner_collect_retired(fixture.owner());
  ASSERT_TRUE(collected) << host_error_text(collected.error());
  EXPECT_EQ(fixture.owner().session_revision().number, 3u);
  ASSERT_TRUE(render(fixture.renderer(), out, input));
  const SessionStatus status = session_status_read(fixture.owner());
  EXPECT_EQ(status.installed.number, 3u);
  EXPECT_EQ(status.latest_admitted.number, 3u);
  EXPECT_EQ(fixture.renderer().session().globals.voice.gain, 0.6f);
  // Further mapping edits are accepted again.
  EXPECT_TRUE(host_revision_check(fixture.owner(), request_for(fixture), louder_change(0.7f)));
}

// A leased hand-off that no longer fits its session goes back, and a newer
// pending session is taken in the same block.
TEST(MappingHandoff, StaleLeasedHandoffGivesWayToANewerSession) {
  RuntimeFixture fixture;
  ASSERT_TRUE(host_revision_check(fixture.owner(), request_for(fixture), louder_change(0.6f)));
  // 4096 frames exceed the 2048 allowed, so this block fails after the hand-off is leased and
  // before it is applied. That leaves the renderer holding it.
  StereoBlock oversized(4096);
  FakeBlockInput input;
  EXPECT_FALSE(render(fixture.renderer(), oversized, input));
  EXPECT_TRUE(fixture.renderer().holds_lease());
  fixture.renderer().session().track = std::make_shared<synth::MappingTrackShared>();
  // The owner already describes the louder gain, so the session published here, revision 3,
  // contains the edit that the leased hand-off can no longer deliver.
  ASSERT_TRUE(fixture.replace());
  StereoBlock out(64);
  // One block has to do both steps, return the stale hand-off and install revision 3. If the stale
  // lease made the call fail, this assertion would catch it.
  ASSERT_TRUE(render(fixture.renderer(), out, input));
  EXPECT_EQ(session_status_read(fixture.owner()).installed.number, 3u);
  EXPECT_EQ(fixture.renderer().session().globals.voice.gain, 0.6f);
}

TEST(MappingHandoff, AdmissionRecordsBitwiseChangesOnly) {
  RuntimeFixture fixture;
  Session& session = fixture.renderer().session();
  const Target transpose{Target::Global{GlobalControlId::Transpose}};
  const std::size_t before = session.tracker->dirty_count();
  // The slot already holds these bits, so nothing is marked. Marking it would report a change that
  // did not happen.
  mapping_admission_record(session.mirror->bank(), session.slots, *session.tracker, transpose, 0.0);
  EXPECT_EQ(session.tracker->dirty_count(), before) << "same bits";
  mapping_admission_record(session.mirror->bank(), session.slots, *session.tracker, transpose,
                           -0.0);
  // The two zeros compare equal with ==, yet their sign bits differ, so the count goes up only
  // because the tracker compares bits.
  EXPECT_EQ(session.tracker->dirty_count(), before + 1) << "-0.0 differs from 0.0";
}

TEST(MappingHandoff, MergeNeverChangesThePlayMode) {
  synth::GlobalControlState current;
  synth::GlobalControlState next;
  // The incoming state differs in two ways, a play mode and an envelope time, so the result shows
  // that the merge keeps the mode of current and still takes the 42 ms from next.
  next.play_mode.mode = synth::PlayMode::Monophonic{synth::default_mono_config()};
  next.voice.envelope.attack_ms = 42.0f;
  const synth::GlobalControlState merged = synth::global_controls_merge(current, next);
  EXPECT_FALSE(merged.play_mode.is_monophonic());
  EXPECT_EQ(merged.voice.envelope.attack_ms, 42.0f);
}

}  // namespace
}  // namespace veltrane::synth_host
