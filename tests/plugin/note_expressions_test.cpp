// The note-expression table and its two mappings, against the values the
// host and the runtime expect.
#include "app/plugin/expression/note_expressions.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace veltrane::plugin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Checks the order of the rows as well as their contents, so moving a row fails even when its
// values are right.
TEST(NoteExpressionTable, RowsInControllerOrder) {
  ASSERT_EQ(kNoteExpressionTable.size(), 4u);
  const std::uint32_t ids[] = {2, 5, 100000, 100001};
  const char* titles[] = {"Tuning", "Timbre", "Pressure", "Modulation"};
  for (std::size_t row = 0; row < 4; ++row) {
    EXPECT_EQ(kNoteExpressionTable[row].type_id, ids[row]);
    EXPECT_EQ(kNoteExpressionTable[row].title, titles[row]);
    // Tuning in row 0 is the one type that goes both ways from its rest value: its default 0.5 is
    // the middle of the range, or 0 semitones. The other three rest at 0 and rise from there.
    EXPECT_EQ(kNoteExpressionTable[row].bipolar, row == 0);
    EXPECT_EQ(kNoteExpressionTable[row].units, row == 0 ? "semitones" : "normalized");
    EXPECT_EQ(kNoteExpressionTable[row].default_normalized, row == 0 ? 0.5 : 0.0);
  }
}

// Tuning spreads 0..1 over -120..120 semitones, (value - 0.5) * 240, so 0.75 gives 60. The other
// taken types keep their value and just narrow it to float. Values outside 0..1, NaN and the
// infinities are errors and aren't clamped.
TEST(NoteExpressionFromSdk, MapsTakenTypesAndRefusesOutOfRangeValues) {
  struct Case {
    std::uint32_t type;
    double value;
    bool error;
    NoteExpressionKind kind;
    float plain;
  };
  // The edge rows fix where the range check sits. Negative zero counts as 0 and passes, but the
  // smallest negative double is refused, so the check must see the double: narrowed to float
  // first, that value would become -0 and pass. The smallest positive double passes and rounds to
  // -120.
  const Case cases[] = {
      {2, 0.5, false, NoteExpressionKind::Tuning, 0.0f},
      {2, 0.0, false, NoteExpressionKind::Tuning, -120.0f},
      {2, -0.0, false, NoteExpressionKind::Tuning, -120.0f},
      {2, 1.0, false, NoteExpressionKind::Tuning, 120.0f},
      {2, 0.75, false, NoteExpressionKind::Tuning, 60.0f},
      {2, std::nextafter(0.0, 1.0), false, NoteExpressionKind::Tuning, -120.0f},
      {5, 0.25, false, NoteExpressionKind::Timbre, 0.25f},
      {100000, 0.3, false, NoteExpressionKind::Pressure, 0.3f},
      {100001, 0.9, false, NoteExpressionKind::Modulation, 0.9f},
      {2, 1.0000001, true, {}, 0},
      {2, -0.5, true, {}, 0},
      {2, kNaN, true, {}, 0},
      {2, kInf, true, {}, 0},
      {2, -kInf, true, {}, 0},
      {5, 1.5, true, {}, 0},
      {100001, -std::numeric_limits<double>::denorm_min(), true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.value);
    const auto mapped = note_expression_value_from_sdk(c.type, c.value);
    if (c.error) {
      ASSERT_FALSE(mapped.has_value());
      EXPECT_EQ(mapped.error(), "invalid SDK note expression value");
      continue;
    }
    ASSERT_TRUE(mapped.has_value());
    // The result has two layers: the outer one tells whether the value was valid, the inner one
    // whether the type is taken at all.
    ASSERT_TRUE(mapped->has_value());
    EXPECT_EQ((*mapped)->kind, c.kind);
    // Comparing bits is stricter than ==, which takes 0.0f and -0.0f as equal: tuning 0.5 must
    // give positive zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*mapped)->value),
              std::bit_cast<std::uint32_t>(c.plain));
  }
}

// The type is judged before the value. An unsupported type gives an empty result without an error
// even for NaN, so an expression that isn't taken can't make a block fail.
TEST(NoteExpressionFromSdk, OtherTypesAreUnsupportedWhateverTheValue) {
  for (const std::uint32_t type : {0u, 1u, 3u, 4u, 100002u, 0xFFFFFFFFu}) {
    for (const double value : {0.5, kNaN, 7.0, -kInf}) {
      const auto mapped = note_expression_value_from_sdk(type, value);
      ASSERT_TRUE(mapped.has_value()) << type << " " << value;
      EXPECT_FALSE(mapped->has_value()) << type << " " << value;
    }
  }
}

// The way back for tuning is plain / 240 + 0.5, so -120, 0 and 120 give 0, 0.5 and 1. A refusal is
// a flag here, not an error text, and an unknown type such as 0 is refused even with a plain value
// of 0.5.
TEST(NoteExpressionToSdk, InverseAcceptsThePlainDomainOnly) {
  struct Case {
    std::uint32_t type;
    double plain;
    bool accepted;
    double normalized;
  };
  const Case cases[] = {
      {2, 120.0, true, 1.0},      {2, -120.0, true, 0.0},     {2, 0.0, true, 0.5},
      {2, 120.5, false, 0.0},     {2, kNaN, false, 0.0},      {100000, 1.5, false, 0.0},
      {100000, 0.75, true, 0.75}, {5, -0.1, false, 0.0},      {100001, 1.0, true, 1.0},
      {0, 0.5, false, 0.0},       {100001, kInf, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.plain);
    const NoteExpressionNormalized result = note_expression_value_to_sdk(c.type, c.plain);
    EXPECT_EQ(result.accepted, c.accepted);
    // After a refusal the normalized value has no meaning, so the 0.0 in those rows is a filler
    // and isn't compared.
    if (c.accepted) {
      EXPECT_EQ(result.normalized, c.normalized);
    }
  }
}

}  // namespace
}  // namespace veltrane::plugin
