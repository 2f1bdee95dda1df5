/*
 * Checks the bounds helpers from both sides of each limit: calls that fit must return, and calls
 * that do not must raise an internal error with an exact message. Two tests walk tables whose
 * optional text selects the expectation, no text meaning no throw. The last calls the raising
 * function directly and watches the allocation counter.
 */
#include "core/base/bounds.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::base {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Bounds, CheckIndexRaisesFromTheLengthOn) {
  struct Case {
    std::uint64_t index;
    std::uint64_t length;
    std::optional<std::string> text;
  };
  // Valid indices end at length - 1, so 6 of 7 passes and 7 of 7 raises; with length 0 even index
  // 0 raises. The rows at kMax show that neither the comparison nor the printed numbers lose any
  // of the 64 bits.
  const Case cases[] = {
      {0, 1, std::nullopt},
      {6, 7, std::nullopt},
      {kMax - 1, kMax, std::nullopt},
      {7, 7, "index out of bounds: the len is 7 but the index is 7"},
      {0, 0, "index out of bounds: the len is 0 but the index is 0"},
      {300, 256, "index out of bounds: the len is 256 but the index is 300"},
      {kMax, kMax,
       "index out of bounds: the len is 18446744073709551615 but the index is "
       "18446744073709551615"},
  };
  for (const Case& c : cases) {
    if (c.text) {
      EXPECT_THAT([&] { check_index(c.index, c.length); }, ThrowsInternalError(*c.text))
          << c.index << " of " << c.length;
    } else {
      EXPECT_NO_THROW(check_index(c.index, c.length)) << c.index << " of " << c.length;
    }
  }
}

// A length short of `needed` names the last index it had to reach.
TEST(Bounds, RequireLengthNamesTheLastIndexNeeded) {
  struct Case {
    std::uint64_t length;
    std::uint64_t needed;
    std::optional<std::string> text;
  };
  // Needing 8 elements means reaching index 7, so length 1 reports index 7 rather than 1. Needing
  // 0 has no last index, and must pass even on an empty range.
  const Case cases[] = {
      {0, 0, std::nullopt},
      {3, 3, std::nullopt},
      {4, 3, std::nullopt},
      {2, 3, "index out of bounds: the len is 2 but the index is 2"},
      {0, 1, "index out of bounds: the len is 0 but the index is 0"},
      {1, 8, "index out of bounds: the len is 1 but the index is 7"},
  };
  for (const Case& c : cases) {
    if (c.text) {
      EXPECT_THAT([&] { require_length(c.length, c.needed); }, ThrowsInternalError(*c.text))
          << c.length << " for " << c.needed;
    } else {
      EXPECT_NO_THROW(require_length(c.length, c.needed)) << c.length << " for " << c.needed;
    }
  }
}

TEST(Bounds, RaisesWithoutAllocating) {
  test::AllocationCounter counter;
  try {
    index_out_of_bounds(12, 4);
  } catch (const InternalError& error) {
    // Read the counter before comparing the text, so that nothing the later check does can count
    // against the throw.
    EXPECT_TRUE(counter.untouched());
    EXPECT_EQ(error.text(), "index out of bounds: the len is 4 but the index is 12");
  }
}

}  // namespace
}  // namespace veltrane::base
