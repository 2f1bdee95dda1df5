/*
 * Checks what read_preset_header makes of a text: a version number, no version, or a refusal that
 * carries a position. A table drives the choice between the three, with a small builder per
 * outcome, so each row says by its builder what must come back. Two more tests pin the exact
 * refusal texts and feed in nesting millions of levels deep.
 */
#include "engine/files/preset_header.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrane::engine {
namespace {

struct HeaderCase {
  std::string text;
  // The version read; absent: a bare patch.
  std::optional<std::uint32_t> version;
  // False for a text that must be refused. The version is then not compared, because a refusal has
  // none.
  bool readable = true;
};

HeaderCase has(std::string text, std::uint32_t version) { return {std::move(text), version}; }
HeaderCase bare(std::string text) { return {std::move(text), std::nullopt}; }
HeaderCase refused(std::string text) { return {std::move(text), std::nullopt, false}; }

TEST(PresetHeaderTest, VersionDecidesTheDocumentKind) {
  // Edges worth keeping: 4294967295 is the largest u32 and reads, 4294967296 is one more and is
  // refused. A one-element array counts as a header too, so [3] gives version 3 and [null] a bare
  // patch.
  const HeaderCase cases[] = {
      // A sound preset: the other members are not looked into.
      has(R"({"version":3,"patch":{"nodes":[{"id":1}],"x":[true,null,-2.5e400]}})", 3),
      has(R"({"name":"a","version":3,"effects":{}})", 3),
      has(R"( {"version":7} )"
          "\n",
          7),
      has(R"({"version":0})", 0),
      has(R"({"version":4294967295})", 4294967295u),
      has(R"([3])", 3),
      // Bare patches.
      bare(R"({"schema_version":41,"nodes":[],"connections":[]})"),
      bare(R"({"version":null,"schema_version":41})"),
      bare(R"({})"),
      bare(R"([null])"),
      // Not a header.
      refused(R"({"version":"3"})"),
      refused(R"({"version":-1})"),
      refused(R"({"version":1.5})"),
      refused(R"({"version":3.0})"),
      refused(R"({"version":4294967296})"),
      refused(R"({"version":true})"),
      refused(R"({"version":[3]})"),
      refused(R"({"version":3,"version":3})"),
      refused(R"({"version":null,"a":1,"version":null})"),
      refused(R"([])"),
      refused(R"([3,4])"),
      refused(R"("version")"),
      refused(R"(3)"),
      refused(R"(null)"),
      refused(""),
      refused(R"({"version":3} x)"),
      refused(R"({"version":3},)"),
      // A skipped value is still checked for syntax.
      refused(R"({"a":[1,],"version":3})"),
      refused(R"({"a":{"b" 1},"version":3})"),
      refused(R"({"a":{"b":1,},"version":3})"),
      refused(R"({"a":{1:2},"version":3})"),
      refused(R"({"a":tru,"version":3})"),
      refused(R"({"a":"\q","version":3})"),
      refused(R"({"a":[1 2],"version":3})"),
      refused(R"({"a":[1,2)"),
      refused(R"({"a":)"),
  };
  for (const HeaderCase& c : cases) {
    auto header = read_preset_header(c.text);
    // Stops the test on a mismatch, so the branch below sees the outcome the row asked for.
    ASSERT_EQ(header.has_value(), c.readable) << c.text;
    if (header) {
      EXPECT_EQ(header->version, c.version) << c.text;
    } else {
      // Holds for the empty text as well: every refusal in the table must point somewhere.
      EXPECT_TRUE(header.error().position()) << c.text;
    }
  }
}

TEST(PresetHeaderTest, RefusalsCarryTheReadersTexts) {
  // Column 14 is the closing quote of the value: the brace is column 1, the key takes 2 to 10, the
  // colon 11 and "3" takes 12 to 14.
  EXPECT_EQ(read_preset_header(R"({"version":"3"})").error().text(),
            "invalid type: string \"3\", expected u32 at line 1 column 14");
  // Reported at the end of the second key (columns 14 to 22), before its value is read.
  EXPECT_EQ(read_preset_header(R"({"version":1,"version":1})").error().text(),
            "duplicate field `version` at line 1 column 22");
  // Column 9 is the bracket after the comma, where a value was due.
  EXPECT_EQ(read_preset_header(R"({"a":[1,],"version":1})").error().text(),
            "trailing comma at line 1 column 9");
}

TEST(PresetHeaderTest, AnyNestingDepthReadsWithoutACrash) {
  // Ten million levels would exhaust an ordinary stack if the reader made one call per level.
  constexpr std::size_t kDepth = 10'000'000;
  const std::string open(kDepth, '[');
  const std::string close(kDepth, ']');
  auto deep = read_preset_header(R"({"a":)" + open + close + R"(,"version":2})");
  ASSERT_TRUE(deep) << deep.error().text();
  EXPECT_EQ(deep->version, 2u);

  std::string objects;
  for (int i = 0; i < 1'000'000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(1'000'000, '}');
  auto nested_objects = read_preset_header(R"({"x":)" + objects + "}");
  ASSERT_TRUE(nested_objects) << nested_objects.error().text();
  EXPECT_EQ(nested_objects->version, std::nullopt);

  // Unclosed, closed by the wrong bracket, or deep at the top: refused, and
  // still no crash.
  EXPECT_FALSE(read_preset_header(R"({"a":)" + open));
  // The first closing brace meets an open square bracket, so the mismatch shows at the innermost
  // level.
  EXPECT_FALSE(read_preset_header(R"({"a":)" + open + std::string(kDepth, '}') + "}"));
  // The brackets balance here, but the first element is an array where a version or null is due.
  EXPECT_FALSE(read_preset_header(open + close));
}

}  // namespace
}  // namespace veltrane::engine
