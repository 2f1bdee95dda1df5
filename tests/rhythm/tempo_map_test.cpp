/*
 * Checks the conversion between beats, seconds and tempo on a map built from tempo points, and the
 * frame clock that sits on top of it. Each test builds a map first and then queries it; the
 * expected numbers come from hand-computed steps, from the closed forms of the ramps or from a
 * round trip. Lookups return a result that must be tested or dereferenced, so refusals are checked
 * by their error. The clock borrows the map by pointer, which is why the map is a local that
 * outlives it.
 */
#include "core/rhythm/clock/tempo_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace veltrane::rhythm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Uses EXPECT because ASSERT needs a function returning void. A refused list is therefore recorded
// as a failure and the caller goes on with an empty map.
TempoMap map_of(std::vector<TempoPoint> points) {
  auto map = build_tempo_map(std::move(points));
  EXPECT_TRUE(map);
  return map ? *map : TempoMap{};
}

// Within `ulps` units in the last place of the expected value.
void expect_near_ulps(double actual, double expected, int ulps = 4) {
  // One unit is the gap from |expected| to the next larger double, so the tolerance scales with
  // the value. It serves results that pass through logarithms or exponentials; values that come
  // out exact are compared with EXPECT_EQ.
  const double ulp = std::nextafter(std::abs(expected), kInf) - std::abs(expected);
  EXPECT_NEAR(actual, expected, ulps * ulp) << "expected " << expected;
}

TEST(TempoMap, SinglePointExtendsBothWays) {
  const TempoMap map = map_of({{0.0, 120.0, TempoCurve::Step}});
  // 120 bpm is two beats per second, so beat 4 is at 2 s. The only segment also runs backwards:
  // beat -1 is at -0.5 s.
  EXPECT_EQ(*tempo_map_seconds_at_beat(map, 4.0), 2.0);
  EXPECT_EQ(*tempo_map_seconds_at_beat(map, -1.0), -0.5);
  EXPECT_EQ(*tempo_map_beat_at_seconds(map, -0.5), -1.0);
  EXPECT_EQ(*tempo_map_bpm_at_beat(map, -3.0), 120.0);
  EXPECT_TRUE(*tempo_map_is_steady_at_beat(map, 1e9));
}

TEST(TempoMap, StepChange) {
  const TempoMap map = map_of({{0.0, 120.0, TempoCurve::Step}, {4.0, 60.0, TempoCurve::Step}});
  EXPECT_EQ(*tempo_map_bpm_at_beat(map, 3.99), 120.0);
  // A point's own beat already belongs to the new segment.
  EXPECT_EQ(*tempo_map_bpm_at_beat(map, 4.0), 60.0);
  EXPECT_EQ(*tempo_map_seconds_at_beat(map, 4.0), 2.0);
  // Four beats at 120 bpm take 2 s and two more at 60 bpm another 2 s. In reverse, 3 s is one
  // second past the change, so beat 5.
  EXPECT_EQ(*tempo_map_seconds_at_beat(map, 6.0), 4.0);
  EXPECT_EQ(*tempo_map_beat_at_seconds(map, 3.0), 5.0);
  EXPECT_EQ(*tempo_map_segment_at_beat(map, -2.0), 0u);
  EXPECT_EQ(*tempo_map_segment_at_beat(map, 4.0), 1u);
}

TEST(TempoMap, LinearRampMatchesClosedForm) {
  const TempoMap map = map_of({{0.0, 60.0, TempoCurve::Linear}, {4.0, 120.0, TempoCurve::Step}});
  // The rate is in bpm per beat: (120 - 60) / 4 = 15. Integrating 60 / (60 + 15b) gives t = 4 ln(1
  // + b / 4), so beat 4 is at 4 ln 2, about 2.77 s, and the inverse is b = 4(e^(t/4) - 1).
  EXPECT_EQ(map.segments[0].rate, 15.0);
  EXPECT_EQ(*tempo_map_bpm_at_beat(map, 2.0), 90.0);
  expect_near_ulps(map.segments[1].start_seconds, 4.0 * std::numbers::ln2);
  expect_near_ulps(*tempo_map_seconds_at_beat(map, 4.0), 4.0 * std::numbers::ln2);
  expect_near_ulps(*tempo_map_beat_at_seconds(map, 1.0), 4.0 * std::expm1(0.25));
  EXPECT_FALSE(*tempo_map_is_steady_at_beat(map, 1.0));
  EXPECT_TRUE(*tempo_map_is_steady_at_beat(map, 5.0));
}

TEST(TempoMap, ExponentialRampMatchesClosedForm) {
  const TempoMap map =
      map_of({{0.0, 60.0, TempoCurve::Exponential}, {4.0, 120.0, TempoCurve::Step}});
  // Here the rate is the growth of the tempo's logarithm per beat, ln(120 / 60) / 4. Halfway along
  // the ramp the tempo is the geometric mean, 60 times the root of 2, about 84.85 bpm, not 90.
  expect_near_ulps(map.segments[0].rate, std::numbers::ln2 / 4.0);
  expect_near_ulps(*tempo_map_bpm_at_beat(map, 2.0), 60.0 * std::numbers::sqrt2);
  expect_near_ulps(*tempo_map_seconds_at_beat(map, 4.0), 2.0 / std::numbers::ln2);
  // Beat at 1 s: tempo 60·2^(b/4), so t = (4 / ln 2)(1 − 2^(−b/4)) and
  // b = −4 log2(1 − ln 2 / 4).
  expect_near_ulps(*tempo_map_beat_at_seconds(map, 1.0),
                   -4.0 * std::log2(1.0 - std::numbers::ln2 / 4.0));
  EXPECT_NEAR(*tempo_map_beat_at_seconds(map, 1.0), 1.0981647, 1e-7);
  // Past the last point the tempo holds at 120 bpm.
  expect_near_ulps(*tempo_map_seconds_at_beat(map, 6.0), 2.0 / std::numbers::ln2 + 1.0);
}

TEST(TempoMap, RampsBetweenEqualTemposAreSteady) {
  for (TempoCurve curve : {TempoCurve::Linear, TempoCurve::Exponential}) {
    const TempoMap map = map_of({{0.0, 90.0, curve}, {2.0, 90.0, TempoCurve::Step}});
    // The ramp formulas divide by the rate, so a zero rate has to be handled as constant tempo:
    // 1.5 beats at 90 bpm take exactly 1 s.
    EXPECT_EQ(map.segments[0].rate, 0.0);
    EXPECT_TRUE(*tempo_map_is_steady_at_beat(map, 1.0));
    EXPECT_EQ(*tempo_map_seconds_at_beat(map, 1.5), 1.0);
  }
}

TEST(TempoMap, RefusedPointLists) {
  const TempoPoint start{0.0, 120.0, TempoCurve::Step};
  // The first beat must be exactly zero, later beats strictly increasing, and tempos positive and
  // finite. In the last row the slope would be about -1e300 / 1e-300, far beyond the range of a
  // double.
  std::vector<std::vector<TempoPoint>> refused = {
      {},
      std::vector<TempoPoint>(4097),
      {{1e-9, 120.0, TempoCurve::Step}},
      {start, {0.0, 100.0, TempoCurve::Step}},
      {start, {2.0, 100.0, TempoCurve::Step}, {2.0, 90.0, TempoCurve::Step}},
      {start, {1.0, 0.0, TempoCurve::Step}},
      {start, {1.0, -60.0, TempoCurve::Step}},
      {start, {1.0, kInf, TempoCurve::Step}},
      {start, {1.0, kNaN, TempoCurve::Step}},
      {start, {kNaN, 60.0, TempoCurve::Step}},
      {start, {kInf, 60.0, TempoCurve::Step}},
      {start, {1.0, 60.0, TempoCurve::Step}, {0.5, 60.0, TempoCurve::Step}},
      // A segment too fast to add time to its start: not strictly later.
      {start, {1.0, 1e300, TempoCurve::Step}, {2.0, 120.0, TempoCurve::Step}},
      // A linear ramp whose rate overflows.
      {{0.0, 1e300, TempoCurve::Linear}, {1e-300, 1.0, TempoCurve::Step}},
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const auto map = build_tempo_map(refused[i]);
    ASSERT_FALSE(map) << "case " << i;
    EXPECT_EQ(fmt_tempo_map_error(map.error()),
              "tempo points must start at beat zero, be ordered, bounded and representable");
  }
  // 4096 points is the largest accepted count, one less than the refused list above.
  std::vector<TempoPoint> most(4096);
  for (std::size_t i = 0; i < most.size(); ++i) most[i].beat = static_cast<double>(i);
  EXPECT_TRUE(build_tempo_map(most));
  // The smallest positive double is still a valid tempo. With a single point there is no later
  // segment whose start time would have to be finite.
  EXPECT_TRUE(build_tempo_map({{0.0, 5e-324, TempoCurve::Step}}));
}

TEST(TempoMap, NonFiniteLookupsAreUnrepresentable) {
  const TempoMap map = map_of({{0.0, 120.0, TempoCurve::Linear}, {8.0, 60.0, TempoCurve::Step}});
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(tempo_map_segment_at_beat(map, bad).error(), TempoMapError::PositionUnrepresentable);
    EXPECT_EQ(tempo_map_bpm_at_beat(map, bad).error(), TempoMapError::PositionUnrepresentable);
    EXPECT_EQ(tempo_map_seconds_at_beat(map, bad).error(), TempoMapError::PositionUnrepresentable);
    EXPECT_EQ(tempo_map_beat_at_seconds(map, bad).error(), TempoMapError::PositionUnrepresentable);
    EXPECT_EQ(tempo_map_is_steady_at_beat(map, bad).error(),
              TempoMapError::PositionUnrepresentable);
  }
  EXPECT_EQ(fmt_tempo_map_error(TempoMapError::PositionUnrepresentable),
            "musical position cannot be represented");
  // Finite inputs whose results overflow.
  EXPECT_FALSE(tempo_map_seconds_at_beat(map_of({{0.0, 1e-300, TempoCurve::Step}}), 1e300));
  EXPECT_FALSE(tempo_map_beat_at_seconds(map_of({{0.0, 1e300, TempoCurve::Step}}), 1e300));
}

TEST(TempoMap, RandomMapsRoundTripBeatsThroughSeconds) {
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> tempo(20.0, 300.0);
  // A gap of at least 0.25 keeps the beats strictly increasing, as the map requires.
  std::uniform_real_distribution<double> gap(0.25, 16.0);
  std::uniform_int_distribution<int> curve(0, 2);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<TempoPoint> points;
    double beat = 0.0;
    for (int i = 0; i < 12; ++i) {
      points.push_back({beat, tempo(random), static_cast<TempoCurve>(curve(random))});
      beat += gap(random);
    }
    const TempoMap map = map_of(points);
    // After the loop, beat is already one gap past the last point, so the probes also fall before
    // the first point and well into the open last segment.
    std::uniform_real_distribution<double> position(-4.0, beat + 8.0);
    for (int probe = 0; probe < 200; ++probe) {
      const double x = position(random);
      const auto seconds = tempo_map_seconds_at_beat(map, x);
      ASSERT_TRUE(seconds);
      const auto back = tempo_map_beat_at_seconds(map, *seconds);
      ASSERT_TRUE(back);
      // Relative above one beat and absolute below it, since a purely relative bound would shrink
      // to nothing near beat 0.
      EXPECT_NEAR(*back, x, 1e-12 * std::max(1.0, std::abs(x))) << "trial " << trial;
    }
  }
}

TEST(MusicalFrameClock, AnchorAndFrameSearch) {
  const TempoMap map = map_of({{0.0, 120.0, TempoCurve::Step}});
  // An anchor beat slightly off the map's own value is returned bit for bit.
  const double anchor_beat = std::nextafter(8.0, kInf);
  // The anchor says that frame 192000 is this beat and second 4.0, at 48000 frames per second.
  // Other frames go through the map's seconds: frame 216000 is 0.5 s later, at 4.5 s, which is
  // exactly beat 9 without the anchor's tiny offset.
  const MusicalFrameClock clock{&map, 192000, anchor_beat, 4.0, 48000};
  EXPECT_EQ(*musical_clock_beat_at_frame(clock, 192000), anchor_beat);
  EXPECT_EQ(*musical_clock_beat_at_frame(clock, 216000), 9.0);
  EXPECT_EQ(*musical_clock_beat_at_frame(clock, 0), 0.0);
  // Before the anchor and before beat 0.
  const MusicalFrameClock early{&map, 24000, 1.0, 0.5, 48000};
  EXPECT_EQ(*musical_clock_beat_at_frame(early, 0), 0.0);
  const MusicalFrameClock origin{&map, 48000, 2.0, 1.0, 48000};
  // Frame 0 lies one frame before the anchor, so the difference must come out as -1 and not wrap:
  // -1 / 48000 s at two beats per second.
  EXPECT_EQ(*musical_clock_beat_at_frame(MusicalFrameClock{&map, 1, 0.0, 0.0, 48000}, 0),
            -1.0 / 24000.0);

  // Beat 9 is frame 216000; 9 + a little needs the next frame.
  EXPECT_EQ(*musical_clock_frame_at_beat(clock, 9.0, 0, 300000), 216000u);
  EXPECT_EQ(*musical_clock_frame_at_beat(clock, std::nextafter(9.0, kInf), 0, 300000), 216001u);
  // The target was passed before the range begins, so the answer is its first frame. The next line
  // has a range of a single frame.
  EXPECT_EQ(*musical_clock_frame_at_beat(origin, -5.0, 1000, 2000), 1000u);
  EXPECT_EQ(*musical_clock_frame_at_beat(origin, 2.0, 48000, 48000), 48000u);
  // Not reaching the beat inside the range is a normal result holding nullopt, while a NaN beat or
  // a reversed range is an error.
  EXPECT_EQ(*musical_clock_frame_at_beat(origin, 100.0, 0, 48000), std::nullopt);
  EXPECT_EQ(musical_clock_frame_at_beat(origin, kNaN, 0, 10).error(),
            TempoMapError::PositionUnrepresentable);
  EXPECT_EQ(musical_clock_frame_at_beat(origin, 1.0, 10, 9).error(),
            TempoMapError::PositionUnrepresentable);
  // The search stays exact over the whole frame range without overflow.
  const auto far = musical_clock_frame_at_beat(origin, 1e9, 0, UINT64_MAX);
  ASSERT_TRUE(far);
  ASSERT_TRUE(*far);
  // Checks the definition, not a fixed number: the found frame reaches the beat and the one before
  // it does not. Beat 1e9 is 5e8 s, around frame 2.4e13.
  EXPECT_GE(*musical_clock_beat_at_frame(origin, **far), 1e9);
  EXPECT_LT(*musical_clock_beat_at_frame(origin, **far - 1), 1e9);
}

}  // namespace
}  // namespace veltrane::rhythm
