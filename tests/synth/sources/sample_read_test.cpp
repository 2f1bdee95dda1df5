/*
 * Checks reads from a sample stored as a source plus a pyramid of shorter levels, where the
 * playback rate picks a level and may blend it with the next. A slow reference built on the plain
 * sinc reader works out the same level, position and blend on its own, and the results are
 * compared. Further tests cover positions outside the sample, a sample too short for levels,
 * batched lanes against single reads, and heap use. Level 0 means the source throughout, and level
 * k above it is levels[k - 1].
 */
#include "core/synth/sources/sample_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/cpu/cpu_features.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::synth {
namespace {

constexpr double kSampleReadNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSampleReadInf = std::numeric_limits<double>::infinity();

// A stereo sample whose channels differ, with content up to the band edge so
// that every level reads differently.
SampleSpec stereo_spec(std::size_t frames, SampleEdge edge) {
  SampleSpec spec;
  spec.id = 1;
  spec.sample_rate = 48000;
  spec.root_frequency = 440.0f;
  spec.channels = 2;
  spec.edge = edge;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    // The samples are interleaved, left then right. At 2.9 radians per frame the second sine lies
    // just below the limit of pi.
    spec.pcm.push_back(static_cast<float>(0.5 * std::sin(0.37 * t) + 0.3 * std::sin(2.9 * t)));
    // The phase grows with the square of t, so the frequency climbs by 0.022 radians per frame and
    // reaches pi near frame 143.
    spec.pcm.push_back(static_cast<float>(0.4 * std::cos(0.011 * t * t)));
  }
  return spec;
}

std::shared_ptr<const PreparedSample> prepared(std::size_t frames, SampleEdge edge) {
  auto asset = prepare_sample_from_spec(stereo_spec(frames, edge));
  EXPECT_TRUE(asset) << asset.error();
  return asset->sample;
}

// Compares bit patterns, which is stricter than == for zeros, as 0.0 and -0.0 differ here, and
// lets identical NaNs match.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The reference: the named levels read directly by the sinc reader at the
// level position the edge mode gives, blended in long double.
struct Expected {
  std::size_t level;
  // False means the chosen level is read alone, with no access to the one after it.
  bool blends;
};

// Reads one channel of level k. Position and rate arrive in source frames and are divided by the
// level's ratio, so 123.4 at rate 3 becomes 61.7 at rate 1.5 on level 1.
float level_read_channel(const PreparedSample& sample, std::size_t k, double position, double s,
                         bool left) {
  const std::vector<float>& l = k == 0 ? sample.source->left : sample.levels[k - 1].left;
  const std::vector<float>& r = k == 0 ? sample.source->right : sample.levels[k - 1].right;
  const double ratio = k == 0 ? 1.0 : sample.levels[k - 1].ratio;
  const double n = static_cast<double>(l.size());
  // Non-finite positions read from 0. This has to come before the edge handling, since fmod of an
  // infinity is NaN and a NaN passes through both clamp comparisons.
  double q = std::isfinite(position) ? position / ratio : 0.0;
  const bool periodic = sample.edge == SampleEdge::Periodic;
  if (periodic) {
    // fmod keeps the sign of its input, so a negative remainder needs one more length: -0.25 on
    // 1000 frames becomes 999.75.
    q = std::fmod(q, n);
    if (q < 0) q += n;
  } else {
    // The upper limit is the last frame, n - 1, not the length.
    q = q < 0 ? 0 : (q > n - 1 ? n - 1 : q);
  }
  // The rate given to the kernel is capped at 2. This matters past the deepest level, where rate
  // 5000 over ratio 1000 would give 5.
  const dsp::SincPair pair = dsp::sinc_window_read(
      *sample.kernel, dsp::SincReadRequest{l, r, q, std::min(s / ratio, 2.0)}, periodic);
  return left ? pair.left : pair.right;
}

float reference(const PreparedSample& sample, const Expected& expected, double position, double s,
                bool left) {
  const std::size_t k = expected.level;
  const float v = level_read_channel(sample, k, position, s, left);
  // Leaving early is required as well as quicker: at the deepest level, k = 10 here, levels[k]
  // below would be past the end.
  if (!expected.blends) return v;
  const long double rk = k == 0 ? 1.0L : sample.levels[k - 1].ratio;
  const long double rn = sample.levels[k].ratio;
  // The weight is how far the rate lies between the two ratios. Rate 3 between 2 and 4 gives 0.5,
  // an equal mix.
  long double w = (static_cast<long double>(s) - rk) / (rn - rk);
  w = w < 0 ? 0 : (w > 1 ? 1 : w);
  const float next = level_read_channel(sample, k + 1, position, s, left);
  return static_cast<float>(static_cast<long double>(next) * w +
                            static_cast<long double>(v) * (1.0L - w));
}

TEST(SampleRead, LevelChoiceAndBlendAgainstDirectReads) {
  // 1000 frames: levels of 500, 250, 125, 63, 32, 16, 8, 4, 2, 1 frames,
  // ratios 2, 4, 8, 15.87.., 31.25, 62.5, 125, 250, 500, 1000.
  const struct Case {
    const char* name;
    double rate;
    // The expected level is the deepest one whose ratio does not exceed the rate. Level 4 has
    // ratio 1000 / 63 = 15.873, so 15.9 selects it while 15.8 stays on level 3.
    std::size_t level;
    // No blend is expected for rates up to 1, exactly on a ratio, or past the deepest level.
    bool blends;
  } cases[] = {
      {"unit rate reads the source only", 1.0, 0, false},
      {"slow rate", 0.5, 0, false},
      {"zero rate", 0.0, 0, false},
      {"NaN rate counts as 0", kSampleReadNaN, 0, false},
      {"infinite rate counts as 0", kSampleReadInf, 0, false},
      {"between 1 and 2 blends toward level 1", 1.5, 0, true},
      {"exactly level 1's ratio", 2.0, 1, false},
      {"rate 3: level 1 toward level 2", 3.0, 1, true},
      {"sign ignored", -3.0, 1, true},
      {"just past an odd level's ratio", 15.9, 4, true},
      {"just below it", 15.8, 3, true},
      {"rate 40", 40.0, 5, true},
      {"beyond the pyramid reads the deepest level", 5000.0, 10, false},
  };
  // Covers an inner position, both borders, points far outside and non-finite values; each must
  // still give a finite result.
  const double positions[] = {123.4, 0.0,    -0.25,          999.9,
                              1.0e6, -1.0e6, kSampleReadNaN, kSampleReadInf};
  for (const SampleEdge edge : {SampleEdge::Clamp, SampleEdge::Periodic}) {
    const auto sample = prepared(1000, edge);
    ASSERT_EQ(sample->levels.size(), 10u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const SampleLevelChoice choice = choose_sample_levels(*sample, c.rate);
      EXPECT_EQ(choice.level, c.level);
      EXPECT_EQ(choice.weight != 0.0, c.blends);
      // Repeats the rule that the rate's sign is dropped and a non-finite rate counts as 0,
      // because the reference expects a cleaned value.
      const double s = std::isfinite(c.rate) ? std::fabs(c.rate) : 0.0;
      for (const double position : positions) {
        SCOPED_TRACE(position);
        const dsp::SincPair read = read_sample_at_rate(*sample, position, c.rate);
        const Expected expected{c.level, c.blends};
        // A few units in the last place are allowed, as the reference blends in long double and
        // may round differently.
        EXPECT_FLOAT_EQ(read.left, reference(*sample, expected, position, s, true));
        EXPECT_FLOAT_EQ(read.right, reference(*sample, expected, position, s, false));
        EXPECT_TRUE(std::isfinite(read.left) && std::isfinite(read.right));
      }
    }
  }

  const auto sample = prepared(1000, SampleEdge::Clamp);
  EXPECT_EQ(choose_sample_levels(*sample, 3.0).weight, 0.5);
  // The ratios around 40 are 31.25 and 62.5, so the weight is 8.75 / 31.25 = 0.28.
  EXPECT_EQ(choose_sample_levels(*sample, 40.0).weight, (40.0 - 31.25) / (62.5 - 31.25));
  // Level 10 has no successor to blend with, so its weight is 0 however high the rate.
  EXPECT_EQ(level_blend_weight(*sample, 10, 5000.0), 0.0);
}

TEST(SampleRead, EdgeModesPlaceOutOfRangePositions) {
  for (const SampleEdge edge : {SampleEdge::Clamp, SampleEdge::Periodic}) {
    SCOPED_TRACE(static_cast<int>(edge));
    const auto sample = prepared(1000, edge);
    const bool periodic = edge == SampleEdge::Periodic;
    // Reads the source at a position already inside it, so the expected value does not depend on
    // the placement being tested.
    const auto direct = [&](double q) {
      return dsp::sinc_window_read(
          *sample->kernel,
          dsp::SincReadRequest{sample->source->left, sample->source->right, q, 1.0}, periodic);
    };
    const struct {
      double position;
      // Where the position lands when it wraps by 1000 frames: 2500.5 - 2000 = 500.5.
      double periodic_at;
      double clamp_at;
    } cases[] = {
        {-0.25, 999.75, 0.0},
        {1000.0, 0.0, 999.0},
        {2500.5, 500.5, 999.0},
        {-1000.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.position);
      // Level 0 has ratio 1, so the position is not scaled and the edge rule alone decides where
      // it lands.
      const dsp::SincPair read = read_sample_level(*sample, 0, c.position, 1.0);
      const dsp::SincPair want = direct(periodic ? c.periodic_at : c.clamp_at);
      EXPECT_TRUE(same_bits(read.left, want.left));
      EXPECT_TRUE(same_bits(read.right, want.right));
    }
  }
}

TEST(SampleRead, OneFrameSampleReadsItsSourceAtEveryRate) {
  const auto sample = prepared(1, SampleEdge::Clamp);
  // A single frame cannot be halved, so there are no levels and even rate 1.0e9 has to fall back
  // to the source.
  ASSERT_TRUE(sample->levels.empty());
  for (const double rate : {0.0, 0.5, 1.0, 3.0, 40.0, 1.0e9, kSampleReadNaN, -kSampleReadInf}) {
    SCOPED_TRACE(rate);
    const double s = std::isfinite(rate) ? std::fabs(rate) : 0.0;
    const dsp::SincPair want = dsp::sinc_window_read(
        *sample->kernel,
        dsp::SincReadRequest{sample->source->left, sample->source->right, 0.0, std::min(s, 2.0)},
        false);
    // The last frame is also frame 0, so clamping moves 0.3 to the 0.0 used in the expected read.
    const dsp::SincPair read = read_sample_at_rate(*sample, 0.3, rate);
    EXPECT_TRUE(same_bits(read.left, want.left));
    EXPECT_TRUE(same_bits(read.right, want.right));
  }
}

// The same levels read through another kernel form.
PreparedSample with_reader(const PreparedSample& sample, const dsp::SincReader& reader) {
  PreparedSample copy;
  copy.levels = sample.levels;
  copy.source = sample.source;
  // Only the address is kept, so the reader must outlive the returned sample.
  copy.kernel = &reader;
  copy.edge = sample.edge;
  copy.reduction = sample.reduction;
  return copy;
}

template <std::size_t kLanes>
void expect_lanes_equal_single_reads(const PreparedSample& sample,
                                     const std::array<SampleLaneRead, kLanes>& lanes) {
  // The batched call may share work between lanes, yet each lane must match its own single read to
  // the bit, so callers can switch between the two forms without changing the sound.
  const std::array<dsp::SincPair, kLanes> batched = read_sample_lanes(sample, lanes);
  for (std::size_t i = 0; i < kLanes; ++i) {
    SCOPED_TRACE(i);
    const dsp::SincPair single = read_sample_at_rate(sample, lanes[i].position, lanes[i].rate);
    EXPECT_TRUE(same_bits(batched[i].left, single.left));
    EXPECT_TRUE(same_bits(batched[i].right, single.right));
  }
}

TEST(SampleRead, LaneFormsEqualSingleReadsBitForBit) {
  // Puts blending and non-blending lanes, several levels and non-finite inputs in one batch, so no
  // lane can rely on its neighbours taking the same path.
  const std::array<SampleLaneRead, 8> mixed = {{{12.25, 1.0},
                                                {-0.25, 3.0},
                                                {kSampleReadNaN, 40.0},
                                                {998.5, kSampleReadInf},
                                                {500.125, 0.5},
                                                {77.7, -15.9},
                                                {1.0e7, 5000.0},
                                                {0.0, 2.0}}};
  // Every rate is at most 1 or exactly a level's ratio (2, 4 or 8), so no lane needs a second
  // level.
  const std::array<SampleLaneRead, 8> none_blend = {{{1.0, 1.0},
                                                     {2.0, 2.0},
                                                     {3.0, 4.0},
                                                     {4.0, 0.0},
                                                     {5.0, 1.0},
                                                     {6.0, 8.0},
                                                     {7.0, 0.25},
                                                     {8.0, 1.0}}};
  const std::array<SampleLaneRead, 4> four = {
      {{333.3, 3.0}, {-5.0, 1.0}, {kSampleReadNaN, kSampleReadNaN}, {999.0, 1.5}}};
  const std::array<SampleLaneRead, 4> four_none = {
      {{1.5, 1.0}, {2.5, 2.0}, {3.5, 0.0}, {4.5, 4.0}}};

  for (const SampleEdge edge : {SampleEdge::Clamp, SampleEdge::Periodic}) {
    const auto sample = prepared(1000, edge);
    for (const dsp::SincReduction reduction :
         {dsp::SincReduction::Ordered, dsp::SincReduction::Balanced}) {
      for (const cpu::VectorLevel level :
           {cpu::VectorLevel::Scalar, cpu::VectorLevel::Avx, cpu::VectorLevel::Avx512f}) {
        // Running instructions the processor lacks would crash, so wider forms are skipped. The
        // test relies on the enum ordering narrower levels before wider ones.
        if (level > cpu::detected_vector_level()) continue;
        SCOPED_TRACE(cpu::vector_level_name(level));
        // Declared before form and in the same scope, so the pointer stored by with_reader stays
        // valid for all four checks.
        const dsp::SincReader reader = dsp::sinc_reader_for(reduction, level);
        const PreparedSample form = with_reader(*sample, reader);
        expect_lanes_equal_single_reads(form, mixed);
        expect_lanes_equal_single_reads(form, none_blend);
        expect_lanes_equal_single_reads(form, four);
        expect_lanes_equal_single_reads(form, four_none);
      }
    }
  }
}

TEST(SampleRead, ReadsAllocateNothing) {
  const auto sample = prepared(1000, SampleEdge::Periodic);
  // Includes blending rates (3 and 40) beside plain ones, so both paths run while allocations are
  // counted.
  const std::array<SampleLaneRead, 8> lanes = {{{1.0, 1.0},
                                                {2.0, 3.0},
                                                {3.0, 40.0},
                                                {4.0, 0.0},
                                                {5.0, 1.0},
                                                {6.0, 8.0},
                                                {7.0, 0.25},
                                                {8.0, 1.0}}};
  // First calls build the process-wide readers.
  (void)read_sample_lanes(*sample, lanes);
  // Created only after the sample and the first batched read, whose one-time allocations would
  // otherwise spoil the count.
  const veltrane::test::AllocationCounter counter;
  (void)read_sample_at_rate(*sample, 10.5, 3.0);
  (void)read_sample_lanes(*sample, lanes);
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace veltrane::synth
