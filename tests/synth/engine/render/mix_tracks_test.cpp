/*
 * Checks how source output reaches the mix: through a gliding gain and a latency alignment,
 * through a staged probe that advances all tracks frame by frame, and through the track mix that
 * reads what the probe produced. Fake sources give constant or scripted output and count the calls
 * made on them, so the tests can prove that work was skipped as well as that the samples are
 * right. A staged probe comes before the mix, which then takes those frames from the staged
 * output. Gain and alignment are state carried from one segment to the next, so they must stay
 * exact even while a source is idle.
 */
#include "core/synth/engine/render/mix_tracks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::constant_source;
using engine_test::make_fake_engine;
using Kind = veltrane::test::FakeSourceCall::Kind;

// The gain moves before it is applied, so the first sample is already scaled by 0.5 and not by
// 1.0. Each step covers half the distance left to the target of 0.
TEST(MixSourceOutput, GainStepsTowardsItsTarget) {
  LatencyAlignment none;
  GainSmoother gain{1.0, 0.0, 0.5};
  const std::vector<float> input(3, 1.0f);
  std::vector<float> left(3), right(3);
  mix_source_output(false, none, gain, input, input, left, right);
  EXPECT_THAT(left, testing::ElementsAre(0.5f, 0.25f, 0.125f));
  EXPECT_THAT(right, testing::ElementsAre(0.5f, 0.25f, 0.125f));
}

TEST(RenderSourceSegment, IdleSourceAdvancesItsGainByTheFramesItSkips) {
  struct Case {
    GainSmoother gain;
    double expected;
  };
  // After three skipped frames the first gain has halved to 0.125, the second has reached its
  // target at once because its coefficient is 1.0, and the third was at its target and stays
  // there.
  const Case cases[] = {{{1.0, 0.0, 0.5}, 0.125}, {{1.0, 3.0, 1.0}, 3.0}, {{2.0, 2.0, 0.3}, 2.0}};
  for (const Case& c : cases) {
    veltrane::test::FakeSource fake = veltrane::test::make_fake_source({});
    LatencyAlignment none;
    GainSmoother gain = c.gain;
    // The scratch starts at 9.0, so mixing it for a source that rendered nothing would show in the
    // output.
    std::vector<float> scratch(256, 9.0f), left(3), right(3);
    render_source_segment(*fake.source, none, gain, scratch, scratch, left, right,
                          SourceRenderKind::Plain);
    EXPECT_DOUBLE_EQ(gain.current, c.expected);
    EXPECT_THAT(left, testing::Each(0.0f));
    EXPECT_EQ(fake.state->count(Kind::Render), 0u);
  }
}

// An idle track's gain lands exactly where a sounding one's would, however
// the frames are cut into segments, so a render does not depend on the
// block size it was made in.
TEST(RenderSourceSegment, IdleGainDoesNotDependOnWhereSegmentsAreCut) {
  const GainSmoother glide = [] {
    GainSmoother g = gain_smoother_new(1.0, 15.0, 48000.0);
    g.target = 0.3;
    return g;
  }();
  GainSmoother stepped = glide;
  for (int i = 0; i < 256; ++i) gain_smoother_step(stepped);
  // Each row adds up to 256 frames. The comparison below is exact, so an advance that reached
  // nearly the same value with different rounding would fail.
  const std::vector<std::vector<std::uint64_t>> cuts{{256}, {97, 159}, {1, 63, 64, 128}};
  for (const auto& cut : cuts) {
    GainSmoother gain = glide;
    for (std::uint64_t frames : cut) gain_smoother_advance_frames(gain, frames);
    EXPECT_EQ(gain.current, stepped.current) << cut.size() << " segments";
  }
}

TEST(RenderSourceSegment, IdleSourceLetsItsAlignmentDrainThenCostsNothing) {
  veltrane::test::FakeSource fake = veltrane::test::make_fake_source({});
  LatencyAlignment alignment = build_track_alignment(0.0f, 3.0f);
  // These three frames fill the alignment's delay and are still inside it when the source goes
  // idle, so the next segment has to play them out.
  for (float x : {1.0f, 2.0f, 3.0f}) alignment_process_frame(alignment, x, x);
  GainSmoother gain{1.0, 1.0, 1.0};
  std::vector<float> scratch_left(256), scratch_right(256), left(5), right(5);
  render_source_segment(*fake.source, alignment, gain, scratch_left, scratch_right, left, right,
                        SourceRenderKind::Plain);
  EXPECT_THAT(left, testing::ElementsAre(1.0f, 2.0f, 3.0f, 0.0f, 0.0f));
  EXPECT_FALSE(alignment_holds_samples(alignment));
  // The alignment is empty by now. A cursor that stays put over the second segment shows that no
  // frame was passed through it.
  const std::uint64_t cursor = alignment.cursor;
  render_source_segment(*fake.source, alignment, gain, scratch_left, scratch_right, left, right,
                        SourceRenderKind::Plain);
  EXPECT_EQ(alignment.cursor, cursor);
  EXPECT_EQ(fake.state->count(Kind::Render), 0u);
}

// The fault at zero-based frame 7 leaves a common prefix of seven frames, 0 to 6. Track 0 had
// already stepped frame 7 when track 1 faulted, so it must be rolled back as well to end at the
// same place.
TEST(ProbeStagedSegment, FirstFaultRollsBackEveryStagedSource) {
  veltrane::test::FakeSourceConfig steady = constant_source(0.5f);
  steady.staged = true;
  veltrane::test::FakeSourceConfig faulting = steady;
  faulting.staged_fault_frame = 7;
  auto fake = make_fake_engine({steady, faulting});
  // A distinct generation shows that the probe reports the faulting track's own value.
  fake.engine.tracks[1].generation = 3;
  RenderWork work;
  StagedProbe probe;
  {
    veltrane::test::RealTimeScope real_time;
    probe = probe_staged_segment(fake.engine, 64, fake.engine.musical_clock, work);
  }
  EXPECT_EQ(probe.frames, 7u);
  ASSERT_TRUE(probe.fault.has_value());
  EXPECT_EQ(probe.fault->cause, SourceFaultCause::NonfiniteSample);
  EXPECT_EQ(probe.track, 1u);
  EXPECT_EQ(probe.generation, 3u);
  EXPECT_FALSE(probe.from_tail);
  for (const auto& state : fake.states) EXPECT_EQ(state->rendered, 7u);
  for (auto& track : fake.engine.tracks) {
    EXPECT_EQ(track.source->staged_renderer()->staged_output().left.size(), 7u);
  }
  // Both tracks attempted frames 0 to 7 and track 0 also stepped frame 7.
  EXPECT_EQ(work.values[0], 16u);
}

// The frame whose work overflows the counter is still kept, so the prefix is one frame long. The
// fault is raised at the following step and names no voice.
TEST(ProbeStagedSegment, OverflowedWorkFaultsTheNextStep) {
  veltrane::test::FakeSourceConfig config = constant_source();
  config.staged = true;
  config.staged_step_work = std::numeric_limits<std::uint64_t>::max();
  auto fake = make_fake_engine({config});
  RenderWork work;
  const StagedProbe probe = probe_staged_segment(fake.engine, 64, fake.engine.musical_clock, work);
  EXPECT_EQ(probe.frames, 1u);
  ASSERT_TRUE(probe.fault.has_value());
  EXPECT_EQ(probe.fault->cause, SourceFaultCause::WorkOverflow);
  EXPECT_EQ(probe.fault->voice, std::nullopt);
  EXPECT_TRUE(work.overflowed);
}

TEST(MixTracks, StagedSourcesAreMixedFromTheirPrefixAndNotRenderedAgain) {
  veltrane::test::FakeSourceConfig staged = constant_source(0.5f);
  staged.staged = true;
  auto fake = make_fake_engine({staged, constant_source(0.25f)});
  RenderWork work;
  const StagedProbe probe = probe_staged_segment(fake.engine, 16, fake.engine.musical_clock, work);
  ASSERT_EQ(probe.frames, 16u);
  // The 9.0 left in the buffers must be gone afterwards: the mix replaces their content, giving
  // 0.5 + 0.25 = 0.75.
  std::vector<float> left(16, 9.0f), right(16, 9.0f);
  mix_tracks(fake.engine, left, right, fake.engine.musical_clock, true, SourceRenderKind::Plain);
  EXPECT_THAT(left, testing::Each(0.75f));
  EXPECT_EQ(fake.states[0]->count(Kind::Render), 0u);
  EXPECT_EQ(fake.states[0]->count(Kind::Clock), 0u);
  EXPECT_EQ(fake.states[1]->count(Kind::Clock), 1u);
}

}  // namespace
}  // namespace veltrane::synth
