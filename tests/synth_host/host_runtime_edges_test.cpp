// Block boundaries, session replacement and the block pipeline's order at
// one frame, each as a table of scripted blocks against a running runtime.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>

#include "core/synth_host/runtime/block_pipeline.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::error_text;
using runtime_test::render;
using runtime_test::RuntimeFixture;
using runtime_test::StereoBlock;
using test::FakeBlockInput;
using test::note_on;
using veltrane::test::RealTimeScope;

// Counts used slots by walking the whole table, so the figure comes from the slots themselves and
// not from a counter that a refused block might have left behind.
std::size_t edges_held_count(const HeldNoteTable& table) {
  std::size_t count = 0;
  for (const auto& slot : table.notes) count += slot.used ? 1 : 0;
  return count;
}

// Reads the status through the owner's cell, so a case sees which revision is installed as the
// control side sees it, without asking the renderer.
SessionStatus edges_status(RuntimeFixture& fixture) {
  return session_status_snapshot(*fixture.owner().status_cell());
}

// Each row gets a fresh fixture whose first session is revision 1, so one replace() makes revision
// 2 pending and two make it 3. A pending session becomes the installed one only when a render call
// takes it, and the rows probe which calls do that.
TEST(HostRenderBlockEdges, BlockBoundaries) {
  struct Case {
    const char* what;
    // A fatal assertion inside the function returns from that function only, so a failing row ends
    // early and the loop still runs the rows after it.
    std::function<void(RuntimeFixture&)> run;
  };
  const Case cases[] = {
      {"a zero-length block plays its events, installs, renders nothing",
       [](RuntimeFixture& f) {
         ASSERT_TRUE(f.replace());
         FakeBlockInput input;
         input.events = {note_on(0, 60)};
         StereoBlock out(0);
         {
           RealTimeScope real_time;
           ASSERT_TRUE(render(f.renderer(), out, input));
         }
         EXPECT_EQ(edges_held_count(f.renderer().session().notes), 1u);
         // Installing and rendering are tracked apart: revision 2 is installed by the empty block,
         // while last_rendered stays empty because no frame was produced under it.
         EXPECT_EQ(edges_status(f).installed.number, 2u);
         EXPECT_FALSE(edges_status(f).last_rendered.has_value());
         EXPECT_EQ(f.renderer().host_source_frame(), 0u);
       }},
      {"unequal lengths fail before any lease",
       [](RuntimeFixture& f) {
         ASSERT_TRUE(f.replace());
         // The channels are passed as separate vectors because StereoBlock takes a single length,
         // so it cannot describe a 64 against 63 mismatch.
         std::vector<float> left(64), right(63);
         FakeBlockInput input;
         EXPECT_EQ(error_text(host_render_block(f.renderer(), left, right, input)),
                   "unequal stereo block lengths");
         // No lease and an installed number still at 1 show that the length check comes before the
         // pending session is touched.
         EXPECT_FALSE(f.renderer().holds_lease());
         EXPECT_EQ(edges_status(f).installed.number, 1u);
       }},
      {"an oversized block keeps the pending session leased until a block fits",
       [](RuntimeFixture& f) {
         // The new session allows 128 frames while the running one allows 2048. The 256-frame
         // block would fit the old session, so its refusal shows that the length is measured
         // against the pending session, already leased by then.
         ASSERT_TRUE(f.replace(128));
         StereoBlock big(256), small(128);
         FakeBlockInput input;
         EXPECT_EQ(error_text(render(f.renderer(), big, input)),
                   "block exceeds negotiated maximum");
         EXPECT_TRUE(f.renderer().holds_lease());
         EXPECT_EQ(edges_status(f).installed.number, 1u);
         // The retry needs no second replace(): the renderer still holds the lease, and the
         // 128-frame block equals the new maximum, which is allowed.
         ASSERT_TRUE(render(f.renderer(), small, input));
         EXPECT_FALSE(f.renderer().holds_lease());
         EXPECT_EQ(edges_status(f).installed.number, 2u);
         EXPECT_EQ(f.renderer().session().setup.max_block, 128u);
       }},
      {"of two publications only the second installs",
       [](RuntimeFixture& f) {
         // Nothing renders between the two calls, so revision 2 is superseded by revision 3 before
         // the audio side could take it.
         ASSERT_TRUE(f.replace());
         ASSERT_TRUE(f.replace());
         EXPECT_EQ(edges_status(f).latest_admitted.number, 3u);
         StereoBlock out(64);
         FakeBlockInput input;
         ASSERT_TRUE(render(f.renderer(), out, input));
         EXPECT_EQ(edges_status(f).installed.number, 3u);
         // Only the session that had been running comes back through the retired path. Revision 2
         // was never installed and is not part of this count.
         EXPECT_EQ(collect_retired(f.owner()), 1u) << "the first session went back";
       }},
      {"a refused block leaves the lease for the next valid block",
       [](RuntimeFixture& f) {
         ASSERT_TRUE(f.replace());
         StereoBlock out(64);
         FakeBlockInput bad;
         // Offset 65 lies beyond the 64 frames of the block, so the event list is refused as a
         // whole.
         bad.events = {note_on(65, 60)};
         EXPECT_EQ(error_text(render(f.renderer(), out, bad)), "invalid event offset");
         // The bad input is found after the lease is taken but before the install. The lease has
         // to survive the error, or the replacement would be lost and the good block below would
         // still run revision 1.
         EXPECT_TRUE(f.renderer().holds_lease());
         FakeBlockInput good;
         ASSERT_TRUE(render(f.renderer(), out, good));
         EXPECT_EQ(edges_status(f).installed.number, 2u);
       }},
      {"the 1025th held note fails the block with no note changed",
       [](RuntimeFixture& f) {
         FakeBlockInput input;
         // Every pair of i % 128 and i / 128 is different, so no note repeats another. The last
         // one, i = 1024, becomes key 0 in group 8, one more than the 8 * 128 = 1024 notes that
         // fit.
         for (int i = 0; i < 1025; ++i) {
           input.events.push_back(note_on(0, static_cast<std::uint8_t>(i % 128), 1.0f, -1,
                                          static_cast<std::uint8_t>(i / 128)));
         }
         StereoBlock out(64);
         EXPECT_FALSE(render(f.renderer(), out, input));
         // The count is 0 and not 1024: the block is refused before its first note is taken, and
         // the source frame has not moved either, so the caller can send a corrected block for the
         // same frames.
         EXPECT_EQ(edges_held_count(f.renderer().session().notes), 0u);
         EXPECT_EQ(f.renderer().host_source_frame(), 0u);
         // Dropping only the last event leaves 1024 notes, which fill the table exactly and must
         // be accepted.
         input.events.pop_back();
         ASSERT_TRUE(render(f.renderer(), out, input));
         EXPECT_EQ(edges_held_count(f.renderer().session().notes), 1024u);
       }},
      {"an invalid tempo is the clock's own text and changes nothing",
       [](RuntimeFixture& f) {
         FakeBlockInput input;
         // A tempo of 0.0 sits on the open end of the permitted range, so it is the nearest value
         // below it that must fail.
         input.host_transport = HostTransport{std::nullopt, 0.0, true};
         input.events = {note_on(0, 60)};
         StereoBlock out(64);
         EXPECT_EQ(error_text(render(f.renderer(), out, input)),
                   "tempo must be finite and in (0, 1000000] BPM");
         // The note in the same input is valid by itself. It must still not be held, because the
         // transport error refuses the entire block.
         EXPECT_EQ(edges_held_count(f.renderer().session().notes), 0u);
       }},
      {"reset silences held notes and advances the epoch",
       [](RuntimeFixture& f) {
         FakeBlockInput input;
         input.events = {note_on(0, 60)};
         StereoBlock out(64);
         ASSERT_TRUE(render(f.renderer(), out, input));
         {
           RealTimeScope real_time;
           renderer_reset(f.renderer());
         }
         EXPECT_EQ(f.renderer().reset_epoch(), std::optional<std::uint64_t>(1));
         EXPECT_EQ(edges_held_count(f.renderer().session().notes), 0u);
       }},
      {"the first note after a reset starts while the old voice still fades",
       [](RuntimeFixture& f) {
         FakeBlockInput first;
         first.events = {note_on(0, 60)};
         StereoBlock out(64);
         ASSERT_TRUE(render(f.renderer(), out, first));
         {
           RealTimeScope real_time;
           renderer_reset(f.renderer());
         }
         const synth::InstrumentSource& source = *f.renderer().session().engine.tracks[0].source;
         // The note table is already empty after the reset, yet one voice is active: the reset
         // drops the held note at once and lets its sound fade.
         ASSERT_EQ(source.active_voices(), 1u) << "the old note fades out";
         // A zero-length block starts the note before the fade can end.
         FakeBlockInput again;
         again.events = {note_on(0, 60)};
         StereoBlock none(0);
         ASSERT_TRUE(render(f.renderer(), none, again));
         EXPECT_EQ(source.active_voices(), 2u);
         const HeldNoteTable& notes = f.renderer().session().notes;
         std::uint64_t identity = 0;
         // The reset emptied the table and one note was started since, so at most one slot is used
         // and the loop finds that note. If none were used, identity would stay 0.
         for (const auto& slot : notes.notes) {
           if (slot.used) identity = slot.note.identity;
         }
         // Two voices could also mean a wrong pairing, so the identity in the note table is
         // checked against the source: the held note must own one of the sounding voices.
         EXPECT_TRUE(source.is_note_id_active(identity));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeFixture fixture;
    c.run(fixture);
  }
}

TEST(HostSessionReplaceEdges, SetupBoundsAndClosedChannel) {
  struct Case {
    std::uint64_t block;
    double rate;
    bool accepted;
  };
  // Both ranges include their ends: 1 to 1048576 frames and 8000 to 384000 Hz. Each refused row
  // breaks one bound and keeps the other value valid. NaN needs its own row because every ordered
  // comparison with it is false, so a test of the form "too low or too high" would let it through.
  const Case setups[] = {
      {1048576, 384000.0, true},
      {1, 8000.0, true},
      {1048577, 48000.0, false},
      {0, 48000.0, false},
      {2048, 7999.5, false},
      {2048, 384000.5, false},
      {2048, std::numeric_limits<double>::quiet_NaN(), false},
      {2048, std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : setups) {
    SCOPED_TRACE(::testing::Message() << c.block << " frames at " << c.rate);
    EXPECT_EQ(processing_setup_validate(c.block, c.rate).has_value(), c.accepted);
  }

  RuntimeFixture fixture;
  // The same bound is now reached through a real replacement. The refusal must leave the session
  // at revision 1, with no number used up.
  const auto bad = fixture.replace(1048577);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().invalid_text(), "invalid host processing setup");
  EXPECT_EQ(fixture.owner().session_revision().number, 1u);

  // The state is encoded while the runtime is whole. With a state from this very owner and a valid
  // setup of 2048 frames at 48000 Hz, the later refusal can only come from the missing renderer.
  auto encoded = host_state_encode(fixture.owner());
  ASSERT_TRUE(encoded);
  { RuntimeRenderer gone = std::move(fixture.runtime->renderer); }
  // The renderer was moved into a local in its own scope and destroyed at the closing brace, which
  // is what the owner now reports.
  EXPECT_FALSE(fixture.owner().renderer_alive());
  const auto closed = host_session_replace(fixture.owner(), *encoded, 2048, 48000.0);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().invalid_text(), "host channel closed");
  // Neither the session nor the authoring revision advances, so a closed channel is noticed before
  // the owner records anything.
  EXPECT_EQ(fixture.owner().session_revision().number, 1u);
  EXPECT_EQ(fixture.owner().authoring().number, 1u);
}

TEST(HostSessionReplaceEdges, ExhaustedOwnerIdentityBuildsNoRuntime) {
  // The identity counter is shared by all runtimes in the process, so its value is kept here and
  // put back afterwards.
  const std::uint64_t saved = runtime_identity_peek();
  runtime_identity_set_for_testing(std::numeric_limits<std::uint64_t>::max());
  auto budget = runtime_test::test_budget();
  const auto refused = host_runtime_new(runtime_test::prepare(runtime_test::sine_state(), budget),
                                        2048, 48000.0, budget);
  // The counter is restored before the first ASSERT. A fatal assertion returns at once, and later
  // tests in this process would otherwise start with an exhausted counter.
  runtime_identity_set_for_testing(saved);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(), "session owner identity exhausted");
}

// The pipeline at one frame: a ramp starts from the slot's value at frame
// -1, a stepped switch holds until its point.
TEST(HostBlockPipelineEdges, RampAndHoldAtFrameZero) {
  struct Case {
    const char* what;
    std::uint32_t id;
    std::uint64_t frame;
    double expected;
  };
  // The queue has one point, value 1.0 at frame 10. Counting from frame -1, the ramp takes 11
  // equal steps: 1/11 after frame 0 and 11/11 = 1.0 after frame 10. The switch has no values
  // between, so it reads 0.0 until frame 10 and 1.0 from there.
  const Case cases[] = {
      {"modulation wheel ramps 1/11 of the way at frame 0", 0x10000 + 2, 0, 1.0 / 11.0},
      {"modulation wheel reaches its point", 0x10000 + 2, 10, 1.0},
      {"sustain switch holds before its point", 0x11000, 0, 0.0},
      {"sustain switch takes its point", 0x11000, 10, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeFixture fixture;
    Session& session = fixture.renderer().session();
    FakeBlockInput input;
    input.queues = {{c.id, {{10, 1.0}}}};
    auto cursor = parameter_cursor_start(input, 0, 0.0);
    ASSERT_TRUE(cursor);
    ParameterQueueCursor cursors[] = {*cursor};
    PendingGlobals globals{};
    PendingChannels channels{};
    // Frames are applied one by one from 0, as in a block. Clearing channels each time makes the
    // value checked below belong to the last frame alone.
    for (std::uint64_t frame = 0; frame <= c.frame; ++frame) {
      channels = {};
      ASSERT_TRUE(apply_parameter_cursors(session, cursors, frame, input, globals, channels));
    }
    // host_parameter_slot numbers all host controls together, while channels starts at the first
    // channel control, so that offset is taken off to get the index.
    const std::uint32_t entry = *host_parameter_slot(c.id) - kFirstChannelControlSlot;
    // The entry is expected to be pending even while the switch holds: the pipeline reports the
    // held 0.0 instead of leaving the entry empty.
    ASSERT_TRUE(channels[entry].pending);
    EXPECT_EQ(channels[entry].value, c.expected);
  }
}

}  // namespace
}  // namespace veltrane::synth_host
