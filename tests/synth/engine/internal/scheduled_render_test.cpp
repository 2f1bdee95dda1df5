/*
 * Applies scheduled commands at exact frames while an engine renders, and checks order, lateness,
 * budgets and faults. Commands enter through the channel's producer, the scheduler applies them
 * during a render, and the recorder's writer logs each one with the frame it was applied at, which
 * the tests drain afterwards. Frames are absolute: the scheduler's position carries over from one
 * render to the next, so a command whose frame lies behind it is late. A command counts as in
 * flight from submission until it is applied.
 */
#include "core/synth/engine/internal/scheduled_render.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"
#include "tests/synth/engine/schedule/schedule_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::constant_source;
using engine_test::make_fake_engine;
using test::mark_of;
using test::marked;

// A channel, an engine of fake sources (none for a zero-track engine) and a
// recorder at the engine's rate. Every render runs as the audio thread would:
// nothing may be allocated or freed.
struct Rig {
  // The fake engine is built at 48000, so the default recorder rate matches it. Passing another
  // rate sets up the mismatch test.
  explicit Rig(std::vector<veltrane::test::FakeSourceConfig> sources = {},
               std::uint32_t recorder_rate = 48000)
      : channel(schedule_channel_new(0)), fake(make_fake_engine(std::move(sources))) {
    auto made = command_recorder_new(recorder_rate, 0, 0);
    EXPECT_TRUE(made.has_value());
    writer.emplace(std::move(made->first));
    recorder.emplace(std::move(made->second));
  }

  // Runs the render inside both scopes and checks the counter after they have closed, so the
  // expectation itself is not part of what is measured. The result is stored and returned, so the
  // callable must return a value.
  template <class Render>
  auto real_time(Render&& render) {
    veltrane::test::AllocationCounter counter;
    auto result = [&] {
      veltrane::test::RealTimeScope real_time;
      storage::AudioThreadScope audio_thread;
      return render();
    }();
    EXPECT_TRUE(counter.untouched());
    return result;
  }

  // Both buffers are filled with 7.0f, a value no test source produces, so samples that were not
  // written stand out. The filling is done before real_time because assign may allocate.
  BlockOutcome render(std::uint64_t frames, std::uint64_t budget = 256, bool staged = false) {
    left.assign(frames, 7.0f);
    right.assign(frames, 7.0f);
    return real_time([&] {
      return schedule_render(
          channel.scheduler, fake.engine, left, right, budget,
          {staged ? SourceRenderKind::Workers : SourceRenderKind::Plain, &*writer});
    });
  }

  // Reads in pieces of up to 64 until a drain returns nothing, so a log of any length comes out
  // whole. The 201 commands of the budget test need at least four passes.
  std::vector<RecordedCommand> drain() {
    std::vector<RecordedCommand> all;
    RecordedCommand buffer[64];
    while (const std::size_t n = recorder->drain(buffer)) all.insert(all.end(), buffer, buffer + n);
    return all;
  }

  ScheduleChannel channel;
  engine_test::FakeEngine fake;
  std::optional<RecorderWriter> writer;
  std::optional<CommandRecorder> recorder;
  std::vector<float> left, right;
};

std::vector<std::uint64_t> frames_of(const std::vector<RecordedCommand>& recorded) {
  std::vector<std::uint64_t> frames;
  for (const auto& each : recorded) frames.push_back(each.frame);
  return frames;
}
std::vector<int> marks_of(const std::vector<RecordedCommand>& recorded) {
  std::vector<int> marks;
  for (const auto& each : recorded) marks.push_back(mark_of(each.command));
  return marks;
}

// Both producers feed one sequence. Commands are ordered by frame first and by submission second,
// so mark 6 at frame 9 leads although it was submitted last, and marks 1 to 5 at frame 10 keep
// their order across single, batched and track-bound submissions.
TEST(ScheduledRender, SameFrameCommandsOfTwoProducersApplyInSubmissionOrder) {
  Rig rig;
  ScheduleProducer bound = rig.channel.producer.producer_for_track(3);
  ASSERT_TRUE(rig.channel.producer.submit(marked(10, 1)));
  ASSERT_TRUE(bound.submit(marked(10, 2)));
  ASSERT_TRUE(rig.channel.producer.submit_batch(std::vector{marked(10, 3), marked(10, 4)}));
  ASSERT_TRUE(bound.submit(marked(10, 5)));
  // An earlier frame submitted last still goes first.
  ASSERT_TRUE(rig.channel.producer.submit(marked(9, 6)));

  const BlockOutcome outcome = rig.render(64);
  EXPECT_EQ(outcome.status, BlockOutcome::Status::Completed);
  EXPECT_EQ(outcome.committed_commands, 6u);
  const auto recorded = rig.drain();
  EXPECT_THAT(marks_of(recorded), testing::ElementsAre(6, 1, 2, 3, 4, 5));
  EXPECT_THAT(frames_of(recorded), testing::ElementsAre(9, 10, 10, 10, 10, 10));
  EXPECT_EQ(rig.channel.producer.in_flight(), 0u);
  EXPECT_EQ(rig.recorder->end_frame(), 64u);
}

TEST(ScheduledRender, LateCommandAppliesAtTheBlockStartAndIsCounted) {
  Rig rig;
  // Moves the position to 64, which puts frame 10 in the past for the next submission.
  rig.render(64);
  auto receipt = rig.channel.producer.submit_tracked(marked(10, 1));
  ASSERT_TRUE(receipt);
  rig.render(64);
  // The receipt and the recorder report the frame at which the command took effect, 64, and not
  // the requested 10.
  EXPECT_EQ(receipt->status(), (ReceiptStatus{ReceiptStatus::Kind::Applied, 64}));
  EXPECT_THAT(frames_of(rig.drain()), testing::ElementsAre(64));
  const ScheduleStatistics stats = rig.channel.producer.statistics();
  EXPECT_EQ(stats.late, 1u);
  EXPECT_EQ(stats.applied, 1u);
  EXPECT_EQ(stats.position, 128u);
}

TEST(ScheduledRender, EndPlusOneFrameAppliesAfterTheCurrentBlock) {
  // One constant track: a gain cut at frame 64 must leave all 64 frames of
  // the first block untouched, yet belong to that block.
  Rig rig({constant_source(0.25f)});
  // The first block covers frames 0 to 63, so frame 64 is the boundary right behind its last
  // sample.
  auto receipt = rig.channel.producer.submit_tracked({engine_command::TrackGain{0, 0.0f}, 64});
  ASSERT_TRUE(receipt);
  const BlockOutcome outcome = rig.render(64);
  EXPECT_EQ(outcome.committed_commands, 1u);
  EXPECT_EQ(rig.channel.scheduler.applied(), 1u);
  EXPECT_EQ(receipt->status(), (ReceiptStatus{ReceiptStatus::Kind::Applied, 64}));
  // Equal first and last samples that are not zero show that the gain cut reached none of this
  // block.
  EXPECT_EQ(rig.left.front(), rig.left.back());
  EXPECT_NE(rig.left.back(), 0.0f);
  EXPECT_THAT(frames_of(rig.drain()), testing::ElementsAre(64));
  EXPECT_EQ(rig.channel.scheduler.late(), 0u);
}

// A batch is applied as a whole or not at all. With a budget of 100 the 200 commands wait
// together, and the single command behind them waits too, giving 201 in flight. The block still
// completes and the position moves to 64. A budget of 256 then covers all 201, which apply at
// frame 64.
TEST(ScheduledRender, DueBatchLargerThanTheBudgetWaitsWholeAndIsHeldBack) {
  Rig rig;
  std::vector<ScheduledCommand> batch(200, marked(0, 1));
  auto receipt = rig.channel.producer.submit_batch_tracked(batch);
  ASSERT_TRUE(receipt);
  // Behind the batch: it may not overtake it.
  ASSERT_TRUE(rig.channel.producer.submit(marked(1, 2)));

  const BlockOutcome waiting = rig.render(64, 100);
  EXPECT_EQ(waiting.status, BlockOutcome::Status::Completed);
  EXPECT_EQ(waiting.committed_commands, 0u);
  EXPECT_EQ(rig.channel.scheduler.held_back_batch(), 200u);
  EXPECT_EQ(receipt->status().kind, ReceiptStatus::Kind::Pending);
  EXPECT_EQ(rig.channel.producer.in_flight(), 201u);

  const BlockOutcome applied = rig.render(64, 256);
  EXPECT_EQ(applied.committed_commands, 201u);
  EXPECT_EQ(rig.channel.scheduler.held_back_batch(), 0u);
  EXPECT_EQ(receipt->status(), (ReceiptStatus{ReceiptStatus::Kind::Applied, 64}));
  const auto recorded = rig.drain();
  ASSERT_EQ(recorded.size(), 201u);
  EXPECT_EQ(mark_of(recorded.back().command), 2);
  // The frames asked for were 0 and 1, both behind position 64 by then, so every command counts as
  // late.
  EXPECT_EQ(rig.channel.producer.statistics().late, 201u);
  EXPECT_EQ(rig.channel.producer.in_flight(), 0u);
}

// The fault ends the render after 64 of 256 frames. The commands at 0 and 64 have been applied by
// then, the second at the end of the completed stretch. The one at 100 returns to the schedule
// with its own frame, so the next render, covering 64 to 128, applies it on time.
TEST(ScheduledRender, FaultPutsTheUnappliedCommandBackForItsOwnFrame) {
  veltrane::test::FakeSourceConfig source = constant_source(0.25f);
  source.staged = true;
  source.staged_fault_frame = 64;
  Rig rig({source});
  for (const std::uint64_t frame : {0u, 64u}) {
    ASSERT_TRUE(rig.channel.producer.submit(marked(frame, 9)));
  }
  auto third = rig.channel.producer.submit_tracked(marked(100, 9));
  ASSERT_TRUE(third);

  const BlockOutcome faulted = rig.render(256, 256, /*staged=*/true);
  EXPECT_EQ(faulted.status, BlockOutcome::Status::SourceFault);
  EXPECT_EQ(faulted.completed, 64u);
  EXPECT_EQ(faulted.committed_commands, 2u);
  EXPECT_EQ(rig.channel.scheduler.position(), 64u);
  EXPECT_EQ(rig.channel.producer.in_flight(), 1u);
  EXPECT_EQ(third->status().kind, ReceiptStatus::Kind::Pending);
  // The recorder's position stops with the scheduler's. If it counted the frames that were lost,
  // later commands would be logged at the wrong place.
  EXPECT_EQ(rig.writer->position(), 64u);

  // The source has got over its fault.
  rig.fake.states[0]->config.staged_fault_frame.reset();
  const BlockOutcome next = rig.render(64);
  EXPECT_EQ(next.status, BlockOutcome::Status::Completed);
  EXPECT_EQ(next.committed_commands, 1u);
  EXPECT_EQ(third->status(), (ReceiptStatus{ReceiptStatus::Kind::Applied, 100}));
  EXPECT_EQ(rig.channel.scheduler.late(), 0u);
  EXPECT_THAT(frames_of(rig.drain()), testing::ElementsAre(0, 64, 100));
  // The two stretches, 64 and 64 frames, join without a gap, and the fault leaves no error in the
  // recorder's status.
  EXPECT_EQ(rig.recorder->end_frame(), 128u);
  EXPECT_EQ(rig.recorder->status(), 0u);
}

// Here the caller always gets a fully written buffer. Frames 0 to 39 hold the source's value,
// everything from 40 to the end of both channels is zero, and the position stays at 40 because the
// silent frames do not count as rendered.
TEST(ScheduledRender, FixtureRenderZeroesAfterAFaultAndReportsIt) {
  veltrane::test::FakeSourceConfig source = constant_source(0.25f);
  source.staged = true;
  source.staged_fault_frame = 40;
  Rig rig({source});
  std::vector<float> left(128, 7.0f), right(128, 7.0f);
  const auto result = rig.real_time([&] {
    return render_engine_scheduled(rig.channel.scheduler, rig.fake.engine, left, right,
                                   {SourceRenderKind::Workers, &*rig.writer});
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RecordingError::RenderFault);
  EXPECT_EQ(left[39], 0.25f);
  EXPECT_EQ(left[40], 0.0f);
  EXPECT_EQ(right[127], 0.0f);
  EXPECT_EQ(rig.channel.scheduler.position(), 40u);
  EXPECT_EQ(rig.recorder->end_frame(), 40u);

  // A buffer longer than the other is zeroed to its own end.
  rig.fake.states[0]->config.staged_fault_frame.reset();
  // The shorter buffer decides how much is rendered, here 64 frames. The remaining 32 of the
  // longer one are cleared instead of keeping their old 7.0f.
  std::vector<float> long_left(96, 7.0f), short_right(64, 7.0f);
  const auto completed = rig.real_time([&] {
    return render_engine_scheduled(rig.channel.scheduler, rig.fake.engine, long_left, short_right,
                                   {SourceRenderKind::Plain, &*rig.writer});
  });
  EXPECT_TRUE(completed.has_value());
  EXPECT_EQ(long_left[63], 0.25f);
  EXPECT_EQ(long_left[64], 0.0f);
  EXPECT_EQ(long_left[95], 0.0f);
  // 40 frames from the faulted render plus 64 from this one.
  EXPECT_EQ(rig.channel.scheduler.position(), 104u);
}

// The rates are compared before anything else happens. The buffers keep their 7.0f, the position
// stays at 0 and the command stays in flight, so the caller can try again with a matching
// recorder.
TEST(ScheduledRender, RecorderAtAnotherRateRendersNothing) {
  Rig rig({constant_source()}, 44100);
  ASSERT_TRUE(rig.channel.producer.submit(marked(0, 1)));
  std::vector<float> left(64, 7.0f), right(64, 7.0f);
  const auto result = rig.real_time([&] {
    return render_engine_scheduled(rig.channel.scheduler, rig.fake.engine, left, right,
                                   {SourceRenderKind::Plain, &*rig.writer});
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RecordingError::SampleRateMismatch);
  EXPECT_EQ(left[0], 7.0f);
  EXPECT_EQ(right[63], 7.0f);
  EXPECT_EQ(rig.channel.scheduler.position(), 0u);
  EXPECT_EQ(rig.channel.producer.in_flight(), 1u);
  EXPECT_EQ(rig.recorder->commands_seen(), 0u);
  EXPECT_EQ(rig.recorder->end_frame(), 0u);
}

TEST(ScheduledRender, UnrecordedRenderAppliesWithoutTouchingARecorder) {
  Rig rig({constant_source(0.25f)});
  auto receipt = rig.channel.producer.submit_tracked(marked(5, 9));
  ASSERT_TRUE(receipt);
  // The lengths differ on purpose: 32 frames are rendered, and the left channel is cleared from
  // frame 32 on.
  std::vector<float> left(64, 7.0f), right(32, 7.0f);
  rig.real_time([&] {
    (void)render_engine_scheduled(rig.channel.scheduler, rig.fake.engine, left, right);
    // real_time stores what the callable returns, so it needs some value here.
    return 0;
  });
  EXPECT_EQ(receipt->status(), (ReceiptStatus{ReceiptStatus::Kind::Applied, 5}));
  EXPECT_EQ(rig.channel.scheduler.position(), 32u);
  EXPECT_EQ(left[31], 0.25f);
  EXPECT_EQ(left[32], 0.0f);
  EXPECT_EQ(rig.recorder->commands_seen(), 0u);
  EXPECT_EQ(rig.writer->position(), 0u);
}

}  // namespace
}  // namespace veltrane::synth
