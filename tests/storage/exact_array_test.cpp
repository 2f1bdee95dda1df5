/*
 * Fills arrays through `fill_exact`, `fill_default` and `copy_text_exact` and checks their
 * contents, their storage and what remains after a failure. A fill takes a count, a source that
 * yields items by position and a step that turns each item into an element. Failing fills mostly
 * go through `run_failing`, which returns the error text and whether allocations and frees
 * matched, while `Tracked` shows separately that elements already built were destroyed. The
 * successful cases cover strides, number conversions, shared references, mask words and text.
 */
#include "core/storage/exact_array.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/storage/shared_backing.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::storage {
namespace {

using test::ThrowsInternalError;

// Counts live instances, to show that a failed fill leaves none behind.
struct Tracked {
  explicit Tracked(int v, int* live_count) : value(v), live(live_count) { ++*live; }
  // Declaring a copy constructor and destructor suppresses the implicit move constructor, so a
  // move of a Tracked also runs this copy and is counted. Each construction is therefore matched
  // by one decrement in the destructor.
  Tracked(const Tracked& other) : value(other.value), live(other.live) { ++*live; }
  ~Tracked() { --*live; }
  int value;
  int* live;
};

// Runs `body`, which raises an internal error, and reports its text and
// whether every allocation made meanwhile (the partial array included) was
// freed by the time the error was handled.
struct FailedFill {
  std::string text;
  bool balanced = false;
};
template <class Body>
FailedFill run_failing(Body&& body) {
  FailedFill outcome;
  // Reserved before counting starts, because `outcome` outlives the counted block. The longest
  // text expected here is well under 256 characters, so the `assign` in the handler reuses this
  // buffer; an allocation there would have no matching free and would make `balanced` false.
  outcome.text.reserve(256);
  std::size_t allocations = 0;
  std::size_t frees = 0;
  {
    test::AllocationCounter counter;
    try {
      // If `body` returns normally, `text` stays empty and the caller's comparison with the
      // expected message fails. Exceptions of other types are not caught here.
      body();
    } catch (const base::InternalError& error) {
      outcome.text.assign(error.text());
    }
    // Read after the handler has closed, so the exception object is already destroyed and its own
    // storage does not upset the balance.
    allocations = counter.allocations();
    frees = counter.frees();
  }
  outcome.balanced = allocations == frees;
  return outcome;
}

// Eight doubles fill 64 bytes, and the 64-byte alignment is stricter than ordinary types need, so
// the array has to ask for aligned storage. Three records should take 192 bytes.
struct alignas(64) WideRecord {
  double lanes[8];
};

TEST(ExactArrayTest, EmptyFillAllocatesNothingWhateverTheSource) {
  const std::vector<int> list = {1, 2, 3};
  std::vector<std::optional<int>> plan;  // empty: would fail if asked for an item
  // Starts after `list` is built, since the vector's own allocation would otherwise be counted
  // against the fills.
  test::AllocationCounter counter;
  auto from_list = fill_exact<int>(0, indexed(list), copy_element);
  auto from_plan =
      fill_exact<int>(0,
                      planned(plan, kPlannedDocumentNode,
                              [](const std::optional<int>& p) { return p ? &*p : nullptr; }),
                      copy_element);
  auto zeroes = fill_default<std::uint64_t>(0);
  auto text = copy_text_exact("");
  EXPECT_TRUE(from_list.empty());
  EXPECT_TRUE(from_plan.empty());
  EXPECT_EQ(zeroes.data(), nullptr);
  EXPECT_EQ(text_view(text), "");
  EXPECT_EQ(from_list.storage_size(), StorageSize{});
  EXPECT_TRUE(counter.untouched());
}

// Checks that the size computed in advance, the size the array reports and the bytes really
// requested all agree. For 1000 elements of `std::uint64_t` each of them is 8000 bytes in one
// allocation.
template <class Element>
void expect_one_exact_allocation(std::size_t count) {
  test::AllocationCounter counter;
  ExactArray<Element> array = fill_default<Element>(count);
  EXPECT_EQ(counter.allocations(), 1u);
  EXPECT_EQ(counter.bytes_allocated(), count * sizeof(Element));
  const StorageSize planned = *array_storage_size<Element>(count);
  EXPECT_EQ(array.storage_size(), planned);
  EXPECT_EQ(planned.bytes, counter.bytes_allocated());
  EXPECT_EQ(array.size(), count);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % alignof(Element), 0u);
  // Compares raw bytes because WideRecord has no `operator==`; each element must match the first.
  for (const Element& element : array)
    EXPECT_EQ(std::memcmp(&element, &array[0], sizeof(Element)), 0);
}

TEST(ExactArrayTest, AllocatesExactlyThePlannedBytesOnce) {
  expect_one_exact_allocation<char>(1);
  expect_one_exact_allocation<std::uint64_t>(1000);
  expect_one_exact_allocation<WideRecord>(3);
}

TEST(ExactArrayTest, IndexedCopiesWithStrideAndConversions) {
  const std::vector<float> interleaved = {0.5f, -1.0f, 0.25f, -2.0f, 0.125f, -4.0f};
  // With stride 2, element i comes from position 2 * i: 0, 2 and 4 give the left values. The right
  // channel drops the first item, so the same three positions of the five-item span land on 1, 3
  // and 5 of the original.
  auto left = fill_exact<float>(3, indexed(interleaved, 2), copy_element);
  auto right = fill_exact<float>(3, indexed(std::span(interleaved).subspan(1), 2), copy_element);
  EXPECT_THAT(left.span(), ::testing::ElementsAre(0.5f, 0.25f, 0.125f));
  EXPECT_THAT(right.span(), ::testing::ElementsAre(-1.0f, -2.0f, -4.0f));

  const std::vector<float> narrow = {0.1f, 3.0f};
  auto widened = fill_exact<double>(2, indexed(narrow), widen_to_binary64);
  // 0.1 has no exact binary form, so the expected value is the widened `float`, not the double
  // literal 0.1, which differs from it.
  EXPECT_EQ(widened[0], static_cast<double>(0.1f));

  // 1 + 2^-24 lies exactly between two binary32 values: ties go to even (1);
  // just above it rounds up.
  const std::vector<double> wide = {1.0 + std::ldexp(1.0, -24),
                                    1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -40), 1e300};
  auto narrowed = fill_exact<float>(3, indexed(wide), narrow_to_binary32);
  EXPECT_EQ(narrowed[0], 1.0f);
  // 2^-23 is the gap between 1 and the next binary32 value. The extra 2^-40 survives in binary64
  // and tips the tie upwards.
  EXPECT_EQ(narrowed[1], 1.0f + std::ldexp(1.0f, -23));
  // 1e300 is far above the largest finite binary32 value, and narrowing gives infinity instead of
  // stopping the fill.
  EXPECT_EQ(narrowed[2], std::numeric_limits<float>::infinity());
}

TEST(ExactArrayTest, ShortIndexedSourceStopsAndLeavesNothing) {
  int live = 0;
  std::vector<Tracked> list;
  list.reserve(3);
  for (int i = 0; i < 3; ++i) list.emplace_back(i, &live);
  struct Case {
    std::size_t count;
    std::size_t stride;
    std::string text;
  };
  // Each case reads at least one good item before it fails, so there is always a partial array to
  // undo. Stride 1 reads 0, 1, 2 and fails at 3; stride 2 reads 0 and 2 and fails at 4. The last
  // case reads position 0 and then 1 * the largest `std::size_t`, the highest position that can be
  // formed without wrapping.
  const std::vector<Case> cases = {
      {4, 1, "exact-count copy index out of range: position 3 of 3"},
      {3, 2, "exact-count copy index out of range: position 4 of 3"},
      {2, std::numeric_limits<std::size_t>::max(),
       "exact-count copy index out of range: position 18446744073709551615 of 3"},
  };
  for (const Case& c : cases) {
    const FailedFill failed = run_failing(
        [&] { (void)fill_exact<Tracked>(c.count, indexed(list, c.stride), copy_element); });
    EXPECT_EQ(failed.text, c.text);
    EXPECT_TRUE(failed.balanced);
    // The three elements still alive are those owned by `list`; the copies made before the failure
    // are gone.
    EXPECT_EQ(live, 3);
  }
}

// A planned item: ready when planning produced the final form.
struct PendingItem {};
using PlannedItem = std::variant<PendingItem, int>;

TEST(ExactArrayTest, PlannedSequenceStopsWithItsUsesMessage) {
  // Returns null for a PendingItem, which is how a planned source learns that an item is not
  // ready.
  const auto ready = [](const PlannedItem& item) { return std::get_if<int>(&item); };
  std::vector<PlannedItem> complete = {1, 2, 3};
  // The element type may differ from the item type: the step receives an `int` and returns a
  // `long`, so 1, 2, 3 become 10, 20, 30.
  auto built = fill_exact<long>(3, planned(complete, kPlannedExecutableNode, ready),
                                [](int v) { return long{v} * 10; });
  EXPECT_THAT(built.span(), ::testing::ElementsAre(10, 20, 30));

  struct Case {
    std::vector<PlannedItem> items;
    std::size_t count;
    std::string_view message;
  };
  // The first list runs out at the third item, the second has enough items but the middle one is
  // pending, and the third is pending at once. Both kinds of failure raise the message passed to
  // `planned`, with no position added.
  const std::vector<Case> cases = {
      {{1, 2}, 3, kPlannedDocumentNode},
      {{1, PendingItem{}, 3}, 3, kPlannedModulationExpression},
      {{PendingItem{}}, 1, kCompiledMatrixRow},
  };
  for (const Case& c : cases) {
    std::vector<PlannedItem> items = c.items;
    EXPECT_THAT(
        [&] { (void)fill_exact<int>(c.count, planned(items, c.message, ready), copy_element); },
        ThrowsInternalError(std::string(c.message)));
  }
  // The loop compares against these same constants and would pass whatever they said, so their
  // wording is pinned here.
  EXPECT_EQ(kPlannedDocumentNode, "planned document node");
  EXPECT_EQ(kPlannedModulationExpression, "planned modulation expression");
  EXPECT_EQ(kCompiledMatrixRow, "compiled matrix row");
}

TEST(ExactArrayTest, InternalErrorInAStepReleasesTheStoredElementsAndTheirBudget) {
  auto budget = new_synthesis_budget({1 << 20, 100});
  int live = 0;
  {
    // The owner reserved the array and its elements' storage; a failing fill
    // unwinds through it.
    auto reservation = try_reserve_synthesis_resources(budget, *array_storage_size<Tracked>(5));
    ASSERT_TRUE(reservation.has_value());
    // Starts at -1, a value `live` cannot have, so a step that never reached index 3 would be
    // noticed.
    int stored_when_failing = -1;
    const auto failing_step = [&](std::size_t i) {
      // Indexes 0, 1 and 2 have been stored by now, so `live` should be exactly 3: no temporaries
      // linger beside the stored elements. Unwinding then takes it to 0.
      if (i == 3) {
        stored_when_failing = live;
        base::internal_error("planned executable input");
      }
      return Tracked(static_cast<int>(i), &live);
    };
    const FailedFill failed =
        run_failing([&] { (void)fill_exact<Tracked>(5, no_source(), failing_step); });
    EXPECT_EQ(failed.text, "planned executable input");
    EXPECT_TRUE(failed.balanced);
    EXPECT_EQ(stored_when_failing, 3);
    EXPECT_EQ(live, 0);
  }
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(ExactArrayTest, SharedListTakesOneMoreReferenceAndKeepsAbsentEntriesAbsent) {
  std::vector<SharedBacking<int>> list;
  // A default-constructed reservation belongs to no budget, so the record can be built without
  // matching a reserved size.
  list.push_back(shared_backing_consume_layout(1, SynthesisReservation()));
  list.emplace_back();  // absent
  list.push_back(shared_backing_consume_layout(3, SynthesisReservation()));

  auto references = fill_exact<SharedBacking<int>>(3, indexed(list), take_shared_reference);
  EXPECT_EQ(*references[0], 1);
  EXPECT_FALSE(references[1]);
  EXPECT_TRUE(references[2].same_record(list[2]));
  // One reference is held by `list` and one by `references`.
  EXPECT_EQ(list[0].strong_count(), 2u);

  // Running past the list releases the references already taken.
  EXPECT_THAT(
      [&] { (void)fill_exact<SharedBacking<int>>(4, indexed(list), take_shared_reference); },
      ThrowsInternalError("exact-count copy index out of range: position 3 of 3"));
  // The failed fill had taken a third reference to each present entry before it reached position
  // 3; back at 2, those have been dropped while `references` keeps its own.
  EXPECT_EQ(list[0].strong_count(), 2u);
  EXPECT_EQ(list[2].strong_count(), 2u);
  // Assigning an empty array destroys the old elements, and with them their references.
  references = ExactArray<SharedBacking<int>>();
  EXPECT_EQ(list[0].strong_count(), 1u);
}

TEST(ExactArrayTest, BitMaskWords) {
  struct Case {
    std::uint64_t bits;
    std::size_t words;
    std::vector<std::uint64_t> expected;
  };
  const std::uint64_t all = ~std::uint64_t{0};
  // The low `bits` bits are set across the words, lowest word first. For 100 bits, word 0 takes 64
  // and word 1 the other 36, giving 2^36 - 1. For 128 bits, word 1 is exactly full, an edge where
  // shifting a 64-bit value by 64 would be undefined, and word 2 stays 0. For 63 bits the top bit
  // of word 0 stays clear.
  const std::vector<Case> cases = {
      {100, 2, {all, (std::uint64_t{1} << 36) - 1}},
      {128, 3, {all, all, 0}},
      {0, 2, {0, 0}},
      {1, 1, {1}},
      {63, 2, {all >> 1, 0}},
  };
  for (const Case& c : cases) {
    auto words = fill_exact<std::uint64_t>(c.words, no_source(), BitMaskWord{c.bits});
    EXPECT_THAT(words.span(), ::testing::ElementsAreArray(c.expected)) << c.bits;
  }
}

TEST(ExactArrayTest, TextCopyChecksUtf8) {
  const std::string text = "Grand piano \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9";
  test::AllocationCounter counter;
  auto copy = copy_text_exact(text);
  EXPECT_EQ(text_view(copy), text);
  EXPECT_EQ(counter.allocations(), 1u);
  // `size()` counts bytes, not characters, so this also shows that no room is added for a
  // terminator.
  EXPECT_EQ(counter.bytes_allocated(), text.size());

  const std::vector<std::string> broken = {
      "\x80",              // lone continuation
      "\xC3",              // truncated
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // invalid lead
      "ok\xE2\x82",        // truncated at the end
  };
  for (const std::string& bad : broken) {
    const FailedFill failed = run_failing([&] { (void)copy_text_exact(bad); });
    EXPECT_EQ(failed.text, "copying a borrowed str preserves UTF-8");
    // Holds whether the check comes before the allocation or the copy is freed after it fails; the
    // test does not fix that order.
    EXPECT_TRUE(failed.balanced);
  }
}

TEST(ExactArrayTest, SizeBeyondTheAddressSpaceStops) {
  // Elements are 8 bytes wide. For the first and last counts the byte size no longer fits in 64
  // bits. 2^60 elements need 2^63 bytes, which does fit, but is one more than the largest
  // `std::ptrdiff_t`, so checking the multiplication for overflow would not be enough.
  for (std::size_t count : {std::numeric_limits<std::size_t>::max() / 4, std::size_t{1} << 60,
                            std::numeric_limits<std::size_t>::max()}) {
    const FailedFill failed = run_failing([&] { (void)fill_default<std::uint64_t>(count); });
    EXPECT_EQ(failed.text, "synthesis storage exceeds an addressable allocation layout");
    EXPECT_TRUE(failed.balanced);
  }
}

TEST(ExactArrayTest, MovedArrayKeepsItsStorageAndElementsAreWritable) {
  auto words = fill_default<std::uint64_t>(4);
  const std::uint64_t* storage = words.data();
  ExactArray<std::uint64_t> moved = std::move(words);
  EXPECT_EQ(moved.data(), storage);
  // The moved-from array must read as empty, not merely be destructible.
  EXPECT_TRUE(words.empty());
  {
    test::AllocationCounter counter;
    // The words start as 0, 0, 0, 0, become 0, 0, 9, 0 here, and the loop adds 1 to each.
    moved[2] = 9;
    for (std::uint64_t& word : moved) word += 1;
    EXPECT_TRUE(counter.untouched());
  }
  EXPECT_THAT(moved.span(), ::testing::ElementsAre(1, 1, 10, 1));
}

}  // namespace
}  // namespace veltrane::storage
