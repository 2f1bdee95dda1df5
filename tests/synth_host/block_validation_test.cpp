/*
 * Checks which host blocks are accepted and with what exact text the others are refused, then how
 * a parameter cursor turns one queue's points into a value per frame. Small builders fill a
 * FakeBlockInput with queues or events, and validation_error reduces the outcome to text, with a
 * default view standing for success, so a table of cases needs one comparison per row. The cursor
 * tests start from a queue and a slot value and then ask for frames in rising order until the
 * cursor goes inactive.
 */
#include "core/synth_host/runtime/block_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/host_block_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using test::FakeBlockInput;
using test::FakeQueue;

constexpr std::uint64_t kFrames = 64;

std::string_view validation_error(const FakeBlockInput& block) {
  // The scope object lives until the function returns, so the whole validation runs inside it.
  veltrane::test::RealTimeScope real_time;
  const auto result = validate_host_block(block, kFrames);
  return result ? std::string_view() : result.error();
}

FakeBlockInput with_queues(std::vector<FakeQueue> queues) {
  FakeBlockInput block;
  block.queues = std::move(queues);
  return block;
}

FakeBlockInput with_events(std::vector<HostNoteEvent> events) {
  FakeBlockInput block;
  block.events = std::move(events);
  return block;
}

FakeBlockInput many_queues(std::uint32_t count) {
  FakeBlockInput block;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The ids cover every slot once: 0 to 1023, then 80 ids from 0x10000, then 16 from 0x11000,
    // which makes 1120. Index 1119 gives 0x1100F. Index 1120 repeats id 5, and the 1121-queue case
    // shows that the count is reported rather than the duplicate.
    const std::uint32_t id = i < 1024   ? i
                             : i < 1104 ? 0x10000 + (i - 1024)
                             : i < 1120 ? 0x11000 + (i - 1104)
                                        : 5;
    block.queues.push_back({id, {{0, 0.5}}});
  }
  return block;
}

TEST(HostBlockValidation, QueuesNeedDistinctSlotsAndOrderedUnitPoints) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    FakeBlockInput block;
    std::string_view error;
  };
  // The three id groups end at 1023, 0x1004F and 0x1100F, and each bad id here is the first past
  // its group. An offset may equal the block length, so 64 passes and 65 fails. Repeating an id is
  // an error even if one of the two queues has no points.
  const Case cases[] = {
      {"every slot once", many_queues(1120), ""},
      {"one queue too many", many_queues(1121), "too many control queues"},
      {"same id twice, one empty", with_queues({{7, {}}, {7, {{0, 0.1}}}}),
       "invalid or duplicate control slot"},
      {"id past the exposed slots", with_queues({{1024, {}}}), "invalid control slot"},
      {"id past the channel controls", with_queues({{0x10050, {}}}), "invalid control slot"},
      {"id past the sustain switches", with_queues({{0x11010, {}}}), "invalid control slot"},
      {"point at the block end", with_queues({{0, {{kFrames, 1.0}}}}), ""},
      {"point past the block end", with_queues({{0, {{kFrames + 1, 1.0}}}}),
       "invalid automation point"},
      {"points out of order", with_queues({{0, {{5, 0.1}, {4, 0.2}}}}), "invalid automation point"},
      {"points at one frame", with_queues({{0, {{5, 0.1}, {5, 0.2}}}}), ""},
      {"NaN point", with_queues({{0, {{0, nan}}}}), "invalid automation point"},
      {"point above one", with_queues({{0, {{0, 1.0000001}}}}), "invalid automation point"},
      {"negative zero point", with_queues({{0, {{0, -0.0}}}}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(validation_error(c.block), c.error) << c.name;
}

TEST(HostBlockValidation, EventsNeedOrderedOffsetsAndValidContent) {
  using test::note_off;
  using test::note_on;
  const auto expression = [](std::int32_t id, NoteExpressionKind kind, float value) {
    return make_note_expression(3, 0, 60, id, kind, value);
  };
  struct Case {
    const char* name;
    FakeBlockInput block;
    std::string_view error;
  };
  // Offsets may repeat but not fall, and here too 64 is the last one allowed. An Ignored event
  // escapes the content checks, so channel 200, key 200 and NaN fields pass.
  const Case cases[] = {
      {"equal offsets", with_events({note_on(3, 60), note_off(3, 60)}), ""},
      {"offset before predecessor", with_events({note_on(3, 60), note_off(2, 60)}),
       "invalid event offset"},
      {"offset past the block", with_events({note_on(kFrames + 1, 60)}), "invalid event offset"},
      {"offset at the block end", with_events({note_on(kFrames, 60)}), ""},
      {"tuning too far",
       with_events({HostNoteEvent{0, HostNoteKind::NoteOn, 0, 60, -1, 1200.5f, 1.0f}}),
       "invalid note event"},
      {"velocity above one", with_events({note_on(0, 60, 1.5f)}), "invalid note event"},
      {"channel 16", with_events({note_on(0, 60, 1.0f, -1, 16)}), "invalid note event"},
      {"key 128 off", with_events({note_off(0, 128)}), "invalid note event"},
      {"expression without id", with_events({expression(-1, NoteExpressionKind::Timbre, 0.5f)}),
       "invalid note event"},
      {"tuning expression at its end",
       with_events({expression(4, NoteExpressionKind::Tuning, -120.0f)}), ""},
      {"timbre expression above one",
       with_events({expression(4, NoteExpressionKind::Timbre, 1.5f)}), "invalid note event"},
      {"ignored anything",
       with_events({HostNoteEvent{0, HostNoteKind::Ignored, 200, 200, -1, NAN, NAN}}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(validation_error(c.block), c.error) << c.name;
}

TEST(HostBlockValidation, HostReadFailuresPassThrough) {
  FakeBlockInput block = with_events({test::note_on(0, 60)});
  block.failing_event = 0;
  EXPECT_EQ(validation_error(block), "SDK note event read failed");
}

std::vector<double> values_over(FakeBlockInput& block, double slot_value, bool hold,
                                std::uint64_t frames) {
  auto cursor = parameter_cursor_start(block, 0, slot_value).value();
  std::vector<double> values;
  // The loop ends as soon as the cursor is inactive, so the length of the result tells at which
  // frame that happened.
  for (std::uint64_t f = 0; f < frames && cursor.active; ++f) {
    values.push_back(parameter_cursor_value(cursor, block, f, hold).value());
  }
  return values;
}

// The first ramp starts from the slot's value one frame before the block.
TEST(ParameterCursor, RampsFromTheSlotValueAndHoldsWhenStepped) {
  // The slot value counts as frame -1, so a point at frame 10 is 11 steps away: frame 0 gives 1/11
  // and frame 10 gives 11/11. With hold set, the old value stays through frame 9 and jumps at 10.
  FakeBlockInput block = with_queues({{0, {{10, 1.0}}}});
  const std::vector<double> ramp = values_over(block, 0.0, false, kFrames);
  ASSERT_EQ(ramp.size(), 11u);  // inactive once the point is reached
  EXPECT_EQ(ramp[0], 1.0 / 11.0);
  EXPECT_EQ(ramp[10], 1.0);
  const std::vector<double> held = values_over(block, 0.25, true, kFrames);
  ASSERT_EQ(held.size(), 11u);
  EXPECT_EQ(held[9], 0.25);
  EXPECT_EQ(held[10], 1.0);
}

TEST(ParameterCursor, LastOfSeveralPointsAtOneFrameWinsWithoutRampingOn) {
  // The ramp from frame 0 aims at the first point of frame 4, so frame 2 is halfway from 0.2 to
  // 0.6. Frame 4 itself yields the last point there, 0.4, and the next ramp starts from that
  // value.
  FakeBlockInput block = with_queues({{0, {{0, 0.2}, {4, 0.6}, {4, 0.4}, {8, 0.8}}}});
  const std::vector<double> v = values_over(block, 0.0, false, kFrames);
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[0], 0.2);
  EXPECT_DOUBLE_EQ(v[2], 0.2 + 2.0 / 4.0 * 0.4);
  EXPECT_EQ(v[4], 0.4);
  EXPECT_DOUBLE_EQ(v[6], 0.4 + 2.0 / 4.0 * 0.4);
  EXPECT_EQ(v[8], 0.8);

  block.failing_queue = 0;
  // A cursor filled in by hand skips the start call, so the read failure has to surface from the
  // value call.
  auto cursor = ParameterQueueCursor{};
  cursor.point_count = 2;
  cursor.next_offset = 0;
  EXPECT_EQ(parameter_cursor_value(cursor, block, 0, false).error(),
            "SDK automation point read failed");
}

}  // namespace
}  // namespace veltrane::synth_host
