/*
 * Checks one captured performance from three sides: its audio, its status counters and the project
 * bytes decoded back into a timeline. The first test ties each timeline entry to a kind and a
 * frame, and the second runs the capture again and compares audio and project for equality. Any
 * source of variation between runs, such as timing, would break the second test.
 */
#include "tests/support/live_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/synth/project/document/performance_project.hpp"

namespace veltrane::synth {
namespace {

TEST(LiveCapture, RecordsEveryKindOfReplacementIntoAProjectThatReadsBack) {
  auto capture = test::capture_live_performance();
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture->sample_rate, 48000u);
  // The capture is 48 callbacks of 256 frames, 12288 samples per channel.
  ASSERT_EQ(capture->left.size(), 48u * 256u);
  ASSERT_EQ(capture->right.size(), capture->left.size());
  double energy = 0.0;
  for (std::size_t i = 0; i < capture->left.size(); ++i) {
    // An infinite sample would still satisfy the energy check below, so each one is tested here.
    ASSERT_TRUE(std::isfinite(capture->left[i]) && std::isfinite(capture->right[i])) << i;
    energy += static_cast<double>(capture->left[i]) * capture->left[i];
  }
  EXPECT_GT(energy, 0.0);
  // The take says replacements happened and nothing was lost.
  EXPECT_EQ(capture->take_status, 0x04u);
  EXPECT_EQ(capture->commands, 12u);

  const PerformanceProject project = decode_performance_project(capture->project).value();
  ASSERT_NE(project.timeline, nullptr);
  const std::vector<SnapshotKind> kinds{SnapshotKind::PatchTracks, SnapshotKind::SourceTracks,
                                        SnapshotKind::EffectSetup, SnapshotKind::TracksWithEffects};
  // These size checks stop the test before the loop could index past the timeline.
  ASSERT_EQ(project.timeline->entries.size(), kinds.size());
  ASSERT_EQ(capture->replacements, kinds.size());
  // Each is committed at the start of the callback after it was published.
  const std::uint64_t frames[] = {4 * 256, 10 * 256, 14 * 256, 20 * 256};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(project.timeline->entries[i].snapshot->kind, kinds[i]);
    EXPECT_EQ(project.timeline->entries[i].frame, frames[i]);
  }
  EXPECT_EQ(project.take->metadata().end_frame, 48u * 256u);
}

TEST(LiveCapture, IsTheSameEveryTime) {
  auto first = test::capture_live_performance();
  auto second = test::capture_live_performance();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->left, second->left);
  EXPECT_EQ(first->right, second->right);
  EXPECT_EQ(first->project, second->project);
}

}  // namespace
}  // namespace veltrane::synth
