/*
 * Checks how enum values are counted at compile time and how names are stored, looked up and
 * respelled. The counts and the table size are static assertions, so a wrong one stops the build;
 * the lookups and the PascalCase spellings run as tests on the same constexpr table.
 */
#include "core/base/enum_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace veltrane::base {
namespace {

enum class Three : std::uint8_t { A, B, C };
enum class Numbered : std::uint16_t { First = 0, Second = 1 };
enum class Empty : std::uint8_t {};
// Value 2 is undeclared, so the count stops at 2 and D, at 3, is left out.
enum class Gapped : std::uint8_t { A, B, D = 3 };
struct Holder {
  enum class Kind : std::uint8_t { One, Two, Three, Four };
};
enum Plain { kPlainA, kPlainB };

// The count is found from the declared values alone; a gap ends it.
static_assert(kEnumCount<Three> == 3);
static_assert(kEnumCount<Numbered> == 2);
static_assert(kEnumCount<Empty> == 0);
static_assert(kEnumCount<Gapped> == 2);
static_assert(kEnumCount<Holder::Kind> == 4);
static_assert(kEnumCount<Plain> == 2);

constexpr EnumNames<Three> kStored = enum_names<Three>("sine", "highest_key", "a_b_c");
static_assert(kStored.size() == 3);

TEST(EnumNames, NamesAreLookedUpByValue) {
  EXPECT_EQ(enum_name(kStored, Three::A), "sine");
  EXPECT_EQ(enum_name(kStored, Three::C), "a_b_c");
  // One past C: the cast is well defined because the underlying type is fixed, so the lookup
  // itself must refuse the value.
  EXPECT_THROW(enum_name(kStored, static_cast<Three>(3)), InternalError);
}

// Underscores vanish and the letter after each is raised, so "a_b_c" becomes "ABC".
TEST(EnumNames, StoredNamesAreCapitalisedWordByWord) {
  const auto& names = PascalCaseNames<kStored>::kNames;
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Sine");
  EXPECT_EQ(names[1], "HighestKey");
  EXPECT_EQ(names[2], "ABC");
}

}  // namespace
}  // namespace veltrane::base
