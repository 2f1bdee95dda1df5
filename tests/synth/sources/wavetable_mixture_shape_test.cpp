/*
 * Checks the level layout and the byte and allocation counts computed for wavetable assets, and
 * the errors returned for unusable ones. spec_of builds an asset, while limits_for and
 * expected_sizing work out the charges apart from the tested functions, so a changed size rule has
 * to be changed here as well. The storage shape is tested by itself first; the mixture test then
 * uses it as one term of a total, next to the template and the workspace. mixture_template_sizing
 * is also given hand-written levels, to reach refusals that hang on a single field.
 */
#include "core/synth/sources/wavetable_mixture_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::StorageSize;

// Every sample is the same finite value, so only the frame count and length decide whether the
// asset is accepted. Zero frames gives an empty list, which the invalid cases use.
WavetableSpec spec_of(std::size_t frames, std::size_t length) {
  WavetableSpec spec;
  spec.id = 11;
  spec.frames.assign(frames, std::vector<float>(length, 0.125f));
  return spec;
}

// The level limits b = N/2 - 1, halving down to 1, computed here on their own.
std::vector<std::uint64_t> limits_for(std::uint64_t length) {
  std::vector<std::uint64_t> limits;
  // Integer halving keeps each limit one below a power of two: 256 gives 127, 63, 31, 15, 7, 3, 1,
  // and 1 / 2 = 0 then ends the loop. The length must be at least 2, because the unsigned
  // subtraction would wrap below that.
  for (std::uint64_t b = length / 2 - 1; b >= 1; b /= 2) limits.push_back(b);
  return limits;
}

TEST(WavetableReconstructionShape, LevelsFollowTheTableRule) {
  struct Case {
    std::size_t length;
    std::vector<std::uint64_t> table_lengths;
    std::vector<std::uint32_t> limits;
  };
  // A limit b goes with a table of 32 (b + 1) entries, so 127 needs 4096 and 1 needs 64. The two
  // lengths have 7 and 11 levels.
  const Case cases[] = {
      {256, {4096, 2048, 1024, 512, 256, 128, 64}, {127, 63, 31, 15, 7, 3, 1}},
      {4096,
       {65536, 32768, 16384, 8192, 4096, 2048, 1024, 512, 256, 128, 64},
       {2047, 1023, 511, 255, 127, 63, 31, 15, 7, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const WavetableSpec spec = spec_of(2, c.length);
    auto shape = reconstruction_storage_shape(spec);
    ASSERT_TRUE(shape.has_value());
    // The shape points at the caller's spec, so the spec has to outlive it; the tests keep it in a
    // named local for that reason.
    EXPECT_EQ(shape->spec, &spec);
    // This must stop the test on a mismatch, since the loop below indexes levels by the expected
    // count.
    ASSERT_EQ(shape->levels.size(), c.limits.size());
    for (std::size_t k = 0; k < c.limits.size(); ++k) {
      EXPECT_EQ(shape->levels[k].frame_count, 2u);
      EXPECT_EQ(shape->levels[k].table_length, c.table_lengths[k]);
      EXPECT_EQ(shape->levels[k].entry_bytes, 64 * c.table_lengths[k]);
      EXPECT_EQ(shape->levels[k].harmonic_limit, c.limits[k]);
    }
  }
}

TEST(WavetableReconstructionShape, ChargesEntriesReferencesAndLevelRecords) {
  // Two frames of 256 samples: 2 x (64 M + 16) per level over M = 4096 ... 64,
  // plus 168 bytes of level records; 7 x 3 + 1 allocations.
  const WavetableSpec spec = spec_of(2, 256);
  auto shape = reconstruction_storage_shape(spec);
  ASSERT_TRUE(shape.has_value());
  // The 168 bytes are 7 level records of 24. The table lengths add up to 8128, so the total is 168
  // + 2 x (64 x 8128 + 7 x 16) = 1040776 bytes.
  std::uint64_t bytes = 168;
  for (std::uint64_t m = 4096; m >= 64; m /= 2) bytes += 2 * (64 * m + 16);
  EXPECT_EQ(shape->size, (StorageSize{bytes, 22}));

  for (std::size_t frames : {1u, 16u}) {
    for (std::size_t length : {512u, 4096u}) {
      // Keeps added sizes within 65536 samples an asset; 16 x 4096 meets that limit exactly and is
      // still sized.
      if (frames * length > 65536) continue;
      const WavetableSpec other = spec_of(frames, length);
      auto sized = reconstruction_storage_shape(other);
      ASSERT_TRUE(sized.has_value());
      const auto limits = limits_for(length);
      std::uint64_t total = 24 * limits.size();
      for (std::uint64_t b : limits) total += frames * (64 * 32 * (b + 1) + 16);
      // Each level makes one allocation per frame and one for itself, and the list of levels adds
      // the last one. For 16 frames of 4096 samples that is 11 x 17 + 1 = 188.
      EXPECT_EQ(sized->size, (StorageSize{total, limits.size() * (frames + 1) + 1}));
    }
  }
}

TEST(WavetableReconstructionShape, InvalidAssetsAreInvalidShapes) {
  // In order: no frames, a length that is not a power of two, 17 x 4096 = 69632 samples where
  // 65536 is accepted, and a length twice the longest one accepted above.
  std::vector<WavetableSpec> invalid{spec_of(0, 256), spec_of(1, 300), spec_of(17, 4096),
                                     spec_of(1, 8192)};
  invalid.push_back(spec_of(2, 256));
  // The NaN sits inside the second frame, so a check of only the first frame or the first sample
  // would miss it.
  invalid.back().frames[1][4] = std::numeric_limits<float>::quiet_NaN();
  for (const WavetableSpec& spec : invalid) {
    auto shape = reconstruction_storage_shape(spec);
    ASSERT_FALSE(shape.has_value());
    EXPECT_EQ(shape.error(), StorageLayoutError::InvalidShape);

    auto mixture = wavetable_mixture_shape(spec);
    ASSERT_FALSE(mixture.has_value());
    // The mixture shape passes the storage error on inside its own refusal type, so callers can
    // still tell an invalid asset from a template error.
    EXPECT_EQ(mixture.error(), WavetableMixtureShapeRefusal(StorageLayoutError::InvalidShape));
  }
}

// The template charges, recomputed from the rules on their own.
struct ExpectedSizing {
  StorageSize taylor, workspace, enclosure, moment_trees, level_steps, template_size;
};

// Builds each charge as one list over the levels plus the blocks each level owns. For 2 frames of
// 256 samples the 7 limits sum to 247, so taylor is 168 + 7 x 512 + 32 x 247 = 11656 bytes in 1 +
// 7 x 3 = 22 allocations. moment_trees has no list charge of its own and gets no starting value
// here, so its sums rely on StorageSize starting at zero.
ExpectedSizing expected_sizing(std::uint64_t frames, std::uint64_t length) {
  const auto limits = limits_for(length);
  const std::uint64_t levels = limits.size();
  ExpectedSizing e;
  e.taylor = {24 * levels, 1};
  e.enclosure = {16 * levels, 1};
  for (std::uint64_t b : limits) {
    const std::uint64_t n = 32 * (b + 1);
    e.taylor.bytes += frames * 256 + frames * 16 * b;
    e.taylor.allocations += 1 + frames;
    e.enclosure.bytes += 16 * frames;
    e.enclosure.allocations += 1;
    e.moment_trees.bytes += frames * 40 + frames * (n / 4 - 1) * 128;
    e.moment_trees.allocations += frames + 1;
  }
  // One workspace serves the levels in turn, so it is sized by the largest limit, which limits_for
  // puts first: 384 x 127 = 48768 bytes for length 256.
  e.workspace = {384 * limits.front(), 1};
  e.level_steps = {8 * levels, 1};
  // The workspace is left out of the template size and added separately in the total; including it
  // here would count it twice.
  e.template_size = {
      e.taylor.bytes + e.enclosure.bytes + e.moment_trees.bytes + e.level_steps.bytes,
      e.taylor.allocations + e.enclosure.allocations + e.moment_trees.allocations +
          e.level_steps.allocations};
  return e;
}

TEST(WavetableMixtureShape, TotalsCombineStorageTemplateAndWorkspace) {
  struct Case {
    std::size_t frames, length;
  };
  for (const Case& c : {Case{1, 256}, Case{2, 256}, Case{3, 1024}, Case{16, 4096}}) {
    SCOPED_TRACE(c.length);
    const WavetableSpec spec = spec_of(c.frames, c.length);
    auto shape = wavetable_mixture_shape(spec);
    ASSERT_TRUE(shape.has_value());
    const ExpectedSizing e = expected_sizing(c.frames, c.length);
    const WavetableMixtureSizing& s = shape->sizing;
    EXPECT_EQ(s.taylor, e.taylor);
    EXPECT_EQ(s.taylor_workspace, e.workspace);
    EXPECT_EQ(s.enclosure, e.enclosure);
    EXPECT_EQ(s.moment_trees, e.moment_trees);
    EXPECT_EQ(s.level_step_bounds, e.level_steps);
    EXPECT_EQ(s.template_size, e.template_size);
    EXPECT_EQ(s.largest_harmonic_limit, c.length / 2 - 1);

    auto storage_only = reconstruction_storage_shape(spec);
    ASSERT_TRUE(storage_only.has_value());
    EXPECT_EQ(shape->storage.size, storage_only->size);
    EXPECT_EQ(shape->storage.spec, &spec);
    EXPECT_EQ(shape->size.bytes,
              storage_only->size.bytes + e.template_size.bytes + e.workspace.bytes);
    EXPECT_EQ(shape->size.allocations, storage_only->size.allocations +
                                           e.template_size.allocations + e.workspace.allocations);

    const auto limits = limits_for(c.length);
    // The plan has one row per level, in the same falling order as the limits, so row k can be
    // compared with limits[k].
    ASSERT_EQ(s.moment_tree_plan.size(), limits.size());
    for (std::size_t k = 0; k < limits.size(); ++k) {
      const MomentTreePlanRow& row = s.moment_tree_plan[k];
      const std::uint64_t n = 32 * (limits[k] + 1);
      EXPECT_EQ(row.frames, c.frames);
      EXPECT_EQ(row.frame_record_bytes, c.frames * 40);
      EXPECT_EQ(row.harmonic_limit, limits[k]);
      EXPECT_EQ(row.cells_per_frame, n);
      // For the last level, limit 1, n is 64 and each frame has 64 / 4 - 1 = 15 nodes, or 1920
      // bytes.
      EXPECT_EQ(row.node_count, n / 4 - 1);
      EXPECT_EQ(row.node_bytes_per_frame, (n / 4 - 1) * 128);
      EXPECT_EQ(row.frame_length, n);
    }
  }
}

TEST(WavetableMixtureShape, TemplateSizingRefusals) {
  struct Case {
    const char* name;
    std::vector<ReconstructionLevelShape> levels;
    WavetableMixtureError expected;
  };
  // With 2^60 frames the 256 bytes charged per frame already come to 2^68, past 64 bits. The
  // overflow is reported as the Taylor step's error.
  const std::uint64_t huge = std::uint64_t{1} << 60;
  const Case cases[] = {
      {"harmonic limit 0",
       {{2, 4096, 262144, 127}, {2, 32, 2048, 0}},
       WavetableMixtureError::TaylorPreparation},
      {"harmonic limit 2048",
       {{1, 65568, 4196352, 2048}},
       WavetableMixtureError::TaylorPreparation},
      {"level without frames",
       {{2, 4096, 262144, 127}, {0, 2048, 131072, 63}},
       WavetableMixtureError::ReaderPreparation},
      {"limits are checked before frame counts",
       {{0, 4096, 262144, 127}, {1, 32, 2048, 0}},
       WavetableMixtureError::TaylorPreparation},
      {"overflowing frame count",
       {{huge, 4096, 262144, 127}},
       WavetableMixtureError::TaylorPreparation},
  };
  // Each row gives frame count, table length, entry bytes and harmonic limit. In the row with both
  // faults the frameless level comes first, yet the Taylor error wins, so limits are checked over
  // the whole list before frame counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sizing = mixture_template_sizing(c.levels);
    ASSERT_FALSE(sizing.has_value());
    EXPECT_EQ(sizing.error(), c.expected);
  }
  // 2047 is the largest accepted limit, one below the refused 2048, with 32 x 2048 = 65536
  // entries.
  const std::vector<ReconstructionLevelShape> boundary{{1, 65536, 4194304, 2047}};
  EXPECT_TRUE(mixture_template_sizing(boundary).has_value());
}

TEST(WavetableMixtureShape, ErrorTextsAreVariantNames) {
  const std::pair<WavetableMixtureError, const char*> cases[] = {
      {WavetableMixtureError::InvalidRate, "InvalidRate"},
      {WavetableMixtureError::UnsupportedArithmetic, "UnsupportedArithmetic"},
      {WavetableMixtureError::HarmonicPreparation, "HarmonicPreparation"},
      {WavetableMixtureError::TaylorPreparation, "TaylorPreparation"},
      {WavetableMixtureError::ReaderPreparation, "ReaderPreparation"},
      {WavetableMixtureError::NonfiniteBounds, "NonfiniteBounds"},
  };
  // A renamed error must change its text too, and a new one is covered only once it has a row
  // above.
  for (const auto& [error, text] : cases) EXPECT_EQ(error_text(error), text);
}

}  // namespace
}  // namespace veltrane::synth
