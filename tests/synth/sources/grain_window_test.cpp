/*
 * Checks grain windows from three sides: the value computed directly for an age, the sizes of the
 * cache storage, and the cached reads. A lookup turns width, peak, shape, length and birth
 * interval into a window that may carry an id for the memo or a link to a prepared table, and a
 * read then takes that window with an age. The direct value is the reference throughout: whichever
 * path a read takes, it must give the same bits.
 */
#include "core/synth/sources/grain_window.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace veltrane::synth {
namespace {

constexpr std::uint8_t kHann = 0, kTriangle = 1, kGaussian = 2, kTukey = 3;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Ages run from 0 to length - 1, and the peak lies at its fraction of that span: with length 101,
// a peak of 0.25 falls on age 25. A triangle peaking at 50 is at 25 / 50 = 0.5 by age 25.
TEST(GrainWindow, ValuesByShape) {
  struct Case {
    const char* name;
    std::uint64_t length;
    float width, peak;
    std::uint8_t shape;
    std::uint64_t age;
    double value;
  };
  const Case cases[] = {
      {"hann peak", 101, 0.5f, 0.5f, kHann, 50, 1.0},
      {"hann start", 101, 0.5f, 0.5f, kHann, 0, 0.0},
      {"hann end", 101, 0.5f, 0.5f, kHann, 100, 0.0},
      {"past the end", 101, 0.5f, 0.5f, kHann, 5000, 0.0},
      {"moved peak", 101, 0.5f, 0.25f, kHann, 25, 1.0},
      {"triangle peak", 101, 0.5f, 0.25f, kTriangle, 25, 1.0},
      {"triangle half way up", 101, 0.5f, 0.5f, kTriangle, 25, 0.5},
      {"gaussian peak", 101, 0.3f, 0.5f, kGaussian, 50, 1.0},
      {"gaussian end", 101, 0.05f, 0.5f, kGaussian, 100, 0.0},
      {"tukey flat top", 1001, 0.05f, 0.5f, kTukey, 26, 1.0},
  };
  for (const Case& c : cases) {
    const GrainWindow w = make_grain_window(c.length, c.width, c.peak, c.shape);
    EXPECT_NEAR(grain_window_value(w, c.age), c.value, 1e-15) << c.name;
  }
  // The Gaussian reaches 0 at its ends, whatever its width.
  for (const float width : {0.05f, 0.5f, 1.0f}) {
    // Ages 1 and 99999 are one step inside the ends. A wide Gaussian that was merely cut off would
    // still be far from 0 there.
    const GrainWindow w = make_grain_window(100001, width, 0.5f, kGaussian);
    EXPECT_NEAR(grain_window_value(w, 1), 0.0, 1e-4) << width;
    EXPECT_NEAR(grain_window_value(w, 99999), 0.0, 1e-4) << width;
  }
  // A Tukey window of width 1 is the Hann window; one of width 0.05 tapers
  // over 2.5 % at each end only.
  const GrainWindow hann = make_grain_window(1001, 1.0f, 0.3f, kHann);
  const GrainWindow tukey = make_grain_window(1001, 1.0f, 0.3f, kTukey);
  const GrainWindow narrow = make_grain_window(1001, 0.05f, 0.5f, kTukey);
  for (std::uint64_t a = 0; a < 1001; ++a) {
    EXPECT_NEAR(grain_window_value(tukey, a), grain_window_value(hann, a), 1e-12) << a;
    if (a == 25 || a == 975) continue;  // the taper's edge, to rounding
    const bool taper = a < 25 || a > 975;
    EXPECT_EQ(grain_window_value(narrow, a) < 1.0, taper) << a;
  }
}

// The mask is one less than the number of memo entries, a power of two: 511 stands for 512, and
// five grains already need 1024. Below four grains there is no memo and the other sizes are 0 too.
TEST(GrainWindow, StorageLayouts) {
  struct Case {
    std::uint64_t grains, descriptors, value_slots, mask;
  };
  for (const Case c : {Case{1, 0, 0, 0}, Case{3, 0, 0, 0}, Case{4, 4, 632, 511},
                       Case{5, 5, 1270, 1023}, Case{64, 64, 10112, 8191}}) {
    const auto layout = grain_storage_layout(c.grains);
    ASSERT_TRUE(layout) << c.grains;
    EXPECT_EQ(*layout, (GrainStorageLayout{c.grains, c.descriptors, c.value_slots, c.mask}));
  }
  for (const std::uint64_t g : {0u, 65u})
    EXPECT_EQ(grain_storage_layout(g), tl::unexpected(storage::StorageLayoutError::InvalidShape));
}

TEST(GrainWindow, LookupRegistersWindowsInTurn) {
  GrainWindowCache cache = grain_window_cache_new(*grain_storage_layout(4), nullptr);
  const GrainWindow a = grain_window_lookup(cache, 0.5f, 0.5f, kHann, 4800, 1200.0);
  const GrainWindow b = grain_window_lookup(cache, 0.5f, 0.5f, kGaussian, 4800, 1200.0);
  const GrainWindow again = grain_window_lookup(cache, 0.5f, 0.5f, kHann, 4800, 1200.0);
  EXPECT_EQ(a.id, 1u);
  EXPECT_EQ(b.id, 2u);
  EXPECT_EQ(again.id, 1u);
  // 512 >= 4 x 1200 fails: the memo is indexed by age itself.
  EXPECT_FALSE(a.memo_index);
  // 512 >= 4 x 128 holds with equality. The window itself is found again under id 1, since the
  // interval is not part of its identity.
  EXPECT_TRUE(grain_window_lookup(cache, 0.5f, 0.5f, kHann, 4800, 128.0).memo_index);
  // Id 0 marks a window that is not registered; the triangle takes no id and no entry.
  EXPECT_EQ(grain_window_lookup(cache, 0.5f, 0.5f, kTriangle, 4800, 1200.0).id, 0u);
  // Four more windows overwrite the entries in turn: the first is gone.
  for (std::uint64_t n = 10; n < 13; ++n) grain_window_lookup(cache, 0.5f, 0.5f, kHann, n, 1.0);
  EXPECT_EQ(grain_window_lookup(cache, 0.5f, 0.5f, kHann, 4800, 1.0).id, 6u);
  EXPECT_EQ(cache.insertion, 2u);
  // Once the ids are used up nothing new registers.
  cache.next_id = UINT32_MAX;
  EXPECT_EQ(grain_window_lookup(cache, 0.5f, 0.5f, kHann, 99, 1.0).id, UINT32_MAX);
  EXPECT_EQ(cache.next_id, 0u);
  EXPECT_EQ(grain_window_lookup(cache, 0.5f, 0.5f, kHann, 98, 1.0).id, 0u);
  // A window equal to the prepared one takes the table.
  GrainWindowCache prepared = grain_window_cache_new(
      *grain_storage_layout(4), build_prepared_grain_window(4800, 0.5f, 0.5f, kHann, 4800));
  const GrainWindow p = grain_window_lookup(prepared, 0.5f, 0.5f, kHann, 4800, 1200.0);
  EXPECT_TRUE(p.prepared);
  EXPECT_EQ(p.id, 0u);
  EXPECT_FALSE(grain_window_lookup(prepared, 0.5f, 0.5f, kHann, 4801, 1200.0).prepared);
}

TEST(GrainWindow, MemoAndTableReadsEqualDirectValuesBitForBit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const bool used_up : {false, true}) {
    GrainWindowCache cache = grain_window_cache_new(*grain_storage_layout(8), nullptr);
    // Four ids remain, so the early rounds use them up and the later ones read unregistered
    // windows.
    if (used_up) cache.next_id = UINT32_MAX - 3;
    for (int round = 0; round < 200; ++round) {
      const float width = 0.05f + 0.95f * unit(random);
      const float peak = 0.05f + 0.9f * unit(random);
      const auto shape = static_cast<std::uint8_t>(random() % 4);
      const std::uint64_t length = 2 + random() % 5000;
      const double interval = 1.0 + 4000.0 * unit(random);
      const GrainWindow window = grain_window_lookup(cache, width, peak, shape, length, interval);
      for (int i = 0; i < 50; ++i) {
        // The range goes up to nine samples past the last age, where reads must also agree.
        const std::uint64_t age = random() % (length + 10);
        const std::uint64_t active = random() % 9;
        EXPECT_EQ(bits(grain_window_read(cache, window, age, active)),
                  bits(grain_window_value(window, age)))
            << used_up << " " << round << " " << age;
      }
    }
  }
  // A table shorter than its window computes the ages beyond it.
  GrainWindowCache cache = grain_window_cache_new(
      *grain_storage_layout(8), build_prepared_grain_window(1000, 0.3f, 0.4f, kGaussian, 600));
  const GrainWindow window = grain_window_lookup(cache, 0.3f, 0.4f, kGaussian, 1000, 10.0);
  ASSERT_TRUE(window.prepared);
  // Ages 0 to 599 come from the table, 600 to 999 are computed, and 1000 and 1001 lie past the
  // end.
  for (std::uint64_t age = 0; age < 1002; ++age)
    EXPECT_EQ(bits(grain_window_read(cache, window, age, 8)), bits(grain_window_value(window, age)))
        << age;
}

}  // namespace
}  // namespace veltrane::synth
