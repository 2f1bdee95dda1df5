/*
 * Exercises candidate generation against the warm poly session, from single draws up to whole
 * batches. A request is checked against a transaction, each target then gets a value from seed,
 * candidate index, node and parameter name, and the batch holds the resulting documents with their
 * changes. Selection takes one candidate out of a batch by index. The budget check is tested on
 * its own with plain numbers, so its limits can be reached without building large sounds.
 */
#include "core/sound/variation/variation_candidates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/sound/variation/draw.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "tests/sound/variation/variation_fixture.hpp"

namespace veltrane::sound {
namespace {

using namespace variation_test;

std::shared_ptr<const VariationRequest> shared(VariationRequest request) {
  return std::make_shared<const VariationRequest>(std::move(request));
}

// Validates first because draw_variation_value takes validated targets, which carry the baseline;
// a refused request throws out of must and fails the test.
std::vector<ValidatedVariationTarget> validated(const SoundEditTransaction& transaction,
                                                const VariationRequest& request) {
  return must(validate_variation_request(request, transaction));
}

float after32(const VariationChange& change) { return std::get<0>(change.after.number).value; }

TEST(VariationCandidates, EqualInputsGiveBitIdenticalCandidates) {
  const VariationRequest request =
      request_of({target_of(4, K::Cutoff, 200.0f, 9000.0f), target_of(1, K::Level, 0.0f, 1.0f),
                  target_of(1, K::Retrigger, 0.0f, 1.0f)},
                 0.75f, 8);
  std::vector<std::vector<SoundIdentity>> runs;
  for (int run = 0; run < 2; ++run) {
    // Each run builds its own session, so equal identities cannot come from state shared between
    // the runs.
    const SoundEditSession session = warm_poly_session();
    const auto batch = must(generate_variation_candidate_batch(
        begin_sound_edit_transaction(session, "Vary"), shared(request)));
    ASSERT_EQ(batch.candidates.size(), 8u);
    std::vector<SoundIdentity> identities;
    for (const auto& candidate : batch.candidates) {
      identities.push_back(candidate.document.identity());
      for (const auto& change : candidate.changes) {
        if (change.key.parameter.kind == K::Retrigger) {
          // Retrigger is an integer control, so a draw between 0 and 1 must land on a whole number
          // although it is stored as a float.
          EXPECT_EQ(after32(change), std::trunc(after32(change)));
        }
      }
    }
    runs.push_back(identities);
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Without this check a generator that ignores the candidate index would pass the comparison
  // above.
  EXPECT_NE(runs[0][0], runs[0][1]);
}

TEST(VariationCandidates, DrawnValuesFollowTheBoundsAndTheAmount) {
  const SoundEditSession session = warm_poly_session();
  const SoundEditTransaction transaction = begin_sound_edit_transaction(session, "Vary");
  // Equal bounds: exactly that value; amount 1 lands inside even when the
  // baseline (0.5) lies outside.
  for (std::uint8_t index = 0; index < 8; ++index) {
    // Validation uses amount 1 because the baseline 0.5 lies outside 0.25..0.25, but the draw uses
    // 0.6. A linear blend would give 0.5 + 0.6 * (0.25 - 0.5) = 0.35, so the exact 0.25 shows that
    // equal bounds take precedence over the amount.
    const auto equal =
        validated(transaction, request_of({target_of(1, K::Level, 0.25f, 0.25f)}, 1.0f));
    EXPECT_EQ(draw_variation_value(equal[0], 7, index, 0.6f, 48000),
              synth::ParameterValue::binary32(0.25f));
    const auto outside =
        validated(transaction, request_of({target_of(1, K::Level, 1.0f, 2.0f)}, 1.0f));
    const float value =
        std::get<0>(draw_variation_value(outside[0], 7, index, 1.0f, 48000).number).value;
    EXPECT_GE(value, 1.0f);
    EXPECT_LE(value, 2.0f);
  }
  // Amount 0.25: a quarter of the way from the baseline's position (the
  // default cutoff 1200) to the drawn position, on the logarithmic scale.
  const auto cutoff =
      validated(transaction, request_of({target_of(4, K::Cutoff, 100.0f, 10000.0f)}, 0.25f));
  for (std::uint8_t index = 0; index < 8; ++index) {
    const double unit = variation_draw_unit_for(7, index, 4, "cutoff");
    const double drawn = std::log(100.0) + unit * (std::log(10000.0) - std::log(100.0));
    // With a unit of 0.5 the drawn position is log(1000), and a quarter of the way from 1200 gives
    // 1200 * (1000 / 1200)^0.25, about 1146.5. A linear blend would give 1150 instead.
    const double expected = std::exp(std::log(1200.0) + 0.25 * (drawn - std::log(1200.0)));
    const double value =
        std::get<0>(draw_variation_value(cutoff[0], 7, index, 0.25f, 48000).number).value;
    // The ratio makes the tolerance relative, about 0.02 Hz at 1000 Hz, so one limit serves the
    // whole range of cutoffs.
    EXPECT_NEAR(value / expected, 1.0, 2e-5) << int{index};
    // Amount 1 lands on the drawn position itself; a unit of 0.5 would give
    // the geometric mean 1000.
    const double full =
        std::get<0>(draw_variation_value(cutoff[0], 7, index, 1.0f, 48000).number).value;
    EXPECT_NEAR(full / std::exp(drawn), 1.0, 2e-5) << int{index};
  }
}

TEST(VariationCandidates, AmountZeroKeepsTheSoundAndChangesNothing) {
  const SoundEditSession session = warm_poly_session();
  const auto batch = must(generate_variation_candidate_batch(
      begin_sound_edit_transaction(session, "Vary"),
      shared(request_of({target_of(4, K::Cutoff, 200.0f, 9000.0f)}, 0.0f, 3))));
  // Amount 0 does not shorten the batch: the three requested candidates exist, each with the
  // session's own document and no edit result.
  ASSERT_EQ(batch.candidates.size(), 3u);
  for (const auto& candidate : batch.candidates) {
    EXPECT_TRUE(candidate.changes.empty());
    EXPECT_FALSE(candidate.result.document);
    EXPECT_EQ(candidate.document.identity(), session.current.identity());
  }
}

TEST(VariationCandidates, BudgetAndCountAreCheckedFirst) {
  constexpr std::uint64_t kMiB = 1048576;
  struct BudgetCase {
    std::uint32_t count;
    std::uint64_t targets;
    std::uint64_t cost;
    std::uint64_t cold;
    std::optional<CandidateError> error;
  };
  // The limit is inclusive: 8 x 16 MiB is exactly 128 MiB and passes, while one further cold byte
  // is refused. 8 x 20 gives 160 MiB and fails, 6 x 20 gives 120 and fits. Twice UINT64_MAX does
  // not fit in 64 bits and must still be reported as Budget. Counts 0 and 9 fail as Count even at
  // a cost of one byte.
  const BudgetCase cases[] = {
      {8, 1, 20 * kMiB, 0, CandidateError::Budget},
      {6, 1, 20 * kMiB, 0, std::nullopt},
      {8, 0, 16 * kMiB, 0, std::nullopt},
      {8, 0, 16 * kMiB, 1, CandidateError::Budget},
      {2, 1, UINT64_MAX, 0, CandidateError::Budget},
      {0, 1, 1, 0, CandidateError::Count},
      {9, 1, 1, 0, CandidateError::Count},
  };
  for (const auto& c : cases) {
    const auto checked = check_candidate_budget(c.count, c.targets, c.cost, c.cold);
    if (c.error) {
      // The assertion has to stop here on success, since error() may not be read from a result
      // that holds a value.
      ASSERT_FALSE(checked) << c.count << " x " << c.cost;
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << c.count << " x " << c.cost;
    }
  }
  EXPECT_EQ(candidate_error_message(CandidateError::Budget),
            "candidate batch exceeds the 128 MiB cold ownership budget");
}

TEST(VariationCandidates, SelectionTakesTheCandidateOrReportsItMissing) {
  const SoundEditSession session = warm_poly_session();
  const auto batch = must(generate_variation_candidate_batch(
      begin_sound_edit_transaction(session, "Vary"),
      shared(request_of({target_of(1, K::Level, 0.0f, 1.0f)}, 1.0f, 8))));
  // Eight candidates have indices 0 to 7, so 8 is the first one past the end.
  const auto missing = select_variation_candidate(batch, 8);
  ASSERT_FALSE(missing);
  EXPECT_EQ(candidate_error_message(missing.error()), "candidate does not exist");
  const auto picked = must(select_variation_candidate(batch, 5));
  EXPECT_EQ(picked.document.identity(), batch.candidates[5].document.identity());
  // The selection also carries the baseline and the reservations of the session the batch started
  // from, not just the chosen document.
  EXPECT_EQ(picked.baseline.identity(), session.current.identity());
  EXPECT_EQ(picked.candidate, 5u);
  EXPECT_EQ(picked.reservations, session.reservations);
}

}  // namespace
}  // namespace veltrane::sound
