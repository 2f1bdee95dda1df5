/*
 * Renders blocks and segments through engines built on fake sources, then checks the samples, the
 * calls the fakes logged, the returned outcome and the state left in the engine. Constant sources
 * make the expected sample known in advance, and buffers prefilled with 7.0 show which frames were
 * left alone. The block tests go through render_block, often by way of render_real_time, and cover
 * command offsets, looping, sequencing, faults, recording and work counts. The last tests call
 * engine_render_segment directly, passing one RenderWork from segment to segment so that the
 * counts add up.
 */
#include "core/synth/engine/render/render_block.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/recording/recording_sink.hpp"
#include "core/synth/engine/render/render_segment.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::constant_source;
using engine_test::make_fake_engine;
using veltrane::test::FakeSourceCall;
using Kind = FakeSourceCall::Kind;

// Every render runs where the audio thread would: nothing may be allocated,
// freed, locked or waited on.
BlockResult render_real_time(SynthEngine& engine, std::span<float> left, std::span<float> right,
                             std::span<const TimedCommand> commands = {}) {
  // The counter outlives the two scopes, which close when the lambda returns. The expectation is
  // therefore evaluated outside them, where a failing test may allocate its message.
  veltrane::test::AllocationCounter counter;
  BlockResult result = [&] {
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    return render_block(engine, left, right, commands);
  }();
  EXPECT_TRUE(counter.untouched());
  return result;
}

// Gives the frame count of each Render call in log order, which shows where the engine cut the
// block for that source.
std::vector<std::uint64_t> render_lengths(const veltrane::test::FakeSourceState& state) {
  std::vector<std::uint64_t> lengths;
  for (const FakeSourceCall& call : state.calls(Kind::Render)) lengths.push_back(call.frames);
  return lengths;
}

// With this option the frames past the completed ones come back as zeros; without it they keep
// what the caller had in them.
const RenderOptions kSilenceTail = [] {
  RenderOptions options;
  options.silence_tail = true;
  return options;
}();

// The default Nop changes no state, so a test can use it purely to cut the block at an offset.
TimedCommand at(std::uint64_t offset, EngineCommand command = engine_command::Nop{}) {
  return TimedCommand{command, offset};
}

TEST(RenderBlock, CommandsCutTheBlockIntoSegments) {
  auto fake = make_fake_engine({constant_source(0.25f)});
  std::vector<float> left(1000), right(1000);
  const TimedCommand commands[] = {at(10), at(300)};
  const BlockResult result = render_real_time(fake.engine, left, right, commands);
  ASSERT_TRUE(result.has_value());
  // The cuts at 10 and 300 leave stretches of 10, 290 and 700 frames, and a source gets at most
  // 256 at a time: 290 becomes 256 + 34, and 700 becomes 256 + 256 + 188.
  EXPECT_EQ(render_lengths(*fake.states[0]),
            (std::vector<std::uint64_t>{10, 256, 34, 256, 256, 188}));
  EXPECT_EQ(result->status, BlockOutcome::Status::Completed);
  EXPECT_EQ(result->completed, 1000u);
  EXPECT_EQ(result->committed_commands, 2u);
  EXPECT_THAT(left, testing::Each(0.25f));
  EXPECT_THAT(right, testing::Each(0.25f));
}

TEST(RenderBlock, BlockIsTheShorterSlice) {
  for (const bool silence_tail : {false, true}) {
    SCOPED_TRACE(silence_tail ? "silence_tail" : "plain");
    auto fake = make_fake_engine({constant_source(0.25f)});
    std::vector<float> left(1000, 7.0f), right(1200, 7.0f);
    // This branch calls render_block itself because render_real_time has no parameter for options.
    if (silence_tail) {
      veltrane::test::RealTimeScope real_time;
      storage::AudioThreadScope audio_thread;
      ASSERT_TRUE(render_block(fake.engine, left, right, {}, kSilenceTail).has_value());
    } else {
      ASSERT_TRUE(render_real_time(fake.engine, left, right).has_value());
    }
    EXPECT_EQ(fake.engine.last_outcome.completed, 1000u);
    EXPECT_EQ(right[999], 0.25f);
    // The left slice sets the length to 1000, so frames 1000 to 1199 exist only on the right. They
    // are zeroed or left at 7.0, depending on the option.
    EXPECT_EQ(right[1000], silence_tail ? 0.0f : 7.0f);
    EXPECT_EQ(right[1199], silence_tail ? 0.0f : 7.0f);
  }
}

TEST(RenderBlock, CommandsAtTheEndApplyAfterTheAudioInListOrder) {
  auto fake = make_fake_engine({constant_source(0.25f)});
  std::vector<float> left(1000), right(1000);
  // An offset equal to the block length is valid and means after the last frame. The gain
  // therefore can't be heard in this block, and of two commands at the same offset the later one
  // wins, leaving a target of 2.0.
  const TimedCommand commands[] = {at(1000, engine_command::MasterGain{0.5f}),
                                   at(1000, engine_command::MasterGain{2.0f})};
  const BlockResult result = render_real_time(fake.engine, left, right, commands);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->committed_commands, 2u);
  EXPECT_EQ(left[999], 0.25f);
  EXPECT_EQ(fake.engine.master_target, 2.0f);
}

TEST(RenderBlock, BadOffsetsChangeNothing) {
  struct Case {
    std::vector<std::uint64_t> offsets;
    CommandOffsetError error;
  };
  const Case cases[] = {
      {{0, 5, 3}, {CommandOffsetError::Kind::DescendingOffsets, 2, 3, 0, 5}},
      {{1001}, {CommandOffsetError::Kind::OffsetOutOfRange, 0, 1001, 1000, 0}},
      {{0, 1000, 1001}, {CommandOffsetError::Kind::OffsetOutOfRange, 2, 1001, 1000, 0}},
  };
  for (const Case& c : cases) {
    auto fake = make_fake_engine({constant_source()});
    std::vector<TimedCommand> commands;
    for (std::uint64_t offset : c.offsets)
      commands.push_back(at(offset, engine_command::MasterGain{3.0f}));
    std::vector<float> left(1000, 7.0f), right(1000, 7.0f);
    const BlockResult result = render_real_time(fake.engine, left, right, commands);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(fake.engine.rendering_started);
    // The whole list is checked before the first command applies. Two of the cases begin with a
    // valid command at offset 0, and even that one must not move the gain from 1.0 to 3.0.
    EXPECT_EQ(fake.engine.master_target, 1.0f);
    EXPECT_EQ(fake.states[0]->count(Kind::Render), 0u);
    EXPECT_EQ(fake.engine.telemetry->render_count.load(), 0u);
    EXPECT_THAT(left, testing::Each(7.0f));
  }
}

// With no frames, offset 0 is both the start and the end of the block, so the commands still
// apply. The render is counted and the transport state published, but the source is not called to
// render.
TEST(RenderBlock, EmptySlicesApplyCommandsAndPublish) {
  auto fake = make_fake_engine({constant_source()});
  const TimedCommand commands[] = {at(0, engine_command::MasterGain{2.0f}),
                                   at(0, TransportCommand{TransportCommand::Play{}})};
  const BlockResult result = render_real_time(fake.engine, {}, {}, commands);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, BlockOutcome::Status::Completed);
  EXPECT_EQ(result->completed, 0u);
  EXPECT_EQ(result->committed_commands, 2u);
  EXPECT_TRUE(fake.engine.rendering_started);
  EXPECT_EQ(fake.engine.master_target, 2.0f);
  EXPECT_TRUE(fake.engine.telemetry->transport_running.load());
  EXPECT_EQ(fake.engine.telemetry->render_count.load(), 1u);
  EXPECT_EQ(fake.states[0]->count(Kind::Render), 0u);
}

TEST(RenderBlock, LoopWrapsAtItsEndAndReleasesHeldSequencerKeys) {
  veltrane::test::FakeSourceConfig config;
  config.value = 0.25f;
  auto fake = make_fake_engine({config}, [](EngineSpec& spec) {
    spec.transport.start = TransportStart::Loop{true, 0, 1000};
    // The note starts at 980 and lasts 100 frames, so its own end at 1080 lies past the loop end
    // at 1000 and would never be reached.
    spec.tracks[0].sequence = PlaybackSequence{{{980, 100, 0.0f, 1.0f, 60}}, 1000};
  });
  std::vector<float> left(256), right(256);
  // Both commands take effect before the first frame, so playback begins exactly on the note.
  const TimedCommand start[] = {at(0, TransportCommand{TransportCommand::Seek{980}}),
                                at(0, TransportCommand{TransportCommand::Play{}})};
  ASSERT_TRUE(
      render_real_time(fake.engine, std::span(left).first(10), std::span(right).first(10), start)
          .has_value());
  EXPECT_EQ(fake.engine.transport.position, 990u);
  EXPECT_EQ(fake.states[0]->count(Kind::NoteOn), 1u);
  // Clearing the log leaves only the second block's calls, so its first Render entry is the
  // stretch up to the loop end.
  fake.states[0]->log.clear();

  const BlockResult result = render_real_time(fake.engine, left, right);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(render_lengths(*fake.states[0]).front(), 10u);
  const auto offs = fake.states[0]->calls(Kind::NoteOff);
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].key, 60);
  // The fake has rendered 10 frames in the first block and 10 more up to the wrap, so the release
  // arrives at its frame 20.
  EXPECT_EQ(offs[0].frame, 20u);
  // Of the 256 frames, 10 lead from 990 to the loop end and the other 246 run on from 0.
  EXPECT_EQ(fake.engine.transport.position, 246u);
  // The release forced by the wrap also takes the note off the pending list; an entry left there
  // could send a second note-off later.
  EXPECT_EQ(fake.engine.tracks[0].sequencer.pending_count, 0u);
  EXPECT_EQ(left[9], 0.25f);
  EXPECT_EQ(left[10], 0.0f);
}

TEST(RenderBlock, PositionPastTheLoopEndNeverWraps) {
  auto fake = make_fake_engine({constant_source()}, [](EngineSpec& spec) {
    spec.transport.start = TransportStart::Loop{true, 0, 1000};
  });
  // Seeking to 1000, the loop end itself, already counts as past the loop. The wrap happens on
  // reaching the end from inside, so here the position runs on to 1000 + 256.
  const TimedCommand start[] = {at(0, TransportCommand{TransportCommand::Seek{1000}}),
                                at(0, TransportCommand{TransportCommand::Play{}})};
  std::vector<float> left(256), right(256);
  ASSERT_TRUE(render_real_time(fake.engine, left, right, start).has_value());
  EXPECT_EQ(fake.engine.transport.position, 1256u);
}

TEST(SaturateMasterSample, KneeAboveHalf) {
  // Up to 0.5 in magnitude the sample passes unchanged. Above that the curve bends towards 1, and
  // since its slope at 0.5 is 0.5 * 2 = 1, it joins the straight part without a corner. Negative
  // input mirrors positive, and NaN and both infinities become 0.
  const auto knee = [](double x) { return 0.5 + 0.5 * std::tanh(2.0 * (x - 0.5)); };
  const std::pair<float, double> cases[] = {
      {0.75f, knee(0.75)}, {1.0f, knee(1.0)}, {4.0f, knee(4.0)}, {-0.75f, -knee(0.75)}, {0.5f, 0.5},
      {-0.25f, -0.25},     {NAN, 0.0},        {INFINITY, 0.0},   {-INFINITY, 0.0}};
  for (auto [input, expected] : cases) {
    EXPECT_NEAR(saturate_master_sample(input), expected, 1e-6) << input;
  }
  // These literals don't come from the knee lambda, so a slip in its formula can't hide: 0.75
  // gives 0.5 + 0.5 * tanh(0.5), about 0.7311.
  EXPECT_NEAR(saturate_master_sample(0.75f), 0.7311, 1e-4);
  EXPECT_NEAR(saturate_master_sample(1.0f), 0.8808, 1e-4);
  EXPECT_NEAR(saturate_master_sample(4.0f), 0.9999992, 1e-6);
}

TEST(RenderBlock, MasterGainJumpsWithCoefficientOneAndSaturates) {
  auto fake = make_fake_engine({constant_source(0.5f)});
  // A coefficient of 1 takes the gain to its target on the first frame. The constant 0.5 doubled
  // is 1.0, which the knee brings down to about 0.8808 for the whole block.
  fake.engine.master_gain.coefficient = 1.0;
  const TimedCommand commands[] = {at(0, engine_command::MasterGain{2.0f})};
  std::vector<float> left(64), right(64);
  ASSERT_TRUE(render_real_time(fake.engine, left, right, commands).has_value());
  EXPECT_NEAR(left[0], 0.5 + 0.5 * std::tanh(1.0), 1e-6);
  EXPECT_EQ(left[0], left[63]);
}

// Two fresh engines meet the same fault at source frame 40. The first renders without commands and
// with a silent tail; the second has commands and no tail option, so its buffer keeps 7.0 from
// frame 40 on.
TEST(RenderBlock, StagedFaultEndsTheBlockAtItsFrame) {
  veltrane::test::FakeSourceConfig config = constant_source(0.25f);
  config.staged = true;
  config.staged_fault_frame = 40;
  auto fake = make_fake_engine(
      {config}, [](EngineSpec& spec) { spec.transport.start = TransportStart::Play{}; });
  const TimedCommand commands[] = {at(40), at(100)};
  std::vector<float> left(256, 7.0f), right(256, 7.0f);
  veltrane::test::AllocationCounter counter;
  {
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    ASSERT_TRUE(render_block(fake.engine, left, right, {}, kSilenceTail).has_value());
  }
  EXPECT_TRUE(counter.untouched());
  // The uncommanded render already ran past 40 here; use a fresh engine for
  // the commanded case.
  auto second = make_fake_engine(
      {config}, [](EngineSpec& spec) { spec.transport.start = TransportStart::Play{}; });
  std::vector<float> l2(256, 7.0f), r2(256, 7.0f);
  BlockResult result = render_real_time(second.engine, l2, r2, commands);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, BlockOutcome::Status::SourceFault);
  EXPECT_EQ(result->completed, 40u);
  ASSERT_TRUE(result->fault.has_value());
  EXPECT_EQ(result->fault->offset, 40u);
  EXPECT_EQ(result->fault->track, 0u);
  EXPECT_EQ(result->fault->source.cause, SourceFaultCause::NonfiniteSample);
  // The command at 40 applies before the segment that starts there, and that segment then faults
  // on its first frame. It therefore counts as committed, while the one at 100 is never reached.
  EXPECT_EQ(result->committed_commands, 1u);
  EXPECT_EQ(second.engine.transport.position, 40u);
  EXPECT_EQ(second.engine.telemetry->faults.load(), 1u);
  EXPECT_EQ(second.states[0]->rendered, 40u);
  EXPECT_EQ(l2[39], 0.25f);
  EXPECT_EQ(l2[40], 7.0f);
  // The count is one above the 40 completed frames because the step that faulted was work too.
  EXPECT_EQ(result->work.values[0], 41u);

  EXPECT_EQ(fake.engine.last_outcome.completed, 40u);
  EXPECT_EQ(left[39], 0.25f);
  EXPECT_EQ(left[40], 0.0f);
  EXPECT_EQ(left[255], 0.0f);
}

// Muting stops the sequence from reaching the source, not the source from reaching the output. The
// note at 10 is not sent, so it doesn't cut the block either, and the source renders all 100
// frames in one call.
TEST(RenderBlock, MutedTrackIsHeardButItsSequenceIsSilent) {
  veltrane::test::FakeSourceConfig config = constant_source(0.25f);
  auto fake = make_fake_engine({config}, [](EngineSpec& spec) {
    spec.transport.start = TransportStart::Play{};
    spec.tracks[0].sequence = PlaybackSequence{{{10, 5, 0.0f, 1.0f, 60}}, 100};
  });
  const TimedCommand commands[] = {at(0, engine_command::TrackMute{0, true})};
  std::vector<float> left(100), right(100);
  const BlockResult result = render_real_time(fake.engine, left, right, commands);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(fake.states[0]->count(Kind::NoteOn), 0u);
  EXPECT_EQ(render_lengths(*fake.states[0]), std::vector<std::uint64_t>{100});
  EXPECT_THAT(left, testing::Each(0.25f));
}

// The note at frame 10 with a length of 5 must start at 10 and end at 15. An impulse source turns
// the start into a single nonzero sample, so a note one frame early or late would show in the
// output.
TEST(RenderBlock, SequencerNotesStartAndEndSegmentsAtTheirFrames) {
  veltrane::test::FakeSourceConfig config;
  config.output = veltrane::test::FakeSourceConfig::Output::Impulse;
  config.always_active = true;
  config.value = 0.5f;
  auto fake = make_fake_engine({config}, [](EngineSpec& spec) {
    spec.transport.start = TransportStart::Play{};
    spec.tracks[0].sequence = PlaybackSequence{{{10, 5, 0.0f, 1.0f, 60}}, 100};
  });
  std::vector<float> left(100), right(100);
  ASSERT_TRUE(render_real_time(fake.engine, left, right).has_value());
  const auto on = fake.states[0]->calls(Kind::NoteOn);
  const auto off = fake.states[0]->calls(Kind::NoteOff);
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(on[0].frame, 10u);
  EXPECT_EQ(off[0].frame, 15u);
  for (std::size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i], i == 10 ? 0.5f : 0.0f) << i;
}

TEST(RenderBlock, MusicalClockAdvancesWhilePlayingAndSourcesSeeIt) {
  auto fake = make_fake_engine({constant_source()});
  std::vector<float> left(300), right(300);
  ASSERT_TRUE(render_real_time(fake.engine, left, right).has_value());
  EXPECT_EQ(static_cast<std::uint64_t>(fake.engine.musical_clock.frames_since_anchor), 300u);
  // 300 frames are rendered as 256 + 44. The source last saw the clock at the start of its second
  // slice, at 256, while the engine's own clock has moved past the whole block.
  EXPECT_EQ(static_cast<std::uint64_t>(fake.states[0]->last_clock.frames_since_anchor), 256u);
  // 300 frames at 120 BPM and 48 kHz.
  EXPECT_DOUBLE_EQ(fake.engine.telemetry->musical_position.load(),
                   300.0 * 120.0 / (48000.0 * 60.0));
}

// Runs inside the render under the real-time checks, so it stores offsets in a fixed array instead
// of a growing container.
class LoggingSink final : public RecordingSink {
 public:
  void record_command(std::uint64_t block_start, std::uint64_t offset,
                      const EngineCommand&) noexcept override {
    // Past eight commands the offsets are dropped but the count goes on, so a test still sees how
    // many arrived.
    if (count < std::size(offsets)) offsets[count] = block_start + offset;
    ++count;
  }
  void record_replacement(std::uint64_t, const ReplacementOutcomeMarker&) noexcept override {
    ++replacements;
  }
  void record_member(std::uint64_t) noexcept override { ++members; }
  std::uint64_t offsets[8]{};
  std::size_t count = 0;
  std::size_t replacements = 0;
  std::size_t members = 0;
};

TEST(RenderBlock, RecordedVariantsRecordEachCommandAtItsOffset) {
  for (const bool staged : {false, true}) {
    auto fake = make_fake_engine({constant_source()});
    LoggingSink sink;
    const TimedCommand commands[] = {at(0), at(7), at(7), at(64)};
    std::vector<float> left(64), right(64);
    // The recording places this block at frame 1000, so a command at offset 7 is logged as 1007.
    const RecordingContext recording{&sink, 1000};
    BlockResult result;
    {
      veltrane::test::RealTimeScope real_time;
      storage::AudioThreadScope audio_thread;
      result =
          render_block(fake.engine, left, right, commands,
                       {staged ? SourceRenderKind::Workers : SourceRenderKind::Plain, &recording});
    }
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(sink.count, 4u);
    EXPECT_THAT(std::span(sink.offsets).first(4), testing::ElementsAre(1000, 1007, 1007, 1064));
    EXPECT_EQ(sink.replacements + sink.members, 0u);
    // Four commands give only two renders, of 7 and 57 frames. Those at 0 and 64 sit on the edges
    // and the second one at 7 adds no cut, so no empty segment reaches the source.
    EXPECT_EQ(fake.states[0]->count(staged ? Kind::RenderWorkers : Kind::Render), 2u);
  }
}

// Each call renders 32 frames at 2 units of work, which makes 64. The second call adds to the
// caller's counter, and its outcome reports the running total of 128 rather than its own share.
// Changing from Workers to Plain in between doesn't reset it.
TEST(RenderBlock, AccumulatedWorkCarriesAcrossCalls) {
  veltrane::test::FakeSourceConfig config = constant_source();
  config.staged = true;
  config.staged_step_work = 2;
  auto fake = make_fake_engine({config});
  RenderWork work;
  std::vector<float> left(32), right(32);
  ASSERT_TRUE(
      render_block(fake.engine, left, right, {}, {SourceRenderKind::Workers, nullptr, &work})
          .has_value());
  const BlockResult second =
      render_block(fake.engine, left, right, {}, {SourceRenderKind::Plain, nullptr, &work});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(work.values[0], 128u);
  EXPECT_EQ(second->work.values[0], 128u);
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

// Start and end are positions within the full spans, and the caller keeps the work counter from
// one segment to the next. Unlike render_real_time, this helper doesn't count allocations.
BlockResult segment_real_time(SynthEngine& engine, std::span<float> left, std::span<float> right,
                              std::uint64_t start, std::uint64_t end, RenderWork& work) {
  veltrane::test::RealTimeScope real_time;
  storage::AudioThreadScope audio_thread;
  return engine_render_segment(engine, left, right, start, end, {}, work);
}

// Segments cut anywhere render the same samples as one block, and their
// work adds up to the block's.
TEST(RenderSegment, SegmentsAddUpToTheWholeBlock) {
  veltrane::test::FakeSourceConfig config = constant_source(0.25f);
  config.staged = true;  // staged sources count their source frames
  const auto play = [](EngineSpec& spec) { spec.transport.start = TransportStart::Play{}; };
  auto whole = make_fake_engine({config}, play);
  auto cut = make_fake_engine({config}, play);
  std::vector<float> l1(256, 7.0f), r1(256, 7.0f), l2(256, 7.0f), r2(256, 7.0f);
  RenderWork whole_work;
  ASSERT_TRUE(segment_real_time(whole.engine, l1, r1, 0, 256, whole_work));
  RenderWork cut_work;
  // The segments must adjoin and run in order, because the engine and its source carry their state
  // from one to the next. They include a single frame and cuts that aren't multiples of 256.
  for (auto [s, e] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {1, 100}, {100, 256}}) {
    const BlockResult r = segment_real_time(cut.engine, l2, r2, s, e, cut_work);
    ASSERT_TRUE(r);
    // Completed frames are counted from the start of the segment: the one from 100 to 256 reports
    // 156.
    EXPECT_EQ(r->completed, e - s);
  }
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(cut_work.values[0], whole_work.values[0]);
  EXPECT_GE(cut_work.values[0], 256u);
}

// The first segment consumes source frames 0 to 29 without a fault. The second starts at 30 and
// meets the fault at source frame 40, so both its completed count and its fault offset are 10.
TEST(RenderSegment, FaultIsCountedFromTheSegmentStartAndTheTailIsSilent) {
  veltrane::test::FakeSourceConfig config = constant_source(0.25f);
  config.staged = true;
  config.staged_fault_frame = 40;
  auto fake = make_fake_engine(
      {config}, [](EngineSpec& spec) { spec.transport.start = TransportStart::Play{}; });
  std::vector<float> left(128, 7.0f), right(128, 7.0f);
  RenderWork work;
  ASSERT_TRUE(segment_real_time(fake.engine, left, right, 0, 30, work));
  const BlockResult r = segment_real_time(fake.engine, left, right, 30, 100, work);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, BlockOutcome::Status::SourceFault);
  EXPECT_EQ(r->completed, 10u);
  EXPECT_EQ(r->fault->offset, 10u);
  EXPECT_EQ(left[39], 0.25f);
  // A faulted segment zeroes its own remaining frames, 40 to 99, without being given a tail
  // option; render_block leaves such frames alone unless asked.
  EXPECT_EQ(left[40], 0.0f);
  EXPECT_EQ(right[99], 0.0f);
  EXPECT_EQ(left[100], 7.0f);  // past the segment: untouched
}

}  // namespace
}  // namespace veltrane::synth
