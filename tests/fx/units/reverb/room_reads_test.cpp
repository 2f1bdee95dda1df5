// The room's AVX cubic reads (alone, weighted into the early sums, and paired
// as the cross reflections), diffusers, acoustic output stages and pushes
// against the scalar forms they stand for, lane by lane: every stretch
// length up to the longest (so every tail), one fraction for all frames and one per frame, windows
// with zeros of both signs, subnormals, infinities and huge values among
// ordinary samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/fx/units/reverb/room_stages_lanes.hpp"
#include "core/fx/units/reverb/room_tank_lanes.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::fx {
namespace {

// Seeded pseudo-random source for the inputs below. Each test starts it from a fixed seed, so a
// failing round and count come back identically on the next run. Values depend on the order of the
// draws: one more call in a test changes what that test draws after it.
struct RoomReadsRandom {
  std::uint64_t state;
  std::uint64_t next() {
    // A linear congruential step, relying on unsigned wraparound at 64 bits. The low bits of such
    // a state repeat with short periods, so the shift keeps only the top 31 bits, and the callers'
    // small remainders come from those.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
  float sample() {
    // Outcomes 0 to 5 of 24 are the special values, about one sample in four; the rest take a
    // second draw for an ordinary value. A sample therefore consumes one or two draws.
    const std::uint64_t r = next() % 24;
    if (r == 0) return 0.0f;
    if (r == 1) return -0.0f;
    if (r == 2) return std::numeric_limits<float>::denorm_min();
    // A third of the smallest normal float is subnormal, so this gives a negative subnormal beside
    // the positive one above.
    if (r == 3) return -std::numeric_limits<float>::min() / 3.0f;
    if (r == 4) return std::numeric_limits<float>::infinity();
    // The largest finite float overflows to infinity once a cubic doubles it, which tests
    // intermediate results as well as inputs.
    if (r == 5) return std::numeric_limits<float>::max();
    // Steps of 0.0001 from -1 to 1 inclusive: a remainder of 15000 gives 0.5.
    return static_cast<float>(static_cast<double>(next() % 20001) / 10000.0 - 1.0);
  }
  // Multiples of 1/65536 from 0 up to 65535/65536, all exact in a float. The value 1 is never
  // drawn, so tests that want it build it as one minus a zero fraction.
  float fraction() { return static_cast<float>(static_cast<double>(next() % 65536) / 65536.0); }
};

// The frame function's cubic read of window[0..3], oldest first.
float room_reads_reference(const float* w, float t) {
  // The fraction runs from w[2] at zero back to the older w[1] at one, with the outer two samples
  // only shaping the slopes. For the window 4, 3, 2, 1 both slopes are 1, c3 and c2 are 0, and t =
  // 0.25 gives 2.25.
  const float p2 = w[0], p1 = w[1], p0 = w[2], pm = w[3];
  const float m0 = (p1 - pm) / 2.0f;
  const float m1 = (p2 - p0) / 2.0f;
  const float c3 = m1 + m0 - 2.0f * (p1 - p0);
  const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
  // The order of operations is part of the expected result, since regrouping would round
  // differently and the comparison is by bits. A zero fraction is no shortcut to p0 either: an
  // infinite coefficient times zero is NaN.
  return ((c3 * t + c2) * t + m0) * t + p0;
}

// Equal bits; any NaN matches any NaN, since the scalar form's operand
// order for a NaN's payload is the compiler's.
bool room_reads_same(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Comparing bits tells 0.0 from -0.0, which the == operator would call equal.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// For each count the test runs the plain reads, the weighted sum of four taps and the crossed pair
// over one random window, then recomputes each frame with room_reads_reference.
TEST(RoomReads, TheAvxCubicReadsGiveTheScalarReadsBits) {
  // Executing AVX instructions on a processor without them would end the whole test program, so
  // the check comes before any call. GTEST_SKIP returns from the test body.
  if (cpu::detected_vector_level() < cpu::VectorLevel::Avx) {
    GTEST_SKIP() << "this processor has no AVX";
  }
  RoomReadsRandom random{11};
  constexpr std::size_t kLongest = 64;
  for (int round = 0; round < 40; ++round) {
    // A cubic read at frame i touches samples i to i + 3, so 64 frames need 67. The 68th is for
    // the second cross window, which starts one sample later.
    std::vector<float> window(kLongest + 4);
    for (float& x : window) x = random.sample();
    std::vector<float> fractions(kLongest);
    for (float& t : fractions) t = random.fraction();
    const float fixed = round % 5 == 0 ? 0.0f : random.fraction();
    // The per-frame routine also serves the single-fraction case, by way of a vector holding the
    // same fraction throughout.
    const std::vector<float> fixed_fractions(kLongest, fixed);
    // Four taps of one line, as the early reflections read them.
    const float* const taps[4] = {window.data(), window.data(), window.data(), window.data()};
    // In the rounds where the fixed fraction is zero, the last tap reads at exactly 1, the end
    // point that fraction() cannot draw.
    const float tap_fractions[4] = {fixed, fractions[0], fractions[1], 1.0f - fixed};
    const float gain = round % 2 == 0 ? 0.57f : -0.29f;
    // The zero gain still matters: a tap whose read is infinite contributes NaN, so leaving that
    // tap out would change the result.
    const float tap_gains[4] = {gain, 0.83f, -0.41f, 0.0f};
    for (std::size_t count = 0; count <= kLongest; ++count) {
      // The outputs are rebuilt for each count, so values left by a shorter stretch cannot pass
      // for new ones. The extra element is a guard whose fill must survive the call.
      std::vector<float> one(kLongest + 1, -7.0f);
      std::vector<float> each(kLongest + 1, -7.0f);
      room_cubic_each_avx(window.data(), fixed_fractions.data(), count, one.data());
      room_cubic_each_avx(window.data(), fractions.data(), count, each.data());
      std::vector<float> sum(kLongest + 1, -7.0f);
      room_early_sum_avx(taps, tap_fractions, tap_gains, 4, count, sum.data());
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(room_reads_same(one[i], room_reads_reference(window.data() + i, fixed)))
            << "one fraction, round " << round << ", count " << count << ", frame " << i;
        ASSERT_TRUE(room_reads_same(each[i], room_reads_reference(window.data() + i, fractions[i])))
            << "per frame, round " << round << ", count " << count << ", frame " << i;
      }
      for (std::size_t i = 0; i < count; ++i) {
        // The sum starts at positive zero and adds the taps in order. Both affect the bits: float
        // addition depends on grouping, and 0.0 plus -0.0 is 0.0.
        float want = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
          want += tap_gains[k] * room_reads_reference(taps[k] + i, tap_fractions[k]);
        }
        ASSERT_TRUE(room_reads_same(sum[i], want))
            << "weighted sum, round " << round << ", count " << count << ", frame " << i;
      }
      EXPECT_EQ(sum[count], -7.0f);
      // Two windows of the same line, apart, as the cross reflections read.
      std::vector<float> cross(kLongest + 1, -7.0f);
      // One sample of offset and a different fraction make the two reads distinct, so exchanging
      // them inside the routine would show.
      const float* far = window.data() + (count == 0 ? 0 : 1);
      room_cubic_cross_avx(window.data(), fixed, far, fractions[round], count, cross.data());
      for (std::size_t i = 0; i < count; ++i) {
        const float want = 0.24f * room_reads_reference(window.data() + i, fixed) -
                           0.12f * room_reads_reference(far + i, fractions[round]);
        ASSERT_TRUE(room_reads_same(cross[i], want))
            << "cross, round " << round << ", count " << count << ", frame " << i;
      }
      EXPECT_EQ(cross[count], -7.0f);
      // Nothing past the stretch is written.
      EXPECT_EQ(one[count], -7.0f);
      EXPECT_EQ(each[count], -7.0f);
    }
  }
}

// The tanks' modulated reads at one whole part or floor: each frame's delay
// `base + scale * trig[j]`, its fraction taken in double, the read as the
// frame function takes it; the run stops at the first frame whose delay
// leaves the whole part (or, for the cubic reads, whose offset is zero).
TEST(RoomReads, TheAvxTankReadsAtOneWholePartGiveTheFrameFunctionsBits) {
  if (cpu::detected_vector_level() < cpu::VectorLevel::Avx) {
    GTEST_SKIP() << "this processor has no AVX";
  }
  RoomReadsRandom random{83};
  constexpr std::size_t kLongest = 64;
  for (int round = 0; round < 40; ++round) {
    // The cubic read of frame 63 ends at sample 66, hence three extra samples. The linear read
    // needs only one.
    std::vector<float> window(kLongest + 3);
    for (float& x : window) x = random.sample();
    const double base = 700.0 + static_cast<double>(round);
    // Small swings keep the whole part; large ones leave it somewhere in the
    // stretch.
    const double scale = (round % 2 == 0 ? 1.0 : -1.0) * (round % 3 == 0 ? 0.9 : 0.002);
    // These values lie between about -0.1 and 0.9, so the offset can change sign and carry the
    // delay across the whole number in base.
    std::vector<double> trig(kLongest);
    for (std::size_t j = 0; j < kLongest; ++j) {
      trig[j] = std::sin(0.05 * static_cast<double>(j) + 0.3 * round) * 0.5 + 0.4;
    }
    // A zero offset stops the cubic run but not, by itself, the linear one. In round 6 the base is
    // 706 and the scale 0.9: frame 6 has delay exactly 706, which the linear run keeps, and the
    // linear run first leaves at frame 46, where the delay falls just below 706.
    if (round % 5 == 1) trig[static_cast<std::size_t>(round) % kLongest] = 0.0;
    // Taking the whole part from frame 0 guarantees that the first frame lies inside it.
    const double floor = std::floor(base + scale * trig[0]);
    for (std::size_t frames = 0; frames <= kLongest; ++frames) {
      std::vector<float> linear(kLongest + 1, -7.0f);
      std::vector<float> cubic(kLongest + 1, -7.0f);
      const std::size_t linear_done = room_tank_linear_avx(base, scale, trig.data(), frames, floor,
                                                           window.data(), linear.data());
      const std::size_t cubic_done =
          room_tank_cubic_avx(base, scale, trig.data(), frames, floor, window.data(), cubic.data());
      // A value equal to frames means that no stop has been found. The guards in the loop then
      // keep only the first stopping frame for each kind of read.
      std::size_t linear_want = frames;
      std::size_t cubic_want = frames;
      for (std::size_t j = 0; j < frames; ++j) {
        const double offset = scale * trig[j];
        const double delay = base + offset;
        // The interval is half open: a delay of exactly floor + 1 already belongs to the next
        // whole part.
        const bool kept = floor <= delay && delay < floor + 1.0;
        if (!kept && linear_want == frames) linear_want = j;
        if ((!kept || offset == 0) && cubic_want == frames) cubic_want = j;
      }
      // Four linear or eight cubic frames pass together: a run that stops
      // ends at its group's start.
      ASSERT_GE(linear_done, linear_want - linear_want % 4) << "round " << round;
      // With a linear stop at frame 46, the group beginning at 44 may be dropped, so 44 to 46 are
      // accepted. The lower bound matters as much as the upper, or a routine that always returned
      // zero would pass.
      ASSERT_LE(linear_done, linear_want) << "round " << round << ", frames " << frames;
      ASSERT_GE(cubic_done, cubic_want - cubic_want % 8) << "round " << round;
      ASSERT_LE(cubic_done, cubic_want) << "round " << round << ", frames " << frames;
      for (std::size_t j = 0; j < linear_done; ++j) {
        // The subtraction happens in double and only the fraction is narrowed. Floats near 700 are
        // about 0.00006 apart, so narrowing the delay first would lose most of the fraction's
        // precision.
        const auto t = static_cast<float>(base + scale * trig[j] - floor);
        // The older sample comes first in the window, so a fraction of zero gives window[j + 1]
        // and a growing fraction moves toward window[j].
        const float y1 = window[j];
        const float y0 = window[j + 1];
        ASSERT_TRUE(room_reads_same(linear[j], y0 + (y1 - y0) * t))
            << "linear, round " << round << ", frames " << frames << ", frame " << j;
      }
      for (std::size_t j = 0; j < cubic_done; ++j) {
        const auto t = static_cast<float>(base + scale * trig[j] - floor);
        ASSERT_TRUE(room_reads_same(cubic[j], room_reads_reference(window.data() + j, t)))
            << "cubic, round " << round << ", frames " << frames << ", frame " << j;
      }
      // Slots from the returned count up to frames are not checked; only the one at frames must
      // still hold its fill.
      EXPECT_EQ(linear[frames], -7.0f);
      EXPECT_EQ(cubic[frames], -7.0f);
    }
  }
}

// The acoustic tank's modulated reads where the floor moves by one within
// the stretch: each frame reads at its own floor, `floor` or `floor + 1`,
// from the one window, as the frame function takes it; the run stops at
// the first frame beyond both floors or whose offset is zero.
TEST(RoomReads, TheAvxTankReadsAcrossTwoFloorsGiveTheFrameFunctionsBits) {
  if (cpu::detected_vector_level() < cpu::VectorLevel::Avx) {
    GTEST_SKIP() << "this processor has no AVX";
  }
  RoomReadsRandom random{89};
  constexpr std::size_t kLongest = 64;
  for (int round = 0; round < 48; ++round) {
    // The window is aligned for the upper floor. A frame on the lower floor reads one sample
    // later, so frame 63 can reach sample 67.
    std::vector<float> window(kLongest + 4);
    for (float& x : window) x = random.sample();
    // Delays rising or falling through a whole number inside the stretch,
    // turning back across it, staying on one floor, or (the wide swings)
    // leaving both.
    const double base = 700.5 + 0.01 * static_cast<double>(round);
    const double scale = (round % 2 == 0 ? 1.0 : -1.0) * (round % 4 == 3 ? 2.5 : 0.7);
    std::vector<double> trig(kLongest);
    for (std::size_t j = 0; j < kLongest; ++j) {
      const double x = 0.04 * static_cast<double>(j) + 0.37 * round;
      trig[j] = round % 3 == 0 ? std::sin(x) : std::sin(x) * 0.5 + 0.2 * (round % 5);
    }
    // Multiplying by five spreads the zero offset over different positions within a group of
    // eight, and none of these rounds puts it at frame 0.
    if (round % 7 == 2) trig[static_cast<std::size_t>(round * 5) % kLongest] = 0.0;
    // Even rounds put frame 0 on the lower of the two floors, odd rounds on the upper. In round 1
    // the first delay is about 700.24 and floor becomes 699, so the run accepts delays from 699 up
    // to but not including 701.
    const double floor = std::floor(base + scale * trig[0]) - (round % 2 == 0 ? 0.0 : 1.0);
    for (std::size_t frames = 0; frames <= kLongest; ++frames) {
      std::vector<float> cubic(kLongest + 1, -7.0f);
      const std::size_t done = room_tank_cubic_pair_avx(base, scale, trig.data(), frames, floor,
                                                        window.data(), cubic.data());
      std::size_t want = frames;
      for (std::size_t j = 0; j < frames && want == frames; ++j) {
        const double offset = scale * trig[j];
        const double delay = base + offset;
        // The range spans two whole parts, so crossing between them does not end the run. The loop
        // condition stops the search at the first failing frame.
        if (!(floor <= delay && delay < floor + 2.0) || offset == 0) want = j;
      }
      ASSERT_GE(done, want - want % 8) << "round " << round;
      ASSERT_LE(done, want) << "round " << round << ", frames " << frames;
      for (std::size_t j = 0; j < done; ++j) {
        const double delay = base + scale * trig[j];
        const double own = std::floor(delay);
        const auto t = static_cast<float>(delay - own);
        // A delay one sample shorter reads one sample newer, which is one place further along.
        // With floor 700, a delay of 701.25 reads from window + j and 700.25 from window + j + 1,
        // both with fraction 0.25.
        const float* at = window.data() + j + (own == floor ? 1 : 0);
        ASSERT_TRUE(room_reads_same(cubic[j], room_reads_reference(at, t)))
            << "round " << round << ", frames " << frames << ", frame " << j;
      }
      EXPECT_EQ(cubic[frames], -7.0f);
    }
  }
}

// The frame function's diffuser stage given its linear read's window.
void room_diffuse_reference(const float* window, float t, float g, float& u, float& written) {
  const float y1 = window[0];
  const float y0 = window[1];
  // This interpolated sample is the stage's delayed value, used both for what is stored and for
  // what is passed on.
  const float d = y0 + (y1 - y0) * t;
  const float sum = u + g * d;
  // Subnormal sums are stored as zero. Excluding sum == 0 lets a negative zero keep its sign, and
  // a NaN fails the comparison and passes through.
  const float w = std::fabs(sum) < std::numeric_limits<float>::min() && sum != 0.0f ? 0.0f : sum;
  written = w;
  // The output uses the flushed value rather than the raw sum. With d = 0.5, u = 1 and g = 0.5,
  // the stage stores 1.25 and passes on 0.5 - 0.625 = -0.125.
  u = d - g * w;
}

// Runs three chained stages over each stretch and checks every intermediate product: the flushed
// input, what each stage stores, and the final blend.
TEST(RoomReads, TheAvxDiffusersGiveTheScalarStagesBits) {
  if (cpu::detected_vector_level() < cpu::VectorLevel::Avx) {
    GTEST_SKIP() << "this processor has no AVX";
  }
  RoomReadsRandom random{29};
  constexpr std::size_t kLongest = 64;
  for (int round = 0; round < 40; ++round) {
    // A linear read takes samples i and i + 1, so one extra sample covers the last frame.
    std::vector<float> window(kLongest + 1);
    for (float& x : window) x = random.sample();
    std::vector<float> start(kLongest);
    for (float& x : start) x = random.sample();
    // Tiny gains and inputs make sums that land among the subnormals.
    if (round % 4 == 0) {
      // The smallest normal float is about 1.18e-38, so an ordinary sample of 0.05 becomes 5e-39,
      // which is subnormal. Infinities stay infinite.
      for (float& x : window) x *= 1e-37f;
      for (float& x : start) x *= 1e-37f;
    }
    const float t = round % 7 == 0 ? 0.0f : random.fraction();
    const float g = round % 2 == 0 ? -0.67f * 0.75f : 0.71f * random.fraction();
    const float diffusion = round % 3 == 0 ? 1.0f : random.fraction();
    // The three stages of one channel read the same window here, at their
    // own fractions and gains.
    const float stage_fraction[3] = {t, random.fraction(), 1.0f - t};
    // Different gains and fractions per stage make a mix-up between stages visible even though
    // they share one window.
    const float stage_gain[3] = {g, -0.5f * g, 0.75f};
    for (std::size_t count = 0; count <= kLongest; ++count) {
      std::vector<std::vector<float>> written(3, std::vector<float>(kLongest + 1, -7.0f));
      std::vector<float> pushed(kLongest + 1, -7.0f);
      std::vector<float> diffused(kLongest + 1, -7.0f);
      RoomDiffuserLanes lanes{};
      lanes.p = start.data();
      for (std::size_t j = 0; j < 3; ++j) {
        lanes.window[j] = window.data();
        lanes.fraction[j] = stage_fraction[j];
        lanes.gain[j] = stage_gain[j];
        lanes.written[j] = written[j].data();
      }
      lanes.diffusion = diffusion;
      lanes.pushed = pushed.data();
      lanes.diffused = diffused.data();
      lanes.count = count;
      room_diffusers_avx(lanes);
      for (std::size_t i = 0; i < count; ++i) {
        const float p = start[i];
        // The pushed copy follows the same flushing rule as the stored sums, signed zeros again
        // kept.
        const bool tiny = std::fabs(p) < std::numeric_limits<float>::min() && p != 0.0f;
        ASSERT_TRUE(room_reads_same(pushed[i], tiny ? 0.0f : p))
            << "round " << round << ", count " << count << ", frame " << i;
        // The chain starts from the unflushed input, not from the pushed value, and each stage
        // then replaces u_reference with its own output for the next.
        float u_reference = p;
        for (std::size_t j = 0; j < 3; ++j) {
          float w_reference = 0;
          room_diffuse_reference(window.data() + i, stage_fraction[j], stage_gain[j], u_reference,
                                 w_reference);
          ASSERT_TRUE(room_reads_same(written[j][i], w_reference))
              << "round " << round << ", count " << count << ", stage " << j << ", frame " << i;
        }
        // A diffusion of 1 need not return the chain's output exactly: if the input is the largest
        // float and the chain gives 0.5, the difference rounds to minus that float and the blend
        // is 0. A shortcut for 1 would therefore change bits.
        ASSERT_TRUE(room_reads_same(diffused[i], p + diffusion * (u_reference - p)))
            << "round " << round << ", count " << count << ", frame " << i;
      }
      for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(written[j][count], -7.0f);
      EXPECT_EQ(pushed[count], -7.0f);
      EXPECT_EQ(diffused[count], -7.0f);
    }
  }
}

// The push overwrites the start of a slot and returns the change in its number of non-zero
// samples. Replacing 0.5, 0, 0 with 0.25, 1, 0 returns 1; the result is negative when more
// non-zero samples leave than arrive.
TEST(RoomReads, TheAvxPushCountsTheNonZeroSamplesAsTheScalarPushDoes) {
  if (cpu::detected_vector_level() < cpu::VectorLevel::Avx) {
    GTEST_SKIP() << "this processor has no AVX";
  }
  RoomReadsRandom random{43};
  constexpr std::size_t kLongest = 64;
  for (int round = 0; round < 40; ++round) {
    std::vector<float> old(kLongest);
    std::vector<float> next(kLongest);
    for (float& x : old) x = random.next() % 3 == 0 ? random.sample() : 0.0f;
    // Negative zero is the filler here: it must count as zero and yet be copied with its sign bit.
    for (float& x : next) x = random.next() % 3 == 0 ? random.sample() : -0.0f;
    // NaN compares unequal to zero and so counts as non-zero, which an ordered vector comparison
    // would miss.
    next[round % kLongest] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t run = 0; run <= kLongest; ++run) {
      // Each run length starts from the same old contents, because the push modifies the slot in
      // place.
      std::vector<float> slot = old;
      std::int64_t expected = 0;
      for (std::size_t j = 0; j < run; ++j) {
        expected += (next[j] != 0.0f ? 1 : 0) - (old[j] != 0.0f ? 1 : 0);
      }
      EXPECT_EQ(room_push_run_avx(slot.data(), next.data(), run), expected) << "run " << run;
      for (std::size_t j = 0; j < kLongest; ++j) {
        const float want = j < run ? next[j] : old[j];
        // A push copies without arithmetic, so even a NaN must keep its exact bits, a stricter
        // test than room_reads_same. Slots from run onward must still hold the old samples.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(slot[j]), std::bit_cast<std::uint32_t>(want))
            << "run " << run << ", slot " << j;
      }
    }
  }
}

// The acoustic room's output stage as the frame function takes it: the wet
// pair before the high cut and the ducker's soft level, then the mix.
void room_output_reference(const float* x, float early_left, float early_right, float cross_left,
                           float cross_right, const float* reads, float reflection_width,
                           float tail_width, float late_mix, float* wet, float& soft) {
  const auto widen = [](float& left, float& right, float width) {
    // Width 1 returns early because rebuilding a pair from mid and side may round differently, and
    // one infinite channel would turn the other into NaN. For other widths, left 1 and right 0 at
    // width 2 give mid 0.5 and side 1, hence 1.5 and -0.5.
    if (width == 1.0f) return;
    const float mid = (left + right) * 0.5f;
    const float side = (left - right) * 0.5f * width;
    left = mid + side;
    right = mid - side;
  };
  // Only the early sums are scaled; the cross reflections are added at full level, and the width
  // then applies to both together.
  float el = 0.89f * early_left + cross_left;
  float er = 0.89f * early_right + cross_right;
  widen(el, er, reflection_width);
  // The late pair from the frame's eight reads.
  constexpr float kSigns[8] = {1, -1, 1, -1, -1, 1, -1, 1};
  float sum = 0;
  float difference = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    sum += reads[k];
    difference += kSigns[k] * reads[k];
  }
  // The factor is about one over the square root of eight. Eight reads of 1 give roughly 2.83 on
  // the left and 0 on the right, because the signs cancel in pairs.
  float ll = sum * 0.35355338f;
  float lr = difference * 0.35355338f;
  widen(ll, lr, tail_width);
  wet[0] = ll * late_mix + el * (1.0f - late_mix);
  wet[1] = lr * late_mix + er * (1.0f - late_mix);
  const float l = std::fabs(x[0]);
  const float r = std::fabs(x[1]);
  // A NaN on one side yields to the other channel's level, and only a NaN on both sides reaches
  // the result. A plain std::max would depend on which operand held the NaN.
  const float m = std::isnan(l) ? r : std::isnan(r) ? l : std::max(l, r);
  // The level rises from 0 toward 1 and is one half at m = 0.125. An infinite m gives NaN, being
  // infinity over infinity.
  soft = m / (0.125f + m);
}

// The wet stage and the mix stage are checked independently: the mix takes its own random high_cut
// and envelope rather than the wet output computed just before it.
TEST(RoomReads, TheAcousticOutputStagesInAvxGiveTheFrameFunctionsBits) {
  if (cpu::detected_vector_level() < cpu::VectorLevel::Avx) {
    GTEST_SKIP() << "this processor has no AVX";
  }
  RoomReadsRandom random{61};
  constexpr std::size_t kLongest = 64;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int round = 0; round < 24; ++round) {
    // Samples are interleaved, left at even and right at odd positions, so a frame takes two
    // elements.
    std::vector<float> x(2 * kLongest);
    for (float& v : x) v = random.sample();
    // NaN on the left, on the right and on both sides of some frames.
    x[2 * (round % kLongest)] = nan;
    x[2 * ((round * 7 + 3) % kLongest) + 1] = nan;
    x[2 * ((round * 5 + 1) % kLongest)] = -nan;
    // For the rounds used here the three chosen frames never coincide, so each round has one frame
    // of each NaN case.
    x[2 * ((round * 5 + 1) % kLongest) + 1] = nan;
    std::vector<float> early_left(kLongest), early_right(kLongest);
    std::vector<float> cross_left(kLongest), cross_right(kLongest);
    std::vector<float> high_cut(2 * kLongest), envelope(kLongest);
    std::vector<std::vector<float>> tank(8, std::vector<float>(kLongest));
    for (auto* row : {&early_left, &early_right, &cross_left, &cross_right, &high_cut}) {
      for (float& v : *row) v = random.sample();
    }
    for (std::vector<float>& row : tank) {
      for (float& v : row) v = random.sample();
    }
    const float* const rows[8] = {tank[0].data(), tank[1].data(), tank[2].data(), tank[3].data(),
                                  tank[4].data(), tank[5].data(), tank[6].data(), tank[7].data()};
    for (float& v : envelope) v = random.fraction();
    const float reflection_width = round % 3 == 0 ? 1.0f : 2.0f * random.fraction();
    // The two unit-width conditions have different periods, so the rounds cover neither, either
    // and both: round 0 has only the reflection width at 1, round 1 only the tail width, round 9
    // both.
    const float tail_width = round % 4 == 1 ? 1.0f : 2.0f * random.fraction();
    const float late_mix = random.fraction();
    // Odd rounds use zero, which makes the ducking gain exactly 1.
    const float amount = round % 2 == 0 ? 0.58489f : 0.0f;
    const float mix = random.fraction();
    for (std::size_t count = 0; count <= kLongest; ++count) {
      std::vector<float> wet(2 * kLongest + 1, -7.0f);
      std::vector<float> soft(kLongest + 1, -7.0f);
      room_acoustic_wet_avx(x.data(), early_left.data(), early_right.data(), cross_left.data(),
                            cross_right.data(), rows, reflection_width, tail_width, late_mix, count,
                            wet.data(), soft.data());
      // The mix works in place, its buffer being both dry input and output, so it gets a copy and
      // x remains available for the expected values.
      std::vector<float> mixed = x;
      room_acoustic_mix_avx(mixed.data(), high_cut.data(), envelope.data(), amount, mix, count);
      for (std::size_t i = 0; i < count; ++i) {
        float want_wet[2];
        float want_soft = 0;
        float reads[8];
        // The tank reads are stored as one row per read, while the reference takes the eight
        // values of a single frame.
        for (std::size_t k = 0; k < 8; ++k) reads[k] = tank[k][i];
        room_output_reference(x.data() + 2 * i, early_left[i], early_right[i], cross_left[i],
                              cross_right[i], reads, reflection_width, tail_width, late_mix,
                              want_wet, want_soft);
        ASSERT_TRUE(room_reads_same(wet[2 * i], want_wet[0]))
            << "count " << count << " frame " << i;
        ASSERT_TRUE(room_reads_same(wet[2 * i + 1], want_wet[1]))
            << "count " << count << " frame " << i;
        ASSERT_TRUE(room_reads_same(soft[i], want_soft)) << "count " << count << " frame " << i;
        // One gain serves both channels of a frame. With amount 0.58489, an envelope of 0.5 gives
        // about 0.774.
        const float gain = 1.0f / (envelope[i] * amount + 1.0f);
        for (std::size_t ch = 0; ch < 2; ++ch) {
          const float want = x[2 * i + ch] * (1.0f - mix) + high_cut[2 * i + ch] * gain * mix;
          ASSERT_TRUE(room_reads_same(mixed[2 * i + ch], want))
              << "mix, count " << count << " frame " << i;
        }
      }
      EXPECT_EQ(wet[2 * count], -7.0f);
      EXPECT_EQ(soft[count], -7.0f);
      // As the mix has no separate output to fill with a marker, the remainder is compared with
      // the original input. It may contain NaN, which a plain equality test would reject.
      for (std::size_t j = 2 * count; j < 2 * kLongest; ++j) {
        ASSERT_TRUE(room_reads_same(mixed[j], x[j])) << "untouched sample " << j;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::fx
