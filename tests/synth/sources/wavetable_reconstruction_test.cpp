/*
 * Checks how wavetable frames are rebuilt as band-limited tables at several levels, and how
 * intervals of phase, position, frequency and rate are turned into enclosing output ranges. Specs
 * are prepared into shared storage, and an enclosure table is then built over that storage from
 * its per-level frame counts. Known sines and a digest pin the tables, while lease and allocation
 * tests pin what the storage keeps. The final test rebuilds the blended read from stored harmonics
 * in 192-bit arithmetic and requires the enclosures to contain it.
 */
#include "core/synth/sources/wavetable_reconstruction.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/sources/wavetable_bank.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/sources/random_wavetable.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;
namespace refs = interval::ref;

// All frames are the same sine plus a constant. The sum is formed in double and rounded to float
// once, which sets the accuracy that later comparisons can ask for.
WavetableSpec sine_spec(std::size_t frames, std::size_t length, float offset) {
  WavetableSpec spec;
  spec.id = 3;
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<float> frame(length);
    for (std::size_t j = 0; j < length; ++j) {
      const double x = static_cast<double>(j) / static_cast<double>(length);
      frame[j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * x) + offset);
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// Frames rich in harmonics, different per frame, within +/-4.
WavetableSpec random_reconstruction_spec(std::size_t frames, std::size_t length, unsigned seed) {
  return test::random_wavetable_spec(9, frames, length, seed);
}

std::shared_ptr<const WavetableReconstructionStorage> prepared(const WavetableSpec& spec) {
  auto storage = prepare_wavetable_reconstruction(spec);
  EXPECT_TRUE(storage.has_value());
  return *storage;
}

// The counts are read from the storage before the pointer is moved into the builder; reversing
// that order would read through an emptied pointer.
ReconstructionEnclosureTable table_of(std::shared_ptr<const WavetableReconstructionStorage> s) {
  std::vector<std::uint64_t> counts;
  for (const ReconstructionLevel& level : s->levels) counts.push_back(level.entries.size());
  auto table = build_reconstruction_enclosure_table(std::move(s), counts);
  EXPECT_TRUE(table.has_value());
  // The dereferenced result is not a local variable by name, so without std::move the table would
  // be copied.
  return std::move(*table);
}

// Shared endpoints count as inside. The outer interval comes first, and swapping the arguments
// reverses the meaning of a check.
bool inside(const Enclosure& outer, const Enclosure& inner) {
  return outer.lower <= inner.lower && inner.upper <= outer.upper;
}

TEST(WavetableReconstruction, SineIsRebuiltAndOffsetVanishesAtEveryLevel) {
  // Harmonics start at index 1, so a constant offset has no place in the tables, and both offsets
  // must give the same pure sine.
  for (const float offset : {0.0f, 0.75f}) {
    const WavetableSpec spec = sine_spec(2, 256, offset);
    const auto storage = prepared(spec);
    ASSERT_EQ(storage->levels.size(), 7u);
    EXPECT_EQ(storage->id, 3u);
    for (const ReconstructionLevel& level : storage->levels) {
      ASSERT_EQ(level.entries.size(), 2u);
      // There are 32 cells for each of limit + 1 steps: a limit of 127 gives 4096 cells, and a
      // limit of 63 gives 2048.
      const std::size_t m = 32u * (level.harmonic_limit + 1u);
      for (const PeriodicTableEntry& entry : level.entries) {
        ASSERT_EQ(entry.cells().size(), m);
        // Coefficient 0 of a cell is its value at the cell's left edge, which is why it is
        // compared with the sine at j / m. Testing one cell in seven keeps the loop short.
        for (std::size_t j = 0; j < m; j += 7) {
          const double x = static_cast<double>(j) / static_cast<double>(m);
          // The source frame is a float sine, so its rounding stays in.
          EXPECT_NEAR(entry.cells()[j].c[0], std::sin(2.0 * std::numbers::pi * x), 2e-7)
              << "offset " << offset << " level limit " << level.harmonic_limit << " j " << j;
        }
        ASSERT_TRUE(entry.certificate.has_value());
        EXPECT_GT(entry.magnitude, 0.9);
      }
    }
  }
}

// The bytes of every cell of every table of a small asset, as this build
// makes them: a change to the reconstruction shows here first.
TEST(WavetableReconstruction, GoldenTableDigest) {
  WavetableSpec spec;
  spec.id = 1;
  for (int f = 0; f < 2; ++f) {
    std::vector<float> frame(256);
    for (std::size_t j = 0; j < frame.size(); ++j) {
      const double x = static_cast<double>(j) / 256.0;
      // The fifth harmonic has amplitude 0.25 in the first frame and 0.5 in the second, so
      // swapping the frames would change the digest.
      frame[j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * x) +
                                    0.25 * (f + 1) * std::cos(2.0 * std::numbers::pi * 5.0 * x));
    }
    spec.frames.push_back(std::move(frame));
  }
  const auto storage = prepared(spec);
  digest::Sha256 hash;
  for (const ReconstructionLevel& level : storage->levels) {
    for (const PeriodicTableEntry& entry : level.entries) {
      for (const interval::CellPolynomial& cell : entry.cells()) {
        // The hash covers levels, entries, cells and coefficients in stored order. Raw bits are
        // hashed, so even a last-bit change or a different sign on a zero shows.
        for (const double c : cell.c) {
          std::array<std::uint8_t, 8> bytes{};
          const auto bits = std::bit_cast<std::uint64_t>(c);
          // Bytes are taken lowest first by shifting, which keeps the hashed sequence independent
          // of the machine's byte order.
          for (int b = 0; b < 8; ++b) bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
          hash.update(bytes);
        }
      }
    }
  }
  EXPECT_EQ(digest::to_hex(hash.finish()),
            "fb72c338e853ffb68d987f3f8fdad6169e5223ea646cb541673fb28ffe220ead");
}

TEST(WavetableReconstruction, SilentFrameHasMagnitudeZero) {
  WavetableSpec spec;
  // The samples are 0.5 and not zero: a constant frame has no harmonics from 1 upward, so it must
  // count as silent too.
  spec.frames.assign(1, std::vector<float>(256, 0.5f));
  const auto storage = prepared(spec);
  for (const ReconstructionLevel& level : storage->levels) {
    EXPECT_EQ(level.entries[0].magnitude, 0.0);
  }
}

TEST(WavetableReconstruction, LeaseMustHoldTheShapeExactly) {
  const WavetableSpec spec = sine_spec(1, 256, 0.0f);
  const auto shape = reconstruction_storage_shape(spec);
  ASSERT_TRUE(shape.has_value());
  // One byte under and one byte over are both refused, so the lease is matched for equality and
  // not for being large enough.
  for (const std::int64_t delta : {-1, 1}) {
    storage::StorageSize size = shape->size;
    size.bytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(size.bytes) + delta);
    EXPECT_THAT(
        [&] {
          build_reconstruction_storage(*shape, storage::SynthesisReservation::unbudgeted(size));
        },
        test::ThrowsInternalError(std::string(kReconstructionLeaseText)));
  }
  // The accepted lease stays inside the storage, which ties the return of the resources to the
  // storage's lifetime.
  auto storage =
      build_reconstruction_storage(*shape, storage::SynthesisReservation::unbudgeted(shape->size));
  ASSERT_TRUE(storage->resource_lease.has_value());
  EXPECT_EQ(storage->resource_lease->size(), shape->size);
}

// What the storage keeps is what its shape charges: the record (holding the
// level list), one entry list per level and one block per entry; working
// arrays are gone when the build returns. The lease goes back with the last
// reference.
TEST(WavetableReconstruction, BuildKeepsExactlyTheChargedAllocations) {
  struct Case {
    std::size_t frames;
    std::size_t length;
    std::uint64_t allocations;
  };
  // The counts follow 1 + levels + levels x frames. For 2 x 256 that is 1 + 7 + 14 = 22, and for 3
  // x 1024 it is 1 + 9 + 27 = 37.
  for (const Case& c : {Case{2, 256, 22}, Case{1, 256, 15}, Case{3, 1024, 37}, Case{5, 512, 49}}) {
    const WavetableSpec spec = test::random_wavetable_spec(1, c.frames, c.length, 11);
    const auto shape = reconstruction_storage_shape(spec);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->size.allocations, c.allocations) << c.length;
    auto budget = storage::new_synthesis_budget({std::uint64_t{1} << 32, 1000000});
    auto lease = storage::try_reserve_synthesis_resources(budget, shape->size);
    ASSERT_TRUE(lease.has_value());
    // Declared outside the counting block so that the storage is still alive when the budget is
    // checked afterwards.
    std::shared_ptr<const WavetableReconstructionStorage> storage;
    {
      test::AllocationCounter counter;
      storage = build_reconstruction_storage(*shape, std::move(*lease));
      // Working arrays are both allocated and freed during the build, so they cancel out of this
      // difference.
      EXPECT_EQ(counter.allocations() - counter.frees(), c.allocations) << c.length;
    }
    EXPECT_EQ(budget->retained(), shape->size);
    // This was the last reference, so dropping it releases the lease and brings the budget back to
    // zero.
    storage.reset();
    EXPECT_EQ(budget->retained(), (storage::StorageSize{0, 0}));
  }
}

TEST(WavetableReconstruction, InvalidAssetGivesItsValidationText) {
  WavetableSpec spec;
  // The samples are valid zeros, so the length of 300 is what gets refused; the accepted lengths
  // in these tests are powers of two.
  spec.frames.assign(1, std::vector<float>(300, 0.0f));
  const auto storage = prepare_wavetable_reconstruction(spec);
  ASSERT_FALSE(storage.has_value());
  EXPECT_EQ(storage.error(), kWavetableFrameSizeText);
}

TEST(WavetableReconstructionEnclosure, TableNeedsTheStorageFrameCounts) {
  const auto storage = prepared(sine_spec(2, 256, 0.0f));
  // Six counts for seven levels fail on the list's length. The next attempt has seven counts but a
  // wrong value at index 3, so the values are compared as well.
  EXPECT_FALSE(build_reconstruction_enclosure_table(storage, std::vector<std::uint64_t>(6, 2)));
  std::vector<std::uint64_t> counts(7, 2);
  counts[3] = 1;
  EXPECT_FALSE(build_reconstruction_enclosure_table(storage, counts));
  const auto table =
      build_reconstruction_enclosure_table(storage, std::vector<std::uint64_t>(7, 2));
  ASSERT_TRUE(table.has_value());
  for (const auto& level : table->ranges) {
    // A unit sine's whole-period range, within the float rounding of its
    // samples and the outward range of each cell polynomial.
    for (const Enclosure& range : level) {
      // The first check stops the range from being too wide and the second from being too narrow;
      // a range that merely contained the sine would pass the second alone.
      EXPECT_TRUE(inside({-1.0 - 1e-2, 1.0 + 1e-2}, range)) << range;
      EXPECT_TRUE(inside(range, {-1.0 + 1e-6, 1.0 - 1e-6})) << range;
    }
  }
}

// Frames of different constants blended over a sine: frame i is (i + 1) sin.
WavetableSpec scaled_sines(std::size_t frames) {
  WavetableSpec spec = sine_spec(frames, 256, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    // Scaling by f + 1 gives the frames peaks of 1, 2 and 3, so a blended peak tells which frames
    // were read and with what weight.
    for (float& s : spec.frames[f]) s *= static_cast<float>(f + 1);
  }
  return spec;
}

TEST(WavetableReconstructionEnclosure, PositionIntervalsPickTheirFrames) {
  const ReconstructionEnclosureTable table = table_of(prepared(scaled_sines(3)));
  // Phase a quarter turn: every frame sits at its peak (f + 1).
  const Enclosure peak{0.25, 0.25};
  struct Case {
    Enclosure position;
    double low;
    double high;
  };
  // Positions from 0 to 1 span the three frames, so 0.25 falls halfway between the first two and
  // gives 1.5. Positions outside that span are held at the nearest end frame.
  const Case cases[] = {
      {{0.5, 0.5}, 2.0, 2.0},  // frame 1 alone
      {{0.0, 0.0}, 1.0, 1.0},   {{1.0, 1.0}, 3.0, 3.0},
      {{0.25, 0.25}, 1.5, 1.5}, {{0.0, 1.0}, 1.0, 3.0},  // the hull over both pairs
      {{-3.0, -1.0}, 1.0, 1.0}, {{2.0, 5.0}, 3.0, 3.0},
  };
  for (const Case& c : cases) {
    const auto read = level_enclosure_read(table, 0, peak, c.position);
    ASSERT_TRUE(read.has_value());
    EXPECT_NEAR(read->lower, c.low, 1e-6) << c.position;
    EXPECT_NEAR(read->upper, c.high, 1e-6) << c.position;
  }
}

TEST(WavetableReconstructionEnclosure, FrequencyAndRateCases) {
  const ReconstructionEnclosureTable table =
      table_of(prepared(random_reconstruction_spec(2, 256, 4)));
  const Enclosure phase{0.1, 0.13};
  const Enclosure position{0.2, 0.4};
  // Frequency enters by magnitude. The interval from -100 to 50 crosses zero, so its magnitudes
  // run from 0 to 100 and the answer must match that interval bit for bit.
  const auto folded =
      reconstruction_enclosure_read(table, phase, position, {-100.0, 50.0}, 48000.0);
  const auto magnitudes =
      reconstruction_enclosure_read(table, phase, position, {0.0, 100.0}, 48000.0);
  ASSERT_TRUE(folded && magnitudes);
  EXPECT_TRUE(refs::same_bits(*folded, *magnitudes));
  // An interval wholly below zero has its ends swapped when folded: -100 to -20 becomes 20 to 100.
  const auto negative =
      reconstruction_enclosure_read(table, phase, position, {-100.0, -20.0}, 48000.0);
  const auto positive =
      reconstruction_enclosure_read(table, phase, position, {20.0, 100.0}, 48000.0);
  ASSERT_TRUE(negative && positive);
  EXPECT_TRUE(refs::same_bits(*negative, *positive));

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double rate : {0.0, -48000.0, inf, nan}) {
    EXPECT_FALSE(reconstruction_enclosure_read(table, phase, position, {0.0, 100.0}, rate)) << rate;
  }
  // With a valid rate, a non-finite end in phase, position or frequency is refused in turn, so
  // each argument has its own check.
  EXPECT_FALSE(reconstruction_enclosure_read(table, {0.0, inf}, position, {0.0, 1.0}, 48000.0));
  EXPECT_FALSE(reconstruction_enclosure_read(table, phase, {nan, 1.0}, {0.0, 1.0}, 48000.0));
  EXPECT_FALSE(reconstruction_enclosure_read(table, phase, position, {0.0, inf}, 48000.0));
  // Far above every band the last level answers alone.
  EXPECT_TRUE(reconstruction_enclosure_read(table, phase, position, {1e6, 2e6}, 48000.0));
}

// 2 Re sum c_k e^(2 pi i k theta) of one entry's stored harmonics, in MPFR.
void band_limited(const PeriodicTableEntry& entry, double theta, mpfr_ptr out) {
  refs::BigFloat angle(192), c(192), s(192), term(192), pi2(192);
  mpfr_const_pi(pi2.get(), MPFR_RNDN);
  mpfr_mul_ui(pi2.get(), pi2.get(), 2, MPFR_RNDN);
  mpfr_set_zero(out, 1);
  // The stored list starts at harmonic 1, so element k - 1 belongs to harmonic k and no constant
  // term is added.
  const auto harmonics = entry.harmonics();
  for (std::size_t k = 1; k <= harmonics.size(); ++k) {
    mpfr_mul_d(angle.get(), pi2.get(), theta, MPFR_RNDN);
    mpfr_mul_ui(angle.get(), angle.get(), k, MPFR_RNDN);
    mpfr_sin_cos(s.get(), c.get(), angle.get(), MPFR_RNDN);
    mpfr_mul_d(term.get(), c.get(), harmonics[k - 1].re, MPFR_RNDN);
    mpfr_add(out, out, term.get(), MPFR_RNDN);
    mpfr_mul_d(term.get(), s.get(), harmonics[k - 1].im, MPFR_RNDN);
    mpfr_sub(out, out, term.get(), MPFR_RNDN);
  }
  // The loop sums re cos - im sin, the real part of each term; the common factor 2 is applied once
  // here.
  mpfr_mul_ui(out, out, 2, MPFR_RNDN);
}

// a + (b - a) w in MPFR, into a.
void mix(mpfr_ptr a, mpfr_srcptr b, double w) {
  // The difference goes into a separate variable because a is both an input and the result, and
  // its old value is still needed for the final addition.
  refs::BigFloat d(192);
  mpfr_sub(d.get(), b, a, MPFR_RNDN);
  mpfr_mul_d(d.get(), d.get(), w, MPFR_RNDN);
  mpfr_add(a, a, d.get(), MPFR_RNDN);
}

// The frame blend of one level at a position, as the bank read blends.
void level_value(const ReconstructionLevel& level, double theta, double position, mpfr_ptr out) {
  // With three frames, position 0.7 gives p = 1.4, so frames 1 and 2 are blended with weight 0.4.
  const double p = position * static_cast<double>(level.entries.size() - 1);
  const std::size_t i = static_cast<std::size_t>(std::floor(p));
  // At position 1 the lower frame is already the last one. The minimum keeps the index in range,
  // and the blend then has weight zero.
  const std::size_t j = std::min(i + 1, level.entries.size() - 1);
  refs::BigFloat b(192);
  band_limited(level.entries[i], theta, out);
  band_limited(level.entries[j], theta, b.get());
  mix(out, b.get(), p - static_cast<double>(i));
}

TEST(WavetableReconstructionEnclosure, ContainsTheBandLimitedReadAgainstMpfr) {
  const auto storage = prepared(random_reconstruction_spec(3, 256, 17));
  const ReconstructionEnclosureTable table = table_of(storage);
  // The tables lie within each certificate's total bound of the band-limited
  // signal; the reads bound the tables.
  double slack = 0.0;
  for (const auto& level : storage->levels) {
    for (const auto& entry : level.entries) {
      ASSERT_TRUE(entry.certificate.has_value());
      // The largest bound over the whole storage is used, so one margin serves whichever levels
      // and frames a read touches.
      slack = std::max(slack, entry.certificate->total_bound);
    }
  }
  const double rate = 48000.0;
  const double limit = 0.45 * rate;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 24; ++trial) {
    // The remainders of the trial number mix narrow and wide phases with single-point and wide
    // positions and frequencies. Phases start between -1 and 2, so periods other than the first
    // are covered.
    const double phase_width = trial % 2 == 0 ? 1e-3 : 0.2;
    const Enclosure phase{unit(random) * 3.0 - 1.0, 0.0};
    const Enclosure phase_interval{phase.lower, phase.lower + phase_width};
    const double c = unit(random);
    const Enclosure position{c, std::min(1.0, c + (trial % 3 == 0 ? 0.0 : 0.3 * unit(random)))};
    const double e = 40.0 + unit(random) * 3000.0;
    const Enclosure frequency{e, e * (1.0 + (trial % 4 == 0 ? 0.0 : unit(random)))};
    const auto read =
        reconstruction_enclosure_read(table, phase_interval, position, frequency, rate);
    ASSERT_TRUE(read.has_value());
    // nextafter pushes both ends outward by one step to make up for the rounding of the
    // subtraction and the addition.
    const Enclosure widened{std::nextafter(read->lower - slack, -1e300),
                            std::nextafter(read->upper + slack, 1e300)};
    for (int point = 0; point < 6; ++point) {
      const double theta = phase_interval.lower + unit(random) * phase_width;
      const double p = position.lower + unit(random) * (position.upper - position.lower);
      const double f = frequency.lower + unit(random) * (frequency.upper - frequency.lower);
      // Picks the first level whose highest harmonic stays at or below the limit. At 200 Hz, 127 x
      // 200 = 25400 exceeds 21600 but 63 x 200 = 12600 does not, so k is 1.
      std::size_t k = 0;
      while (k + 1 < storage->levels.size() && limit < storage->levels[k].harmonic_limit * f) ++k;
      refs::BigFloat value(192), next(192);
      level_value(storage->levels[k], theta, p, value.get());
      if (k + 1 < storage->levels.size()) {
        // The blend runs from the previous level's edge to this level's own. For 200 Hz that is
        // 170.08 to 342.86, so t is about 0.173. Level 0 has no previous edge and uses half of its
        // upper one.
        const double upper = limit / storage->levels[k].harmonic_limit;
        const double lower = k == 0 ? upper / 2.0 : limit / storage->levels[k - 1].harmonic_limit;
        const double t = std::clamp((f - lower) / (upper - lower), 0.0, 1.0);
        level_value(storage->levels[k + 1], theta, p, next.get());
        mix(value.get(), next.get(), t);
      }
      EXPECT_TRUE(refs::contains(widened, value.get()))
          << "trial " << trial << " theta " << theta << " position " << p << " f " << f << " "
          << *read << " value " << mpfr_get_d(value.get(), MPFR_RNDN);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
