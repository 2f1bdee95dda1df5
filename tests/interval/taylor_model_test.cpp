/*
 * Checks enclosures of the Taylor coefficients of real trigonometric sums against MPFR values and
 * against each other. taylor_preparation joins a harmonic table and a coefficient list into a
 * model, and taylor_batch_evaluate turns models and one interval [a, b] into 25 enclosures per
 * model. reference_row computes the same 25 numbers at a point of the interval, and the enclosures
 * must contain them. The remaining tests cover batch rows, refused input, caller errors, budget
 * accounting and allocation, with random input from fixed seeds.
 */
#include "core/interval/taylor_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/base/numeric.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::BigFloat;
constexpr double kTaylorInf = std::numeric_limits<double>::infinity();
constexpr double kTaylorNaN = std::numeric_limits<double>::quiet_NaN();

// A row has entries 0 to 23, and 24 enclosures of two binary64 ends take 24 * 16 = 384 bytes. No
// budget reservation is attached.
std::shared_ptr<const HarmonicTaylorTable> table_of(std::uint64_t h) {
  return prepare_harmonic_taylor_table(h, h * 384, std::nullopt);
}

// Element n belongs to harmonic n + 1, so amplitudes fall off as 1, 1/2, 1/3. A short list can
// come out entirely zero, which gives a Zero model instead of a General one.
std::vector<HarmonicCoefficient> random_model_harmonics(std::size_t count, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<HarmonicCoefficient> c(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Some harmonics exactly zero, as band-limited frames have.
    if (rng() % 5 == 0) continue;
    c[n] = {unit(rng) / static_cast<double>(n + 1), unit(rng) / static_cast<double>(n + 1)};
  }
  return c;
}

// MPFR f^(k)(t) / k! for k = 0 .. 24.
std::array<double, 25> reference_row(const std::vector<HarmonicCoefficient>& c, double t,
                                     std::array<BigFloat*, 25>& out) {
  // The largest angle in the calls below, 2 pi * 24 * 1e6, is about 2^27, so 400 bits leave more
  // than 350 for the part within one turn.
  BigFloat pi(400), theta(400), s(400), co(400), x(400), y(400), scale(400), term(400);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  // The caller reuses the same numbers for every sample, so the sums must start again from zero.
  for (BigFloat* v : out) mpfr_set_zero(v->get(), 1);
  // The sum is f(t) = 2 Re(sum of c[n - 1] e^(2 pi i n t)) for n from 1, with no constant term.
  for (std::size_t n = 1; n <= c.size(); ++n) {
    mpfr_mul_ui(theta.get(), pi.get(), 2 * n, MPFR_RNDN);
    mpfr_mul_d(theta.get(), theta.get(), t, MPFR_RNDN);
    mpfr_sin_cos(s.get(), co.get(), theta.get(), MPFR_RNDN);
    // c e^(i theta) = x + i y
    mpfr_mul_d(x.get(), co.get(), c[n - 1].re, MPFR_RNDN);
    mpfr_mul_d(term.get(), s.get(), c[n - 1].im, MPFR_RNDN);
    mpfr_sub(x.get(), x.get(), term.get(), MPFR_RNDN);
    mpfr_mul_d(y.get(), s.get(), c[n - 1].re, MPFR_RNDN);
    mpfr_mul_d(term.get(), co.get(), c[n - 1].im, MPFR_RNDN);
    mpfr_add(y.get(), y.get(), term.get(), MPFR_RNDN);
    mpfr_set_ui(scale.get(), 2, MPFR_RNDN);  // 2 omega^k / k!
    // scale is carried from one order to the next: for n = 1 it runs 2, 4 pi = 12.57, 4 pi^2 =
    // 39.48, since 2 omega^2 / 2! = omega^2.
    for (unsigned k = 0; k < 25; ++k) {
      if (k > 0) {
        mpfr_mul_ui(scale.get(), scale.get(), 2 * n, MPFR_RNDN);
        mpfr_mul(scale.get(), scale.get(), pi.get(), MPFR_RNDN);
        mpfr_div_ui(scale.get(), scale.get(), k, MPFR_RNDN);
      }
      // Re(i^k (x + i y)).
      switch (k % 4) {
        case 0:
          mpfr_set(term.get(), x.get(), MPFR_RNDN);
          break;
        // A factor i turns x + i y into -y + i x, leaving -y as the real part; two factors leave
        // -x and three leave y.
        case 1:
          mpfr_neg(term.get(), y.get(), MPFR_RNDN);
          break;
        case 2:
          mpfr_neg(term.get(), x.get(), MPFR_RNDN);
          break;
        default:
          mpfr_set(term.get(), y.get(), MPFR_RNDN);
          break;
      }
      mpfr_mul(term.get(), term.get(), scale.get(), MPFR_RNDN);
      mpfr_add(out[k]->get(), out[k]->get(), term.get(), MPFR_RNDN);
    }
  }
  std::array<double, 25> values;
  for (unsigned k = 0; k < 25; ++k) values[k] = mpfr_get_d(out[k]->get(), MPFR_RNDN);
  return values;
}

TEST(HarmonicTaylorTable, RowsEncloseTheirValues) {
  const auto table = table_of(40);
  ASSERT_TRUE(table);
  EXPECT_TRUE(ref::same_bits(table->two_pi.lower, base::double_from_bits(0x401921FB54442D17)));
  EXPECT_TRUE(ref::same_bits(table->two_pi.upper, base::double_from_bits(0x401921FB54442D1A)));
  BigFloat omega(300), ratio(300);
  for (std::uint64_t n : {1u, 7u, 40u}) {
    mpfr_const_pi(omega.get(), MPFR_RNDN);
    mpfr_mul_ui(omega.get(), omega.get(), 2 * n, MPFR_RNDN);
    EXPECT_TRUE(ref::contains(table->rows[n - 1][0], omega.get())) << n;
    for (unsigned q = 1; q <= 23; ++q) {
      // Entry q is the factor that lifts omega^(q-1) / (q-1)! by two orders to omega^(q+1) /
      // (q+1)!. With q = 1 it is omega^2 / 2, and with q = 23 it reaches order 24, the last
      // coefficient.
      mpfr_sqr(ratio.get(), omega.get(), MPFR_RNDN);
      mpfr_div_ui(ratio.get(), ratio.get(), q * (q + 1), MPFR_RNDN);
      EXPECT_TRUE(ref::contains(table->rows[n - 1][q], ratio.get())) << n << " " << q;
    }
  }
}

TEST(PeriodicTaylorModel, CoefficientsContainTheDerivatives) {
  std::mt19937_64 rng(314);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // BigFloat can be neither copied nor moved and defaults to 256 bits, so the 400-bit numbers are
  // made one by one behind pointers. storage owns them and exact only points at them.
  std::array<std::unique_ptr<BigFloat>, 25> storage;
  std::array<BigFloat*, 25> exact;
  for (int k = 0; k < 25; ++k) {
    storage[k] = std::make_unique<BigFloat>(400);
    exact[k] = storage[k].get();
  }
  const auto table = table_of(24);
  struct Interval {
    double a, b;
  };
  for (int round = 0; round < 24; ++round) {
    const auto c = random_model_harmonics(1 + rng() % 24, rng);
    const PeriodicTaylorModel model = taylor_preparation(c, table, c.size(), 0);
    ASSERT_NE(model.state, TaylorModelState::Absent);
    // Every third round starts at a whole number of periods and every fourth has zero width, so
    // rounds 0 and 12 test a point at a whole period.
    const double base = (round % 3 == 0) ? std::floor(unit(rng) * 1e6) : unit(rng) * 4 - 2;
    const double width =
        round % 4 == 0 ? 0.0 : std::ldexp(unit(rng), -static_cast<int>(rng() % 20));
    const Interval interval{base, base + width};
    const auto rows = taylor_batch_evaluate<1>({&model}, interval.a, interval.b);
    ASSERT_EQ(rows[0].present, 1u) << interval.a << " " << interval.b;
    for (int sample = 0; sample < 4; ++sample) {
      // Rounding is monotone and the random factor is at most 1, so t cannot pass interval.b,
      // which was formed as base + width. Beyond that end the enclosure promises nothing.
      const double t = sample == 0 ? interval.a : interval.a + unit(rng) * width;
      reference_row(c, t, exact);
      for (int k = 0; k < 25; ++k) {
        EXPECT_TRUE(ref::contains(rows[0].a[k], exact[k]->get()))
            << "k " << k << " at " << t << " in [" << interval.a << ", " << interval.b
            << "]: " << rows[0].a[k];
        EXPECT_LE(rows[0].a[k].upper, model.derivative_bounds[k]);
        EXPECT_GE(rows[0].a[k].lower, -model.derivative_bounds[k]);
      }
    }
    if (width == 0.0 && std::fabs(base) < 4) {
      // A point interval stays narrow.
      EXPECT_LT(rows[0].a[0].upper - rows[0].a[0].lower, 1e-12 * (1 + model.derivative_bounds[0]));
    }
  }
}

// Each row must depend on its own model and the interval alone, not on its neighbours, its
// position or the batch size. The batch mixes lengths 12, 40, 5 and 3, two tables and a zero
// model.
TEST(PeriodicTaylorModel, BatchRowsEqualSingleModelRows) {
  std::mt19937_64 rng(99);
  const auto short_table = table_of(12);
  const auto long_table = table_of(40);
  std::vector<PeriodicTaylorModel> models;
  models.push_back(taylor_preparation(random_model_harmonics(12, rng), short_table, 12, 0));
  models.push_back(taylor_preparation(random_model_harmonics(40, rng), long_table, 40, 0));
  const std::vector<HarmonicCoefficient> zeros(5);
  models.push_back(taylor_preparation(zeros, short_table, 5, 0));
  models.push_back(taylor_preparation(random_model_harmonics(3, rng), long_table, 3, 0));
  ASSERT_EQ(models[2].state, TaylorModelState::Zero);
  for (const auto& [a, b] : {std::pair{0.1, 0.1}, {0.25, 0.75}, {-3.5, 1e3}, {1e6, 1e6 + 1e-3}}) {
    std::array<TaylorCoefficientEnclosures, 4> singles;
    for (int k = 0; k < 4; ++k) singles[k] = taylor_batch_evaluate<1>({&models[k]}, a, b)[0];
    auto same = [&](const TaylorCoefficientEnclosures& row, int k) {
      if (row.present != singles[k].present) return false;
      for (int m = 0; m < 25; ++m) {
        if (!ref::same_bits(row.a[m], singles[k].a[m])) return false;
      }
      return true;
    };
    const auto four =
        taylor_batch_evaluate<4>({&models[0], &models[1], &models[2], &models[3]}, a, b);
    const auto three = taylor_batch_evaluate<3>({&models[3], &models[2], &models[0]}, a, b);
    const auto two = taylor_batch_evaluate<2>({&models[2], &models[1]}, a, b);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(same(four[k], k)) << a << " " << k;
    EXPECT_TRUE(same(three[0], 3) && same(three[1], 2) && same(three[2], 0)) << a;
    EXPECT_TRUE(same(two[0], 2) && same(two[1], 1)) << a;
  }
}

TEST(PeriodicTaylorModel, ZeroModelsEdgeEndsAndWideIntervals) {
  std::mt19937_64 rng(5);
  const auto table = table_of(8);
  const std::vector<HarmonicCoefficient> zeros(8);
  const PeriodicTaylorModel zero = taylor_preparation(zeros, table, 8, 0);
  const PeriodicTaylorModel general =
      taylor_preparation(random_model_harmonics(8, rng), table, 8, 0);
  ASSERT_EQ(zero.state, TaylorModelState::Zero);
  for (double b : {0.5, 1e300}) {
    const auto rows = taylor_batch_evaluate<2>({&zero, &zero}, -1e300, b);
    for (const auto& row : rows) {
      EXPECT_EQ(row.present, 1u);
      for (const Enclosure& e : row.a) EXPECT_TRUE(ref::same_bits(e, Enclosure{0, 0}));
    }
  }
  // A huge but finite interval is still bounded, by the clamp.
  const auto huge = taylor_batch_evaluate<2>({&zero, &general}, -1e308, 1.7e308);
  // b - a is 2.7e308 here, beyond the largest binary64 (about 1.8e308), although both ends are
  // finite.
  EXPECT_EQ(huge[0].present, 1u);
  ASSERT_EQ(huge[1].present, 1u);
  EXPECT_LE(huge[1].a[3].upper, general.derivative_bounds[3]);
  for (double bad : {kTaylorInf, -kTaylorInf, kTaylorNaN}) {
    const auto rows = taylor_batch_evaluate<2>({&zero, &general}, 0.0, bad);
    EXPECT_EQ(rows[0].present, 0u);
    EXPECT_EQ(rows[1].present, 0u);
  }
  // 2 pi times the half-width reaches 4: the disk covers everything and the
  // final clamp keeps every coefficient within its bound.
  const auto disk = base_phasor(general.two_pi, 0.0, 10.0);
  // The half-width is 5, and 2 pi * 5 = 31.4 is cut down to 4. Points of the unit circle are at
  // most 2 apart, so this radius takes in the whole circle.
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->radius, 4.0);
  const PhasorEnclosures cs = phasor_disk_enclosures(*disk);
  EXPECT_TRUE(ref::same_bits(cs.cosine, Enclosure{-1, 1}));
  EXPECT_TRUE(ref::same_bits(cs.sine, Enclosure{-1, 1}));
  const auto wide = taylor_batch_evaluate<1>({&general}, 0.0, 10.0);
  ASSERT_EQ(wide[0].present, 1u);
  for (int m = 0; m < 25; ++m) {
    EXPECT_LE(wide[0].a[m].upper, general.derivative_bounds[m]);
    EXPECT_GE(wide[0].a[m].lower, -general.derivative_bounds[m]);
    // With no constant term the sum and its derivatives average to zero over a period. They take
    // both signs within ten periods, so zero must lie strictly inside.
    EXPECT_LT(wide[0].a[m].lower, 0.0);
    EXPECT_GT(wide[0].a[m].upper, 0.0);
  }
}

TEST(PeriodicTaylorModel, PreparationRefusals) {
  std::mt19937_64 rng(6);
  const auto table = table_of(4);
  const auto c = random_model_harmonics(4, rng);
  EXPECT_EQ(taylor_preparation(c, table, 4, 0).state, TaylorModelState::General);
  EXPECT_EQ(taylor_preparation({}, table, 0, 0).state, TaylorModelState::Absent);
  EXPECT_EQ(taylor_preparation(c, table, 3, 0).state, TaylorModelState::Absent);
  EXPECT_EQ(taylor_preparation(c, table_of(3), 4, 0).state, TaylorModelState::Absent);
  EXPECT_EQ(taylor_preparation(c, nullptr, 4, 0).state, TaylorModelState::Absent);
  // 1e308 is finite, but the factor 2 in front of the sum already carries it past the largest
  // binary64.
  for (double bad : {kTaylorNaN, kTaylorInf, 1e308}) {
    auto spoilt = c;
    spoilt[2].im = bad;
    const PeriodicTaylorModel model = taylor_preparation(spoilt, table, 4, 0);
    EXPECT_EQ(model.state, TaylorModelState::Absent) << bad;
    // A refused model keeps no reference to the table, so it cannot hold on to the table's memory
    // or reservation.
    EXPECT_TRUE(model.harmonics.empty());
    EXPECT_FALSE(model.table);
  }
}

TEST(PeriodicTaylorModel, CallerContracts) {
  std::mt19937_64 rng(7);
  const auto table = table_of(6);
  const PeriodicTaylorModel model = taylor_preparation(random_model_harmonics(6, rng), table, 6, 0);
  const PeriodicTaylorModel refused = taylor_preparation({}, table, 0, 0);
  // Bad data yields an Absent model, while passing such a model or a null pointer to evaluation is
  // a caller's error and throws.
  EXPECT_THAT(
      [&] {
        taylor_batch_evaluate<2>({&model, nullptr}, 0, 1);
      },
      test::ThrowsInternalError("batch Taylor models are present"));
  EXPECT_THAT([&] { taylor_batch_evaluate<1>({&refused}, 0, 1); },
              test::ThrowsInternalError("batch Taylor models are present"));
  PeriodicTaylorModel too_long = model;
  too_long.table = table_of(2);
  EXPECT_THAT([&] { taylor_batch_evaluate<1>({&too_long}, 0, 1); },
              test::ThrowsInternalError("batch Taylor models fit the batch's table"));
  EXPECT_THAT(
      [&] {
        phasor_disk_enclosures({0, 1, kTaylorNaN});
      },
      test::ThrowsInternalError("phasor disk radius is finite and not negative"));
}

TEST(PeriodicTaylorModel, TableReservationsGoBackToTheBudget) {
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto reserve = [&](std::uint64_t bytes, std::uint64_t allocations) {
    return std::move(*storage::try_reserve_synthesis_resources(budget, {bytes, allocations}));
  };
  {
    auto table = prepare_harmonic_taylor_table(10, 3840, reserve(3840, 1));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows.size(), 10u);
    EXPECT_EQ(budget->retained(), (storage::StorageSize{3840, 1}));
    std::mt19937_64 rng(8);
    const PeriodicTaylorModel model =
        taylor_preparation(random_model_harmonics(10, rng), table, 10, 0);
    table.reset();
    // The model's reference keeps the table and its reservation.
    EXPECT_EQ(budget->retained(), (storage::StorageSize{3840, 1}));
  }
  EXPECT_EQ(budget->retained(), (storage::StorageSize{0, 0}));
  // The reservation must match the table exactly. Refused here are two allocations instead of one,
  // a byte too many reserved, a byte count other than 10 * 384, and an allocation for a table with
  // no rows.
  EXPECT_FALSE(prepare_harmonic_taylor_table(10, 3840, reserve(3840, 2)));
  EXPECT_FALSE(prepare_harmonic_taylor_table(10, 3840, reserve(3841, 1)));
  EXPECT_FALSE(prepare_harmonic_taylor_table(10, 3841, reserve(3841, 1)));
  EXPECT_FALSE(prepare_harmonic_taylor_table(0, 0, reserve(0, 1)));
  EXPECT_EQ(budget->retained(), (storage::StorageSize{0, 0}));
  // No rows need no bytes and no allocation, and the result is an empty table, not a null pointer.
  const auto empty = prepare_harmonic_taylor_table(0, 0, reserve(0, 0));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
}

TEST(PeriodicTaylorModel, BatchesAllocateNothing) {
  std::mt19937_64 rng(9);
  const auto table = table_of(64);
  std::vector<PeriodicTaylorModel> models;
  for (int k = 0; k < 4; ++k)
    models.push_back(taylor_preparation(random_model_harmonics(64, rng), table, 64, 0));
  // The counter starts after the table and models are built, since those allocate.
  test::AllocationCounter counter;
  const auto rows =
      taylor_batch_evaluate<4>({&models[0], &models[1], &models[2], &models[3]}, 0.2, 0.3);
  const auto one = taylor_batch_evaluate<1>({&models[0]}, 0.2, 0.2);
  EXPECT_TRUE(counter.untouched());
  EXPECT_EQ(rows[3].present + one[0].present, 2u);
}

}  // namespace
}  // namespace veltrane::interval
