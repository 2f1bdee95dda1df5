/*
 * Checks the planning, preparation and interval helpers behind wavetable mixtures. The planning
 * tests cover moment tables and frame tables, then their sum with other storage. Preparation takes
 * such a plan with matching frames, reserves one harmonic table from a budget and shares it among
 * the prepared models, so the tests follow the reservation until it is given back. The remaining
 * tests cover the frame weights and error bounds, where results are enclosures: most checks ask
 * that the true value lies inside, and exact equality is asked only where no rounding may widen
 * the result.
 */
#include "core/synth/sources/wavetable_mixture_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace veltrane::synth {
namespace {

using interval::Enclosure;
using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// A pair is a harmonic limit and a frame count. For {1, 1} there are 32 x 2 = 64 cells, 64 / 4 - 1
// = 15 nodes and 15 x 128 = 1920 node bytes. The 3 allocations are the list, the frame records and
// the one frame's nodes.
TEST(MomentTablePlan, EdgeCases) {
  const Pairs one{{1, 1}};
  const auto plan = plan_moment_tables(one);
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->tables.size(), 1u);
  const MomentTablePlan& t = plan->tables[0];
  EXPECT_EQ((std::vector<std::uint64_t>{t.frames, t.record_bytes, t.harmonic_limit, t.cells,
                                        t.nodes, t.node_bytes, t.frame_length}),
            (std::vector<std::uint64_t>{1, 40, 1, 64, 15, 1920, 64}));
  EXPECT_EQ(plan->size, (storage::StorageSize{16 + 40 + 1920, 3}));
  EXPECT_EQ(plan->list_bytes, 16u);

  struct Refusal {
    Pairs pairs;
    FrameSetPlanError error;
  };
  // The limit plus one must be a power of two: 2 gives 96 cells and is refused. The overflow rows
  // reach different products: 40 bytes a record passes 2^63 in the first, 32 x 2^59 cells is 2^64
  // in the second, and in the third the records still fit but the node bytes do not. The second
  // limit is far above 2047 too, yet overflow is what gets reported.
  const Refusal refusals[] = {
      {{}, FrameSetPlanError::InvalidFrameSet},
      {{{2, 1}}, FrameSetPlanError::InvalidFrameSet},  // 96 cells
      {{{0, 0}}, FrameSetPlanError::InvalidFrameSet},
      {{{2047, 1}, {4095, 1}}, FrameSetPlanError::InvalidFrameSet},
      {{{1, 230584300921369396ull}}, FrameSetPlanError::SizeOverflow},
      {{{576460752303423487ull, 1}}, FrameSetPlanError::SizeOverflow},
      {{{2047, 100000000000000000ull}}, FrameSetPlanError::SizeOverflow},
  };
  for (const Refusal& r : refusals) {
    const auto refused = plan_moment_tables(r.pairs);
    ASSERT_FALSE(refused.has_value()) << r.pairs.size();
    EXPECT_EQ(refused.error(), r.error);
  }
  // Limits 0 and 2047 are the ends of the rule.
  EXPECT_TRUE(plan_moment_tables(Pairs{{0, 2}, {2047, 3}}));
}

TEST(FrameSetStorage, FrameTableAndTotals) {
  struct Case {
    std::vector<FrameTableEntry> frames;
    bool accepted;
  };
  // A frame may have no harmonics as long as another has some; a table whose largest count is 0 is
  // refused, like an empty one. 2047 is the highest count accepted.
  const Case cases[] = {
      {{}, false},
      {{{1, 2047}}, true},
      {{{1, 2048}}, false},
      {{{1, 0}, {2, 0}}, false},
      {{{1, 5}, {2, 300}, {3, 0}}, true},
  };
  for (const Case& c : cases) {
    const auto plan = plan_frame_table(c.frames);
    EXPECT_EQ(plan.has_value(), c.accepted) << c.frames.size();
    if (!plan) {
      EXPECT_EQ(plan.error(), FrameSetPlanError::InvalidFrameSet);
    }
  }
  const auto plan = plan_frame_table(std::vector<FrameTableEntry>{{7, 5}, {8, 300}, {9, 1}});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->frame_count, 3u);
  EXPECT_EQ(plan->frame_table_bytes, 72u);
  EXPECT_EQ(plan->largest_harmonic_count, 300u);
  // The harmonic table is sized by the largest count, 300 here, and not by the sum of the counts.
  // It is reported beside the plan's size, which covers only the 3 x 24 bytes of the frame table.
  EXPECT_EQ(plan->harmonic_table_bytes, 300u * 384u);
  EXPECT_EQ(plan->size, (storage::StorageSize{72, 1}));

  const Pairs pairs{{1, 1}, {2, 1}};
  // The last argument says how many leading pairs to count, so the unusable second pair does no
  // harm when it is 1. That pair adds 1976 bytes in 3 allocations, plus 8 moment bytes in one
  // more.
  const auto total = sum_frame_set_storage(*plan, {100, 2}, pairs, 1);
  ASSERT_TRUE(total.has_value());
  EXPECT_EQ(total->moment_bytes, 8u);
  EXPECT_EQ(total->size, (storage::StorageSize{72 + 100 + 1976 + 8, 1 + 2 + 3 + 1}));
  // A count of 0 adds nothing and succeeds, although plan_moment_tables refuses an empty list; the
  // sum must not pass the empty case on to it.
  const auto none = sum_frame_set_storage(*plan, {100, 2}, pairs, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->size, (storage::StorageSize{172, 3}));
  // The second pair is 96 cells: the moment plan's error passes through.
  EXPECT_EQ(sum_frame_set_storage(*plan, {}, pairs, 2).error(), FrameSetPlanError::InvalidFrameSet);
  // The frame table's 72 bytes on top of the largest 64-bit value would wrap, so the sum has to
  // report overflow.
  EXPECT_EQ(sum_frame_set_storage(*plan, {~0ull, 0}, pairs, 1).error(),
            FrameSetPlanError::SizeOverflow);
}

// Identities run from 10 in order. The real parts are positive, so their sum at position 0 gives a
// useful lower limit for the bounds tested later.
std::vector<FrameSetFrame> frame_set(std::vector<std::uint64_t> counts) {
  std::vector<FrameSetFrame> frames;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    FrameSetFrame frame{10 + i, counts[i], {}};
    // Two entries a frame: the harmonics at full and at half strength.
    for (const double scale : {1.0, 0.5}) {
      std::vector<interval::HarmonicCoefficient> entry;
      for (std::uint64_t n = 1; n <= counts[i]; ++n) {
        entry.push_back({scale / static_cast<double>(n), -scale / static_cast<double>(2 * n)});
      }
      frame.harmonic_entries.push_back(std::move(entry));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

FrameTablePlan plan_of(const std::vector<FrameSetFrame>& frames) {
  std::vector<FrameTableEntry> entries;
  for (const FrameSetFrame& frame : frames)
    entries.push_back({frame.identity, frame.harmonic_count});
  // The counts must be ones plan_frame_table accepts, because the result is used without a test.
  return *plan_frame_table(entries);
}

TEST(PrepareFrameSet, PreparesEveryEntryOnOneReservedTable) {
  auto budget = storage::new_synthesis_budget({1 << 20, 100});
  const auto frames = frame_set({3, 7});
  {
    // The inner scope ends the life of the prepared set before the budget is read again at the
    // end.
    const auto prepared = prepare_frame_set(plan_of(frames), frames, budget);
    ASSERT_TRUE(prepared.has_value());
    // Only the shared table is charged: 7 rows of 384 bytes, 2688 in one allocation, however many
    // entries use it.
    EXPECT_EQ(budget->retained(), (storage::StorageSize{7 * 384, 1}));
    ASSERT_NE(prepared->harmonic_table, nullptr);
    EXPECT_EQ(prepared->harmonic_table->rows.size(), 7u);
    ASSERT_EQ(prepared->preparations.size(), 2u);
    ASSERT_EQ(prepared->frames.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
      EXPECT_EQ(prepared->frames[f].identity, 10 + f);
      ASSERT_EQ(prepared->preparations[f].size(), 2u);
      for (std::size_t e = 0; e < 2; ++e) {
        const interval::PeriodicTaylorModel& model = prepared->preparations[f][e];
        EXPECT_EQ(model.state, interval::TaylorModelState::General);
        // Each model refers to the same table, so the reservation must last as long as a model
        // still uses it.
        EXPECT_EQ(model.table, prepared->harmonic_table);
        // The bound lies between the value at 0, 2 sum re(c_n), and the
        // majorant 2 sum (|re| + |im|).
        double at_zero = 0.0;
        double magnitude = 0.0;
        for (const auto& c : frames[f].harmonic_entries[e]) {
          at_zero += 2.0 * c.re;
          magnitude += 2.0 * (std::abs(c.re) + std::abs(c.im));
        }
        // For the 3-harmonic frame at full strength the bound must lie between 2 x (1 + 1/2 +
        // 1/3), about 3.67, and 5.5. The small factor on the upper side leaves room for outward
        // rounding.
        EXPECT_GE(model.derivative_bounds[0], at_zero);
        EXPECT_LE(model.derivative_bounds[0], magnitude * (1.0 + 1e-12));
      }
    }
  }
  // The reservation goes with the last preparation.
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

TEST(PrepareFrameSet, RefusalsGiveTheReservationBack) {
  auto budget = storage::new_synthesis_budget({1 << 20, 100});
  const auto frames = frame_set({3, 7});
  const FrameTablePlan plan = plan_of(frames);
  auto renamed = frames;
  renamed[1].identity = 99;
  auto recounted = frames;
  recounted[0].harmonic_count = 4;
  auto nonfinite = frames;
  // The bad value is in the last entry of the last frame, so a check that stops after the first
  // frame or entry would let it through.
  nonfinite[1].harmonic_entries[1][2].im = std::numeric_limits<double>::quiet_NaN();
  // More harmonics than the shared table has rows.
  auto too_long = frames;
  // The table has 7 rows, from the plan's largest count, so 8 harmonics is the shortest entry that
  // runs past it.
  too_long[0].harmonic_entries[0].resize(8, {0.25, 0.0});
  auto empty_entry = frames;
  empty_entry[0].harmonic_entries[1].clear();
  struct Case {
    const char* name;
    std::vector<FrameSetFrame> frames;
    std::shared_ptr<storage::SynthesisBudget> budget;
  };
  // The last row's budget is one byte below the 2688 needed. The other rows share one budget, so a
  // reservation kept by one of them would also show up in the rows after it.
  const Case cases[] = {
      {"one frame short", {frames[0]}, budget},
      {"another identity", renamed, budget},
      {"another harmonic count", recounted, budget},
      {"a non-finite coefficient", nonfinite, budget},
      {"an entry longer than the table", too_long, budget},
      {"an empty entry", empty_entry, budget},
      {"a budget too small", frames, storage::new_synthesis_budget({7 * 384 - 1, 100})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(prepare_frame_set(plan, c.frames, c.budget).has_value()) << c.name;
    EXPECT_EQ(c.budget->retained(), storage::StorageSize{}) << c.name;
  }
}

// The ends count as inside, and a NaN on either side gives false, so a broken enclosure cannot
// pass.
bool contains(const Enclosure& e, double x) { return e.lower <= x && x <= e.upper; }

TEST(FrameMixtureAt, SingleAndPairCases) {
  // At 0.25 between frames 3 and 4 the first weighs 1 - 0.25 = 0.75 and the second 0.25.
  const FrameMixture quarter = frame_mixture_at(3, 4, 1, 0.25);
  ASSERT_FALSE(quarter.single());
  EXPECT_EQ(quarter.first.frame, 3u);
  EXPECT_EQ(quarter.second.frame, 4u);
  EXPECT_TRUE(contains(quarter.first.weight, 0.75));
  EXPECT_TRUE(contains(quarter.second.weight, 0.25));
  // signbit also sees the sign of a negative zero, which a comparison with 0 would miss.
  EXPECT_TRUE(std::signbit(quarter.first.lead) && std::signbit(quarter.first.trail));
  EXPECT_FALSE(std::signbit(quarter.second.lead));

  struct Case {
    std::uint64_t a, b;
    double t;
    std::uint64_t frame;
  };
  // Position 1 leaves only the second frame, position 0 only the first, and two equal frames merge
  // at any position. The weight is then exactly 1, with no rounding margin.
  for (const Case& c : {Case{3, 4, 1.0, 4}, Case{3, 4, 0.0, 3}, Case{5, 5, 0.4, 5}}) {
    const FrameMixture single = frame_mixture_at(c.a, c.b, 1, c.t);
    ASSERT_TRUE(single.single()) << c.t;
    EXPECT_EQ(single.first.frame, c.frame);
    EXPECT_EQ(single.first.weight.lower, 1.0);
    EXPECT_EQ(single.first.weight.upper, 1.0);
  }
  const FrameMixture unknown = frame_mixture_at(0, 1, 0, std::nan(""));
  // With no usable position the weights become unbounded rather than NaN, so bounds built on them
  // stay valid though useless.
  EXPECT_TRUE(std::isinf(unknown.first.weight.upper) && std::isinf(unknown.second.weight.lower));
}

TEST(MixtureBounds, PositionRoundingAndDifference) {
  EXPECT_EQ(position_error_bound(-2.0, 0.5, 0.5, 1.0).upper, 0.0);
  EXPECT_EQ(position_error_bound(3.0, 4.0, 0.5, 1.0).upper, 0.0);
  const Enclosure inside = position_error_bound(0.25, 0.75, 0.5, 1.0);
  EXPECT_GT(inside.lower, 0.0);
  EXPECT_LT(inside.upper, 1e-15);
  // An infinite argument still gives a finite upper bound, here 1.
  EXPECT_EQ(position_error_bound(0.0, std::numeric_limits<double>::infinity(), 0.5, 1.0).upper,
            1.0);

  // 2^-1074 is the smallest positive double. Even a zero magnitude keeps this allowance, so it
  // never vanishes; for 8 the allowance must cover 8 x 2^-53 = 2^-50.
  EXPECT_EQ(rounding_allowance(0.0).lower, 0x1p-1074);
  EXPECT_EQ(rounding_allowance(0.0).upper, 0x1p-1074);
  EXPECT_TRUE(contains(rounding_allowance(8.0), 8.0 * 0x1p-53));

  using Coefficients = std::vector<std::pair<double, double>>;
  const Coefficients a{{0.5, -0.25}, {0.125, 0.0}};
  // Equal inputs must give exactly 0, with no upward rounding, while the shorter of two lists
  // counts as filled up with zeros, as the unit case below shows.
  EXPECT_EQ(frame_difference_bound(a, a), 0.0);
  EXPECT_EQ(frame_difference_bound({}, {}), 0.0);
  const double unit = frame_difference_bound(Coefficients{{1.0, 0.0}}, {});
  // The exact bound is 2 x |1| = 2; the result must be strictly above it because it is rounded
  // outward.
  EXPECT_GT(unit, 2.0);
  EXPECT_LT(unit, 2.0 + 1e-14);
  // A hundred harmonics 0.01 apart: the waveforms can differ by 2, which the
  // bound must cover.
  const Coefficients zeros(100, {0.0, 0.0});
  const Coefficients close(100, {0.01, 0.0});
  // The magnitudes have to be added: 2 x 100 x 0.01 = 2. A root of summed squares would give only
  // 2 x 0.1 = 0.2 and fail to cover the peak where the harmonics line up.
  EXPECT_GE(frame_difference_bound(zeros, close), 2.0);
}

TEST(MixtureBounds, ComplementOfAWeightedInterval) {
  // The complement mirrors the interval about 0, so the ends change sign and swap places: -1 to 3
  // becomes -3 to 1. The weight becomes 1 - 0.25 and the kind is kept.
  const WeightedInterval c = complement_weighted_interval({-1.0, 3.0, {0.25, 0.25}, 1});
  EXPECT_EQ(c.lower, -3.0);
  EXPECT_EQ(c.upper, 1.0);
  EXPECT_TRUE(contains(c.weight, 0.75));
  EXPECT_EQ(c.kind, 1);
  const WeightedInterval exact = complement_weighted_interval({0.0, 1.0, {0.0, 0.0}, 0});
  // Taking 0 from 1 is exact, so the weight must not be widened.
  EXPECT_EQ(exact.weight.lower, 1.0);
  EXPECT_EQ(exact.weight.upper, 1.0);
  // Reversed ends and a NaN end both give the single-member kind. A plain lower > upper test would
  // miss the NaN, since that comparison is false.
  EXPECT_EQ(complement_weighted_interval({2.0, 1.0, {0.0, 0.0}, 0}).kind, kSingleMemberKind);
  EXPECT_EQ(complement_weighted_interval({0.0, std::nan(""), {0.0, 0.0}, 0}).kind,
            kSingleMemberKind);
}

}  // namespace
}  // namespace veltrane::synth
