/*
 * Checks a granular cloud by stepping it one sample at a time and reading back its outputs,
 * counters, slots and generator state. One helper pairs a synthetic stereo sample with storage
 * sized for a given grain count, and a step takes the cloud, its settings, a speed, a gate and a
 * trigger. Tests set density to 0 when they want births from triggers alone, which keeps slot
 * positions and random draws predictable. Comparisons between rendering paths, reruns and copies
 * go by exact float bits, so a change in draw order or arithmetic shows up as a failure.
 */
#include "core/synth/sources/grain_cloud.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/synth/sources/sample_read.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kGrainNaN = std::numeric_limits<float>::quiet_NaN();

// The left channel mixes a slow and a fast sine and the right is a slower cosine, so swapping the
// channels changes the output. PCM is interleaved: 1000 frames push 2000 values.
std::shared_ptr<const PreparedSample> test_sample(std::size_t frames = 20000) {
  SampleSpec spec;
  spec.id = 1;
  spec.sample_rate = 48000;
  spec.root_frequency = 440.0f;
  spec.channels = 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    spec.pcm.push_back(static_cast<float>(0.5 * std::sin(0.05 * t) + 0.2 * std::sin(1.3 * t)));
    spec.pcm.push_back(static_cast<float>(0.4 * std::cos(0.021 * t)));
  }
  auto asset = prepare_sample_from_spec(spec);
  EXPECT_TRUE(asset) << asset.error();
  return asset->sample;
}

// The capacity g goes in twice, to the storage layout and to the cloud, and the two must agree.
// The layout is dereferenced directly, so g must be a count that has one, 1 to 64.
GrainCloudState make_cloud(const std::shared_ptr<const PreparedSample>& sample, std::uint64_t g,
                           std::uint32_t seed = 9,
                           std::shared_ptr<const PreparedGrainWindow> prepared = nullptr) {
  return grain_cloud_new(sample, 48000.0,
                         new_grain_cloud_storage(*grain_storage_layout(g), std::move(prepared)), g,
                         seed);
}

// Folds the raw bits of a float into h, so the result depends on sample order and tells 0.0 from
// -0.0. The product wraps modulo 2^64, which unsigned arithmetic defines.
std::uint64_t digest(std::uint64_t h, float x) {
  h ^= std::bit_cast<std::uint32_t>(x);
  return h * 1099511628211ull;
}

// A busy cloud: many overlapping randomised grains.
GrainSettings busy_settings() {
  // At 48000 Hz, 400 births a second is one per 120 samples on average, and 60 ms is 2880 samples,
  // so about 24 grains overlap: they fit a capacity of 64 and overfill one of 16.
  GrainSettings s;
  s.density = 400.0f;
  s.duration = 60.0f;
  s.position_spread = 0.5f;
  s.pitch_spread = 1200.0f;
  s.reverse_probability = 0.3f;
  s.pan_spread = 1.0f;
  s.gain_spread = 6.0f;
  s.launch_spread = 0.5f;
  s.scan_rate = 0.5f;
  s.boundary = 1;
  s.window_shape = 3;
  s.seed = 77;
  return s;
}

TEST(GranularSettings, NonFiniteValuesTakeDefaultsThenEverythingIsClamped) {
  GrainSettings raw;
  raw.region_start = kGrainNaN;
  raw.region_end = kGrainNaN;
  raw.scan_position = kGrainNaN;
  raw.density = kGrainNaN;
  // Infinity counts as non-finite, so it takes the default of 100 and not the upper bound.
  raw.duration = std::numeric_limits<float>::infinity();
  raw.window_width = kGrainNaN;
  raw.window_peak = kGrainNaN;
  // Finite values outside their range move to the nearest bound, not to the default: a pan of -7
  // gives -1.
  raw.pan = -7.0f;
  raw.pitch_spread = 5000.0f;
  raw.gain_spread = -1.0f;
  raw.scan_rate = 9.0f;
  raw.seed = 123;
  raw.window_shape = 2;
  raw.restart_on_note = false;
  const GrainSettings s = sanitize_granular_settings(raw);
  EXPECT_EQ(s.region_start, 0.0f);
  EXPECT_EQ(s.region_end, 1.0f);
  EXPECT_EQ(s.scan_position, 0.5f);
  EXPECT_EQ(s.density, 40.0f);
  EXPECT_EQ(s.duration, 100.0f);
  EXPECT_EQ(s.window_width, 0.5f);
  EXPECT_EQ(s.window_peak, 0.5f);
  EXPECT_EQ(s.pan, -1.0f);
  EXPECT_EQ(s.pitch_spread, 2400.0f);
  EXPECT_EQ(s.gain_spread, 0.0f);
  EXPECT_EQ(s.scan_rate, 4.0f);
  EXPECT_EQ(s.seed, 123u);
  EXPECT_EQ(s.window_shape, 2);
  EXPECT_FALSE(s.restart_on_note);
}

TEST(GrainCloud, BirthsFollowDensityTriggersAndCapacity) {
  const auto sample = test_sample();
  {  // Density 0: the gate alone births nothing, a trigger rise births one.
    GrainCloudState cloud = make_cloud(sample, 4);
    GrainSettings s;
    s.density = 0.0f;
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(grain_cloud_step(cloud, s, 1.0, true, false).active, 0u);
    EXPECT_EQ(grain_cloud_step(cloud, s, 1.0, true, true).active, 1u);
    // The trigger is still high, so this is no new rise and the count stays 1.
    EXPECT_EQ(grain_cloud_step(cloud, s, 1.0, true, true).active, 1u);
  }
  {  // Density 40 at 48000 Hz: a birth at the rise, then one per 1200 samples;
     // a 100 ms grain lasts 4800 samples.
    GrainCloudState cloud = make_cloud(sample, 8);
    const GrainSettings s;
    std::vector<int> births;
    std::uint64_t last_births = 0;
    // Births fall near 0, 1200, 2400, 3600 and 4800, and 5900 steps stop short of a sixth at 6000.
    // The second grain, born near 1200, would also end near 6000, which is why one finished grain
    // is expected.
    for (int i = 0; i < 5900; ++i) {
      grain_cloud_step(cloud, s, 1.0, true, false);
      if (cloud.counters.births != last_births) births.push_back(i);
      last_births = cloud.counters.births;
    }
    ASSERT_GE(births.size(), 5u);
    EXPECT_EQ(births[0], 0);
    for (std::size_t k = 1; k < births.size(); ++k)
      EXPECT_NEAR(births[k] - births[k - 1], 1200, 1) << k;
    EXPECT_EQ(cloud.counters.finished, 1u);  // the first grain, born at 0, ended at 4800
  }
  {  // A full cloud refuses a birth, reports overflow, and still draws seven values.
    GrainCloudState cloud = make_cloud(sample, 2);
    GrainSettings s;
    s.density = 0.0f;
    // A birth needs a rise, so the trigger drops between the two that fill both slots.
    grain_cloud_step(cloud, s, 1.0, true, true);
    grain_cloud_step(cloud, s, 1.0, true, false);
    grain_cloud_step(cloud, s, 1.0, true, true);
    grain_cloud_step(cloud, s, 1.0, true, false);
    // A refused birth has to use up as many random values as an accepted one, or later grains
    // would depend on whether the cloud had room.
    std::uint32_t expected = cloud.generator;
    for (int k = 0; k < 7; ++k) expected = grain_xorshift(expected);
    const GrainCloudOutput out = grain_cloud_step(cloud, s, 1.0, true, true);
    EXPECT_TRUE(out.overflow);
    EXPECT_EQ(out.active, 2u);
    EXPECT_EQ(cloud.counters.refused, 1u);
    EXPECT_EQ(cloud.generator, expected);
    // Overflow describes one step, so it clears when no birth is attempted.
    EXPECT_FALSE(grain_cloud_step(cloud, s, 1.0, true, false).overflow);
  }
  {  // Seed 5 with instance seed 5 gives generator state 1.
    GrainCloudState cloud = make_cloud(sample, 4, 5);
    GrainSettings s;
    s.seed = 5;
    s.density = 0.0f;
    // Gate and trigger are low, so no birth draws from the generator and the state read is the
    // seeded one. Xorshift maps 0 to 0, so a state of 0 would stay there.
    grain_cloud_step(cloud, s, 1.0, false, false);
    EXPECT_EQ(cloud.generator, 1u);
  }
}

TEST(GrainCloud, NoteRisesRestartOrOnlyBirth) {
  const auto sample = test_sample();
  for (const bool restart : {true, false}) {
    GrainCloudState cloud = make_cloud(sample, 8);
    GrainSettings s;
    // One birth per 48 samples puts grains at steps 0, 48, 96, 144 and 192, all still alive after
    // 200 steps. Five of eight slots are used, which leaves room for one more.
    s.density = 1000.0f;
    s.restart_on_note = restart;
    for (int i = 0; i < 200; ++i) grain_cloud_step(cloud, s, 1.0, true, false);
    const std::uint64_t before = cloud.counters.active;
    ASSERT_GT(before, 1u);
    // The next step now acts as a note rise although the gate stayed high. A regular birth is not
    // due until step 240, so the one at step 200 comes from the rise: 1 active grain after a
    // restart, 6 without.
    cloud.rearm = true;
    const GrainCloudOutput out = grain_cloud_step(cloud, s, 1.0, true, false);
    EXPECT_EQ(out.active, restart ? 1u : before + 1) << restart;
    EXPECT_EQ(cloud.counters.cut_by_restarts, restart ? before : 0u) << restart;
  }
}

TEST(GrainCloud, BoundariesAndFrozenScan) {
  const auto sample = test_sample(1000);
  struct Case {
    std::uint8_t boundary;
    double speed;
    std::vector<double> positions;
  };
  // A grain born at the region's last frame (scan 1) of frames 100..110.
  const Case cases[] = {
      {0, 1.0, {109, 109, 109}},
      {1, 1.0, {100, 101, 102}},
      {2, 1.0, {108, 107, 106}},
      {2, -1.0, {109 - 1, 107, 106}},
  };
  for (const Case& c : cases) {
    GrainCloudState cloud = make_cloud(sample, 1);
    GrainSettings s;
    s.density = 0.0f;
    s.region_start = 0.1f;
    s.region_end = 0.1105f;
    s.scan_position = 1.0f;
    s.boundary = c.boundary;
    grain_cloud_step(cloud, s, c.speed, true, true);
    // The birth step has already moved the grain once from 109. Going forward, boundary 0 holds it
    // at 109, 1 wraps it to 100 and 2 reflects it to 108.
    for (double expected : c.positions) {
      EXPECT_EQ(cloud.slots[0].position, expected) << int(c.boundary) << " " << c.speed;
      grain_cloud_step(cloud, s, c.speed, true, false);
    }
  }
  // Freeze holds the scan while grains keep moving.
  GrainCloudState cloud = make_cloud(sample, 4);
  GrainSettings s;
  s.scan_rate = 4.0f;
  s.density = 0.0f;
  grain_cloud_step(cloud, s, 1.0, true, true);
  for (int i = 0; i < 10; ++i) grain_cloud_step(cloud, s, 1.0, true, false);
  s.freeze = true;
  const double scan = grain_cloud_step(cloud, s, 1.0, true, false).scan_position;
  const double position = cloud.slots[0].position;
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(grain_cloud_step(cloud, s, 1.0, true, false).scan_position, scan);
  EXPECT_EQ(cloud.slots[0].position, position + 10.0);
}

TEST(GrainCloud, LaneRenderingEqualsSlotBySlotRendering) {
  const auto sample = test_sample();
  for (const bool prepared : {false, true}) {
    const GrainSettings s = busy_settings();
    // The table covers 2000 of the window's 2880 samples, so older grains ask for ages beyond it.
    GrainCloudState cloud = make_cloud(
        sample, 64, 3, prepared ? build_prepared_grain_window(2880, 0.5f, 0.5f, 3, 2000) : nullptr);
    GrainCloudState reference = make_cloud(sample, 64, 3);
    std::uint64_t seen_eight = 0;
    for (int i = 0; i < 3000; ++i) {
      grain_cloud_step(cloud, s, 1.5, true, false);
      // Copying after the step and before either render gives both paths the same slots.
      copy_grain_cloud_state(reference, cloud);
      if (cloud.counters.active >= 8) ++seen_eight;
      const dsp::SincPair lanes = render_grains(cloud, 1.3, true);
      const dsp::SincPair single = render_grains(reference, 1.3, false);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes.left), std::bit_cast<std::uint32_t>(single.left))
          << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes.right),
                std::bit_cast<std::uint32_t>(single.right))
          << i;
    }
    // Without this the comparison could pass on sparse clouds that seldom have eight grains to
    // render together.
    EXPECT_GT(seen_eight, 1000u);
  }
}

TEST(GrainCloud, OneSeedGivesOneDigestAndCopiesContinueAsTheirSource) {
  const auto sample = test_sample();
  const GrainSettings s = busy_settings();
  // The scope covers stepping and hashing; clouds are built outside it.
  auto run = [&](GrainCloudState& cloud, int steps, std::uint64_t h) {
    test::RealTimeScope real_time;
    for (int i = 0; i < steps; ++i) {
      const GrainCloudOutput out = grain_cloud_step(cloud, s, 1.0, true, false);
      h = digest(digest(h, out.left), out.right);
    }
    return h;
  };
  GrainCloudState a = make_cloud(sample, 16);
  GrainCloudState b = make_cloud(sample, 16);
  const std::uint64_t first = run(a, 4000, 14695981039346656037ull);
  EXPECT_EQ(run(b, 4000, 14695981039346656037ull), first);
  // A restart reproduces the cloud from the applied seed.
  a.rearm = true;
  // This cloud is 4000 steps old, so an equal digest means the restart dropped its grains and
  // reset all the state that reaches the output.
  EXPECT_EQ(run(a, 4000, 14695981039346656037ull), first);
  GrainCloudState other = make_cloud(sample, 16, 10);
  EXPECT_NE(run(other, 4000, 14695981039346656037ull), first);

  GrainCloudState copy = make_cloud(sample, 16);
  {
    test::RealTimeScope real_time;
    copy_grain_cloud_state(copy, b);
  }
  // Both runs continue from step 4000. If the copy shared its slots with b, the second run would
  // start where the first ended and the digests would differ.
  EXPECT_EQ(run(copy, 3000, 1), run(b, 3000, 1));
  GrainCloudState wrong_shape = make_cloud(sample, 8);
  EXPECT_THAT([&] { copy_grain_cloud_state(wrong_shape, b); },
              test::ThrowsInternalError("grain clouds of one shape"));
  EXPECT_THAT(
      [&] {
        grain_cloud_new(sample, 48000.0, new_grain_cloud_storage(*grain_storage_layout(8), nullptr),
                        16, 1);
      },
      test::ThrowsInternalError("consumed grain storage layout"));
}

TEST(GrainCloud, MemoIsExactOnlyForFixedDenseEnoughClouds) {
  GrainSettings s;                                          // density 40
  // The memo needs at least capacity times birth interval entries. Four grains have 512, while
  // 48000 / 40 = 1200 samples per birth asks for 4 x 1200 = 4800.
  EXPECT_FALSE(grain_window_memo_is_exact(48000.0, 4, s));  // 512 < 4800
  s.density = 1000.0f;
  EXPECT_TRUE(grain_window_memo_is_exact(48000.0, 4, s));   // 512 >= 192
  EXPECT_TRUE(grain_window_memo_is_exact(48000.0, 64, s));  // 8192 >= 3072
  EXPECT_FALSE(grain_window_memo_is_exact(8000.0, 3, s));   // no memo: 1 < 24
  // Launch spread varies the birth interval and density 0 leaves none, so neither setting has a
  // fixed interval to compare with the memo size.
  s.launch_spread = 0.1f;
  EXPECT_FALSE(grain_window_memo_is_exact(48000.0, 4, s));
  s.launch_spread = 0.0f;
  s.density = 0.0f;
  EXPECT_FALSE(grain_window_memo_is_exact(48000.0, 4, s));
  s.density = 40.0f;
  EXPECT_THAT([&] { grain_window_memo_is_exact(48000.0, 65, s); },
              test::ThrowsInternalError("compiled grain capacity is valid"));
}

}  // namespace
}  // namespace veltrane::synth
