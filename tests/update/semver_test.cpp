/*
 * Tests the version parser, its writer and the comparison built on them. Valid texts must parse
 * and be written back unchanged, and invalid ones must give no value. The ordering tests parse
 * both sides and look only at the sign of compare_semver, first for precedence and then for build
 * metadata, which here also takes part in the order.
 */
#include "kit/update/release/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::update {
namespace {

TEST(SemVer, ParsesOnlyTheStrictGrammarAndWritesItBack) {
  // The large major number is 2^64 - 1, the highest a 64-bit field can hold. The same number plus
  // one is in the refused list, so overflow is an error and not a wrap.
  for (const char* text : {"0.0.0", "1.2.3", "10.20.30", "1.1.2-prerelease+meta", "1.0.0-alpha",
                           "1.0.0-alpha.beta.1", "1.0.0-0A.is.legal", "1.0.0-alpha-a.b-c",
                           "2.0.0+build.1848", "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
                           "18446744073709551615.0.0", "1.0.0+0.build.1-rc.10000aaa-kk-0.1"}) {
    auto parsed = parse_semver(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    // Writing back the same text shows that no identifier was dropped, reordered or normalised.
    EXPECT_EQ(semver_text(*parsed), text);
  }
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.1.1",
                           "1.01.1",
                           "1.1.01",
                           "1.2.3-0123",
                           "1.2.3-0123.0",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-alpha..1",
                           "1.2.3+build..1",
                           "1.2.3-a$b",
                           " 1.2.3",
                           "1.2.3 ",
                           "v1.2.3",
                           "1.2.3-+",
                           "+invalid",
                           "-1.0.0",
                           "18446744073709551616.0.0",
                           "1.2.-3",
                           "0.1.07"}) {
    EXPECT_FALSE(parse_semver(text).has_value()) << text;
  }
  // A leading zero is allowed in build identifiers, not in numeric pre-release ones.
  EXPECT_TRUE(parse_semver("1.0.0+001").has_value());
  // A leading zero is refused only when the whole identifier is digits, and the letters here make
  // it alphanumeric.
  EXPECT_TRUE(parse_semver("1.0.0-0alpha").has_value());
}

TEST(SemVer, OrdersByThePrecedenceRulesThenBuildMetadata) {
  // Semantic Versioning's own precedence example, ascending.
  const std::vector<std::string> ascending{"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                           "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                                           "1.1.0",       "2.0.0",         "10.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    // Compares the full square of pairs, both ways round and each entry with itself. An order that
    // held in one direction only would fail here.
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const int order = compare_semver(*parse_semver(ascending[i]), *parse_semver(ascending[j]));
      EXPECT_EQ(order < 0, i < j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(order == 0, i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
  struct Case {
    const char* low;
    const char* high;
  };
  // The last pair has pre-release numbers beyond 64 bits. Such identifiers have no upper limit, so
  // 99999999999999999999 must still rank below the number with one more digit.
  for (const Case& c : std::vector<Case>{
           {"1.0.0", "1.0.0+build"},  // none ranks below any build metadata
           {"1.0.0+1", "1.0.0+2"},    // numeric build identifiers as numbers
           {"1.0.0+2", "1.0.0+10"},
           {"1.0.0+10", "1.0.0+a"},      // digits below the others
           {"1.0.0+a", "1.0.0+a.b"},     // a prefix ranks below
           {"1.0.0-rc.1+zzz", "1.0.0"},  // pre-release decides before build
           {"0.2.0-rc.1", "0.2.0"},
           {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
       }) {
    EXPECT_LT(compare_semver(*parse_semver(c.low), *parse_semver(c.high)), 0)
        << c.low << " < " << c.high;
    EXPECT_GT(compare_semver(*parse_semver(c.high), *parse_semver(c.low)), 0)
        << c.high << " > " << c.low;
  }
  // Equal build metadata must give exactly zero, so the added rule does not split identical
  // versions.
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a.1"), *parse_semver("1.0.0+a.1")), 0);
}

}  // namespace
}  // namespace veltrane::update
