/*
 * Exercises the bounded history of observed signal packets and the equality of observation
 * snapshots. Packets from one builder share their whole identity and differ in frame and first
 * value, so a test can change one detail and see whether push_signal_snapshot appends the packet,
 * ignores it, starts over or fails. Results are read back as a list of frames, oldest first, or as
 * the value of the newest packet.
 */
#include "engine/session/signals_history.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace veltrane::engine {
namespace {

// A packet of one observation at `frame`, whose first value is `value`.
ObservedPacket packet_at(std::uint64_t frame, double value = 0.0) {
  // Two packets built here with rising frames continue the same observation, because tag,
  // selection, request, rate and voice identity are equal. Tests rely on this baseline: a restart
  // can then only come from what they change themselves.
  ObservedPacket observed;
  synth::ObservationPacket& packet = observed.packet;
  packet.tag = synth::ObservationTag{1, 2, 3};
  synth::ProbeAnswer<double> answer;
  answer.values[0] = value;
  packet.body = answer;
  packet.selection.track = 1;
  packet.selection.generation = 9;
  packet.selection.probe.targets[0].target = synth::ProbeTarget::NodeOutput{4, 0};
  // Agrees with the generation asked for in the selection, which is 9 as well. The restart cases
  // break this agreement from both sides, by asking for 10, by reporting 11 and by reporting none.
  packet.generation = 9;
  packet.track = 1;
  packet.request = 5;
  packet.frame = frame;
  packet.sample_rate = 48000;
  return observed;
}

std::vector<std::uint64_t> frames_of(const SignalsHistory& history) {
  std::vector<std::uint64_t> frames;
  for (const ObservedPacket& p : signal_history_list(history)) frames.push_back(p.packet.frame);
  return frames;
}

// Returns a reference into the packet, so assigning through it edits the packet itself. The body
// must hold an answer; std::get throws if it holds an error.
synth::ProbeAnswer<double>& answer_of(ObservedPacket& packet) {
  return std::get<synth::ProbeAnswer<double>>(packet.packet.body);
}

double value_of(const ObservedPacket& packet) {
  return std::get<synth::ProbeAnswer<double>>(packet.packet.body).values[0];
}

// Frames 10 to 2560 fill the 256 places exactly. Pushing 2570 must evict frame 10 and leave 20 to
// 2570.
TEST(SignalsHistory, KeepsTheNewest256OldestFirst) {
  SignalsHistory history;
  for (std::uint64_t frame = 1; frame <= 256; ++frame) {
    ASSERT_TRUE(push_signal_snapshot(history, packet_at(frame * 10)).has_value());
  }
  EXPECT_EQ(history.size(), 256u);
  EXPECT_EQ(frames_of(history).front(), 10u);
  // The 257th drops the first: the list starts with the second.
  ASSERT_TRUE(push_signal_snapshot(history, packet_at(2570)).has_value());
  const std::vector<std::uint64_t> frames = frames_of(history);
  // Stops the test here on a wrong size, since front and back of an empty vector are undefined.
  ASSERT_EQ(frames.size(), 256u);
  EXPECT_EQ(frames.front(), 20u);
  EXPECT_EQ(frames.back(), 2570u);
  // The constant step of 10 also catches a gap or a wrong order in the middle, which the two ends
  // would not show.
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] + 10);
}

TEST(SignalsHistory, TheSameFrameAgainChangesNothing) {
  SignalsHistory history;
  ASSERT_TRUE(push_signal_snapshot(history, packet_at(10, 1.0)).has_value());
  ASSERT_TRUE(push_signal_snapshot(history, packet_at(20, 2.0)).has_value());
  // A repeated frame is a success, not an error, but its value 3.0 must not replace the 2.0
  // already stored for frame 20.
  ASSERT_TRUE(push_signal_snapshot(history, packet_at(20, 3.0)).has_value());
  EXPECT_EQ(frames_of(history), (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(value_of(history.newest()), 2.0);
}

// Without the change, the third packet at frame 30 would be appended and the size would be 3. A
// size of 1 with value 7.0 proves that the two older packets were dropped and that the packet
// causing the restart was itself kept.
TEST(SignalsHistory, AnotherObservationStartsOver) {
  struct Case {
    const char* name;
    // Edits one detail of an otherwise fitting packet. The earlier-frame case moves it from 30 to
    // 15, behind the newest stored frame 20.
    std::function<void(ObservedPacket&)> change;
  };
  const Case cases[] = {
      {"another session owner", [](ObservedPacket& p) { p.packet.tag.session_owner = 7; }},
      {"another session", [](ObservedPacket& p) { p.packet.tag.session_number = 7; }},
      {"a reset renderer", [](ObservedPacket& p) { p.packet.tag.reset_epoch = 4; }},
      {"another request", [](ObservedPacket& p) { p.packet.request = 6; }},
      {"another track", [](ObservedPacket& p) { p.packet.selection.track = 0; }},
      {"another generation asked", [](ObservedPacket& p) { p.packet.selection.generation = 10; }},
      {"another tap",
       [](ObservedPacket& p) {
         p.packet.selection.probe.targets[1].target = synth::ProbeTarget::NodeOutput{4, 1};
       }},
      {"the track gone", [](ObservedPacket& p) { p.packet.generation.reset(); }},
      {"the track replaced", [](ObservedPacket& p) { p.packet.generation = 11; }},
      {"another rate", [](ObservedPacket& p) { p.packet.sample_rate = 44100; }},
      {"an earlier frame", [](ObservedPacket& p) { p.packet.frame = 15; }},
      {"another voice slot", [](ObservedPacket& p) { answer_of(p).voice = 3; }},
      {"another note identity", [](ObservedPacket& p) { answer_of(p).note_id = 2; }},
      {"a new activation", [](ObservedPacket& p) { answer_of(p).activation = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh history per case keeps the restart of one case from hiding a missing restart in the
    // next.
    SignalsHistory history;
    ASSERT_TRUE(push_signal_snapshot(history, packet_at(10)).has_value());
    ASSERT_TRUE(push_signal_snapshot(history, packet_at(20)).has_value());
    ObservedPacket other = packet_at(30, 7.0);
    c.change(other);
    ASSERT_TRUE(push_signal_snapshot(history, other).has_value());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(value_of(history.newest()), 7.0);
  }
}

// A packet whose body is an error passes that error on to the caller and clears what was gathered
// before, so frame 10 is gone too and the next good packet stands alone.
TEST(SignalsHistory, AFailedPacketEmptiesItAndGivesItsError) {
  SignalsHistory history;
  ASSERT_TRUE(push_signal_snapshot(history, packet_at(10)).has_value());
  ObservedPacket failed = packet_at(20);
  const synth::ObservationError error{synth::ObservationError::GraphChanged{12}};
  failed.packet.body = error;
  const auto pushed = push_signal_snapshot(history, failed);
  ASSERT_FALSE(pushed.has_value());
  EXPECT_EQ(pushed.error(), error);
  EXPECT_TRUE(history.empty());
  EXPECT_TRUE(signal_history_list(history).empty());
  // The observation goes on from the next good packet.
  ASSERT_TRUE(push_signal_snapshot(history, packet_at(30)).has_value());
  EXPECT_EQ(frames_of(history), (std::vector<std::uint64_t>{30}));
}

// Two snapshots compare equal when both have no replay part or both have the same revision. Status
// and request id differ in every case here, so an equality that looked at them would fail the
// cases that expect true.
TEST(SignalsHistory, SnapshotsAreEqualWhenTheyDescribeTheSameReplay) {
  struct Case {
    const char* name;
    std::optional<ObservationReplayPart> a;
    std::optional<ObservationReplayPart> b;
    bool equal;
  };
  const Case cases[] = {
      {"neither replays", std::nullopt, std::nullopt, true},
      {"the same revision", ObservationReplayPart{4}, ObservationReplayPart{4}, true},
      {"another revision", ObservationReplayPart{4}, ObservationReplayPart{5}, false},
      {"one replays", ObservationReplayPart{4}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObservationSnapshot a = idle_observation_snapshot();
    ObservationSnapshot b = idle_observation_snapshot();
    a.replay = c.a;
    b.replay = c.b;
    // What the followers edit is not part of it.
    b.status.value = kObservationObserving;
    b.request_id = 3;
    // Checked in both directions because a replay present on one side only is easy to handle
    // asymmetrically.
    EXPECT_EQ(observation_snapshots_equal(a, b), c.equal);
    EXPECT_EQ(observation_snapshots_equal(b, a), c.equal);
  }
}

}  // namespace
}  // namespace veltrane::engine
