/*
 * Checks a radix-2 FFT that works from a prepared plan on separate real and imaginary arrays. A
 * test builds a plan for one size, lets the transform overwrite arrays of that length, and
 * compares them with a long double DFT, a known spectrum or another run. The plan is const, so one
 * plan serves both directions and repeated runs. A budgeted run keeps its position in an
 * FftProgress, which must stay paired with the arrays it has partly transformed. Other tests read
 * the plan itself (twiddle order, swap pairs, storage counts) and the errors for bad sizes,
 * lengths and progress.
 */
#include "core/fft/prepared_fft.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/fft/recorded_twiddles.hpp"
#include "core/math/exact_math.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::fft {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

template <class T>
class PreparedFftTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<double, float>;
// Each TYPED_TEST below runs once for double and once for float; the plain TEST cases name their
// element type themselves.
TYPED_TEST_SUITE(PreparedFftTest, ElementTypes);

// Split storage, matching the two spans the transforms take. Both vectors must have the same
// length, since the helpers take n from the real part and index both with it.
template <class T>
struct Signal {
  std::vector<T> real, imaginary;
};

template <class T>
Signal<T> random_signal(std::uint64_t n, std::uint64_t seed) {
  // A fixed seed makes a failure repeatable with the same standard library. Values are drawn as
  // double and then rounded to T, so with one seed the float signal is the rounded double signal.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Signal<T> s{std::vector<T>(n), std::vector<T>(n)};
  for (std::uint64_t i = 0; i < n; ++i) {
    s.real[i] = static_cast<T>(value(rng));
    s.imaginary[i] = static_cast<T>(value(rng));
  }
  return s;
}

// The DFT by its definition, in long double; sign -1 forward, +1 inverse.
// Only every `stride`-th bin is computed (the others stay 0).
template <class T>
Signal<long double> naive_dft(const Signal<T>& x, int sign, std::size_t stride) {
  const std::size_t n = x.real.size();
  // One turn of cosines and sines is tabulated once, so the double loop below does no trigonometry
  // and each entry carries a single evaluation's rounding.
  std::vector<long double> c(n), s(n);
  for (std::size_t k = 0; k < n; ++k) {
    c[k] = std::cos(2 * kPi * k / n);
    s[k] = std::sin(2 * kPi * k / n);
  }
  Signal<long double> out{std::vector<long double>(n), std::vector<long double>(n)};
  for (std::size_t k = 0; k < n; k += stride) {
    long double re = 0, im = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // The kernel repeats every n steps, so the product is reduced to an index in the table: for
      // n = 8, j = 3 and k = 5, 15 becomes 7. Reducing the integer is exact, unlike reducing a
      // large angle.
      const std::size_t a = (j * k) % n;
      // Direction changes the sign of the sine alone; the cosine is the same for both. The next
      // two lines are the complex product of the sample and wr + i*wi.
      const long double wr = c[a], wi = sign * s[a];
      re += x.real[j] * wr - x.imaginary[j] * wi;
      im += x.real[j] * wi + x.imaginary[j] * wr;
    }
    out.real[k] = re;
    out.imaginary[k] = im;
  }
  return out;
}

// A radix-2 FFT's error grows with log2(n) rounding steps over values of
// size up to sqrt(n) times the input's norm.
template <class T>
long double fft_tolerance(std::uint64_t n, const Signal<T>& x) {
  // Holds the sum of squares; the square root is taken once, in the return statement, together
  // with the factor n.
  long double norm = 0;
  for (std::size_t i = 0; i < n; ++i) {
    norm += static_cast<long double>(x.real[i]) * x.real[i] +
            static_cast<long double>(x.imaginary[i]) * x.imaginary[i];
  }
  // For a power of two the count of trailing zero bits is log2(n), the number of butterfly stages.
  // For n = 1024 this gives 10, so the bound is 44 epsilons times sqrt(norm * n).
  const int m = std::countr_zero(n);
  return 4 * (m + 1) * std::numeric_limits<T>::epsilon() * std::sqrt(norm * n);
}

TYPED_TEST(PreparedFftTest, ForwardAndInverseMatchTheDefinitionUpTo4096) {
  using T = TypeParam;
  for (std::uint64_t n = 2; n <= 4096; n *= 2) {
    const PreparedFft<T> plan = prepared_fft_plan<T>(n);
    const Signal<T> input = random_signal<T>(n, n);
    const long double tolerance = fft_tolerance(n, input);
    for (int sign : {-1, 1}) {
      // The transform overwrites its arrays, so each direction starts from a fresh copy and the
      // untouched input remains for the reference DFT.
      Signal<T> x = input;
      if (sign < 0) {
        prepared_fft_forward(plan, std::span<T>(x.real), std::span<T>(x.imaginary));
      } else {
        prepared_fft_inverse(plan, std::span<T>(x.real), std::span<T>(x.imaginary));
      }
      // Large sizes check a spread of 256 bins, which keeps the test fast.
      const std::size_t stride = n > 256 ? n / 256 - 1 : 1;
      const Signal<long double> expected = naive_dft(input, sign, stride);
      // This must step exactly as naive_dft did, because the bins it skipped hold 0 and not a
      // result.
      for (std::uint64_t k = 0; k < n; k += stride) {
        ASSERT_NEAR(x.real[k], expected.real[k], tolerance) << n << " " << sign << " " << k;
        ASSERT_NEAR(x.imaginary[k], expected.imaginary[k], tolerance) << n << " " << sign;
      }
    }
  }
}

// Neither direction divides by the size, so a round trip returns n times the input: at n = 16 a
// sample of 0.5 comes back as about 8. Callers who want the input back must scale it themselves.
TYPED_TEST(PreparedFftTest, ForwardThenInverseScalesByTheSize) {
  using T = TypeParam;
  for (std::uint64_t n : {2u, 16u, 1024u}) {
    const PreparedFft<T> plan = prepared_fft_plan<T>(n);
    const Signal<T> input = random_signal<T>(n, 99);
    Signal<T> x = input;
    prepared_fft_forward(plan, std::span<T>(x.real), std::span<T>(x.imaginary));
    prepared_fft_inverse(plan, std::span<T>(x.real), std::span<T>(x.imaginary));
    const long double tolerance = 2 * fft_tolerance(n, input);
    for (std::uint64_t i = 0; i < n; ++i) {
      ASSERT_NEAR(x.real[i], static_cast<long double>(input.real[i]) * n, tolerance);
      ASSERT_NEAR(x.imaginary[i], static_cast<long double>(input.imaginary[i]) * n, tolerance);
    }
  }
}

TYPED_TEST(PreparedFftTest, ImpulseAndPairTransformExactly) {
  using T = TypeParam;
  for (std::uint64_t n : {2u, 8u, 256u}) {
    const PreparedFft<T> plan = prepared_fft_plan<T>(n);
    std::vector<T> real(n, T(0)), imaginary(n, T(0));
    // With a single 1 at index 0, which bit reversal leaves in place, the butterflies add or
    // subtract products of a twiddle and zero. No rounding occurs, so the bins can be compared for
    // equality.
    real[0] = T(1);
    prepared_fft_forward(plan, std::span<T>(real), std::span<T>(imaginary));
    for (std::uint64_t k = 0; k < n; ++k) {
      EXPECT_EQ(real[k], T(1)) << n << " " << k;
      EXPECT_EQ(imaginary[k], T(0)) << n << " " << k;
    }
  }
  // Size 2 is the smallest plan: one stage with the twiddle 1 + 0i, and nothing to swap because
  // one-bit indices are their own reversal.
  const PreparedFft<T> two = prepared_fft_plan<T>(2);
  EXPECT_EQ(two.cos_twiddles, std::vector<T>{T(1)});
  EXPECT_EQ(two.sin_twiddles, std::vector<T>{T(0)});
  EXPECT_TRUE(two.swap_pairs.empty());
  // These values and their sums are exact in float too. The single butterfly gives 3.5 - 1.25 =
  // 2.25 and 3.5 + 1.25 = 4.75, and for the imaginary part 2.5 and -1.5.
  std::vector<T> real{T(3.5), T(-1.25)}, imaginary{T(0.5), T(2)};
  prepared_fft_forward(two, std::span<T>(real), std::span<T>(imaginary));
  EXPECT_EQ(real, (std::vector<T>{T(2.25), T(4.75)}));
  EXPECT_EQ(imaginary, (std::vector<T>{T(2.5), T(-1.5)}));
}

TYPED_TEST(PreparedFftTest, RealSineLandsOnItsTwoBinsWithOppositeSigns) {
  using T = TypeParam;
  const std::uint64_t n = 64;
  const PreparedFft<T> plan = prepared_fft_plan<T>(n);
  for (std::uint64_t bin : {1u, 5u, 31u}) {
    std::vector<T> real(n), imaginary(n, T(0));
    for (std::uint64_t j = 0; j < n; ++j) {
      real[j] = static_cast<T>(std::sin(2 * kPi * bin * j / n));
    }
    // Copies are taken before either transform runs, because the inverse below overwrites the
    // original arrays.
    std::vector<T> forward_real = real, forward_imaginary = imaginary;
    prepared_fft_forward(plan, std::span<T>(forward_real), std::span<T>(forward_imaginary));
    prepared_fft_inverse(plan, std::span<T>(real), std::span<T>(imaginary));
    const double tolerance = 64 * 8 * std::numeric_limits<T>::epsilon();
    for (std::uint64_t k = 0; k < n; ++k) {
      // A sine is the difference of two opposite exponentials over 2i, so its energy splits into
      // -n/2 and +n/2 on the imaginary axis. For bin 5 of 64 that is -32 at bin 5 and +32 at bin
      // 59. A transform with the wrong kernel sign would exchange them.
      const double expected = k == bin ? -32.0 : (k == n - bin ? 32.0 : 0.0);
      EXPECT_NEAR(forward_imaginary[k], expected, tolerance) << bin << " " << k;
      EXPECT_NEAR(forward_real[k], 0.0, tolerance) << bin << " " << k;
      // The inverse kernel turns the other way.
      EXPECT_NEAR(imaginary[k], -expected, tolerance) << bin << " " << k;
    }
  }
}

TYPED_TEST(PreparedFftTest, TwiddlesAreLaidOutStageByStageAsCopiesOfTheWidest) {
  using T = TypeParam;
  for (std::uint64_t n : {2u, 8u, 64u, 4096u}) {
    const PreparedFft<T> plan = prepared_fft_plan<T>(n);
    ASSERT_EQ(plan.size, n);
    // The stages need n/2, n/4, ..., 1 twiddles, which add up to n - 1; for n = 8 that is 4 + 2 +
    // 1 = 7.
    ASSERT_EQ(plan.cos_twiddles.size(), n - 1);
    ASSERT_EQ(plan.sin_twiddles.size(), n - 1);
    // The widest stage comes first and covers half a turn. The sine is stored with a positive sign
    // although the forward kernel is negative, so the plan is not tied to a direction. The slack
    // of 4 epsilons covers angles that are themselves rounded in T.
    for (std::uint64_t i = 0; i < n / 2; ++i) {
      const long double angle = 2 * kPi * i / n;
      EXPECT_NEAR(plan.cos_twiddles[i], std::cos(angle), 4 * std::numeric_limits<T>::epsilon());
      EXPECT_NEAR(plan.sin_twiddles[i], std::sin(angle), 4 * std::numeric_limits<T>::epsilon());
    }
    // A stage of h twiddles starts at n - 2h and takes each n/(2h)-th entry of the widest one. For
    // n = 8, h = 2 sits at 4 and 5 and copies entries 0 and 2, and h = 1 sits at 6 and copies
    // entry 0. At n = 2 the loop does not run.
    for (std::uint64_t h = n / 4; h >= 1; h /= 2) {
      for (std::uint64_t j = 0; j < h; ++j) {
        const std::uint64_t source = j * (n / (2 * h));
        EXPECT_EQ(plan.cos_twiddles[n - 2 * h + j], plan.cos_twiddles[source]) << n << " " << h;
        EXPECT_EQ(plan.sin_twiddles[n - 2 * h + j], plan.sin_twiddles[source]) << n << " " << h;
      }
    }
  }
}

// Each recorded twiddle is the other neighbour of the exact value (one unit
// in the last place from the correctly rounded one), in increasing index
// order; a plan up to the recorded size takes it at the angles it shares,
// and is correctly rounded everywhere else, as is every larger plan.
TYPED_TEST(PreparedFftTest, TwiddlesAreCorrectlyRoundedBesideTheRecordedOnes) {
  using T = TypeParam;
  // The two tables have different types, so the choice must be made at compile time; with a plain
  // if, one of the returns would not convert.
  const RecordedTwiddles<T> recorded = [] {
    if constexpr (sizeof(T) == sizeof(double)) {
      return recorded_twiddles_f64();
    } else {
      return recorded_twiddles_f32();
    }
  }();
  // Comparisons below are exact, so the order of operations matters: multiply in T, then divide in
  // T. Another order could round to a neighbouring angle and so to another cosine or sine.
  const auto angle = [](std::uint64_t i, std::uint64_t n) {
    return (static_cast<T>(i) * T(6.283185307179586)) / static_cast<T>(n);
  };
  for (const bool cosine : {true, false}) {
    const std::span<const RecordedTwiddle<T>> table = cosine ? recorded.cosines : recorded.sines;
    EXPECT_FALSE(table.empty());
    std::uint64_t previous = 0;
    for (const RecordedTwiddle<T>& entry : table) {
      EXPECT_LT(entry.index, recorded.size / 2);
      // Strictly greater, starting from 0, rules out duplicates and also index 0, whose cosine 1
      // and sine 0 are exact.
      EXPECT_GT(entry.index, previous);
      previous = entry.index;
      const T a = angle(entry.index, recorded.size);
      const T exact = cosine ? math::exact::cos(a) : math::exact::sin(a);
      // The targets 2 and -2 lie outside the range of cosine and sine, so the two calls step one
      // value up and one value down. An entry equal to the exact value fails, as it would not need
      // recording.
      EXPECT_TRUE(entry.value == std::nextafter(exact, T(2)) ||
                  entry.value == std::nextafter(exact, T(-2)))
          << entry.index;
    }
  }
  // A smaller plan's angles are the recorded size's, so its twiddles are those values.
  const PreparedFft<T> widest = prepared_fft_plan<T>(recorded.size);
  for (const RecordedTwiddle<T>& entry : recorded.cosines) {
    EXPECT_EQ(widest.cos_twiddles[entry.index], entry.value) << entry.index;
  }
  for (const RecordedTwiddle<T>& entry : recorded.sines) {
    EXPECT_EQ(widest.sin_twiddles[entry.index], entry.value) << entry.index;
  }
  for (std::uint64_t n = 2; n < recorded.size; n *= 2) {
    const PreparedFft<T> plan = prepared_fft_plan<T>(n);
    // Entry i of the small plan has the same angle as entry i * stride of the widest; scaling both
    // index and size by a power of two does not change the rounded quotient. With a recorded size
    // of 16384 and n = 1024, entry 3 must equal entry 48.
    const std::uint64_t stride = recorded.size / n;
    for (std::uint64_t i = 0; i < n / 2; ++i) {
      ASSERT_EQ(plan.cos_twiddles[i], widest.cos_twiddles[i * stride]) << n << " " << i;
      ASSERT_EQ(plan.sin_twiddles[i], widest.sin_twiddles[i * stride]) << n << " " << i;
    }
  }
  // The next size up shares half its angles with the recorded size but must still use the exact
  // values there, so a larger plan does not contain the widest one's table.
  const std::uint64_t larger = 2 * recorded.size;
  const PreparedFft<T> plan = prepared_fft_plan<T>(larger);
  for (std::uint64_t i = 0; i < larger / 2; ++i) {
    ASSERT_EQ(plan.cos_twiddles[i], math::exact::cos(angle(i, larger))) << i;
    ASSERT_EQ(plan.sin_twiddles[i], math::exact::sin(angle(i, larger))) << i;
  }
}

TEST(PreparedFft, SwapPairsAreTheBitReversalPermutation) {
  const PreparedFft<double> eight = prepared_fft_plan<double>(8);
  // For three bits, 001 trades places with 100 and 011 with 110. Indices 0, 2, 5 and 7 read the
  // same both ways and need no swap.
  ASSERT_EQ(eight.swap_pairs.size(), 2u);
  EXPECT_EQ(eight.swap_pairs[0].i, 1u);
  EXPECT_EQ(eight.swap_pairs[0].r, 4u);
  EXPECT_EQ(eight.swap_pairs[1].i, 3u);
  EXPECT_EQ(eight.swap_pairs[1].r, 6u);
  for (std::uint64_t n = 2; n <= 4096; n *= 2) {
    const int m = std::countr_zero(n);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t r = 0;
      // Bit b moves to position m - 1 - b, so with m = 3 the index 3 (011) becomes 6 (110).
      // Keeping a pair just when i < r lists it once; a second swap would undo the first.
      for (int b = 0; b < m; ++b) r |= ((i >> b) & 1u) << (m - 1 - b);
      if (i < r) expected.emplace_back(i, r);
    }
    const PreparedFft<float> plan = prepared_fft_plan<float>(n);
    ASSERT_EQ(plan.swap_pairs.size(), expected.size()) << n;
    // Capacity must equal size, so the memory a plan holds agrees with what the storage counts
    // announce.
    ASSERT_EQ(plan.swap_pairs.capacity(), expected.size()) << n;
    for (std::size_t p = 0; p < expected.size(); ++p) {
      EXPECT_EQ(plan.swap_pairs[p].i, expected[p].first);
      EXPECT_EQ(plan.swap_pairs[p].r, expected[p].second);
    }
  }
}

TEST(PreparedFft, StorageCountsMatchThePlan) {
  struct Case {
    std::uint64_t n, twiddles, pairs;
  };
  // Indices that are their own reversal number 2^ceil(m/2) for n = 2^m, and the rest pair up. For
  // 32 that is (32 - 8) / 2 = 12, and for 2^32 it is (2^32 - 2^16) / 2.
  const Case cases[] = {{2, 1, 0},
                        {8, 7, 2},
                        {16, 15, 6},
                        {32, 31, 12},
                        {1024, 1023, 496},
                        {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) - 1,
                         ((std::uint64_t{1} << 32) - (1u << 16)) / 2}};
  for (const Case& c : cases) {
    const FftStorageCounts counts = prepared_fft_storage_counts(c.n);
    EXPECT_EQ(counts.cos_twiddles, c.twiddles) << c.n;
    EXPECT_EQ(counts.sin_twiddles, c.twiddles) << c.n;
    EXPECT_EQ(counts.swap_pairs, c.pairs) << c.n;
    // The largest case is counted but not built: its two double tables alone would take about 64
    // GiB.
    if (c.n <= 1024) {
      EXPECT_EQ(prepared_fft_plan<double>(c.n).swap_pairs.size(), c.pairs);
    }
  }
}

TEST(PreparedFft, BadSizesAreInternalErrors) {
  // The value 1 is a power of two but below the minimum. 2^32 + 1 and the all-ones value are also
  // too large, yet must give this message, so the power-of-two check comes before the upper limit.
  for (std::uint64_t n : {0ull, 1ull, 3ull, 12ull, 1000ull, (1ull << 32) + 1, ~0ull}) {
    const auto text = "FFT size must be a power of two >= 2";
    EXPECT_THAT([&] { prepared_fft_plan<double>(n); }, test::ThrowsInternalError(text)) << n;
    EXPECT_THAT([&] { prepared_fft_plan<float>(n); }, test::ThrowsInternalError(text)) << n;
    EXPECT_THAT([&] { prepared_fft_storage_counts(n); }, test::ThrowsInternalError(text)) << n;
  }
  // 2^32 is accepted by the storage test above, so 2^33 is the first power of two past the limit.
  // The check has to come before any allocation, or 2^63 would fail with an allocation error
  // instead.
  for (std::uint64_t n : {1ull << 33, 1ull << 63}) {
    const auto text = "FFT size must fit the bit-reversal table";
    EXPECT_THAT([&] { prepared_fft_plan<float>(n); }, test::ThrowsInternalError(text)) << n;
    EXPECT_THAT([&] { prepared_fft_storage_counts(n); }, test::ThrowsInternalError(text)) << n;
  }
}

TEST(PreparedFft, ArraysOfAnotherLengthAreInternalErrors) {
  const PreparedFft<float> plan = prepared_fft_plan<float>(16);
  // In each call below one array is right and the other is one element short or long, so checking
  // a single span would not be enough.
  std::vector<float> right(16), short_array(15), long_array(17);
  FftProgress progress;
  const auto text = "FFT arrays must hold exactly the plan's size";
  EXPECT_THAT(
      [&] { prepared_fft_forward(plan, std::span<float>(short_array), std::span<float>(right)); },
      test::ThrowsInternalError(text));
  EXPECT_THAT(
      [&] { prepared_fft_inverse(plan, std::span<float>(right), std::span<float>(long_array)); },
      test::ThrowsInternalError(text));
  EXPECT_THAT(
      [&] {
        prepared_fft_forward_steps(plan, std::span<float>(right), std::span<float>(short_array),
                                   progress, 128);
      },
      test::ThrowsInternalError(text));
}

// Compares representations, not values: +0 and -0 differ here, though == calls them equal, and
// identical NaNs match.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (base::bits_of(a[i]) != base::bits_of(b[i])) return false;
  }
  return true;
}

TEST(PreparedFft, BudgetedStepsGiveTheOneShotResultBitForBit) {
  for (std::uint64_t n = 2; n <= 4096; n *= 2) {
    const PreparedFft<float> plan = prepared_fft_plan<float>(n);
    const Signal<float> input = random_signal<float>(n, 1000 + n);
    Signal<float> expected = input;
    prepared_fft_forward(plan, std::span<float>(expected.real),
                         std::span<float>(expected.imaginary));
    for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{128},
                                 std::uint64_t{1000}, ~std::uint64_t{0}}) {
      Signal<float> x = input;
      // Progress describes how far this particular copy has got, so both start afresh for each
      // budget.
      FftProgress progress;
      // One unit of work is one swap or one butterfly. For n = 8 that is 2 swaps plus 3 stages of
      // 4 butterflies, 14 in all.
      const std::uint64_t work =
          plan.swap_pairs.size() + (n / 2) * static_cast<std::uint64_t>(std::countr_zero(n));
      std::uint64_t calls = 0;
      while (!prepared_fft_forward_steps(plan, std::span<float>(x.real),
                                         std::span<float>(x.imaginary), progress, budget)) {
        // Stops the loop if calls keep returning false without advancing, where the test would
        // otherwise hang.
        ASSERT_LT(++calls, work + 2) << "no progress";
      }
      // Counts the calls that returned false. For n = 8 and a budget of 3, 14 / 3 + 1 allows 5, so
      // a step may not waste its budget at the change from swaps to butterflies or between stages.
      EXPECT_LE(calls, work / std::min(budget, work) + 1) << n << " " << budget;
      // The last stage has half size n/2; doubling it once more gives n, which marks the transform
      // as finished.
      EXPECT_EQ(progress.half_size, n);
      EXPECT_TRUE(same_bits(expected.real, x.real)) << n << " " << budget;
      EXPECT_TRUE(same_bits(expected.imaginary, x.imaginary)) << n << " " << budget;
      // A finished transform stays finished and untouched.
      EXPECT_TRUE(prepared_fft_forward_steps(plan, std::span<float>(x.real),
                                             std::span<float>(x.imaginary), progress, 128));
      EXPECT_TRUE(same_bits(expected.real, x.real));
    }
  }
}

TEST(PreparedFft, BudgetedStepsDoAtMostTheBudget) {
  const std::uint64_t n = 64;
  const PreparedFft<float> plan = prepared_fft_plan<float>(n);  // 28 swap pairs
  const Signal<float> input = random_signal<float>(n, 5);
  Signal<float> x = input;
  FftProgress progress;
  // A budget of 0 changes nothing and does not report completion.
  EXPECT_FALSE(prepared_fft_forward_steps(plan, std::span<float>(x.real),
                                          std::span<float>(x.imaginary), progress, 0));
  EXPECT_TRUE(same_bits(input.real, x.real));
  EXPECT_TRUE(same_bits(input.imaginary, x.imaginary));
  EXPECT_EQ(progress.swaps_done, 0u);

  EXPECT_FALSE(prepared_fft_forward_steps(plan, std::span<float>(x.real),
                                          std::span<float>(x.imaginary), progress, 20));
  EXPECT_EQ(progress.swaps_done, 20u);
  EXPECT_EQ(progress.half_size, 1u);
  EXPECT_EQ(progress.butterflies_done, 0u);
  EXPECT_FALSE(prepared_fft_forward_steps(plan, std::span<float>(x.real),
                                          std::span<float>(x.imaginary), progress, 50));
  // 8 swaps, then 32 butterflies finish stage 1 and 2 more start stage 2.
  EXPECT_EQ(progress.swaps_done, 28u);
  EXPECT_EQ(progress.half_size, 2u);
  // The 50 units split into 8 remaining swaps, 32 butterflies for the whole first stage and 10 for
  // the second. Leftover budget therefore carries across both boundaries within one call.
  EXPECT_EQ(progress.butterflies_done, 10u);
  // The counter starts after the plan and signals have been allocated, so it covers just the
  // remaining steps.
  test::AllocationCounter counter;
  while (!prepared_fft_forward_steps(plan, std::span<float>(x.real), std::span<float>(x.imaginary),
                                     progress, 128)) {
  }
  EXPECT_TRUE(counter.untouched());
}

TEST(PreparedFft, ProgressFromAnotherPlanIsAnInternalError) {
  const PreparedFft<float> plan = prepared_fft_plan<float>(16);
  std::vector<float> real(16), imaginary(16);
  // A plan of 16 has 6 swap pairs, 8 butterflies per stage and half sizes that are powers of two
  // up to 16. The values 32, 3 and 9 each fall outside these limits.
  const FftProgress bad[] = {{0, 32, 0}, {0, 3, 0}, {0, 2, 9}, {9, 0, 0}};
  // Taken by value because the step function needs a progress it can modify, and the table is
  // const.
  for (FftProgress progress : bad) {
    EXPECT_THAT(
        [&] {
          prepared_fft_forward_steps(plan, std::span<float>(real), std::span<float>(imaginary),
                                     progress, 128);
        },
        test::ThrowsInternalError("FFT progress does not belong to this plan"));
  }
}

TEST(PreparedFft, TransformsAllocateNothing) {
  const PreparedFft<double> plan = prepared_fft_plan<double>(256);
  std::vector<double> real(256, 1.0), imaginary(256, 0.5);
  // Plan and arrays exist before counting begins. The transforms must then manage with the plan's
  // tables and the caller's arrays, without scratch memory.
  test::AllocationCounter counter;
  prepared_fft_forward(plan, std::span<double>(real), std::span<double>(imaginary));
  prepared_fft_inverse(plan, std::span<double>(real), std::span<double>(imaginary));
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::fft
