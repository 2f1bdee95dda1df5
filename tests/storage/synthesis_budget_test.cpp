/*
 * Drives a budget through reserve, transfer, split and release, and compares its retained totals
 * and the reservations' sizes after the steps. A grant raises the totals, a transfer or split only
 * moves amounts between reservations and leaves the totals alone, and a release, a destruction or
 * an assignment over a reservation lowers them. Misuse shows in two forms: an explicit release
 * throws an internal error that a test can match, while the same misuse met in a destructor or a
 * move assignment ends the program and needs a death test. The tests on the audio thread also
 * check that moving and splitting leave the heap alone.
 */
#include "core/storage/synthesis_budget.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "tests/storage/test_access.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::storage {
namespace {

using test::ThrowsInternalError;

constexpr std::uint64_t kSynthesisBudgetMax = std::numeric_limits<std::uint64_t>::max();

// For set-up steps that must be granted, so the size has to fit the room left in the budget. The
// message after the check is evaluated only when the check fails, so error() is not read from a
// successful result.
SynthesisReservation synthesis_budget_reserve(const std::shared_ptr<SynthesisBudget>& budget,
                                              StorageSize size) {
  auto reservation = try_reserve_synthesis_resources(budget, size);
  EXPECT_TRUE(reservation.has_value()) << debug_text(reservation.error());
  return std::move(*reservation);
}

// One request against a budget that already holds held_before. That amount is itself reserved
// first, through the helper that expects success, so it must fit within limits.
struct ReserveCase {
  std::string name;
  ResourceLimits limits;
  StorageSize held_before;
  StorageSize request;
  // Empty: the request succeeds.
  std::optional<SynthesisReservationError> error;
};

TEST(SynthesisBudgetTest, ReserveAtLimitAndOverflowBoundaries) {
  const ResourceLimits small{100, 10};
  // LimitExceeded carries the request, the amount already retained and the limits, in that order.
  // In the overflow rows a wrapped sum would look small: 1 + kSynthesisBudgetMax wraps to 0 bytes,
  // which is under the limit of 100. The shell rows spell the amounts out as numbers, so lowering
  // those limits makes a row fail; the last one reaches 999999 + 2 = 1000001 allocations, one too
  // many.
  const std::vector<ReserveCase> cases = {
      {"zero on empty", small, {0, 0}, {0, 0}, std::nullopt},
      {"zero on full", small, {100, 10}, {0, 0}, std::nullopt},
      {"exactly to both limits", small, {40, 4}, {60, 6}, std::nullopt},
      {"one byte over",
       small,
       {40, 4},
       {61, 6},
       SynthesisReservationError{LimitExceeded{{61, 6}, {40, 4}, small}}},
      {"one allocation over",
       small,
       {40, 4},
       {60, 7},
       SynthesisReservationError{LimitExceeded{{60, 7}, {40, 4}, small}}},
      // Overflow is tested before the limits, even when the allocations alone
      // would pass the limit.
      {"byte total overflows",
       small,
       {1, 0},
       {kSynthesisBudgetMax, 11},
       SynthesisReservationError{StorageLayoutError::CapacityOverflow}},
      {"allocation total overflows",
       small,
       {0, 1},
       {0, kSynthesisBudgetMax},
       SynthesisReservationError{StorageLayoutError::CapacityOverflow}},
      {"request alone at the top",
       {kSynthesisBudgetMax, kSynthesisBudgetMax},
       {0, 0},
       {kSynthesisBudgetMax, kSynthesisBudgetMax},
       std::nullopt},
      {"shell limits, all of it",
       kSynthesisBudgetLimits,
       {0, 0},
       {536870912, 1000000},
       std::nullopt},
      {"shell limits, one allocation more",
       kSynthesisBudgetLimits,
       {536870912, 999999},
       {0, 2},
       SynthesisReservationError{
           LimitExceeded{{0, 2}, {536870912, 999999}, kSynthesisBudgetLimits}}},
  };
  for (const ReserveCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = new_synthesis_budget(c.limits);
    // This must stay alive while the request is tried, because its destruction would hand the
    // amount back and the request would meet an empty budget.
    SynthesisReservation held = synthesis_budget_reserve(budget, c.held_before);
    auto result = try_reserve_synthesis_resources(budget, c.request);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error) << debug_text(result.error());
      // A refusal leaves both totals as they were, even when just one of the two fields was over.
      EXPECT_EQ(budget->retained(), c.held_before);
    } else {
      ASSERT_TRUE(result.has_value()) << debug_text(result.error());
      EXPECT_EQ(result->size(), c.request);
      EXPECT_TRUE(result->budget() == budget);
      // Both reservations are still alive here, so the totals are their sum: 40 + 60 bytes and 4 +
      // 6 allocations in the row that reaches both limits.
      EXPECT_EQ(budget->retained(),
                (StorageSize{c.held_before.bytes + c.request.bytes,
                             c.held_before.allocations + c.request.allocations}));
    }
  }
}

TEST(SynthesisBudgetTest, ReleasesInAnyOrderReturnTheTotalsToZero) {
  // One size has no bytes and another no allocations, so the two fields have to be returned
  // independently of each other. Together they make 17 bytes and 4 allocations.
  const std::array<StorageSize, 3> sizes = {{{10, 1}, {0, 3}, {7, 0}}};
  // The order starts sorted because next_permutation stops after the last permutation in sorted
  // sequence; from here the loop covers all six.
  std::array<int, 3> order = {0, 1, 2};
  do {
    auto budget = new_synthesis_budget({100, 10});
    std::array<SynthesisReservation, 3> held;
    for (int i = 0; i < 3; ++i) held[i] = synthesis_budget_reserve(budget, sizes[i]);
    EXPECT_EQ(budget->retained(), (StorageSize{17, 4}));
    for (int i : order) release_synthesis_reservation(std::move(held[i]));
    EXPECT_EQ(budget->retained(), StorageSize{});
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SynthesisBudgetTest, DestructionAndMoveAssignmentGiveTheAmountBack) {
  auto budget = new_synthesis_budget({100, 10});
  {
    SynthesisReservation first = synthesis_budget_reserve(budget, {30, 3});
    // The new amount is granted before the assignment gives back the old one, so for a moment the
    // budget holds 50 bytes and 5 allocations. Limits below that would make this line fail.
    first = synthesis_budget_reserve(budget, {20, 2});
    EXPECT_EQ(budget->retained(), (StorageSize{20, 2}));
    SynthesisReservation moved = std::move(first);
    // Reading first after the move is intended. A moved-from reservation must be empty, or the two
    // destructors at the end of the block would give back the same 20 bytes and 2 allocations
    // twice.
    EXPECT_FALSE(first.is_budgeted());
    EXPECT_EQ(first.size(), StorageSize{});
    EXPECT_EQ(budget->retained(), (StorageSize{20, 2}));
  }
  EXPECT_EQ(budget->retained(), StorageSize{});
}

// Covers both ways an unbudgeted reservation can end, by destruction and by explicit release. The
// sizes are chosen to show up: giving back 1000 or 7 bytes could not leave the totals at 5 and 1.
TEST(SynthesisBudgetTest, UnbudgetedReservationTouchesNoBudget) {
  auto budget = new_synthesis_budget({100, 10});
  SynthesisReservation held = synthesis_budget_reserve(budget, {5, 1});
  { SynthesisReservation loose = SynthesisReservation::unbudgeted({1000, 1000}); }
  release_synthesis_reservation(SynthesisReservation::unbudgeted({7, 7}));
  EXPECT_EQ(budget->retained(), (StorageSize{5, 1}));
}

TEST(SynthesisBudgetTest, TheBudgetLivesAsLongAsItsReservations) {
  // Declared outside the block so that it outlives the local shared_ptr and is then the budget's
  // only owner; the weak_ptr watches without keeping the budget alive.
  SynthesisReservation held;
  std::weak_ptr<SynthesisBudget> watch;
  {
    auto budget = new_synthesis_budget({100, 10});
    watch = budget;
    held = synthesis_budget_reserve(budget, {5, 1});
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(watch.lock()->retained(), (StorageSize{5, 1}));
  release_synthesis_reservation(std::move(held));
  // held is still in scope at this point, so the release itself has to let go of the budget, not
  // just the destructor.
  EXPECT_TRUE(watch.expired());
}

TEST(SynthesisBudgetTest, GivingBackWhatIsNotHeldIsAnInternalErrorThatWritesNothing) {
  auto budget = new_synthesis_budget({100, 10});
  SynthesisReservation granted = synthesis_budget_reserve(budget, {10, 2});
  // The duplicate stands for a second release of the same amount.
  SynthesisReservation duplicate = SynthesisReservationTestAccess::forge(budget, {10, 2});
  // After this the totals are zero, so the duplicate tries to give back 10 bytes and 2 allocations
  // that the budget no longer holds.
  release_synthesis_reservation(std::move(granted));
  // The refused reservation must also end up with nothing to give back, since its destructor runs
  // when the test ends and would otherwise end the program, as the death test below shows.
  EXPECT_THAT([&] { release_synthesis_reservation(std::move(duplicate)); },
              ThrowsInternalError("each synthesis reservation is released exactly once"));
  EXPECT_EQ(budget->retained(), StorageSize{});

  // Bytes would fit, allocations would not: neither total is written.
  SynthesisReservation held = synthesis_budget_reserve(budget, {10, 2});
  SynthesisReservation too_many = SynthesisReservationTestAccess::forge(budget, {5, 3});
  EXPECT_THAT([&] { release_synthesis_reservation(std::move(too_many)); },
              ThrowsInternalError("each synthesis reservation is released exactly once"));
  EXPECT_EQ(budget->retained(), (StorageSize{10, 2}));
}

TEST(SynthesisBudgetDeathTest, ASecondReleaseByDestructionEndsTheProgram) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a fork in the middle of the test, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Locals are destroyed in reverse order, so the forged duplicate goes first and takes the totals
  // to zero. It is then the granted reservation whose destructor finds nothing left to give back.
  EXPECT_DEATH(
      {
        auto budget = new_synthesis_budget({100, 10});
        auto granted = try_reserve_synthesis_resources(budget, {10, 2});
        SynthesisReservation duplicate = SynthesisReservationTestAccess::forge(budget, {10, 2});
      },
      "each synthesis reservation is released exactly once");
}

// source and target are the sizes before the transfer, and same_budget decides whether the target
// is reserved on the source's budget or on a second one. An empty error means the transfer
// succeeds.
struct TransferCase {
  std::string name;
  bool same_budget;
  StorageSize source;
  StorageSize target;
  StorageSize amount;
  std::optional<StorageLayoutError> error;
};

TEST(SynthesisBudgetTest, TransferMovesBetweenReservationsOfOneBudget) {
  // The budgets are compared even when nothing is to be moved, which is why the row with a zero
  // amount fails too. The last two rows exceed the source in one field only: 51 of 50 bytes, then
  // 6 of 5 allocations.
  const std::vector<TransferCase> cases = {
      {"part", true, {50, 5}, {10, 1}, {20, 2}, std::nullopt},
      {"whole", true, {50, 5}, {0, 0}, {50, 5}, std::nullopt},
      {"nothing", true, {50, 5}, {0, 0}, {0, 0}, std::nullopt},
      {"other budget", false, {50, 5}, {0, 0}, {1, 0}, StorageLayoutError::InvalidShape},
      {"other budget, nothing", false, {50, 5}, {0, 0}, {0, 0}, StorageLayoutError::InvalidShape},
      {"too few bytes", true, {50, 5}, {0, 0}, {51, 0}, StorageLayoutError::InvalidShape},
      {"too few allocations", true, {50, 5}, {0, 0}, {0, 6}, StorageLayoutError::InvalidShape},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = new_synthesis_budget({100, 10});
    auto other = new_synthesis_budget({100, 10});
    SynthesisReservation source = synthesis_budget_reserve(budget, c.source);
    SynthesisReservation target =
        synthesis_budget_reserve(c.same_budget ? budget : other, c.target);
    // Taken after both reservations exist, because a transfer must leave the totals of both
    // budgets unchanged whether it succeeds or fails.
    const StorageSize budget_before = budget->retained();
    const StorageSize other_before = other->retained();
    auto result = transfer_synthesis_reservation(source, target, c.amount);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_EQ(source.size(), c.source);
      EXPECT_EQ(target.size(), c.target);
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(source.size(), (StorageSize{c.source.bytes - c.amount.bytes,
                                            c.source.allocations - c.amount.allocations}));
      EXPECT_EQ(target.size(), (StorageSize{c.target.bytes + c.amount.bytes,
                                            c.target.allocations + c.amount.allocations}));
    }
    EXPECT_EQ(budget->retained(), budget_before);
    EXPECT_EQ(other->retained(), other_before);
    // Assigning an empty reservation releases the old one, which shows that the sizes still add up
    // to what was granted. In the first row both sides end at 30 bytes and 3 allocations, and
    // together they return all 60 and 6.
    source = SynthesisReservation();
    target = SynthesisReservation();
    EXPECT_EQ(budget->retained(), StorageSize{});
    EXPECT_EQ(other->retained(), StorageSize{});
  }
}

TEST(SynthesisBudgetTest, TransferEdgeCasesWithoutBudgetsAndAtTheTop) {
  SynthesisReservation loose = SynthesisReservation::unbudgeted({kSynthesisBudgetMax, 3});
  SynthesisReservation other_loose = SynthesisReservation::unbudgeted({1, 0});
  // The source does hold the one byte, so the failure comes from the target, whose byte count is
  // already at the top. Neither side may change.
  EXPECT_EQ(transfer_synthesis_reservation(other_loose, loose, {1, 0}),
            tl::unexpected(StorageLayoutError::CapacityOverflow));
  EXPECT_EQ(loose.size(), (StorageSize{kSynthesisBudgetMax, 3}));
  EXPECT_EQ(other_loose.size(), (StorageSize{1, 0}));
  EXPECT_TRUE(transfer_synthesis_reservation(loose, other_loose, {0, 1}).has_value());
  EXPECT_EQ(loose.size(), (StorageSize{kSynthesisBudgetMax, 2}));
  EXPECT_EQ(other_loose.size(), (StorageSize{1, 1}));

  auto budget = new_synthesis_budget({100, 10});
  SynthesisReservation held = synthesis_budget_reserve(budget, {10, 1});
  // A budgeted and an unbudgeted reservation do not match, so nothing can leave the budget's
  // accounting through a transfer.
  EXPECT_EQ(transfer_synthesis_reservation(held, loose, {1, 0}),
            tl::unexpected(StorageLayoutError::InvalidShape));
  // Onto itself: nothing is created or lost.
  EXPECT_TRUE(transfer_synthesis_reservation(held, held, {4, 1}).has_value());
  // If both new sizes were worked out from the old one and then written in turn, held would end at
  // 14 and 2 or at 6 and 0.
  EXPECT_EQ(held.size(), (StorageSize{10, 1}));
}

TEST(SynthesisBudgetTest, EmptiedReservationGivesNothingBack) {
  auto budget = new_synthesis_budget({100, 10});
  // Reserving nothing still ties the accumulator to this budget, which the transfer below
  // requires.
  SynthesisReservation accumulator = synthesis_budget_reserve(budget, {0, 0});
  {
    SynthesisReservation whole = synthesis_budget_reserve(budget, {40, 4});
    ASSERT_TRUE(transfer_synthesis_reservation(whole, accumulator, {40, 4}).has_value());
    EXPECT_EQ(whole.size(), StorageSize{});
  }
  // whole is destroyed by now. Had it still given back its original 40 and 4, the totals would
  // read zero while the accumulator held the amount.
  EXPECT_EQ(budget->retained(), (StorageSize{40, 4}));
  accumulator = SynthesisReservation();
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(SynthesisBudgetTest, SplitCarvesAPieceOnTheSameBudget) {
  auto budget = new_synthesis_budget({100, 10});
  SynthesisReservation whole = synthesis_budget_reserve(budget, {100, 5});
  // The budget's 100 bytes are all taken, so a split that made a new request would be refused. It
  // has to divide what whole already holds: 100 - 30 = 70 bytes and 5 - 2 = 3 allocations.
  auto piece = split_synthesis_reservation(whole, {30, 2});
  ASSERT_TRUE(piece.has_value());
  EXPECT_EQ(piece->size(), (StorageSize{30, 2}));
  EXPECT_EQ(whole.size(), (StorageSize{70, 3}));
  EXPECT_TRUE(piece->same_budget(whole));
  EXPECT_EQ(budget->retained(), (StorageSize{100, 5}));

  EXPECT_EQ(split_synthesis_reservation(whole, {71, 0}),
            tl::unexpected(StorageLayoutError::InvalidShape));
  EXPECT_EQ(split_synthesis_reservation(whole, {0, 4}),
            tl::unexpected(StorageLayoutError::InvalidShape));
  EXPECT_EQ(whole.size(), (StorageSize{70, 3}));

  release_synthesis_reservation(std::move(*piece));
  EXPECT_EQ(budget->retained(), (StorageSize{70, 3}));
  release_synthesis_reservation(std::move(whole));
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(SynthesisBudgetTest, OnTheAudioThreadReservationsMoveAndSplitButAreNotReleased) {
  auto budget = new_synthesis_budget({100, 10});
  SynthesisReservation whole = synthesis_budget_reserve(budget, {100, 5});
  SynthesisReservation target = synthesis_budget_reserve(budget, {0, 0});
  // Outlives the audio scope, so the piece split off there can be released once the scope has
  // ended.
  SynthesisReservation handed_back;
  {
    AudioThreadScope audio;
    bool moved = false;
    bool split = false;
    bool refused = false;
    {
      // The outcomes go into plain bools and are checked after this block, so that assertions on
      // them do not run while allocations are being counted.
      test::AllocationCounter counter;
      moved = transfer_synthesis_reservation(whole, target, {10, 1}).has_value();
      auto piece = split_synthesis_reservation(whole, {20, 1});
      split = piece.has_value();
      // whole is down to 70 bytes after the transfer of 10 and the split of 20. The refusal is
      // tried under the counter as well, so the error path may not allocate either.
      refused = !split_synthesis_reservation(whole, {100, 0}).has_value();
      // Without this move, piece would be destroyed inside the audio scope while still holding 20
      // bytes and 1 allocation, and that would end the program.
      if (piece) handed_back = std::move(*piece);
      EXPECT_TRUE(counter.untouched());
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(split);
    EXPECT_TRUE(refused);
    EXPECT_THAT(
        [&] { release_synthesis_reservation(std::move(handed_back)); },
        ThrowsInternalError("a synthesis reservation cannot be released on the audio thread"));
    // Refused without touching it, so the control side can still release it.
    EXPECT_EQ(handed_back.size(), (StorageSize{20, 1}));
  }
  EXPECT_EQ(budget->retained(), (StorageSize{100, 5}));
  release_synthesis_reservation(std::move(handed_back));
  // What remains is whole with 70 bytes and 3 allocations and target with 10 and 1.
  EXPECT_EQ(budget->retained(), (StorageSize{80, 4}));
}

TEST(SynthesisBudgetDeathTest, DroppingALiveReservationOnTheAudioThreadEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto budget = new_synthesis_budget({100, 10});
  // The reservation is made before the audio scope opens, so that the assignment is the step that
  // releases it on the audio thread. A move assignment cannot report the refusal to its caller, so
  // the program ends.
  EXPECT_DEATH(
      {
        SynthesisReservation held = synthesis_budget_reserve(budget, {1, 1});
        AudioThreadScope audio;
        held = SynthesisReservation();
      },
      "a synthesis reservation cannot be released on the audio thread");
}

}  // namespace
}  // namespace veltrane::storage
