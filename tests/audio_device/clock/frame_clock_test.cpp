/*
 * Exercises the frame clock, which ties a stream frame number to a host time so that other
 * instants can be turned into frames. A clock is created as a linked pair: the publisher writes
 * anchors, and observers read them as snapshots, which can be mapped on their own, or get reading,
 * age check and mapping from one observe call. Both ends share one state, tracked by a sequence
 * counter that goes up by two per successful publication. Order matters: reads fail until the
 * first anchor arrives, anchors may not step backwards, and releasing the publisher turns later
 * reads into errors.
 */
#include "core/audio_device/clock/frame_clock.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "tests/audio_device/clock/clock_test_support.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::audio_device {
namespace {

// The first bound limits how far a target may lie from the reference instant, the second how old
// an anchor may be when observed.
constexpr FrameClockPolicy kPolicy{seconds(1), seconds(1)};

// Rate and policy must be ones frame_clock_new accepts, because the pair is moved straight out of
// the result.
FrameClockPair make_clock(std::uint32_t rate = 48000, FrameClockPolicy policy = kPolicy) {
  auto clock = frame_clock_new(rate, policy);
  EXPECT_TRUE(clock.has_value());
  return std::move(*clock);
}

// Folds both outcomes into one string, so a single comparison covers value and error, and a
// mismatch prints the frame or the error text. A result of 528 becomes "frame 528".
std::string message(const tl::expected<std::uint64_t, FrameClockError>& result) {
  return result ? "frame " + std::to_string(*result)
                : std::string(fmt_frame_clock_error(result.error()));
}

// Bounds of 1 ns and of exactly 60 s are accepted; zero is refused in either field, and 60 s plus
// 1 ns in the horizon. The last case breaks rate and policy together and expects InvalidPolicy,
// which pins the order of the checks.
TEST(FrameClockCreation, ValidatesPolicyBeforeRate) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    FrameClockPolicy policy;
    std::optional<FrameClockError> error;
  };
  const Case cases[] = {
      {"zero horizon", 48000, {seconds(0), seconds(1)}, FrameClockError::InvalidPolicy},
      {"zero age", 48000, {seconds(1), seconds(0)}, FrameClockError::InvalidPolicy},
      {"sixty seconds", 48000, {seconds(60), seconds(60)}, std::nullopt},
      {"one nanosecond", 48000, {seconds(0, 1), seconds(0, 1)}, std::nullopt},
      {"sixty seconds and 1 ns",
       48000,
       {seconds(60, 1), seconds(1)},
       FrameClockError::InvalidPolicy},
      {"rate 0", 0, kPolicy, FrameClockError::InvalidSampleRate},
      {"rate 0 and bad policy", 0, {seconds(0), seconds(1)}, FrameClockError::InvalidPolicy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = frame_clock_new(c.rate, c.policy);
    // Fatal, because the branch below calls error(), which is valid only on a result that holds
    // one.
    ASSERT_EQ(clock.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(clock.error(), *c.error);
    }
  }
  EXPECT_EQ(fmt_frame_clock_error(FrameClockError::InvalidPolicy),
            "frame clock bounds must be positive and at most 60 seconds");
  EXPECT_EQ(fmt_frame_clock_error(FrameClockError::InvalidSampleRate),
            "frame clock requires a positive sample rate");
}

// An enumerator's numeric value is its row here, so inserting or reordering one shifts the texts
// and fails the comparison.
TEST(FrameClockMessages, CodeIndexesTheTable) {
  const char* expected[] = {
      "frame clock requires a positive sample rate",
      "frame clock bounds must be positive and at most 60 seconds",
      "frame clock has not received a callback anchor",
      "frame clock publisher is disconnected",
      "frame clock snapshot changed during bounded observation",
      "frame clock anchor is invalid or regressed",
      "frame clock publication counter is exhausted",
      "driver playback estimate is unavailable",
      "frame clock observation is stale",
      "frame clock observation is later than the supplied current time",
      "frame clock extrapolation horizon exceeded",
      "mapped frame is outside the u64 stream timeline",
      "mapped host instant is out of range",
  };
  // The limit must equal the number of rows, or the loop skips some or reads beyond the array.
  // Unary plus prints the code as a number, since a uint8_t would stream as a character.
  for (std::uint8_t code = 0; code < 13; ++code) {
    EXPECT_EQ(fmt_frame_clock_error(static_cast<FrameClockError>(code)), expected[code]) << +code;
  }
}

TEST(FrameClockPublish, AnchorsAndTheirFailures) {
  auto [observer, publisher] = make_clock();
  EXPECT_EQ(frame_clock_read_snapshot(observer).error(), FrameClockError::NotReady);

  // Taken after make_clock and moved 1 µs on, so t0 and the offsets added to it lie later than the
  // clock's creation, which playback estimates are checked against.
  const base::HostInstant t0 = plus_nanos(base::monotonic_now(), 1000);
  const base::HostInstant heard = plus_nanos(t0, 5000000);
  ASSERT_TRUE(publisher.publish_anchor(1000, 256, t0, heard));
  auto snapshot = frame_clock_read_snapshot(observer);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->anchor_frame, 1000u);
  EXPECT_EQ(snapshot->anchor_frame_count, 256u);
  EXPECT_EQ(snapshot->anchor_host, t0);
  EXPECT_EQ(snapshot->playback, heard);
  EXPECT_EQ(snapshot->sample_rate, 48000u);
  // A completed publication adds two, so the counter rests on an even value.
  EXPECT_EQ(publisher.local_sequence(), 2u);

  // A regressed frame leaves the clock unreadable until a later anchor.
  EXPECT_EQ(publisher.publish_anchor(999, 256, plus_nanos(t0, 10), std::nullopt).error(),
            FrameClockError::InvalidAnchor);
  // The refused anchor also replaces what observers see: they get the error, not the last good
  // anchor.
  EXPECT_EQ(frame_clock_read_snapshot(observer).error(), FrameClockError::InvalidAnchor);
  // Frame 1000 again is accepted, because repeating the previous frame is not a regression; one
  // valid anchor is enough to make the clock readable again.
  ASSERT_TRUE(publisher.publish_anchor(1000, 256, plus_nanos(t0, 20), std::nullopt));
  snapshot = frame_clock_read_snapshot(observer);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->playback, std::nullopt);

  // A host instant before the previous anchor's, or an estimate before the
  // clock existed, makes the anchor invalid.
  EXPECT_EQ(publisher.publish_anchor(2000, 256, t0, std::nullopt).error(),
            FrameClockError::InvalidAnchor);
  EXPECT_EQ(frame_clock_read_snapshot(observer).error(), FrameClockError::InvalidAnchor);
  EXPECT_EQ(
      publisher.publish_anchor(2000, 256, plus_nanos(t0, 30), base::HostInstant{0, 0}).error(),
      FrameClockError::InvalidAnchor);
  EXPECT_EQ(publisher.publish_anchor(2000, 256, base::HostInstant{0, 0}, std::nullopt).error(),
            FrameClockError::InvalidAnchor);
  // Failed publications did not move the comparison point: frame 1000 at
  // t0 + 20 ns is still the previous anchor.
  ASSERT_TRUE(publisher.publish_anchor(1000, 1, plus_nanos(t0, 20), std::nullopt));
  EXPECT_EQ(publisher.local_sequence() % 2, 0u);

  // Withdrawing succeeds for the publisher, while observers read InvalidAnchor just as after a
  // refused anchor.
  ASSERT_TRUE(publisher.withdraw_anchor());
  EXPECT_EQ(frame_clock_read_snapshot(observer).error(), FrameClockError::InvalidAnchor);
}

TEST(FrameClockPublish, ReleasedPublisherDisconnectsEveryObserver) {
  auto clock = make_clock();
  // A copied observer watches the same shared state, so one release must reach both.
  FrameClockObserver copy = clock.observer;
  ASSERT_TRUE(clock.publisher.publish_anchor(0, 64, base::monotonic_now(), std::nullopt));
  ASSERT_TRUE(frame_clock_read_snapshot(copy));
  { FrameClockPublisher released = std::move(clock.publisher); }
  // Disconnection takes precedence over the valid anchor that was readable a moment before.
  EXPECT_EQ(frame_clock_read_snapshot(copy).error(), FrameClockError::PublisherDisconnected);
  EXPECT_EQ(frame_clock_read_snapshot(clock.observer).error(),
            FrameClockError::PublisherDisconnected);
}

TEST(FrameClockPublish, SequenceExhaustionIsSticky) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (bool withdraw : {false, true}) {
    SCOPED_TRACE(withdraw ? "withdraw" : "publish");
    auto [observer, publisher] = make_clock();
    // The maximum is odd, so max - 3 is even like any resting value. One publication reaches max -
    // 1; a further step of two would wrap to 0, so it must be refused instead.
    FrameClockTestAccess::set_sequence(publisher, kMax - 3);
    const base::HostInstant t0 = base::monotonic_now();
    ASSERT_TRUE(publisher.publish_anchor(5, 5, t0, std::nullopt));
    EXPECT_EQ(publisher.local_sequence(), kMax - 1);
    ASSERT_TRUE(frame_clock_read_snapshot(observer));
    auto last = withdraw ? publisher.withdraw_anchor()
                         : publisher.publish_anchor(6, 5, plus_nanos(t0, 1), std::nullopt);
    // Frame 6 at t0 + 1 ns is a valid successor to frame 5, which leaves the counter as the sole
    // cause of failure.
    EXPECT_EQ(last.error(), FrameClockError::CounterExhausted);
    EXPECT_EQ(frame_clock_read_snapshot(observer).error(), FrameClockError::CounterExhausted);
    EXPECT_EQ(publisher.publish_anchor(7, 5, plus_nanos(t0, 2), std::nullopt).error(),
              FrameClockError::CounterExhausted);
  }
}

// Frames are computed here from exact rational arithmetic on the case's own
// numbers: frame = anchor + offset_ns * rate / 1e9, rounded as asked.
TEST(FrameClockMapping, RoundingTable) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint64_t anchor_frame;
    std::int64_t offset_ns;
    std::uint64_t floor, nearest, ceil;
  };
  // Nearest resolves ties towards the later frame on either side of the anchor: 500000 ns at 1 kHz
  // is +0.5, so 10.5 gives 11, while -1500000 ns is -1.5, so 8.5 gives 9. Rounding the offset's
  // magnitude away from zero would give 8 there.
  const Case cases[] = {
      {"1 ms after at 48 kHz", 48000, 1000, 1000000, 1048, 1048, 1048},
      {"1 ns before at 48 kHz", 48000, 1000, -1, 999, 1000, 1000},
      {"on the anchor", 48000, 1000, 0, 1000, 1000, 1000},
      {"half a frame after at 1 kHz", 1000, 10, 500000, 10, 11, 11},
      {"just under half a frame", 1000, 10, 499999, 10, 10, 11},
      {"half a frame before at 1 kHz", 1000, 10, -500000, 9, 10, 10},
      {"one and a half frames before", 1000, 10, -1500000, 8, 9, 9},
      {"a third of a frame at 3 Hz", 3, 0, 111111111, 0, 0, 1},
      {"one second at 192 kHz", 192000, 7, 1000000000, 192007, 192007, 192007},
      {"back to frame 0 exactly", 48000, 48, -1000000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameClockSnapshot snapshot;
    // An anchor at 100 s leaves room for the negative offsets. The snapshot is filled in by hand,
    // so mapping is checked without a publisher.
    snapshot.anchor_host = base::HostInstant{100, 0};
    snapshot.policy = kPolicy;
    snapshot.anchor_frame = c.anchor_frame;
    snapshot.sample_rate = c.rate;
    const base::HostInstant target = plus_nanos(snapshot.anchor_host, c.offset_ns);
    EXPECT_EQ(message(frame_clock_map_instant(snapshot, target, FrameClockTimebase::Host,
                                              FrameRounding::Floor)),
              "frame " + std::to_string(c.floor));
    EXPECT_EQ(message(frame_clock_map_instant(snapshot, target, FrameClockTimebase::Host,
                                              FrameRounding::Nearest)),
              "frame " + std::to_string(c.nearest));
    EXPECT_EQ(message(frame_clock_map_instant(snapshot, target, FrameClockTimebase::Host,
                                              FrameRounding::Ceil)),
              "frame " + std::to_string(c.ceil));
  }
}

TEST(FrameClockMapping, RangeAndReferenceFailures) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  FrameClockSnapshot snapshot;
  snapshot.anchor_host = base::HostInstant{100, 0};
  snapshot.policy = {seconds(1), seconds(1)};
  snapshot.anchor_frame = 10;
  snapshot.sample_rate = 48000;
  const base::HostInstant anchor = snapshot.anchor_host;
  // Captures the snapshot by reference, so the changes made to it further down affect later calls.
  auto map = [&](base::HostInstant target, FrameClockTimebase base = FrameClockTimebase::Host) {
    return message(frame_clock_map_instant(snapshot, target, base, FrameRounding::Floor));
  };
  // 1 ms is 48 frames at 48 kHz, and 10 - 48 falls below frame 0.
  EXPECT_EQ(map(plus_nanos(anchor, -1000000)), "mapped frame is outside the u64 stream timeline");
  // The horizon is inclusive: exactly 1 s gives 10 + 48000.
  EXPECT_EQ(map(plus_nanos(anchor, 1000000000)), "frame 48010");
  EXPECT_EQ(map(plus_nanos(anchor, 1000000001)), "frame clock extrapolation horizon exceeded");
  // This target would also map below frame 0, yet the horizon error is the one reported.
  EXPECT_EQ(map(plus_nanos(anchor, -1000000001)), "frame clock extrapolation horizon exceeded");
  EXPECT_EQ(map(anchor, FrameClockTimebase::DriverPlayback),
            "driver playback estimate is unavailable");
  snapshot.playback = plus_nanos(anchor, 2000000);
  // Offsets now count from the playback estimate: 3 ms - 2 ms leaves 1 ms, so 10 + 48 = 58.
  // Measured from the host anchor it would be 154.
  EXPECT_EQ(map(plus_nanos(anchor, 3000000), FrameClockTimebase::DriverPlayback), "frame 58");
  snapshot.anchor_frame = kMax - 10;
  EXPECT_EQ(map(plus_nanos(anchor, 1000000)), "mapped frame is outside the u64 stream timeline");
  // 200000 ns is 9.6 frames, floored to 9, so max - 10 + 9 still fits; the 48 frames of the line
  // above do not.
  EXPECT_EQ(map(plus_nanos(anchor, 200000)), "frame " + std::to_string(kMax - 1));
}

TEST(FrameClockObserve, AgeAndFutureBounds) {
  auto clock = make_clock(48000, {seconds(1), seconds(0, 500000000)});
  FrameClockObserver& observer = clock.observer;
  FrameClockPublisher& publisher = clock.publisher;
  const base::HostInstant t0 = plus_nanos(base::monotonic_now(), 10);
  const base::HostInstant target = plus_nanos(t0, 1000000);
  // Target stays fixed at t0 + 1 ms and just the current time varies, so a changed result comes
  // from the age check and not from the mapping.
  auto observe = [&](base::HostInstant now) {
    return message(
        frame_clock_observe(observer, target, FrameClockTimebase::Host, FrameRounding::Floor, now));
  };
  EXPECT_EQ(observe(t0), "frame clock has not received a callback anchor");
  ASSERT_TRUE(publisher.publish_anchor(480, 64, t0, std::nullopt));
  // An age of zero is accepted, and 1 ms adds 48 frames to 480.
  EXPECT_EQ(observe(t0), "frame 528");
  EXPECT_EQ(observe(plus_nanos(t0, -1)),
            "frame clock observation is later than the supplied current time");
  // The age limit is inclusive at 500 ms; one more nanosecond makes the anchor stale, although the
  // target is still within the horizon.
  EXPECT_EQ(observe(plus_nanos(t0, 500000000)), "frame 528");
  EXPECT_EQ(observe(plus_nanos(t0, 500000001)), "frame clock observation is stale");
}

TEST(FrameClockRealTime, PublishAndObserveAllocateNothing) {
  auto [observer, publisher] = make_clock();
  const base::HostInstant t0 = base::monotonic_now();
  // Opened after the clock is built, so creation stays outside the scope and the loop runs inside
  // it.
  test::RealTimeScope real_time;
  for (std::uint64_t i = 1; i <= 64; ++i) {
    const base::HostInstant host = plus_nanos(t0, static_cast<std::int64_t>(i) * 1000);
    ASSERT_TRUE(publisher.publish_anchor(i * 64, 64, host, host));
    // Target, playback estimate and current time are the same instant, so age and offset are both
    // zero and neither bound can fail the call.
    ASSERT_TRUE(frame_clock_observe(observer, host, FrameClockTimebase::DriverPlayback,
                                    FrameRounding::Nearest, host));
  }
}

}  // namespace
}  // namespace veltrane::audio_device
