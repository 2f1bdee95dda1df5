/*
 * Follows a SharedBacking handle from construction out of an exact reservation, through cloning
 * and moving, to the last release that destroys the payload and credits the budget. `Payload`
 * records its own destruction and what the budget held at that moment, which lets the tests check
 * the order of the final steps. The later tests cover empty handles, the upper bound of the count
 * and the rule that references are not dropped on the audio thread.
 */
#include "core/storage/shared_backing.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "tests/storage/test_access.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::storage {
namespace {

using test::ThrowsInternalError;

// A payload that counts its destruction and can look at the budget then.
struct Payload {
  Payload(int* destroyed_count, const std::shared_ptr<SynthesisBudget>* watched_budget,
          StorageSize* retained_at_destruction)
      : destroyed(destroyed_count), budget(watched_budget), retained(retained_at_destruction) {}
  // Clearing `destroyed` in the source makes its destructor return early, so a payload moved
  // several times is still counted once. `budget` and `retained` can be copied as they are, since
  // they are not used after that early return.
  Payload(Payload&& other) noexcept
      : destroyed(std::exchange(other.destroyed, nullptr)),
        budget(other.budget),
        retained(other.retained),
        own(std::move(other.own)) {}
  ~Payload() {
    if (destroyed == nullptr) return;
    ++*destroyed;
    // Runs before the members are destroyed, so `own` is still reserved and is part of the amount
    // seen here.
    if (budget != nullptr) *retained = (*budget)->retained();
  }

  int* destroyed;
  const std::shared_ptr<SynthesisBudget>* budget;
  StorageSize* retained;
  // Storage the payload holds on its own account.
  SynthesisReservation own;
  double values[4] = {1, 2, 3, 4};
};

constexpr StorageSize kSharedBackingRecord = shared_backing_record_size<Payload>();

// Unwraps a reservation the test expects to succeed. It serves both for the record itself and for
// storage a payload holds separately.
SynthesisReservation shared_backing_reserve(const std::shared_ptr<SynthesisBudget>& budget,
                                            StorageSize size) {
  auto reservation = try_reserve_synthesis_resources(budget, size);
  EXPECT_TRUE(reservation.has_value());
  return std::move(*reservation);
}

TEST(SharedBackingTest, RecordHoldsPayloadCountAndReservationInOneAllocation) {
  // A lower bound, not an equality, because alignment may add padding to the record.
  EXPECT_GE(kSharedBackingRecord.bytes,
            sizeof(Payload) + sizeof(std::uint64_t) + sizeof(SynthesisReservation));
  EXPECT_EQ(kSharedBackingRecord.allocations, 1u);
  auto budget = new_synthesis_budget({1000, 10});
  int destroyed = 0;
  // Starts after the budget exists, so what is counted is the record alone.
  test::AllocationCounter counter;
  SharedBacking<Payload> handle = shared_backing_consume_layout(
      Payload(&destroyed, nullptr, nullptr), shared_backing_reserve(budget, kSharedBackingRecord));
  EXPECT_EQ(counter.allocations(), 1u);
  EXPECT_EQ(counter.bytes_allocated(), kSharedBackingRecord.bytes);
  EXPECT_EQ(handle.strong_count(), 1u);
  EXPECT_EQ(handle->values[3], 4.0);
}

struct LayoutCase {
  std::string name;
  bool budgeted;
  StorageSize reserved;
};

TEST(SharedBackingTest, ConstructionInsistsOnTheExactReservedLayout) {
  // The budgeted sizes differ from the record by one byte or one allocation, and all of them fit
  // within the budget's limits. A refusal therefore comes from the comparison with the record, not
  // from the budget running out.
  const std::vector<LayoutCase> cases = {
      {"exact", true, kSharedBackingRecord},
      {"unbudgeted, empty", false, {0, 0}},
      {"unbudgeted, any size", false, {kSharedBackingRecord.bytes + 100, 7}},
      {"one byte short", true, {kSharedBackingRecord.bytes - 1, 1}},
      {"one byte long", true, {kSharedBackingRecord.bytes + 1, 1}},
      {"no allocation", true, {kSharedBackingRecord.bytes, 0}},
      {"two allocations", true, {kSharedBackingRecord.bytes, 2}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = new_synthesis_budget({1000, 10});
    int destroyed = 0;
    // Each call makes a fresh payload and reservation, both owned by the call, so a refusal has to
    // clean up both.
    auto build = [&] {
      return shared_backing_consume_layout(Payload(&destroyed, nullptr, nullptr),
                                           c.budgeted
                                               ? shared_backing_reserve(budget, c.reserved)
                                               : SynthesisReservation::unbudgeted(c.reserved));
    };
    // An unbudgeted reservation is taken whatever size it states; a budgeted one must equal the
    // record in both bytes and allocations.
    const bool accepted = !c.budgeted || c.reserved == kSharedBackingRecord;
    if (accepted) {
      SharedBacking<Payload> handle = build();
      EXPECT_TRUE(handle);
      // An unbudgeted record leaves the budget at zero even while it is alive.
      EXPECT_EQ(budget->retained(), c.budgeted ? kSharedBackingRecord : StorageSize{});
    } else {
      const std::string text = fmt::format(
          "shared backing must consume its exact reserved layout: reserved ({}, {}), record ({}, "
          "1)",
          c.reserved.bytes, c.reserved.allocations, kSharedBackingRecord.bytes);
      EXPECT_THAT(build, ThrowsInternalError(text));
    }
    // A refused reservation is given back as the failure unwinds.
    EXPECT_EQ(budget->retained(), StorageSize{});
    // One destruction in either outcome: by the handle leaving its branch when accepted, or by
    // unwinding when refused.
    EXPECT_EQ(destroyed, 1);
  }
}

TEST(SharedBackingTest, LastReleaseDestroysOnceFreesAndThenCreditsTheBudget) {
  auto budget = new_synthesis_budget({1000, 10});
  int destroyed = 0;
  StorageSize retained_while_destroying;
  Payload payload(&destroyed, &budget, &retained_while_destroying);
  // Gives the payload storage of its own, so the budget holds two separate reservations that are
  // returned at different moments.
  payload.own = shared_backing_reserve(budget, {100, 2});
  SharedBacking<Payload> first = shared_backing_consume_layout(
      std::move(payload), shared_backing_reserve(budget, kSharedBackingRecord));
  // Allocations add up as 1 for the record and 2 for the payload's own storage.
  const StorageSize everything{kSharedBackingRecord.bytes + 100, 3};
  EXPECT_EQ(budget->retained(), everything);

  SharedBacking<Payload> second;
  {
    test::AllocationCounter counter;
    second = first.clone();
    // Cloning raises the count inside the existing record and allocates nothing.
    EXPECT_TRUE(counter.untouched());
  }
  EXPECT_TRUE(second.same_record(first));
  EXPECT_EQ(&*second, &*first);
  EXPECT_EQ(first.strong_count(), 2u);

  shared_backing_release(std::move(first));
  // A release empties the handle it was given, so `first` cannot give up its reference twice.
  EXPECT_FALSE(first);
  EXPECT_EQ(second.strong_count(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(budget->retained(), everything);

  {
    test::AllocationCounter counter;
    shared_backing_release(std::move(second));
    // Payload, count and reservation share one allocation, so the last release frees once.
    EXPECT_EQ(counter.frees(), 1u);
  }
  EXPECT_EQ(destroyed, 1);
  // While the payload was destroyed the record's reservation was still held.
  EXPECT_EQ(retained_while_destroying, everything);
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(SharedBackingTest, DestroyingAndOverwritingHandlesRelease) {
  auto budget = new_synthesis_budget({1000, 10});
  int destroyed = 0;
  {
    SharedBacking<Payload> handle =
        shared_backing_consume_layout(Payload(&destroyed, nullptr, nullptr),
                                      shared_backing_reserve(budget, kSharedBackingRecord));
    SharedBacking<Payload> copy = handle.clone();
    // Overwriting drops the old reference, taking the count from 2 to 1. `copy` then holds the
    // last one and destroys the payload at the end of the block.
    handle = SharedBacking<Payload>();
    EXPECT_EQ(copy.strong_count(), 1u);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(SharedBackingTest, EmptyHandleClonesToEmpty) {
  SharedBacking<int> empty;
  SharedBacking<int> clone = empty.clone();
  EXPECT_FALSE(clone);
  EXPECT_EQ(clone.get(), nullptr);
  // An empty handle has no record to count, so it reports 0, and releasing it below is accepted.
  EXPECT_EQ(clone.strong_count(), 0u);
  shared_backing_release(std::move(clone));
}

TEST(SharedBackingTest, StrongCountStopsAtItsMaximum) {
  constexpr std::uint64_t kMaximum = 9223372036854775807u;  // 2^63 - 1
  SharedBacking<int> handle = shared_backing_consume_layout(7, SynthesisReservation());

  // Writes the count directly, since 2^63 clones could never be made. One clone from here reaches
  // the maximum and is still allowed. The count must be put back to 2 before the two handles die,
  // or their releases would not bring it to zero and the record would leak.
  SharedBackingTestAccess::set_strong_count(handle, kMaximum - 1);
  SharedBacking<int> last = handle.clone();
  EXPECT_EQ(handle.strong_count(), kMaximum);

  EXPECT_THAT([&] { (void)handle.clone(); },
              ThrowsInternalError("shared strong-reference count overflow: 9223372036854775807"));
  // A refused clone leaves the count as it was.
  EXPECT_EQ(handle.strong_count(), kMaximum);
  // The bound also holds for a count already past the maximum, and the message reports the count
  // found: 9223372036854775807 + 5.
  SharedBackingTestAccess::set_strong_count(handle, kMaximum + 5);
  EXPECT_THAT([&] { (void)handle.clone(); },
              ThrowsInternalError("shared strong-reference count overflow: 9223372036854775812"));
  // Back to the two real handles.
  SharedBackingTestAccess::set_strong_count(handle, 2);
}

TEST(SharedBackingTest, OnTheAudioThreadHandlesCloneAndMoveButAreNotReleased) {
  auto budget = new_synthesis_budget({1000, 10});
  SharedBacking<int> handle = shared_backing_consume_layout(
      1, shared_backing_reserve(budget, shared_backing_record_size<int>()));
  // Lives outside the audio scope so that the reference can be carried out and released after it
  // ends.
  SharedBacking<int> handed_back;
  {
    // Marks the current thread as the audio thread for as long as this object lives.
    AudioThreadScope audio;
    {
      test::AllocationCounter counter;
      SharedBacking<int> clone = handle.clone();
      // The target was empty, so nothing is released by the assignment, and `clone` is left empty,
      // so its destructor has nothing to release on the audio thread either.
      handed_back = std::move(clone);
      EXPECT_TRUE(counter.untouched());
    }
    EXPECT_EQ(*handed_back, 1);
    EXPECT_THAT([&] { shared_backing_release(std::move(handed_back)); },
                ThrowsInternalError("a shared backing cannot be released on the audio thread"));
    // The refusal comes before the handle is given up, so the reference is still there to be
    // released later.
    EXPECT_TRUE(handed_back);
  }
  EXPECT_EQ(handle.strong_count(), 2u);
  shared_backing_release(std::move(handed_back));
  EXPECT_EQ(handle.strong_count(), 1u);
}

// An explicit release raises an error that the caller can handle, as the test above shows;
// overwriting a handle ends the process with the same message instead. Inside the death statement
// `audio` is declared after `clone`, so the assignment runs while the scope is active.
TEST(SharedBackingDeathTest, DroppingAHandleOnTheAudioThreadEndsTheProgram) {
  // This style runs the test again in a fresh child process, which is the safer choice when other
  // threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedBacking<int> handle = shared_backing_consume_layout(1, SynthesisReservation());
  // Even when it is not the last reference.
  EXPECT_DEATH(
      {
        SharedBacking<int> clone = handle.clone();
        AudioThreadScope audio;
        clone = SharedBacking<int>();
      },
      "a shared backing cannot be released on the audio thread");
}

}  // namespace
}  // namespace veltrane::storage
