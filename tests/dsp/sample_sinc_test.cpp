/*
 * Checks the stereo windowed-sinc reader at each vector level the machine supports. Most tests
 * compare the reader with a plain scalar reference that finds the table rows and weights, applies
 * the edge rule, blends the rows and adds 64 products in one of two fixed orders. Results must
 * match that reference bit for bit, for single reads and for batches of four and eight. Further
 * tests compare against long double sums and cover edges, wrapping, far and non-finite positions,
 * labels, allocation and broken inputs. Random inputs use fixed seeds, so failures repeat.
 */
#include "core/dsp/sample_sinc.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::dsp {
namespace {

using cpu::VectorLevel;

constexpr double kSincNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSincInf = std::numeric_limits<double>::infinity();
constexpr long double kSincPi = 3.141592653589793238462643383279502884L;

// Every kernel level this machine can run.
std::vector<VectorLevel> supported_levels() {
  // The comparison relies on the levels being ordered from weakest to strongest. Scalar always
  // qualifies, so on plain machines the tests still have a level to run.
  std::vector<VectorLevel> levels;
  for (VectorLevel level :
       {VectorLevel::Scalar, VectorLevel::Avx, VectorLevel::Avx2, VectorLevel::Avx512f}) {
    if (level <= cpu::detected_vector_level()) levels.push_back(level);
  }
  return levels;
}

// Names the level and summation order in failure output, since the same loop bodies run for each
// combination.
std::string trace(VectorLevel level, SincReduction reduction) {
  return std::string(cpu::vector_level_name(level)) +
         (reduction == SincReduction::Ordered ? " ordered" : " balanced");
}

// The addressing of one read, written out from the definition.
struct ReferenceAddress {
  std::int64_t start;
  // `level` is 0 to 31 and `phase` 0 to 511. A read also uses the next level and the next phase,
  // so the table must have rows up to level 32 and phase 512.
  int level, phase;
  // The weights of the next phase (`t`) and the next level (`u`). They can reach exactly 1,
  // because the last index is capped while the weight is not.
  double t, u;
};

// Position 10.25 with step 1.5 gives start 10 − 31 = −21, phase 0.25 × 512 = 128 with t = 0, and
// level 0.5 × 32 = 16 with u = 0.
ReferenceAddress reference_address(double position, double step) {
  const double floor = std::floor(position);
  ReferenceAddress a;
  // Tap 31 falls on the sample at or just before the position, which leaves 32 taps after it.
  a.start = static_cast<std::int64_t>(floor) - 31;
  const double e = (position - floor) * 512;
  // A position of −1e-17 has floor −1, and its fraction rounds to 1.0, so e is 512. The cap turns
  // that into phase 511 with t = 1, which reads row 512 and stays inside the table.
  a.phase = e >= 511 ? 511 : (e > 0 ? static_cast<int>(e) : 0);
  a.t = e - a.phase;
  // Steps are limited to the range 1 to 2, and NaN counts as 1. Testing for NaN first keeps the
  // result independent of how `std::max` orders it.
  double s = std::isnan(step) ? 0.0 : std::max(step, 1.0) - 1.0;
  s = std::min(std::max(s, 0.0), 1.0);
  const double f = s * 32;
  // Step 2 gives f = 32, which becomes level 31 with u = 1, so the read uses level 32 alone.
  a.level = f >= 31 ? 31 : (f > 0 ? static_cast<int>(f) : 0);
  a.u = f - a.level;
  return a;
}

double far_normalised(double position, std::size_t length, bool periodic) {
  // From 2^63 on, a position no longer fits the 64-bit index. The negated comparison also lets NaN
  // through unchanged.
  if (!(std::fabs(position) >= 0x1p63)) return position;
  const double n = static_cast<double>(length);
  // 64 samples beyond an end puts the whole window outside the channel: from −64 the taps cover
  // −95 to −32, so they read the first sample throughout.
  if (!periodic) return position < 0 ? -64.0 : n + 64.0;
  const double r = std::fmod(position, n);
  // `fmod` keeps the sign of its first argument, so negative remainders are moved up by one
  // period.
  return r < 0 ? r + n : r;
}

float edge_sample(std::span<const float> channel, std::int64_t n, std::int64_t index,
                  bool periodic) {
  // The remainder of a negative index is negative in C++, hence the second step: index −1 with n =
  // 5 gives −1, then 4.
  if (periodic) return channel[static_cast<std::size_t>(((index % n) + n) % n)];
  return channel[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, n - 1))];
}

// The scalar definition of a read: full level blend, taps in order or the
// fixed eight-lane tree. Every kernel must reproduce it bit for bit.
SincPair reference_read(const SincReadRequest& request, bool periodic, SincReduction reduction) {
  // This has to come before the addressing, which would otherwise convert a non-finite value to an
  // integer.
  if (!std::isfinite(request.position)) {
    return {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
  }
  const SincCoefficientTable& table = sinc_coefficient_table();
  // The length comes from the left channel alone, and the same length is used to index the right
  // one.
  const auto n = static_cast<std::int64_t>(request.left.size());
  const ReferenceAddress a = reference_address(
      far_normalised(request.position, request.left.size(), periodic), request.step);
  const float* rows_a = table.row(a.level, a.phase);
  const float* rows_b = table.row(a.level, a.phase + 1);
  const float* rows_c = table.row(a.level + 1, a.phase);
  const float* rows_d = table.row(a.level + 1, a.phase + 1);
  double products[2][64];
  for (int k = 0; k < 64; ++k) {
    // The phases are blended inside each level first and the levels after that. Another grouping
    // would round differently and break the bit comparison.
    const double c = ((rows_a[k] * (1 - a.t) + rows_b[k] * a.t) * (1 - a.u)) +
                     ((rows_c[k] * (1 - a.t) + rows_d[k] * a.t) * a.u);
    products[0][k] = edge_sample(request.left, n, a.start + k, periodic) * c;
    products[1][k] = edge_sample(request.right, n, a.start + k, periodic) * c;
  }
  float result[2];
  for (int channel = 0; channel < 2; ++channel) {
    const double* p = products[channel];
    double acc = 0.0;
    if (reduction == SincReduction::Ordered) {
      for (int k = 0; k < 64; ++k) acc = acc + p[k];
    } else {
      double s[8];
      // Lane j adds taps j, j + 8 up to j + 56 in nested pairs, and the eight lanes are then
      // paired the same way. The brackets are part of the definition, since floating-point
      // addition depends on its order.
      for (int j = 0; j < 8; ++j) {
        s[j] = ((p[j] + p[j + 8]) + (p[j + 16] + p[j + 24])) +
               ((p[j + 32] + p[j + 40]) + (p[j + 48] + p[j + 56]));
      }
      const double total = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
      // Adding 0.0 turns a total of −0 into +0, which is also what the ordered sum gives because
      // it starts from 0.0.
      acc = total + 0.0;
    }
    // The sum stays in double up to this point, so the result is rounded to float once.
    result[channel] = static_cast<float>(acc);
  }
  return {result[0], result[1]};
}

::testing::AssertionResult same_bits(SincPair expected, SincPair actual) {
  // Two NaNs count as equal whatever their bits. Otherwise bits are compared, so +0 and −0 differ.
  const auto same = [](float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || base::bits_of(a) == base::bits_of(b);
  };
  if (same(expected.left, actual.left) && same(expected.right, actual.right)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected (" << expected.left << ", " << expected.right
                                       << ") got (" << actual.left << ", " << actual.right << ")";
}

// Values come from the caller's generator one after another, so adding or reordering calls changes
// all later data of a test.
std::vector<float> random_channel(std::mt19937_64& rng, std::size_t length) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> channel(length);
  for (float& v : channel) v = value(rng);
  return channel;
}

// A stereo sample and a mix of read points: in range, across both edges,
// exact and near-integer fractions, far positions, every kind of step.
struct Channels {
  std::vector<float> left, right;
};

// The requests view the channels stored in the maker, so it must outlive them. The channels are
// built once in the constructor and not changed afterwards.
class RequestMaker {
 public:
  explicit RequestMaker(std::uint64_t seed) : rng_(seed) {
    // The lengths lie below, at and just above the 64 taps of a window, plus two longer ones. The
    // short ones make a single window cross both ends.
    for (std::size_t length : {1u, 3u, 48u, 64u, 65u, 200u, 1000u}) {
      channels_.push_back({random_channel(rng_, length), random_channel(rng_, length)});
    }
  }

  SincReadRequest next() {
    const Channels& ch = channels_[pick(channels_.size())];
    const double n = static_cast<double>(ch.left.size());
    SincReadRequest request{ch.left, ch.right, 0.0, 1.0};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Cases 0 to 6 take one draw each and the default takes the remaining one of eight.
    switch (pick(8)) {
      case 0:
        request.position = unit(rng_) * n;
        break;
      case 1:
        // The range goes 80 samples beyond both ends, more than a whole window, so reads entirely
        // outside the channel occur too.
        request.position = -80.0 + unit(rng_) * (n + 160.0);
        break;
      case 2:
        request.position = std::floor(unit(rng_) * n);
        break;
      case 3:
        request.position = std::floor(unit(rng_) * n) + 0.999;
        break;
      case 4:
        // This matters when the floor is 0: the position is then just below zero and its fraction
        // rounds to 1. For larger whole numbers the subtraction is lost in rounding.
        request.position = std::floor(unit(rng_) * n) - 1e-17;
        break;
      case 5: {
        // The values lie on both sides of the 2^63 limit where positions are reduced, with −2^62
        // still handled directly.
        const double far[] = {1e19, -1e19, 0x1p63, -0x1p63, 3e300, -0x1p62, 0x1p40 + 0.5};
        request.position = far[pick(7)];
        break;
      }
      case 6:
        request.position = 1e6 + unit(rng_);
        break;
      default:
        request.position = -unit(rng_) * 40.0;
        break;
    }
    switch (pick(8)) {
      case 0:
        request.step = 1.0;
        break;
      case 1:
        request.step = 1.0 + unit(rng_);
        break;
      case 2:
        // Steps of 1 + k/32 fall exactly on a level, so the level weight is 0, or 1 for k = 32.
        request.step = 1.0 + static_cast<double>(pick(33)) / 32.0;
        break;
      case 3:
        request.step = unit(rng_);
        break;
      case 4: {
        // Steps outside 1 to 2 and non-finite ones, which must be limited rather than passed on.
        const double odd[] = {2.0, 7.5, kSincInf, -kSincInf, kSincNaN, -1.0, 1.999999, 0.0};
        request.step = odd[pick(8)];
        break;
      }
      default:
        // Three draws in eight come here and spread from 1 to 2.2, so some lie above the upper
        // limit.
        request.step = 1.0 + unit(rng_) * 1.2;
        break;
    }
    return request;
  }

  // Positions in [0, 2^31) and steps in [0, 2]: the batches the AVX-512
  // addressing routine takes.
  SincReadRequest next_addressable() {
    // Just the channels of this request are kept; its position and step are replaced below.
    SincReadRequest request = next();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Positions can run up to 70 samples past the end, so the clamp or wrap is still exercised in
    // batches that use vector addressing.
    request.position = unit(rng_) * static_cast<double>(request.left.size() + 70);
    if (pick(4) == 0) request.position = std::floor(request.position);
    request.step = pick(3) == 0 ? 1.0 + static_cast<double>(pick(33)) / 32.0 : unit(rng_) * 2.0;
    return request;
  }

 private:
  // The distribution includes both ends, so `count` must be at least 1; zero would wrap around to
  // a huge range.
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng_);
  }

  std::mt19937_64 rng_;
  std::vector<Channels> channels_;
};

constexpr SincReduction kReductions[] = {SincReduction::Ordered, SincReduction::Balanced};

TEST(SincReader, EveryKernelLevelGivesTheScalarDefinitionBitForBit) {
  for (VectorLevel level : supported_levels()) {
    for (SincReduction reduction : kReductions) {
      SCOPED_TRACE(trace(level, reduction));
      const SincReader reader = sinc_reader_for(reduction, level);
      // The maker restarts from the same seed for each level and order, so the combinations are
      // tested on identical requests.
      RequestMaker maker(7);
      for (int i = 0; i < 600; ++i) {
        const SincReadRequest request = maker.next();
        const bool periodic = i % 2 == 1;
        // An assert rather than an expectation ends the test at the first difference instead of
        // reporting hundreds.
        ASSERT_TRUE(same_bits(reference_read(request, periodic, reduction),
                              sinc_window_read(reader, request, periodic)))
            << "position " << request.position << " step " << request.step << " length "
            << request.left.size() << " periodic " << periodic;
      }
    }
  }
}

// At a half-sample position with a whole step the coefficients are exactly
// symmetric, so large opposite samples at mirrored taps cancel exactly and
// leave only the rounding of the small ones: each summation order then shows
// in the binary32 result.
TEST(SincReader, SummationOrderShowsInCancellingSignals) {
  std::mt19937_64 rng(13);
  std::vector<float> left = random_channel(rng, 256), right = random_channel(rng, 256);
  // At position 127.5 the window covers samples 96 to 159, so mirrored taps have indices that add
  // up to 255. The pairs here are i with 255 − i and i + 1 with 254 − i, both of which do.
  for (int i = 0; i < 128; i += 3) {
    left[i] = 0x1p40f;
    left[255 - i] = -0x1p40f;
    right[i + 1] = -0x1p36f;
    right[254 - i] = 0x1p36f;
  }
  std::vector<SincReadRequest> requests;
  // Steps 1 + k/32 read level k alone.
  for (int k = 0; k < 32; ++k) requests.push_back({left, right, 127.5, 1.0 + k / 32.0});
  int order_visible = 0;
  for (const SincReadRequest& request : requests) {
    const SincPair ordered = reference_read(request, false, SincReduction::Ordered);
    const SincPair balanced = reference_read(request, false, SincReduction::Balanced);
    // Counts the requests for which the two orders give different bits.
    order_visible += base::bits_of(ordered.left) != base::bits_of(balanced.left);
  }
  // More than half of the 32 requests must tell the orders apart, or the comparisons below would
  // pass even for a kernel that adds in the wrong order.
  ASSERT_GT(order_visible, 16);
  for (VectorLevel level : supported_levels()) {
    for (SincReduction reduction : kReductions) {
      SCOPED_TRACE(trace(level, reduction));
      const SincReader reader = sinc_reader_for(reduction, level);
      for (std::size_t i = 0; i + 8 <= requests.size(); i += 8) {
        std::array<SincReadRequest, 8> eight;
        std::copy_n(requests.begin() + i, 8, eight.begin());
        std::array<SincReadRequest, 4> four;
        // The batch of four repeats the first four of the eight, so both batch calls share the
        // expected values.
        std::copy_n(requests.begin() + i, 4, four.begin());
        const auto eight_results = sinc_read_eight(reader, eight, false);
        const auto four_results = sinc_read_four(reader, four, false);
        for (int j = 0; j < 8; ++j) {
          const SincPair expected = reference_read(eight[j], false, reduction);
          EXPECT_TRUE(same_bits(expected, sinc_window_read(reader, eight[j], false))) << i + j;
          EXPECT_TRUE(same_bits(expected, eight_results[j])) << i + j;
          if (j < 4) {
            EXPECT_TRUE(same_bits(expected, four_results[j])) << i + j;
          }
        }
      }
    }
  }
}

TEST(SincReader, BatchesGiveTheOneByOneResults) {
  for (VectorLevel level : supported_levels()) {
    for (SincReduction reduction : kReductions) {
      SCOPED_TRACE(trace(level, reduction));
      const SincReader reader = sinc_reader_for(reduction, level);
      RequestMaker maker(11);
      for (int batch = 0; batch < 120; ++batch) {
        // Odd batches are the addressable ones, so they run with clamped edges and the even ones
        // wrap.
        const bool periodic = batch % 2 == 0;
        // Odd batches stay within the AVX-512 addressing range; one in four of
        // them has a single request outside it.
        std::array<SincReadRequest, 8> eight;
        for (auto& request : eight) {
          request = batch % 2 == 1 ? maker.next_addressable() : maker.next();
        }
        // Batches 3, 11, 19 and so on get one negative position. The whole batch must still be
        // right when a single read falls outside the vector range.
        if (batch % 8 == 3) eight[5].position = -0.25;
        std::array<SincReadRequest, 4> four;
        std::copy_n(eight.begin(), 4, four.begin());

        const auto eight_results = sinc_read_eight(reader, eight, periodic);
        const auto four_results = sinc_read_four(reader, four, periodic);
        for (int i = 0; i < 8; ++i) {
          // Single and batched reads are each compared with the reference, so an error shared by
          // both would still show.
          const SincPair expected = reference_read(eight[i], periodic, reduction);
          ASSERT_TRUE(same_bits(expected, sinc_window_read(reader, eight[i], periodic)));
          ASSERT_TRUE(same_bits(expected, eight_results[i])) << "batch " << batch << " read " << i;
          if (i < 4) {
            ASSERT_TRUE(same_bits(expected, four_results[i])) << "batch " << batch;
          }
        }
      }
    }
  }
}

TEST(SincReader, AvxOrderedEightSkipsLevelBlendOnlyWhenEveryWeightIsWhole) {
  // Batches whose level weights are all exactly 0 or 1, or mixed with one
  // blended read, through the eight-lane ordered kernel.
  RequestMaker maker(5);
  for (VectorLevel level : supported_levels()) {
    const SincReader reader = sinc_reader_for(SincReduction::Ordered, level);
    for (int batch = 0; batch < 40; ++batch) {
      std::array<SincReadRequest, 8> eight;
      for (int i = 0; i < 8; ++i) {
        eight[i] = maker.next_addressable();
        // Step 1 gives level 0 with weight 0 and step 2 gives level 31 with weight 1. Adding the
        // batch number moves the pattern across the lanes.
        eight[i].step = (i + batch) % 3 == 0 ? 1.0 : 2.0;
      }
      // Step 1.3 gives 0.3 × 32 = 9.6, which is level 9 with weight of about 0.6. One such read
      // means the blend cannot be skipped for the batch, and its lane moves with the batch number.
      if (batch % 2 == 1) eight[batch % 8].step = 1.3;
      const auto results = sinc_read_eight(reader, eight, false);
      for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(same_bits(reference_read(eight[i], false, SincReduction::Ordered), results[i]))
            << cpu::vector_level_name(level) << " batch " << batch << " read " << i;
      }
    }
  }
}

TEST(SincReader, EightReadAddressingMatchesTheScalarAddressing) {
  // The eight-read addressing exists for this level alone, and running it on another processor
  // would be an illegal instruction.
  if (cpu::detected_vector_level() < VectorLevel::Avx512f) GTEST_SKIP() << "no AVX-512F";
  for (SincReduction reduction : kReductions) {
    const SincReader reader = sinc_reader_for(reduction, VectorLevel::Avx512f);
    // The test calls this pointer directly, so it has to stop here if it is null.
    ASSERT_NE(reader.address_eight, nullptr);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int batch = 0; batch < 200; ++batch) {
      double positions[8], steps[8];
      for (int i = 0; i < 8; ++i) {
        positions[i] = unit(rng) * (batch % 3 == 0 ? 0x1p31 : 5000.0);
        // Lanes 0 to 2 hold fixed edge cases: the largest double below 2^31, zero, and a fraction
        // of 0.999, which gives 511.488 and so the last phase.
        if (i == 0) positions[i] = std::nextafter(0x1p31, 0.0);
        if (i == 1) positions[i] = 0.0;
        if (i == 2) positions[i] = std::floor(positions[i]) + 0.999;
        // Lane 3 takes the top step, where the level is capped and the weight is 1, and lane 4 a
        // step below 1, which must be raised to 1.
        steps[i] = i == 3 ? 2.0 : (i == 4 ? 0.0 : unit(rng) * 2.0);
      }
      SincAddress addresses[8];
      reader.address_eight(positions, steps, addresses);
      for (int i = 0; i < 8; ++i) {
        const ReferenceAddress expected = reference_address(positions[i], steps[i]);
        EXPECT_EQ(addresses[i].start, expected.start);
        EXPECT_EQ(addresses[i].level, static_cast<std::uint32_t>(expected.level));
        EXPECT_EQ(addresses[i].phase, static_cast<std::uint32_t>(expected.phase));
        // The weights are compared by bits, because a difference in the last place would carry
        // into the samples.
        EXPECT_EQ(base::bits_of(addresses[i].t), base::bits_of(expected.t));
        EXPECT_EQ(base::bits_of(addresses[i].u), base::bits_of(expected.u));
      }
    }
  }
}

TEST(SincReader, KernelLevelsCarryTheirLabels) {
  struct Case {
    VectorLevel level;
    SincReduction reduction;
    const char* label;
    const char* batch_label;
    bool addresses_eight;
  };
  // A reader's single and batch kernels can differ: the ordered one at the AVX-512 level reads
  // singly with "avx" and in batches with "avx512f". AVX2 has no ordered kernel of its own and
  // shares the AVX label.
  const Case cases[] = {
      {VectorLevel::Scalar, SincReduction::Ordered, "sse2", "sse2", false},
      {VectorLevel::Avx, SincReduction::Ordered, "avx", "avx", false},
      {VectorLevel::Avx2, SincReduction::Ordered, "avx", "avx", false},
      {VectorLevel::Avx512f, SincReduction::Ordered, "avx", "avx512f", true},
      {VectorLevel::Scalar, SincReduction::Balanced, "sse2-balanced", "sse2-balanced", false},
      {VectorLevel::Avx, SincReduction::Balanced, "avx-balanced", "avx-balanced", false},
      {VectorLevel::Avx512f, SincReduction::Balanced, "avx512f-balanced", "avx512f-balanced", true},
  };
  for (const Case& c : cases) {
    // Rows above the machine's level are passed over, so a weaker machine checks fewer of them.
    if (c.level > cpu::detected_vector_level()) continue;
    SCOPED_TRACE(trace(c.level, c.reduction));
    const SincReader reader = sinc_reader_for(c.reduction, c.level);
    EXPECT_EQ(reader.label, c.label);
    EXPECT_EQ(reader.batch_label, c.batch_label);
    EXPECT_EQ(reader.address_eight != nullptr, c.addresses_eight);
    // The addresses are compared, so readers must share one table and not hold equal copies.
    EXPECT_EQ(reader.table, &sinc_coefficient_table());
  }
  // The process-wide readers follow the machine.
  const VectorLevel active = cpu::active_vector_level();
  EXPECT_EQ(ordered_sinc_reader().label, sinc_reader_for(SincReduction::Ordered, active).label);
  EXPECT_EQ(balanced_sinc_reader().batch_label,
            sinc_reader_for(SincReduction::Balanced, active).batch_label);
  // Repeated calls must return the same object, since callers may keep a reference to it.
  EXPECT_EQ(&ordered_sinc_reader(), &ordered_sinc_reader());
}

// Exact real-number value of a read over the table's rows, in long double,
// with the channel extended by the edge rule.
long double table_convolution(std::span<const float> channel, double position, double step,
                              bool periodic) {
  const SincCoefficientTable& table = sinc_coefficient_table();
  // The position goes into the addressing without the far reduction, so it must be finite and well
  // inside the 64-bit range.
  const ReferenceAddress a = reference_address(position, step);
  const long double t = a.t, u = a.u;
  long double sum = 0;
  for (int k = 0; k < 64; ++k) {
    const long double c =
        (table.row(a.level, a.phase)[k] * (1 - t) + table.row(a.level, a.phase + 1)[k] * t) *
            (1 - u) +
        (table.row(a.level + 1, a.phase)[k] * (1 - t) +
         table.row(a.level + 1, a.phase + 1)[k] * t) *
            u;
    sum +=
        c * edge_sample(channel, static_cast<std::int64_t>(channel.size()), a.start + k, periodic);
  }
  return sum;
}

// The windowed sinc evaluated at the read point itself, without the table.
long double direct_convolution(std::span<const float> channel, double position, double step,
                               bool periodic) {
  // The cutoff falls as the step grows, from 0.4 cycles per sample at step 1 to 0.2 at step 2, so
  // faster reading filters out more of the top.
  const long double cutoff = 0.4L / step;
  const long double floor = std::floor(position);
  const long double fraction = position - floor;
  const auto start = static_cast<std::int64_t>(floor) - 31;
  const auto bessel_i0 = [](long double x) {
    long double term = 1, sum = 1;
    for (int k = 1; k < 200; ++k) {
      term *= (x * x / 4) / (static_cast<long double>(k) * k);
      sum += term;
    }
    return sum;
  };
  long double weights[64], weight_sum = 0, sum = 0;
  for (int k = 0; k < 64; ++k) {
    const long double d = (k - 31) - fraction;
    // The window is centred on the read point and reaches zero argument 32 samples away, so it
    // moves with the fraction.
    const long double x = d / 32;
    const long double window = bessel_i0(8.6L * std::sqrt(std::fmax(1 - x * x, 0.0L)));
    // At d = 0 the quotient would be 0/0, so its limit of 2 × cutoff is used.
    weights[k] =
        (d == 0 ? 2 * cutoff : std::sin(2 * kSincPi * cutoff * d) / (kSincPi * d)) * window;
    weight_sum += weights[k];
  }
  for (int k = 0; k < 64; ++k) {
    // Dividing by the sum of the weights makes a constant signal come back unchanged.
    sum += weights[k] / weight_sum *
           edge_sample(channel, static_cast<std::int64_t>(channel.size()), start + k, periodic);
  }
  return sum;
}

TEST(SincReader, ReadsMatchLongDoubleConvolutionAtBothEdgeModes) {
  std::mt19937_64 rng(19);
  const std::vector<float> left = random_channel(rng, 150);
  const std::vector<float> right = random_channel(rng, 150);
  // The positions include whole and fractional ones inside the 150 samples, near both ends and
  // well outside them.
  const double positions[] = {0.0, 0.3, -10.0, -10.6, 75.25, 100.999, 149.5, 160.125, -70.0};
  const double steps[] = {1.0, 1.5, 2.0, 1.2345, 0.5};
  for (SincReduction reduction : kReductions) {
    const SincReader& reader =
        reduction == SincReduction::Ordered ? ordered_sinc_reader() : balanced_sinc_reader();
    for (bool periodic : {false, true}) {
      for (double position : positions) {
        for (double step : steps) {
          const SincPair got = sinc_window_read(reader, {left, right, position, step}, periodic);
          const long double expected[2] = {table_convolution(left, position, step, periodic),
                                           table_convolution(right, position, step, periodic)};
          const float actual[2] = {got.left, got.right};
          for (int channel = 0; channel < 2; ++channel) {
            // One binary32 rounding; the binary64 work is far below it.
            EXPECT_NEAR(actual[channel], expected[channel],
                        std::fabs(expected[channel]) * 0x1p-23L + 1e-12L)
                << position << " " << step << " " << periodic;
          }
          // Where the step picks one level, the table is the windowed sinc
          // itself, sampled every 1/512 of a sample.
          if (step == 1.0 || step == 1.5 || step == 2.0) {
            EXPECT_NEAR(got.left, direct_convolution(left, position, step, periodic), 2e-5)
                << position << " " << step << " " << periodic;
          }
        }
      }
    }
  }
}

TEST(SincReader, ConstantSignalReadsBackItsValue) {
  const std::vector<float> left(300, 0.75f), right(300, -0.3f);
  for (const SincReader* reader : {&ordered_sinc_reader(), &balanced_sinc_reader()}) {
    for (double step : {1.0, 1.5, 2.0}) {
      const SincPair got = sinc_window_read(*reader, {left, right, 150.0, step}, false);
      // Rounding 64 coefficients to float gives an error of at most about 64 × 2^-24 of the
      // constant.
      EXPECT_NEAR(got.left, 0.75f, 0.75 * 64 * 0x1p-24);
      EXPECT_NEAR(got.right, -0.3f, 0.3 * 64 * 0x1p-24);
    }
  }
}

TEST(SincReader, StepsOutsideOneToTwoReadTheNearestLevel) {
  std::mt19937_64 rng(23);
  const std::vector<float> left = random_channel(rng, 200), right = random_channel(rng, 200);
  struct Case {
    double step;
    double same_as;
  };
  // Pairs a step with the in-range step it must behave like: values below 1 and NaN map to 1,
  // values above 2 to 2.
  const Case cases[] = {{0.5, 1.0}, {0.0, 1.0},      {-4.0, 1.0},    {kSincNaN, 1.0},
                        {7.0, 2.0}, {kSincInf, 2.0}, {2.000001, 2.0}};
  for (const SincReader* reader : {&ordered_sinc_reader(), &balanced_sinc_reader()}) {
    for (const Case& c : cases) {
      const SincPair a = sinc_window_read(*reader, {left, right, 80.37, c.step}, false);
      const SincPair b = sinc_window_read(*reader, {left, right, 80.37, c.same_as}, false);
      // Limiting happens before the weights are computed, so the results must agree in bits and
      // not just closely.
      EXPECT_TRUE(same_bits(b, a)) << c.step;
    }
  }
  // Step 2 reads level 32 alone.
  const SincPair got = sinc_window_read(ordered_sinc_reader(), {left, right, 80.0, 2.0}, false);
  const float* row = sinc_coefficient_table().row(32, 0);
  long double expected = 0;
  // Position 80 is whole, so phase 0 applies with no blending, and the first tap reads sample 80 −
  // 31 = 49.
  for (int k = 0; k < 64; ++k) expected += static_cast<long double>(row[k]) * left[49 + k];
  EXPECT_NEAR(got.left, expected, 1e-6);
}

TEST(SincReader, ClampEdgesHoldTheEndSamples) {
  std::mt19937_64 rng(29);
  const std::vector<float> left = random_channel(rng, 100), right = random_channel(rng, 100);
  // The channel extended by 64 copies of each end sample, read in place.
  std::vector<float> left_extended(64, left.front()), right_extended(64, right.front());
  // The order is 64 copies of the first sample, the channel, then 64 copies of the last, so
  // original sample i sits at i + 64.
  left_extended.insert(left_extended.end(), left.begin(), left.end());
  right_extended.insert(right_extended.end(), right.begin(), right.end());
  left_extended.insert(left_extended.end(), 64, left.back());
  right_extended.insert(right_extended.end(), 64, right.back());
  for (const SincReader* reader : {&ordered_sinc_reader(), &balanced_sinc_reader()}) {
    // These positions are multiples of 1/8, so adding 64 is exact and the fraction stays the same;
    // otherwise the bits could differ. At −40.5 the extended read starts at 23 − 31 = −8, where
    // clamping returns that same first sample.
    for (double position : {-10.0, -10.375, -40.5, 3.25, 90.5, 105.25, 130.0}) {
      const SincPair clamped = sinc_window_read(*reader, {left, right, position, 1.25}, false);
      const SincPair extended =
          sinc_window_read(*reader, {left_extended, right_extended, position + 64, 1.25}, false);
      EXPECT_TRUE(same_bits(extended, clamped)) << position;
    }
  }
}

TEST(SincReader, PeriodicReadsWrapAroundShortChannels) {
  std::mt19937_64 rng(31);
  for (std::size_t length : {1u, 5u, 48u, 63u}) {
    const std::vector<float> left = random_channel(rng, length);
    const std::vector<float> right = random_channel(rng, length);
    // Gives at least 300 samples whatever the length: 63 is repeated 300 / 63 + 2 = 6 times, for
    // 378 samples.
    const std::size_t repeats = 300 / length + 2;
    std::vector<float> left_tiled, right_tiled;
    for (std::size_t i = 0; i < repeats; ++i) {
      left_tiled.insert(left_tiled.end(), left.begin(), left.end());
      right_tiled.insert(right_tiled.end(), right.begin(), right.end());
    }
    // The shift is a whole number of periods near the middle, 189 for length 63. The tiled window
    // then stays inside the data, so its clamping plays no part. The positions are exact binary
    // fractions, so the shift does not alter them.
    const double shift = static_cast<double>(length * (repeats / 2));
    for (const SincReader* reader : {&ordered_sinc_reader(), &balanced_sinc_reader()}) {
      for (double position : {45.71875, 47.5, 0.125, -3.25, 20.0}) {
        const SincPair wrapped = sinc_window_read(*reader, {left, right, position, 1.0}, true);
        const SincPair tiled =
            sinc_window_read(*reader, {left_tiled, right_tiled, position + shift, 1.0}, false);
        EXPECT_TRUE(same_bits(tiled, wrapped)) << length << " " << position;
      }
    }
  }
}

TEST(SincReader, FarPositionsReadTheEdgesOrWrap) {
  std::mt19937_64 rng(37);
  const std::vector<float> left = random_channel(rng, 48), right = random_channel(rng, 48);
  // A channel filled with one end sample, read at 100, stands for a window lying wholly beyond
  // that end. Position 100 is whole, as is the reduced far position, so both reads use the same
  // coefficients.
  const std::vector<float> first_left(200, left.front()), first_right(200, right.front());
  const std::vector<float> last_left(200, left.back()), last_right(200, right.back());
  for (const SincReader* reader : {&ordered_sinc_reader(), &balanced_sinc_reader()}) {
    for (double step : {1.0, 1.7}) {
      EXPECT_TRUE(same_bits(sinc_window_read(*reader, {last_left, last_right, 100.0, step}, false),
                            sinc_window_read(*reader, {left, right, 1e19, step}, false)));
      EXPECT_TRUE(
          same_bits(sinc_window_read(*reader, {first_left, first_right, 100.0, step}, false),
                    sinc_window_read(*reader, {left, right, -1e19, step}, false)));
      for (double far : {1e19, -1e19, 0x1p63, -0x1p70}) {
        // The expected position is worked out separately here with the channel's length of 48,
        // then read as an ordinary one.
        double wrapped = std::fmod(far, 48.0);
        if (wrapped < 0) wrapped += 48.0;
        EXPECT_TRUE(same_bits(sinc_window_read(*reader, {left, right, wrapped, step}, true),
                              sinc_window_read(*reader, {left, right, far, step}, true)))
            << far;
      }
    }
  }
}

TEST(SincReader, NonFinitePositionsReadNaN) {
  std::mt19937_64 rng(41);
  const std::vector<float> left = random_channel(rng, 100), right = random_channel(rng, 100);
  for (VectorLevel level : supported_levels()) {
    for (SincReduction reduction : kReductions) {
      const SincReader reader = sinc_reader_for(reduction, level);
      for (double position : {kSincNaN, kSincInf, -kSincInf}) {
        for (bool periodic : {false, true}) {
          const SincPair one = sinc_window_read(reader, {left, right, position, 1.0}, periodic);
          EXPECT_TRUE(std::isnan(one.left) && std::isnan(one.right));
          std::array<SincReadRequest, 8> eight;
          eight.fill({left, right, 50.5, 1.0});
          // Just one slot of the batch is non-finite. Slot 0 is checked below to show that the NaN
          // does not spread to its neighbours.
          eight[2].position = position;
          const auto results = sinc_read_eight(reader, eight, periodic);
          std::array<SincReadRequest, 4> four;
          four.fill({left, right, 50.5, 1.0});
          four[3].position = position;
          const auto four_results = sinc_read_four(reader, four, periodic);
          EXPECT_TRUE(std::isnan(results[2].left) && std::isnan(results[2].right));
          EXPECT_TRUE(std::isnan(four_results[3].left) && std::isnan(four_results[3].right));
          EXPECT_TRUE(same_bits(reference_read(eight[0], periodic, reduction), results[0]));
          EXPECT_TRUE(same_bits(reference_read(four[0], periodic, reduction), four_results[0]));
        }
      }
    }
  }
}

TEST(SincReader, OrderedAndBalancedAgreeWithinRounding) {
  RequestMaker maker(43);
  for (int i = 0; i < 300; ++i) {
    const SincReadRequest request = maker.next();
    if (!std::isfinite(request.position)) continue;
    // The two orders round differently, so this comparison has a tolerance, unlike those against
    // the reference.
    const SincPair ordered = sinc_window_read(ordered_sinc_reader(), request, false);
    const SincPair balanced = sinc_window_read(balanced_sinc_reader(), request, false);
    // Both are within a few binary32 ulps of the same real sum.
    EXPECT_NEAR(ordered.left, balanced.left, 1e-6);
    EXPECT_NEAR(ordered.right, balanced.right, 1e-6);
  }
}

TEST(SincReader, ReadsAllocateNothing) {
  std::mt19937_64 rng(47);
  const std::vector<float> left = random_channel(rng, 100), right = random_channel(rng, 100);
  // The readers are fetched before counting begins, so work done on first use does not count as
  // part of a read.
  const SincReader& ordered = ordered_sinc_reader();
  const SincReader& balanced = balanced_sinc_reader();
  std::array<SincReadRequest, 8> eight;
  // At −3.5 and, below, at 98.25 the windows cross an end of the channel, so edge handling is
  // covered by the count as well.
  eight.fill({left, right, -3.5, 1.5});
  std::array<SincReadRequest, 4> four;
  four.fill({left, right, 40.5, 1.0});
  // Counting starts here, after the vectors and batches are built.
  test::AllocationCounter counter;
  for (const SincReader* reader : {&ordered, &balanced}) {
    sinc_window_read(*reader, {left, right, 98.25, 1.1}, true);
    sinc_read_four(*reader, four, false);
    sinc_read_eight(*reader, eight, true);
  }
  EXPECT_TRUE(counter.untouched());
}

TEST(SincReader, BrokenChannelContractsAreInternalErrors) {
  // The channels hold zero, one and two samples, the smallest sizes that can break each rule.
  const std::vector<float> empty, one(1, 0.5f), two(2, 0.5f);
  EXPECT_THAT(
      [&] {
        sinc_window_read(ordered_sinc_reader(), {empty, empty, 0.0, 1.0}, false);
      },
      test::ThrowsInternalError("sinc read channel holds no samples"));
  EXPECT_THAT(
      [&] {
        sinc_window_read(ordered_sinc_reader(), {two, one, 0.0, 1.0}, false);
      },
      test::ThrowsInternalError("sinc read right channel is shorter than the left channel"));
  std::array<SincReadRequest, 4> four;
  four.fill({two, two, 0.0, 1.0});
  // A single bad request in the second slot must fail the whole batch.
  four[1].right = one;
  EXPECT_THAT(
      [&] { sinc_read_four(balanced_sinc_reader(), four, true); },
      test::ThrowsInternalError("sinc read right channel is shorter than the left channel"));
  // A longer right channel is fine: only the left length counts.
  EXPECT_NEAR(sinc_window_read(ordered_sinc_reader(), {one, two, 0.0, 1.0}, true).right, 0.5f,
              1e-6);
}

}  // namespace
}  // namespace veltrane::dsp
