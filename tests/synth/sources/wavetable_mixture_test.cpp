/*
 * Builds mixture templates from seeded random wavetables and checks their contents, resource
 * accounting and error bounds. A spec goes through reconstruction storage, then mixture harmonics,
 * then assembly, and a finished template can be bound to a sample rate to get its bands. The
 * resource tests hand in leases of exact and slightly wrong sizes, and compare live allocations
 * with what the shape charges. The last test evaluates stored harmonics in 192-bit arithmetic at
 * random phases and requires the template's amplitude and step bounds to cover the results.
 */
#include "core/synth/sources/wavetable_mixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/sources/random_wavetable.hpp"

namespace veltrane::synth {
namespace {

namespace refs = interval::ref;

// The leading 6 reappears as the id that the reserved-construction test expects on its prepared
// result.
WavetableSpec random_mixture_spec(std::size_t frames, std::size_t length, unsigned seed) {
  return test::random_wavetable_spec(6, frames, length, seed);
}

// Runs the two preparation stages in order. Callers reach the levels through harmonics.storage of
// the returned template, so the local storage handle may go when this returns.
std::shared_ptr<const WavetableMixtureTemplate> template_of(const WavetableSpec& spec) {
  auto storage = prepare_wavetable_reconstruction(spec);
  EXPECT_TRUE(storage.has_value());
  auto mixture = prepare_wavetable_mixture(*storage);
  EXPECT_TRUE(mixture.has_value()) << (mixture ? "" : error_text(mixture.error()));
  return *mixture;
}

// A lone frame has no neighbour to differ from, and two equal frames differ by nothing, so both
// steps must be exactly 0.0 with no rounding margin added.
TEST(WavetableMixtureTemplate, FrameStepsOfSingleAndIdenticalFrames) {
  const WavetableSpec single = random_mixture_spec(1, 256, 1);
  EXPECT_EQ(template_of(single)->frame_step_bound, 0.0);
  WavetableSpec twins = random_mixture_spec(1, 256, 2);
  // push_back has to work even when its argument refers to an element of the same vector, so a
  // reallocation here does not spoil the copied frame.
  twins.frames.push_back(twins.frames[0]);
  // The template is kept in a variable because the reference taken below points into storage that
  // it reaches; a temporary would be gone at the end of its statement.
  const auto twin_template = template_of(twins);
  EXPECT_EQ(twin_template->frame_step_bound, 0.0);
  const auto& level = twin_template->harmonics.storage->levels[0].entries;
  EXPECT_EQ(mixture_coefficient_distance(level[0].harmonics(), level[1].harmonics()), 0.0);
  EXPECT_GT(template_of(random_mixture_spec(2, 256, 3))->frame_step_bound, 0.0);
}

// Frames of 256 samples give seven levels, and each doubling of the length adds one, up to eleven
// at 4096. Both per-level tables then hold one item per frame, here two.
TEST(WavetableMixtureTemplate, ComponentsAndTrees) {
  const auto mixture = template_of(random_mixture_spec(2, 256, 4));
  ASSERT_EQ(mixture->taylor.size(), 7u);
  ASSERT_EQ(mixture->moment_trees.size(), 7u);
  ASSERT_EQ(mixture->level_step_bounds.size(), 7u);
  // A level's step bound measures the change to the next level, so the last level, having none
  // after it, carries zero.
  EXPECT_EQ(mixture->level_step_bounds.back(), 0.0);
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(mixture->taylor[k].size(), 2u);
    EXPECT_EQ(mixture->moment_trees[k].size(), 2u);
  }
  // Every certificate's total bound is covered by D + E.
  for (const auto& level : mixture->harmonics.storage->levels) {
    for (const auto& entry : level.entries) {
      EXPECT_GE(mixture->certificate_bound + mixture->rounding_bound,
                entry.certificate->total_bound);
    }
  }
  // A silent frame is a zero component.
  WavetableSpec silent;
  // Exact zeros are expected below: widening a bound outward must not turn silence into a small
  // positive amplitude.
  silent.frames.assign(1, std::vector<float>(256, 0.0f));
  const auto zero = template_of(silent);
  EXPECT_EQ(zero->amplitude_bound, 0.0);
  EXPECT_EQ(zero->taylor[0][0].derivative_bounds[0], 0.0);
}

// Both leases must match the sizing exactly. Each refused case spoils one lease and leaves the
// other good, so neither check can hide behind the other.
TEST(WavetableMixtureTemplate, LeasesOfTheWrongSizeAreTaylorPreparation) {
  const WavetableSpec spec = random_mixture_spec(1, 256, 5);
  auto storage = prepare_wavetable_reconstruction(spec);
  ASSERT_TRUE(storage.has_value());
  const auto shape = wavetable_mixture_shape(spec);
  ASSERT_TRUE(shape.has_value());
  const auto sizing = shape->sizing;
  // The size arrives by value, so the increment leaves the shared sizing untouched. One byte too
  // many is enough for a refusal, which shows that a larger lease is not accepted either.
  auto off_by_one = [](storage::StorageSize size) {
    ++size.bytes;
    return storage::SynthesisReservation::unbudgeted(size);
  };
  const auto good_taylor = storage::SynthesisReservation::unbudgeted(sizing.taylor_workspace);
  const auto good_template = storage::SynthesisReservation::unbudgeted(sizing.template_size);
  const auto bad_taylor = off_by_one(sizing.taylor_workspace);
  const auto bad_template = off_by_one(sizing.template_size);
  // The cases hold addresses, so the four reservations above have to outlive the loop.
  struct Case {
    const storage::SynthesisReservation* taylor;
    const storage::SynthesisReservation* mixture;
    bool accepted;
  };
  for (const Case& c :
       {Case{&good_taylor, &good_template, true}, Case{&bad_taylor, &good_template, false},
        Case{&good_taylor, &bad_template, false}}) {
    auto harmonics = prepare_mixture_harmonics(*storage);
    ASSERT_TRUE(harmonics.has_value());
    const auto built = assemble_wavetable_mixture(*harmonics, sizing, c.taylor, c.mixture);
    EXPECT_EQ(built.has_value(), c.accepted);
    if (!built) {
      EXPECT_EQ(built.error(), WavetableMixtureError::TaylorPreparation);
    }
  }
}

TEST(WavetableMixtureTemplate, ReservedConstructionConsumesItsReservation) {
  const WavetableSpec spec = random_mixture_spec(2, 256, 6);
  const auto shape = wavetable_mixture_shape(spec);
  ASSERT_TRUE(shape.has_value());
  auto budget = storage::new_synthesis_budget({536870912, 1000000});
  {
    auto reservation = storage::try_reserve_synthesis_resources(budget, shape->size);
    ASSERT_TRUE(reservation.has_value());
    // What the storage, the template and the Taylor workspace keep is the
    // reservation's allocation count exactly.
    test::AllocationCounter counter;
    auto prepared = construct_reserved_wavetable_mixture(*shape, std::move(*reservation));
    // Subtracting frees cancels temporary blocks and leaves what the result still holds. The count
    // is read before the other assertions, so their work cannot disturb it.
    EXPECT_EQ(counter.allocations() - counter.frees(), shape->size.allocations);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(budget->retained(), shape->size);
    // The single reservation comes back as three leases, one per part, while the budget above
    // still shows the whole amount as retained.
    EXPECT_EQ(prepared->storage_reservation->size(), shape->storage.size);
    EXPECT_EQ(prepared->taylor_reservation->size(), shape->sizing.taylor_workspace);
    EXPECT_EQ(prepared->template_reservation->size(), shape->sizing.template_size);
    EXPECT_EQ(prepared->id, 6u);
    ASSERT_NE(prepared->mixture, nullptr);
  }
  // The prepared result died with the block above, so a zero here means that the three leases were
  // returned in full.
  EXPECT_EQ(budget->retained(), (storage::StorageSize{0, 0}));
  storage::StorageSize wrong = shape->size;
  // Here the bytes stay right and the allocation count is one short, so both halves of the size
  // are compared.
  --wrong.allocations;
  EXPECT_EQ(
      construct_reserved_wavetable_mixture(*shape, storage::SynthesisReservation::unbudgeted(wrong))
          .error(),
      WavetableMixtureError::TaylorPreparation);
}

// The template alone keeps its sizing's allocations plus the Taylor
// workspace's, over assets of one to five frames and seven to eleven levels.
TEST(WavetableMixtureTemplate, AssemblyKeepsExactlyTheChargedAllocations) {
  struct Case {
    std::size_t frames;
    std::size_t length;
  };
  // The rows vary frames and levels separately: 256 samples give 7 levels, 512 give 8 and 4096
  // give 11.
  for (const Case& c : {Case{1, 256}, Case{2, 256}, Case{5, 512}, Case{1, 4096}}) {
    const WavetableSpec spec = random_mixture_spec(c.frames, c.length, 8);
    const auto shape = wavetable_mixture_shape(spec);
    ASSERT_TRUE(shape.has_value());
    auto storage = prepare_wavetable_reconstruction(spec);
    ASSERT_TRUE(storage.has_value());
    auto harmonics = prepare_mixture_harmonics(*storage);
    ASSERT_TRUE(harmonics.has_value());
    const auto taylor = storage::SynthesisReservation::unbudgeted(shape->sizing.taylor_workspace);
    const auto whole = storage::SynthesisReservation::unbudgeted(shape->sizing.template_size);
    // Counting starts after the harmonics and both leases exist, which leaves just the assembly's
    // own blocks in the difference.
    test::AllocationCounter counter;
    auto mixture =
        assemble_wavetable_mixture(std::move(*harmonics), shape->sizing, &taylor, &whole);
    ASSERT_TRUE(mixture.has_value()) << c.length;
    EXPECT_EQ(counter.allocations() - counter.frees(),
              shape->sizing.template_size.allocations + shape->sizing.taylor_workspace.allocations)
        << c.frames << " x " << c.length;
  }
}

// The limit is 0.45 times the rate, 21600 Hz at 48 kHz. Band 0 ends at 21600 / 127 = 170.0787 Hz
// and starts at half of that, 85.0394; band 1 starts where band 0 ends.
TEST(MixtureRateBinding, BandsAtTheBoundRate) {
  const auto mixture = template_of(random_mixture_spec(1, 256, 7));
  const auto shape = mixture_rate_binding_shape(mixture, 48000.0);
  ASSERT_TRUE(shape.has_value());
  // Seven bands of 32 bytes sit in one block, hence a single allocation.
  EXPECT_EQ(shape->size, (storage::StorageSize{7 * 32, 1}));
  const auto binding = bind_mixture_rate(*shape, std::nullopt);
  ASSERT_TRUE(binding.has_value());
  ASSERT_EQ(binding->bands.size(), 7u);
  EXPECT_EQ(binding->limit, 21600.0);
  EXPECT_EQ(binding->bands[0].harmonic_limit, 127u);
  EXPECT_NEAR(binding->bands[0].lower_edge, 85.0394, 1e-4);
  EXPECT_NEAR(binding->bands[0].lower_edge + binding->bands[0].width, 170.0787, 1e-4);
  EXPECT_NEAR(binding->bands[1].lower_edge, 170.0787, 1e-4);
  EXPECT_EQ(binding->bands[1].harmonic_limit, 63u);
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(binding->bands[k].level_step_bound, mixture->level_step_bounds[k]);
  }

  for (const double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    const auto refused = mixture_rate_binding_shape(mixture, rate);
    ASSERT_FALSE(refused.has_value()) << rate;
    EXPECT_EQ(refused.error(), WavetableMixtureError::InvalidRate);
  }
  storage::StorageSize wrong = shape->size;
  ++wrong.bytes;
  // A lease of the wrong size throws here, whereas template assembly reports the same mistake as
  // an error value.
  EXPECT_THAT(
      [&] { (void)bind_mixture_rate(*shape, storage::SynthesisReservation::unbudgeted(wrong)); },
      test::ThrowsInternalError(std::string(kRateBindingLeaseText)));

  // The arguments after the binding are level and frame. With seven levels and one frame, level 6
  // is the last valid one, and level 7 or frame 1 gives null.
  EXPECT_NE(mixture_entry_view(*binding, 6, 0), nullptr);
  EXPECT_EQ(mixture_entry_view(*binding, 7, 0), nullptr);
  EXPECT_EQ(mixture_entry_view(*binding, 0, 1), nullptr);
  // A second binding is made so that the rate can be cleared without changing the first. Its
  // indices are valid, so the null below comes from the zero rate alone.
  auto unbound = bind_mixture_rate(*shape, std::nullopt);
  ASSERT_TRUE(unbound.has_value());
  unbound->sample_rate = 0.0;
  EXPECT_EQ(mixture_entry_view(*unbound, 0, 0), nullptr);
}

// B and its derivative per cycle at theta, in MPFR.
void waveform(std::span<const interval::HarmonicCoefficient> harmonics, double theta,
              mpfr_ptr value, mpfr_ptr slope) {
  // At 192 bits, against a double's 53, the rounding of this reference is tiny beside the bounds
  // under test.
  refs::BigFloat pi2(192), angle(192), c(192), s(192), t(192);
  mpfr_const_pi(pi2.get(), MPFR_RNDN);
  mpfr_mul_ui(pi2.get(), pi2.get(), 2, MPFR_RNDN);
  mpfr_set_zero(value, 1);
  mpfr_set_zero(slope, 1);
  for (std::size_t k = 1; k <= harmonics.size(); ++k) {
    // The angle is rebuilt from two pi for each harmonic instead of being accumulated, so rounding
    // does not grow along the sum.
    mpfr_mul_d(angle.get(), pi2.get(), theta, MPFR_RNDN);
    mpfr_mul_ui(angle.get(), angle.get(), k, MPFR_RNDN);
    mpfr_sin_cos(s.get(), c.get(), angle.get(), MPFR_RNDN);
    const auto& h = harmonics[k - 1];
    // 2 (re cos - im sin) and its derivative -2 2 pi k (re sin + im cos).
    mpfr_mul_d(t.get(), c.get(), 2.0 * h.re, MPFR_RNDN);
    mpfr_add(value, value, t.get(), MPFR_RNDN);
    mpfr_mul_d(t.get(), s.get(), 2.0 * h.im, MPFR_RNDN);
    mpfr_sub(value, value, t.get(), MPFR_RNDN);
    mpfr_mul_d(t.get(), s.get(), h.re, MPFR_RNDN);
    mpfr_sub(slope, slope, t.get(), MPFR_RNDN);
    mpfr_mul_d(t.get(), c.get(), h.im, MPFR_RNDN);
    mpfr_sub(slope, slope, t.get(), MPFR_RNDN);
  }
  mpfr_mul(slope, slope, pi2.get(), MPFR_RNDN);
  mpfr_mul_ui(slope, slope, 2, MPFR_RNDN);
}

TEST(WavetableMixtureTemplate, BoundsHoldAgainstMpfr) {
  const auto mixture = template_of(random_mixture_spec(3, 256, 8));
  const auto& levels = mixture->harmonics.storage->levels;
  std::mt19937 random(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  refs::BigFloat value(192), slope(192), other(192), other_slope(192), d(192);
  // Both ends are inclusive, so a value that is exactly zero passes a bound of zero.
  const auto within = [](mpfr_srcptr x, double bound) {
    return mpfr_cmp_d(x, bound) <= 0 && mpfr_cmp_d(x, -bound) >= 0;
  };
  for (int point = 0; point < 40; ++point) {
    const double theta = unit(random);
    // Forty points over seven levels visit each level five or six times.
    const std::size_t k = point % levels.size();
    const auto& entries = levels[k].entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      waveform(entries[i].harmonics(), theta, value.get(), slope.get());
      EXPECT_TRUE(within(value.get(), mixture->amplitude_bound)) << k << " " << i;
      EXPECT_TRUE(within(slope.get(), mixture->slope_bound)) << k << " " << i;
      if (i + 1 < entries.size()) {
        // The value of entry i must stay in its own variable, since it is compared with the next
        // frame here and with the next level below.
        waveform(entries[i + 1].harmonics(), theta, other.get(), other_slope.get());
        mpfr_sub(d.get(), value.get(), other.get(), MPFR_RNDN);
        EXPECT_TRUE(within(d.get(), mixture->frame_step_bound)) << k << " " << i;
      }
      // The same frame index is used on both levels, so this difference comes from dropping
      // harmonics and not from changing frames.
      if (k + 1 < levels.size()) {
        waveform(levels[k + 1].entries[i].harmonics(), theta, other.get(), other_slope.get());
        mpfr_sub(d.get(), value.get(), other.get(), MPFR_RNDN);
        EXPECT_TRUE(within(d.get(), mixture->level_step_bounds[k])) << k << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
