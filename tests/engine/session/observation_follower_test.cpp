/*
 * Drives an observation follower on a single thread with made-up time points, so its requests,
 * statuses and publishing times can be checked exactly. A worker pass posts a request through the
 * follower's reader, a captured block then puts a packet for that request into the ring, and a
 * later pass reads it and publishes a new history. A packet therefore shows up only if the block
 * comes after the request and before the pass that is checked. The first fixture covers targets
 * and statuses with no packets captured, the second scripts whole exchanges with the capturing
 * side, and the last test checks how a target names a voice.
 */
#include "engine/session/observation_follower.hpp"

#include <gtest/gtest.h>

#include "tests/engine/session/sound_fixture.hpp"
#include "tests/synth/engine/observation/probing_source.hpp"

namespace veltrane::engine {
namespace {

using namespace std::chrono_literals;

// Fills just the first tap and leaves the others at their defaults, so a test can make a different
// target by setting `taps[1]`. Passing a null document is allowed and gives a target that matches
// no sound.
ObservationTarget target_on(std::uint8_t track, ObservedDocument document) {
  ObservationTarget target;
  target.track = track;
  target.taps[0].target = synth::ProbeTarget::NodeOutput{1, 0};
  target.document = std::move(document);
  return target;
}

// A follower that has posted nothing yet, with both ends of its ring in the test's hands. No
// packet is captured here, so whatever gets published comes from status changes alone.
class Follower : public ::testing::Test {
 protected:
  Follower() {
    auto opened = synth::open_output_observation(48000, 0, 4, 1000);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is thrown and GoogleTest reports it as the test's failure.
    if (!opened) throw std::runtime_error(synth::observation_error_text(opened.error()));
    source = std::make_unique<synth::ObservationSource>(std::move(opened->first));
    follower.emplace(new_observation_follower(std::move(opened->second), 77, start));
  }

  // Used in the constructor's body, which runs after the default initializers of all members,
  // including those declared further down.
  const ObservationClock::time_point start = ObservationClock::time_point(10s);
  // Held by pointer so that a test can destroy the capturing end while the follower lives on.
  std::unique_ptr<synth::ObservationSource> source;
  std::optional<ObservationFollower> follower;
  // Members are initialized in declaration order: `playing` seals this program and `playing_again`
  // copies `*playing`, so the three must stay in this order.
  const synth::SharedProgram program = test::warm_poly_program();
  // Two handles of one sealed sound, and another sound of the same patch.
  const ObservedDocument playing = test::sealed_sound(program);
  // A copy at its own address. A follower that compared document pointers would take it for
  // another sound.
  const ObservedDocument playing_again =
      std::make_shared<const sound::SealedSoundDocument>(*playing);
  // Sealed separately from the same program, and still expected to count as a different sound: an
  // equal patch is not enough for a match.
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

// One worker pass with a target that cannot be observed, and what it must publish.
struct FollowCase {
  const char* name;
  bool has_target;
  std::uint8_t track;
  // 0: the playing document, 1: another sound, 2: none.
  int target_document;
  // When false, the pass gets a null playing document, so even the otherwise matching target
  // belongs to another sound.
  bool sound_plays;
  std::uint8_t status;
  // Whether the target stays published beside the status. It does when the sound matches and just
  // the track is missing.
  bool keeps_target;
};

// The cases share one follower and run in order, so each also checks the change from the status
// before it. Tracks count from zero: with two generations, track 2 is the first one out of range.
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
    // The matching target carries `playing_again` while the session plays `playing`. The track
    // cases can reach their own status only because the two handles count as one sound.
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
    // The clock is just 1 ms past the start, so a status is published at once and does not wait
    // for the interval that holds packets back.
    EXPECT_FALSE(follower->dirty);
    // Nothing is ever asked of the audio side for such targets.
    EXPECT_EQ(follower->reader.request_counter(), 0u);
  }
}

TEST_F(Follower, SameStatusAndTargetPublishNothingNew) {
  set_observation_status(*follower, observation_status(kObservationOtherSound), std::nullopt);
  // The history is held through a pointer, and comparing it tells whether a new one was published
  // even when both are empty. The copy kept here is what later values are compared with.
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
  // The request was posted straight through the reader, so the follower has no record of it.
  // Without this line the status change would find nothing to withdraw. The 3 repeats the
  // generation given to the post.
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
  // The refused post takes no request number, so the counter still stands at zero.
  EXPECT_EQ(follower->reader.request_counter(), 0u);
}

// Scripts of a live follower against a real observation ring, whose audio
// side the test drives block by block on an engine of two probing tracks.
class Observing : public ::testing::Test {
 protected:
  Observing() {
    auto opened = synth::open_output_observation(48000, 0, 64, 1000);
    if (!opened) throw std::runtime_error(synth::observation_error_text(opened.error()));
    source = std::make_unique<synth::ObservationSource>(std::move(opened->first));
    follower.emplace(new_observation_follower(std::move(opened->second), 0, now));
  }

  // One block of 48 frames (one observation interval): one packet for
  // whatever request the audio side holds.
  // Untagged, as the engine renderer captures.
  void block(std::uint64_t reset_epoch = ~std::uint64_t{0}) {
    // The frame position moves before the capture, because a capture at an unchanged position
    // yields no packet.
    frame += 48;
    synth::capture_observation_packet(*source, probing.engine, frame,
                                      synth::ObservationRenderStatus::Completed,
                                      synth::ObservationTag{0, 0, reset_epoch});
  }
  // One worker pass `step` later.
  void follow(const std::optional<ObservationTarget>& target,
              std::chrono::milliseconds step = 1ms) {
    // The clock moves before the pass. The default 1 ms is enough for requests and statuses, while
    // packets need 30 ms since the last publication, which is why passes that expect packets use
    // 40 ms.
    now += step;
    follow_live_observation_target(*follower, target, playing.get(), outputs, now);
  }
  std::size_t published_history() const { return follower->published.history->size(); }

  ObservationClock::time_point now = ObservationClock::time_point(100s);
  synth::observation_test::ProbingEngine probing =
      synth::observation_test::make_probing_engine({{true, 5}, {true, 5}});
  // The generations the session believes its tracks have. They start equal to those of the probing
  // engine; a test that changes one side alone makes the running request stale.
  std::vector<std::uint64_t> outputs{5, 5};
  std::uint64_t frame = 0;
  std::unique_ptr<synth::ObservationSource> source;
  std::optional<ObservationFollower> follower;
  const ObservedDocument playing = test::sealed_sound(test::warm_poly_program());
  // Must follow `playing`, whose handle it copies.
  const ObservationTarget target = target_on(1, playing);
};

TEST_F(Observing, TheSameTargetIsRequestedOnceAndItsPacketsPublished) {
  follow(target);
  EXPECT_EQ(follower->reader.request_counter(), 1u);
  // The request is published at once, before any packet.
  EXPECT_EQ(follower->published.status, observation_status(kObservationObserving));
  EXPECT_EQ(follower->published.request_id, 1u);
  EXPECT_EQ(follower->published.target, target);
  EXPECT_EQ(follower->published.document, playing);
  EXPECT_EQ(published_history(), 0u);
  // Each pass captures first and follows second, so its packet is already in the ring when the
  // follower reads, and 40 ms lets it be published in the same pass.
  for (int pass = 0; pass < 3; ++pass) {
    block();
    follow(target, 40ms);
  }
  EXPECT_EQ(follower->reader.request_counter(), 1u);
  ASSERT_EQ(published_history(), 3u);
  ASSERT_TRUE(follower->published.newest.has_value());
  EXPECT_EQ(follower->published.newest->track, 1u);
  EXPECT_EQ(follower->published.newest->packet.request, 1u);
  // The probing source counts the probes it answered.
  const auto& history = *follower->published.history;
  // The answers must read 1, 2, 3: oldest first, with none lost or repeated.
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(std::get<synth::ProbeAnswer<double>>(history[i].packet.body).values[0],
              static_cast<double>(i + 1));
  }
  // Another handle of the playing sound is the same target.
  ObservationTarget again = target;
  again.document = std::make_shared<const sound::SealedSoundDocument>(*playing);
  follow(again, 40ms);
  EXPECT_EQ(follower->reader.request_counter(), 1u);
}

TEST_F(Observing, AChangedTapIsRequestedAnewAndOlderPacketsAreDropped) {
  follow(target);
  block();
  block();
  follow(target, 40ms);
  ASSERT_EQ(published_history(), 2u);
  // Packets of the first request still in the ring when the tap changes.
  block();
  block();
  ObservationTarget changed = target;
  changed.taps[1].target = synth::ProbeTarget::NodeOutput{1, 1};
  // This pass posts request 2 and also meets the two packets still marked with request 1.
  // Publishing them would show values of the old taps under the new target.
  follow(changed, 40ms);
  EXPECT_EQ(follower->reader.request_counter(), 2u);
  EXPECT_EQ(follower->published.request_id, 2u);
  EXPECT_EQ(follower->published.target, changed);
  EXPECT_EQ(published_history(), 0u);
  EXPECT_FALSE(follower->published.newest.has_value());
  // They were read and ignored: nothing is pending.
  follow(changed, 40ms);
  EXPECT_EQ(published_history(), 0u);
  block();
  follow(changed, 40ms);
  ASSERT_EQ(published_history(), 1u);
  EXPECT_EQ((*follower->published.history)[0].packet.request, 2u);
  EXPECT_EQ((*follower->published.history)[0].packet.selection.probe.targets, changed.taps);
}

TEST_F(Observing, AReplacedTrackIsRequestedOnItsNewGeneration) {
  follow(target);
  block();
  follow(target, 40ms);
  ASSERT_EQ(published_history(), 1u);
  // The track plays generation 6 now; the running request names 5, so the
  // audio side answers with the change.
  probing.engine.tracks[1].generation = 6;
  block();
  follow(target, 40ms);
  EXPECT_EQ(follower->published.status.value, 7u);
  EXPECT_EQ(follower->published.status.first, 6u);
  EXPECT_EQ(published_history(), 0u);
  // The session learns the new generation: a new request on it.
  outputs[1] = 6;
  follow(target, 40ms);
  EXPECT_EQ(follower->reader.request_counter(), 2u);
  EXPECT_EQ(follower->published.status, observation_status(kObservationObserving));
  block();
  follow(target, 40ms);
  ASSERT_EQ(published_history(), 1u);
  EXPECT_EQ((*follower->published.history)[0].packet.generation, 6u);
}

TEST_F(Observing, AResetRendererClearsTheHistoryWithoutAPacket) {
  follow(target);
  block();
  block();
  follow(target, 40ms);
  ASSERT_EQ(published_history(), 2u);
  // Read before the next pass replaces it. Blocks captured by the fixture carry the all-ones epoch
  // by default.
  const std::uint64_t epoch = follower->published.epoch;
  // A block that captures nothing (no frames rendered) under a new epoch.
  synth::capture_observation_packet(*source, probing.engine, frame,
                                    synth::ObservationRenderStatus::Completed,
                                    synth::ObservationTag{0, 0, 1});
  follow(target, 40ms);
  EXPECT_EQ(follower->published.epoch, 1u);
  EXPECT_EQ(epoch, ~std::uint64_t{0});
  EXPECT_EQ(published_history(), 0u);
  EXPECT_EQ(follower->published.status, observation_status(kObservationObserving));
}

TEST_F(Observing, PacketsArePublishedAtMostEvery30Milliseconds) {
  follow(target);
  std::vector<ObservationClock::time_point> changes;
  auto shown = follower->published.history;
  // A packet every 7 ms pass for 300 ms.
  for (int pass = 0; pass < 43; ++pass) {
    block();
    follow(target, 7ms);
    if (follower->published.history != shown) {
      shown = follower->published.history;
      changes.push_back(now);
    }
  }
  ASSERT_GE(changes.size(), 8u);
  for (std::size_t i = 1; i < changes.size(); ++i) {
    EXPECT_GE(changes[i] - changes[i - 1], 30ms);
    EXPECT_LT(changes[i] - changes[i - 1], 37ms);
  }
  // Every packet arrived; the last ones are published once 30 ms passed.
  follow(target, 30ms);
  EXPECT_EQ(published_history(), 43u);
  EXPECT_FALSE(follower->dirty);
}

TEST_F(Observing, AClockGoingBackwardsPublishesLater) {
  follow(target);
  block();
  follow(target, 40ms);
  ASSERT_EQ(published_history(), 1u);
  block();
  // The clock now stands 960 ms or more before the last publication, so the elapsed time is
  // negative. The packet is read and marked as dirty but not shown; the next step ends 40 ms after
  // that publication and shows both.
  follow(target, -1000ms);
  EXPECT_EQ(published_history(), 1u);
  EXPECT_TRUE(follower->dirty);
  follow(target, 1040ms);
  EXPECT_EQ(published_history(), 2u);
}

TEST_F(Observing, TrackThreeOfTwoIsUnavailableAndWithdrawsTheRequest) {
  follow(target);
  ASSERT_EQ(follower->reader.request_counter(), 1u);
  const ObservationTarget third = target_on(3, playing);
  follow(third);
  EXPECT_EQ(follower->published.status, observation_status(kObservationTrackUnavailable));
  EXPECT_EQ(synth::observation_error_text(
                synth::ObservationError{synth::ObservationError::TrackUnavailable{}}),
            "selected audio track is unavailable");
  EXPECT_EQ(follower->published.target, third);
  EXPECT_FALSE(follower->live_request.has_value());
  // Only a request for nothing followed.
  EXPECT_EQ(follower->reader.request_counter(), 2u);
  // With the request withdrawn this block has nothing to answer, and the pass after it must not
  // post a second withdrawal.
  block();
  follow(third, 40ms);
  EXPECT_EQ(follower->reader.request_counter(), 2u);
}

TEST_F(Observing, AStoppedSourceShowsErrorFourAndWithdrawsTheRequest) {
  follow(target);
  block();
  follow(target, 40ms);
  ASSERT_EQ(published_history(), 1u);
  source.reset();
  follow(target, 40ms);
  EXPECT_EQ(follower->published.status, observation_status(kObservationSourceStopped));
  EXPECT_FALSE(follower->published.target.has_value());
  EXPECT_EQ(published_history(), 0u);
  EXPECT_FALSE(follower->live_request.has_value());
  // Asking again fails before anything is allocated, with the same error.
  follow(target, 40ms);
  EXPECT_EQ(follower->published.status, observation_status(kObservationSourceStopped));
  // Still 1: neither the withdrawal nor the repeated request was accepted, so neither took a
  // number.
  EXPECT_EQ(follower->reader.request_counter(), 1u);
  EXPECT_FALSE(follower->live_request.has_value());
}

// The window's voice choice travels in the target's kind and data; the
// request the audio side answers must name that voice.
TEST(ObservationVoice, TheTargetsKindNamesTheVoiceItProbes) {
  struct Case {
    std::uint8_t kind;
    std::uint64_t data;
    synth::VoiceProbe voice;
  };
  // Kind 0 ignores its data, and the unknown kind 3 falls back to the same default voice. Slot
  // 0x1FF must come out as 0xFF, which is its low eight bits, while an identified voice keeps its
  // number whole.
  const Case cases[] = {
      {0, 9, synth::VoiceProbe{}},
      {1, 7, synth::VoiceProbe{synth::VoiceProbe::Slot{7}}},
      {1, 0x1FF, synth::VoiceProbe{synth::VoiceProbe::Slot{0xFF}}},
      {2, 123456789, synth::VoiceProbe{synth::VoiceProbe::Identified{123456789}}},
      {3, 1, synth::VoiceProbe{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    ObservationTarget target;
    target.kind = c.kind;
    target.data = c.data;
    EXPECT_EQ(observation_voice(target), c.voice);
  }
}

}  // namespace
}  // namespace veltrane::engine
