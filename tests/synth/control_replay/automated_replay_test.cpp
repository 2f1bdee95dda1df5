/*
 * Plays one performance twice, once with a cutoff lane handed to build_automated_performance and
 * once with the pairs that bake_automation_lane emits written into the take by hand, and expects
 * the engine to hold the same cutoff throughout. Both replays advance in lockstep, so each
 * comparison reads two engines standing at the same frame. The probe helper only reads, and both
 * replays must have rendered the same block before it is called on either.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/engine/engine/track_observation.hpp"
#include "tests/synth/control_replay/control_replay_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace control_replay_test;

// The cutoff the engine holds on track 0's newest voice, if one sounds.
std::optional<float> probed_cutoff(GraphReplay& replay) {
  TrackObservationRequest request;
  request.probe.targets[0].target = ProbeTarget::Parameter{kCutoff};
  auto answer = engine_observe_track(replay.engine, request);
  // No answer is an ordinary result, not a failure: when neither replay has a value the two
  // nullopts compare equal and the block is skipped.
  if (!answer) return std::nullopt;
  return static_cast<float>(answer->values[0]);
}

// The lane's baked pairs written into the take as ordinary recorded changes
// play the same: the engine sees the same cutoff at every block.
TEST(AutomatedReplay, ProbedValuesFollowTheBakedLane) {
  const ReplayScene s;
  const std::vector<AutomationPoint> points{
      {1000, AutomationValue::binary32(500.0f), AutomationCurve::Linear},
      {3000, AutomationValue::binary32(4000.0f), AutomationCurve::Exponential},
      {6000, AutomationValue::binary32(1200.0f), AutomationCurve::Step}};
  constexpr std::uint32_t kQuantum = 96;
  auto automated = build_automated_performance(
      *shared_project(s, playing(900.0f)), {{{0, 0, AutomationTarget::parameter(kCutoff)}, points}},
      kQuantum);
  ASSERT_TRUE(automated.has_value()) << automation_error_message(automated.error());

  Commands written = playing(900.0f);
  std::size_t pairs = 0;
  ASSERT_TRUE(bake_automation_lane(
      points, kQuantum, [&](std::uint64_t frame, const AutomationValue& value) {
        written.push_back({frame, set_parameter(0, kCutoff, static_cast<float>(value.widened()))});
        ++pairs;
        return true;
      }));
  EXPECT_EQ(pairs, baked_entry_count(points, kQuantum));
  // The pairs were appended after the notes, and the stable sort keeps a recorded command ahead of
  // a pair on the same frame.
  sort_by_frame(written);

  GraphReplay baked = start_or_fail(automated->baked);
  GraphReplay plain = start_or_fail(*shared_project(s, written));
  std::vector<float> left(64);
  std::vector<float> right(64);
  std::size_t checked = 0;
  std::optional<float> settled;
  while (!graph_replay_is_finished(baked)) {
    const std::size_t n = std::min<std::uint64_t>(64, graph_replay_remaining_frames(baked));
    ASSERT_TRUE(render_graph_replay_block_offline(baked, std::span(left.data(), n),
                                                  std::span(right.data(), n)));
    ASSERT_TRUE(render_graph_replay_block_offline(plain, std::span(left.data(), n),
                                                  std::span(right.data(), n)));
    const auto cutoff = probed_cutoff(baked);
    ASSERT_EQ(cutoff, probed_cutoff(plain)) << "at frame " << baked.cursor.next_frame;
    if (!cutoff) continue;
    ++checked;
    // 8200 is the frame of track 0's last note_off in playing. Blocks end on multiples of 64, so
    // the last reading kept here can be the one at 8192, 2192 frames after the Step point at 6000.
    if (baked.cursor.next_frame <= 8200) settled = cutoff;
  }
  // Without a minimum count the loop would also pass if both probes stayed empty.
  EXPECT_GT(checked, 120u);
  // Long after the last point the voice has reached the lane's last value.
  ASSERT_TRUE(settled);
  EXPECT_NEAR(*settled, 1200.0f, 1.0f);
}

}  // namespace
}  // namespace veltrane::synth
