/*
 * Checks how a connection's own microsecond timestamps are mapped onto the host clock. The first
 * timestamped packet ties its timestamp to its arrival as the anchor, and later packets are placed
 * by their distance from it, then held to an age limit and a limit on running ahead of arrival.
 * The correlator carries the anchor and the last accepted times from packet to packet, so the
 * order of steps matters. The error texts of correlation and of the MIDI clock are pinned as well.
 */
#include "core/midi/midi_timestamp.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace veltrane::midi {
namespace {

using E = MidiCorrelationError;

// Uses the library's own limits, which the rows of Script rely on being 250 ms of age and 20 ms of
// skew.
MidiTimestampCorrelator live_correlator() {
  auto correlator = midi_timestamp_correlator_new(kMidiMaxEventAge, kMidiMaxAheadSkew);
  EXPECT_TRUE(correlator.has_value());
  return *correlator;
}

MidiPacketTime stamped(std::uint64_t microseconds, HostInstant arrival) {
  return {microseconds, arrival};
}

TEST(MidiTimestampCorrelator, BoundsRule) {
  struct Case {
    HostDuration age;
    HostDuration skew;
    bool accepted;
  };
  // Age must be above zero and skew may be zero; both may reach exactly 60 s but not 1 ns more. A
  // nanosecond part of 1000000000 is refused even when the total is small, since it belongs in the
  // seconds.
  const Case cases[] = {
      {{0, 1}, {0, 0}, true},           {{60, 0}, {60, 0}, true}, {{0, 0}, {0, 0}, false},
      {{60, 1}, {0, 0}, false},         {{1, 0}, {60, 1}, false}, {{0, 1000000000}, {0, 0}, false},
      {{1, 0}, {0, 1000000000}, false},
  };
  for (const Case& c : cases) {
    auto made = midi_timestamp_correlator_new(c.age, c.skew);
    EXPECT_EQ(made.has_value(), c.accepted) << c.age.seconds << "." << c.age.nanoseconds;
    if (!made) {
      EXPECT_EQ(made.error(), E::InvalidBounds);
    }
  }
}

// One connection's packets in order: each step's result, with the anchor
// taken from the first timestamped packet (timestamp 1000 µs at 100 s).
TEST(MidiTimestampCorrelator, Script) {
  struct Step {
    const char* name;
    MidiPacketTime packet;
    tl::expected<HostInstant, E> expected;
  };
  const HostInstant t0{100, 0};
  // Timestamp 11000 lies 10000 µs past the anchor, so it maps to 100.010 s, and an arrival at
  // 100.260 s makes it exactly 250 ms old. Timestamp 301000 maps to 100.300 s, 20 ms ahead of its
  // arrival at 100.280 s. An equal timestamp is no regression and maps to t0 again, not to its
  // later arrival.
  const Step steps[] = {
      {"arrival-only", {std::nullopt, {99, 5}}, HostInstant{99, 5}},
      {"first stamped packet correlates to its arrival", stamped(1000, t0), t0},
      {"same timestamp accepted", stamped(1000, {100, 10}), t0},
      {"arrival regressed", stamped(2000, {100, 9}), tl::unexpected(E::ArrivalRegressed)},
      {"timestamp regressed", stamped(999, {100, 20}), tl::unexpected(E::TimestampRegressed)},
      {"exactly 250 ms old", stamped(11000, {100, 260000000}), HostInstant{100, 10000000}},
      {"1 ns more than 250 ms old", stamped(12000, {100, 261000001}),
       tl::unexpected(E::EventTooOld)},
      {"exactly 20 ms ahead", stamped(301000, {100, 280000000}), HostInstant{100, 300000000}},
      {"1 ns more than 20 ms ahead", stamped(302000, {100, 281000000 - 1}),
       tl::unexpected(E::EventTooFarAhead)},
      {"spacing kept after refusals", stamped(1001000, {101, 0}), HostInstant{101, 0}},
  };
  MidiTimestampCorrelator correlator = live_correlator();
  for (const Step& step : steps) {
    // The copy must be taken before the call, which updates the correlator in place.
    const MidiTimestampCorrelator before = correlator;
    const auto got = correlate_midi_packet(correlator, step.packet);
    EXPECT_EQ(got, step.expected) << step.name;
    if (!got) {
      // A refused packet changes nothing.
      EXPECT_EQ(correlator.anchor, before.anchor) << step.name;
      EXPECT_EQ(correlator.last_timestamp, before.last_timestamp) << step.name;
      EXPECT_EQ(correlator.last_arrival, before.last_arrival) << step.name;
    }
  }
  // The anchor is still the first timestamped packet's: neither the arrival-only packet before it
  // nor any later one moved it.
  ASSERT_TRUE(correlator.anchor.has_value());
  EXPECT_EQ(*correlator.anchor, (MidiTimestampAnchor{1000, t0}));
}

TEST(MidiTimestampCorrelator, InstantOutOfRange) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Before the clock's origin.
  MidiTimestampCorrelator early = live_correlator();
  // Through ordinary packets a timestamp before the anchor is stopped as a regression, so the
  // range check below the clock's origin is not reached this way.
  ASSERT_TRUE(correlate_midi_packet(early, stamped(5000000, {1, 0})));
  EXPECT_EQ(correlate_midi_packet(early, stamped(0, {1, 0})).error(), E::TimestampRegressed);
  early = live_correlator();
  // Setting the anchor by hand leaves no last timestamp to regress from. Timestamp 0 is then 5 s
  // before an anchor at 1 s, which would be an instant of -4 s.
  early.anchor = MidiTimestampAnchor{5000000, HostInstant{1, 0}};
  EXPECT_EQ(correlate_midi_packet(early, stamped(0, {1, 0})).error(), E::InstantOutOfRange);
  EXPECT_FALSE(early.last_timestamp.has_value());
  // Past the largest instant.
  MidiTimestampCorrelator late = live_correlator();
  // The anchor sits on the largest instant, so a single microsecond more cannot be represented.
  ASSERT_TRUE(correlate_midi_packet(late, stamped(0, {kMax, 999999999})));
  EXPECT_EQ(correlate_midi_packet(late, stamped(1, {kMax, 999999999})).error(),
            E::InstantOutOfRange);
}

TEST(MidiCorrelationError, Texts) {
  EXPECT_EQ(fmt_midi_correlation_error(E::InvalidBounds),
            "MIDI timestamp bounds must be at most 60 seconds, with positive event age");
  EXPECT_EQ(fmt_midi_correlation_error(E::ArrivalRegressed),
            "MIDI callback arrival regressed in the monotonic timebase");
  EXPECT_EQ(fmt_midi_correlation_error(E::TimestampRegressed),
            "MIDI connection timestamp regressed; start a new connection clock");
  EXPECT_EQ(fmt_midi_correlation_error(E::InstantOutOfRange),
            "MIDI correlated timestamp is outside the host instant range");
  EXPECT_EQ(fmt_midi_correlation_error(E::EventTooOld),
            "MIDI correlated event is older than the allowed callback delivery age");
  EXPECT_EQ(fmt_midi_correlation_error(E::EventTooFarAhead),
            "MIDI correlated event is ahead of its callback beyond the allowed skew");
  EXPECT_EQ(fmt_midi_clock_error(MidiClockError::InvalidSettings),
            "invalid MIDI clock rate, initial tempo or timeout");
  EXPECT_EQ(fmt_midi_clock_error(MidiClockError::TimestampRegressed),
            "MIDI clock timestamps moved backwards or repeated a timing pulse");
  EXPECT_EQ(fmt_midi_clock_error(MidiClockError::SongPositionOutOfRange),
            "MIDI song position must fit 14 bits");
  EXPECT_EQ(fmt_midi_clock_error(MidiClockError::PositionExhausted),
            "MIDI clock position counter is exhausted");
}

}  // namespace
}  // namespace veltrane::midi
