/*
 * Checks the internal error from raising to the outer boundary: stack unwinding, the
 * fixed-capacity text, formatting, and the abort that ends an error reaching run_at_boundary. The
 * allocation counter shows that building an error, plain or formatted, leaves the heap alone.
 * Texts too long for the capacity are cut, not refused.
 */
#include "core/base/internal_error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/internal_error_format.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::base {
namespace {

using veltrane::test::ThrowsInternalError;

TEST(InternalError, CarriesItsTextAndUnwinds) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  EXPECT_THAT(
      [&] {
        // The move leaves `local` as the sole owner, so `watch` expires only if unwinding destroys
        // it.
        auto local = std::move(held);
        internal_error("each synthesis reservation is released exactly once");
      },
      ThrowsInternalError("each synthesis reservation is released exactly once"));
  // The stack unwound and released what it held.
  EXPECT_TRUE(watch.expired());
}

TEST(InternalError, EnsureRaisesOnlyWhenFalse) {
  EXPECT_NO_THROW(ensure(true, "never"));
  EXPECT_THAT([] { ensure(false, "plan mismatch"); }, ThrowsInternalError("plan mismatch"));
}

TEST(InternalError, HoldsItsTextInlineAndCutsItAtItsCapacity) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  constexpr std::size_t kCapacity = InternalError::kTextCapacity;
  // One byte of the capacity goes to the terminating zero that what() needs, so a text of exactly
  // kCapacity characters already loses its last one.
  const Case cases[] = {{0, 0},
                        {1, 1},
                        {kCapacity - 1, kCapacity - 1},
                        {kCapacity, kCapacity - 1},
                        {3 * kCapacity, kCapacity - 1}};
  for (const Case& c : cases) {
    std::string text(c.length, 'a');
    // A cycling alphabet, unlike a single repeated letter, shows whether the kept part is really
    // the start of the text.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    // Starts after `text` is built, so that the string's own allocation is not counted.
    test::AllocationCounter counter;
    const InternalError error(text);
    EXPECT_TRUE(counter.untouched());
    EXPECT_EQ(error.text(), std::string_view(text).substr(0, c.kept)) << c.length;
    EXPECT_EQ(std::strlen(error.what()), c.kept) << c.length;
    // A copy (as the runtime may make) carries the same text.
    const InternalError copy = error;
    EXPECT_EQ(copy.text(), error.text());
  }
}

TEST(InternalError, FormattedTextsAreBuiltOnTheStack) {
  test::AllocationCounter counter;
  try {
    internal_error_format("parameter table lengths differ (destination {}, source {})", 3, 4u);
  } catch (const InternalError& error) {
    EXPECT_TRUE(counter.untouched());
    EXPECT_EQ(error.text(), "parameter table lengths differ (destination 3, source 4)");
  }
  // Twice the capacity, so the cut falls inside the argument and the "!" after it never appears.
  const std::string long_text(2 * InternalError::kTextCapacity, 'z');
  EXPECT_THAT([&] { internal_error_format("{}!", long_text); },
              ThrowsInternalError(long_text.substr(0, InternalError::kTextCapacity - 1)));
}

// The death test runs its statement in a child process, so the abort does not end this one, and
// matches the text against the child's stderr. Without an error, the callable's result passes
// through unchanged, here 5.
TEST(InternalErrorDeathTest, BoundaryPrintsTextAndAborts) {
  EXPECT_DEATH(run_at_boundary([]() -> int { internal_error("node identities exhausted"); }),
               "node identities exhausted");
  EXPECT_EQ(run_at_boundary([] { return 5; }), 5);
}

}  // namespace
}  // namespace veltrane::base
