#include "engine/session/observation_follower.hpp"

#include <gtest/gtest.h>

#include "tests/engine/session/sound_fixture.hpp"

namespace veltrane::engine {
namespace {

using namespace std::chrono_literals;

ObservationTarget target_on(std::uint8_t track, ObservedDocument document) {
  ObservationTarget target;
  target.track = track;
  target.taps[0].target = synth::ProbeTarget::NodeOutput{1, 0};
  target.document = std::move(document);
  return target;
}

class Follower : public ::testing::Test {
 protected:
  Follower() {
    auto opened = synth::open_output_observation(48000, 0, 4, 1000);
    if (!opened) throw std::runtime_error(synth::observation_error_text(opened.error()));
    source = std::make_unique<synth::ObservationSource>(std::move(opened->first));
    follower.emplace(new_observation_follower(std::move(opened->second), 77, start));
  }

  const ObservationClock::time_point start = ObservationClock::time_point(10s);
  std::unique_ptr<synth::ObservationSource> source;
  std::optional<ObservationFollower> follower;
  const synth::SharedProgram program = test::warm_poly_program();
  // Two handles of one sealed sound, and another sound of the same patch.
  const ObservedDocument playing = test::sealed_sound(program);
  const ObservedDocument playing_again =
      std::make_shared<const sound::SealedSoundDocument>(*playing);
  const ObservedDocument other = test::sealed_sound(program);
  // The generations of a session's two tracks.
  const std::vector<std::uint64_t> two_tracks{0, 0};
};

TEST_F(Follower, StartsWithNothingSelectedAndItsKey) {
  const ObservationSnapshot& published = follower->published;
  EXPECT_EQ(published.status, observation_status(kObservationNothingSelected));
  EXPECT_EQ(published.key, 77u);
  EXPECT_FALSE(published.target.has_value());
  EXPECT_EQ(published.history_length, 0u);
  EXPECT_FALSE(follower->dirty);
  EXPECT_EQ(follower->last_publish, start);
  EXPECT_EQ(follower->reader.request_counter(), 0u);
}

struct FollowCase {
  const char* name;
  bool has_target;
  std::uint8_t track;
  // 0: the playing document, 1: another sound, 2: none.
  int target_document;
  bool sound_plays;
  std::uint8_t status;
  bool keeps_target;
};

TEST_F(Follower, TargetsTheSessionCannotObserveBecomeItsStatus) {
  const FollowCase cases[] = {
      {"no target", false, 0, 0, true, kObservationNothingSelected, false},
      {"another sound", true, 0, 1, true, kObservationOtherSound, false},
      {"target without a document", true, 0, 2, true, kObservationOtherSound, false},
      {"no sound plays", true, 0, 0, false, kObservationOtherSound, false},
      {"track 3 of two", true, 3, 0, true, kObservationTrackUnavailable, true},
      {"track 2 of two", true, 2, 0, true, kObservationTrackUnavailable, true},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ObservedDocument documents[] = {playing_again, other, nullptr};
    std::optional<ObservationTarget> target;
    if (c.has_target) target = target_on(c.track, documents[c.target_document]);
    follow_live_observation_target(*follower, target, c.sound_plays ? playing.get() : nullptr,
                                   two_tracks, start + 1ms);
    const ObservationSnapshot& published = follower->published;
    EXPECT_EQ(published.status.value, c.status);
    EXPECT_EQ(published.target.has_value(), c.keeps_target);
    if (c.keeps_target) {
      EXPECT_EQ(published.target, target);
      EXPECT_EQ(published.document, target->document);
    } else {
      EXPECT_EQ(published.document, nullptr);
    }
    EXPECT_FALSE(follower->dirty);
    // Nothing is ever asked of the audio side for such targets.
    EXPECT_EQ(follower->reader.request_counter(), 0u);
  }
}

TEST_F(Follower, SameStatusAndTargetPublishNothingNew) {
  set_observation_status(*follower, observation_status(kObservationOtherSound), std::nullopt);
  const auto history = follower->published.history;
  set_observation_status(*follower, observation_status(kObservationOtherSound), std::nullopt);
  EXPECT_EQ(follower->published.history, history);

  const ObservationTarget target = target_on(5, playing);
  set_observation_status(*follower, observation_status(kObservationTrackUnavailable), target);
  const auto with_target = follower->published.history;
  EXPECT_NE(with_target, history);
  // Another handle of the same sound names the same target.
  set_observation_status(*follower, observation_status(kObservationTrackUnavailable),
                         target_on(5, playing_again));
  EXPECT_EQ(follower->published.history, with_target);
  // One tap more is another target.
  ObservationTarget changed = target;
  changed.taps[1].target = synth::ProbeTarget::NodeOutput{1, 1};
  set_observation_status(*follower, observation_status(kObservationTrackUnavailable), changed);
  EXPECT_NE(follower->published.history, with_target);
  EXPECT_EQ(follower->published.target, changed);
}

TEST_F(Follower, StatusChangeWithdrawsAPostedRequest) {
  const ObservationTarget target = target_on(0, playing);
  const auto posted = post_observation_request(follower->reader, &target, 3);
  ASSERT_TRUE(posted.has_value());
  EXPECT_EQ(*posted, 1u);
  follower->live_request = LiveObservationRequest{target, 3, *posted};
  set_observation_status(*follower, observation_status(kObservationNothingSelected), std::nullopt);
  EXPECT_FALSE(follower->live_request.has_value());
  // A request for nothing replaced it.
  EXPECT_EQ(follower->reader.request_counter(), 2u);
  // Without a posted request nothing more is asked.
  set_observation_status(*follower, observation_status(kObservationOtherSound), std::nullopt);
  EXPECT_EQ(follower->reader.request_counter(), 2u);
}

TEST_F(Follower, StoppedSourceRefusesRequestsAsItsStatus) {
  source.reset();
  const ObservationTarget target = target_on(0, playing);
  const auto posted = post_observation_request(follower->reader, &target, 0);
  ASSERT_FALSE(posted.has_value());
  EXPECT_EQ(posted.error(), observation_status(kObservationSourceStopped));
  EXPECT_EQ(follower->reader.request_counter(), 0u);
}

}  // namespace
}  // namespace veltrane::engine
