// The exact number field: its draft lifecycle through the headless driver,
// the typed-text rules of every member, the display texts and the commits.
#include "app/workbench/panels/cold_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace {

using ui::Context;
using ui::HeadlessUi;

// One panel with one field; the caller counts writes as a panel would push
// edits: only a written value that differs from the stored one.
struct Panel {
  // Lives in the panel and not in the frame callback, because a half-typed text must survive from
  // one frame to the next.
  ColdNumberDrafts drafts;
  // Handed to the field together with drafts. Raising it is how a test tells the field that its
  // kept drafts are out of date.
  std::uint64_t revision = 1;
  ColdNumberSpec spec = cold_parameter_spec("field", {1, 2}, false, 0.0, 1.0, false);
  double stored = 2.0;
  int writes = 0;
  int edits = 0;

  // Each frame offers the field a copy of stored and takes the copy back only when the result says
  // committed. Confirming an unchanged 2.0 may therefore raise writes, but it leaves edits alone.
  void operator()(Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  context.available_rect());
      double value = stored;
      const ColdNumberResult result = cold_number_field_show(root, drafts, revision, spec, value);
      if (result.committed) {
        ++writes;
        // Has to compare before the assignment below; afterwards the two values would be equal and
        // edits would stay at 0.
        if (value != stored) ++edits;
        stored = value;
      }
    });
  }
};

struct ColdNumberFieldTest : ::testing::Test {
  Panel panel;
  // Declared after panel, which its callback uses through this: panel is built first and destroyed
  // last. The callback also ties the fixture to its address.
  HeadlessUi ui = ui::acceptance_headless_context_new([this](Context& c) { panel(c); });
  // Widens the 0 to 1 range of the default spec so that the stored 2.0 and the typed 9 lie inside
  // it. The settled frames put the field on screen before a test looks it up by name.
  void SetUp() override {
    panel.spec.min = -10.0;
    panel.spec.max = 10.0;
    ui::acceptance_settle_frames(ui);
  }
  // Sends press and release in one frame. The release is a copy of the press, so both name the
  // same logical and physical key.
  void key(ui::Key k) {
    input::KeyEvent press{k, input::default_physical_key(k), true, false, {}};
    input::KeyEvent release = press;
    release.pressed = false;
    ui::acceptance_run_frame_with_input(ui, {press, release});
  }
  // Rebuilds the id from the same name and pair as the spec. It throws when the field has not been
  // drawn yet, so call it only after a frame.
  const ColdNumberDraft& draft() {
    return panel.drafts.drafts.at(cold_number_id("field", {1, 2}).value());
  }
};

// The settled frames between typing and Enter are the point: the text stays in the draft across
// them and stored keeps 2.0. 0.125 is exact in binary, so the comparison needs no tolerance.
TEST_F(ColdNumberFieldTest, EnterWritesOnceAndTypingAloneWritesNothing) {
  ASSERT_TRUE(ui::acceptance_click_and_type(ui, "field", "0.125").has_value());
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(panel.writes, 0);
  EXPECT_EQ(panel.stored, 2.0);
  key(input::keys::kEnter);
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(panel.stored, 0.125);
  EXPECT_EQ(panel.writes, 1);
  EXPECT_EQ(panel.edits, 1);
}

// The drag runs over a range of -10 to 10, so 0.5 + 30 * 0.01 = 0.8 is not clamped. One write in
// total means that the moves before the release changed only the draft.
TEST_F(ColdNumberFieldTest, DragWritesOnlyAtRelease) {
  panel.stored = 0.5;
  ui::acceptance_settle_frames(ui);
  const auto rect = ui::acceptance_find_named_entry(ui, "field")->rect;
  // 30 points at 0.01 a point.
  ui::acceptance_drag_pointer(ui, rect.center().x, rect.center().y, rect.center().x + 30.0f,
                              rect.center().y);
  // Needs a tolerance because neither 0.01 nor 0.8 is exact in binary.
  EXPECT_NEAR(panel.stored, 0.8, 1e-9);
  EXPECT_EQ(panel.writes, 1);
}

// 9 is within the range, so it is Escape and not a range check that keeps it out. The draft must
// return to 2.0 as well; a leftover 9 would be committed by the Enter of the second entry.
TEST_F(ColdNumberFieldTest, EscapeKeepsTheValueAndTheNextEntryStartsFromIt) {
  ASSERT_TRUE(ui::acceptance_click_and_type(ui, "field", "9").has_value());
  key(input::keys::kEscape);
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(panel.stored, 2.0);
  EXPECT_EQ(panel.writes, 0);
  EXPECT_EQ(draft().draft, 2.0);
  // A new entry whose text is only confirmed writes the unchanged 2.
  ASSERT_TRUE(ui::acceptance_click_widget_center(ui, "field").has_value());
  key(input::keys::kEnter);
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(panel.stored, 2.0);
  // Checks edits and not writes, since confirming the untouched text may count as a write of the
  // same 2.0.
  EXPECT_EQ(panel.edits, 0);
}

// Goes back to the 0 to 1 range, which is what makes 200 a refused text. The texts go into the
// same field one after another, so a refused one must not leak into the next entry.
TEST_F(ColdNumberFieldTest, RefusedTextsWriteNoChange) {
  panel.spec = cold_parameter_spec("field", {1, 2}, false, 0.0, 1.0, false);
  panel.stored = 0.5;
  ui::acceptance_settle_frames(ui);
  for (const char* text : {"abc", "inf", "nan", "200", "1e400", ""}) {
    ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "field", text).has_value());
    EXPECT_EQ(panel.stored, 0.5) << text;
  }
  EXPECT_EQ(panel.edits, 0);
}

// The first settle leaves a draft standing at 0.4. When stored then moves to 0.25 without any
// typing, both members of the draft have to follow, or the field would go on showing 0.4.
TEST_F(ColdNumberFieldTest, StoredValueMovingUnderADraftIsShown) {
  panel.stored = 0.4;
  ui::acceptance_settle_frames(ui);
  panel.stored = 0.25;  // an undo elsewhere
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(draft().draft, 0.25);
  EXPECT_EQ(draft().shown, 0.25);
}

TEST_F(ColdNumberFieldTest, NewRevisionEmptiesTheDraftsInThatFrame) {
  // Plants a draft under a key that this panel's field does not use, so that only the emptying can
  // remove it.
  panel.drafts.drafts[12345] = ColdNumberDraft{1.0, 3.0, false};
  panel.revision = 2;
  // Runs exactly one frame: a field that dropped the old drafts a frame late would fail here,
  // while settling would hide the delay.
  ui::acceptance_run_frame(ui, {}, {});
  EXPECT_EQ(panel.drafts.revision, 2u);
  EXPECT_EQ(panel.drafts.drafts.count(12345), 0u);
  EXPECT_EQ(panel.drafts.drafts.size(), 1u);  // only this frame's field
}

// The callback reads salt and value by reference, so changing salt takes effect in the next frame.
// After the switch to salt 2 the field still starts from the shared value, and 11 is refused
// because it exceeds the maximum of 10, which leaves 4.5.
TEST(ColdNumberDrafts, MemoryDraftsAreKeptPerOwnerAndSalt) {
  double value = 1.0;
  const ColdNumberSpec spec = cold_tagged_spec("gain", {}, false, 0.0, 10.0);
  std::uint64_t salt = 1;
  HeadlessUi ui = ui::acceptance_headless_context_new([&](Context& context) {
    ui::central_panel(context, "centre", [&] {
      ui::Ui root(context, ui::LayerId::background(), ui::Id::make("root"),
                  context.available_rect());
      cold_number_field_in_memory_show(root, ui::Id::make("view"), salt, spec, value);
    });
  });
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "gain", "4.5").has_value());
  EXPECT_EQ(value, 4.5);
  salt = 2;
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(ui, "gain", "11").has_value());
  EXPECT_EQ(value, 4.5);
}

// ---- typed text ------------------------------------------------------------

TEST(ColdNumberText, MembersAcceptAndRefuse) {
  const ColdNumberSpec integral_parameter =
      cold_parameter_spec("p", {}, false, -1.0e6, 1.0e6, true);
  const ColdNumberSpec unit_parameter = cold_parameter_spec("p", {}, false, 0.0, 1.0, false);
  const ColdNumberSpec single = cold_parameter_spec("p", {}, true, -1.0e6, 1.0e6, false);
  const ColdNumberSpec integer = cold_integer_spec("i", {}, -5, 5);
  const ColdNumberSpec byte = cold_byte_spec("b", {}, 0, 255, true);
  // The predicate repeats the range, so 97 fails both. 1.5 passes both, so its refusal must come
  // from the whole-number rule.
  const ColdNumberSpec control =
      cold_control_spec("c", {}, true, -96, 96, true, [](double v) { return v >= -96 && v <= 96; });
  struct Case {
    // Points at the specs above, which outlive the table. An empty expected value means that the
    // text is refused.
    const ColdNumberSpec* spec;
    const char* text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {&integral_parameter, "1e3", 1000.0},
      {&integral_parameter, "1000.000", 1000.0},
      {&integral_parameter, "0e-5", 0.0},
      {&integral_parameter, "1.5e0", std::nullopt},
      {&integral_parameter, "1.5", std::nullopt},
      {&integral_parameter, "  -321  ", -321.0},
      {&unit_parameter, "0.125", 0.125},
      {&unit_parameter, "+0.5", 0.5},
      {&unit_parameter, "200", std::nullopt},
      {&unit_parameter, "abc", std::nullopt},
      {&unit_parameter, "inf", std::nullopt},
      {&unit_parameter, "nan", std::nullopt},
      {&unit_parameter, "1e400", std::nullopt},
      {&unit_parameter, "0x1p-1", std::nullopt},
      {&unit_parameter, "", std::nullopt},
      // Parsed directly in binary32: the nearest float, not a double's.
      {&single, "0.1", static_cast<double>(0.1f)},
      {&single, "1e39", std::nullopt},
      {&integer, "2.5", std::nullopt},
      {&integer, "3", 3.0},
      {&integer, "1e400", std::nullopt},
      {&byte, "0", std::nullopt},
      {&byte, "255", 255.0},
      {&control, "96", 96.0},
      {&control, "97", std::nullopt},
      {&control, "1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_cold_number_text(c.text, *c.spec), c.expected) << c.text;
  }
}

// The answer depends on the digits left after the exponent has moved the point: 1.5e1 is 15 and
// whole, 1.25e1 is 12.5 and not, 120.0e-1 is 12 and whole. It cannot go through a double, as 1e400
// would overflow, and the last exponent does not even fit 64 bits.
TEST(ColdNumberText, DecimalTextIsWhole) {
  struct Case {
    const char* text;
    bool whole;
  };
  const Case cases[] = {
      {"100", true},      {"1.50", false},  {"1.5e1", true}, {"2.5e-1", false},
      {"0.000", true},    {"-0", true},     {"1e400", true}, {"1.25e1", false},
      {"120.0e-1", true}, {"1.5e+1", true}, {"7e-1", false}, {"1e-99999999999999999999", false},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_text_is_whole(c.text), c.whole) << c.text;
}

// The whole-number displays cut toward zero, so -3.9 shows as -3, and stop at the ends of their
// type, so 300 as a byte shows as 255. NaN shows as 0. The plain and shortest forms differ at
// 1e-7, where only the shortest one uses an exponent.
TEST(ColdNumberText, DisplayTexts) {
  struct Case {
    ColdNumberDisplay display;
    double draft;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {ColdNumberDisplay::PlainSingle, 0.1, "0.1"},
      {ColdNumberDisplay::PlainDouble, 1e-7, "0.0000001"},
      {ColdNumberDisplay::ShortestDouble, 1e-7, "1e-7"},
      {ColdNumberDisplay::ShortestDouble, 1e21, "1e21"},
      {ColdNumberDisplay::ShortestSingle, static_cast<double>(0.1f), "0.1"},
      {ColdNumberDisplay::Whole32, -3.9, "-3"},
      {ColdNumberDisplay::Whole32, 1e12, "2147483647"},
      {ColdNumberDisplay::Whole32, nan, "0"},
      {ColdNumberDisplay::Byte, 300.0, "255"},
      {ColdNumberDisplay::Byte, -4.0, "0"},
      {ColdNumberDisplay::Bits16, 70000.0, "65535"},
      {ColdNumberDisplay::Unsigned64, 1e30, "18446744073709551615"},
      {ColdNumberDisplay::Unsigned64, -1.0, "0"},
      {ColdNumberDisplay::Unsigned64, 4096.7, "4096"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cold_number_display_text(c.display, c.draft), c.text) << c.draft;
  }
}

// Commits follow the same cutting and clamping as the whole-number displays, but return a double.
TEST(ColdNumberText, CommitsSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(cold_number_commit_value(ColdNumberCommit::Truncate32, nan), 0.0);
  EXPECT_EQ(cold_number_commit_value(ColdNumberCommit::Truncate32, -1e20), -2147483648.0);
  EXPECT_EQ(cold_number_commit_value(ColdNumberCommit::Truncate32, 2.9), 2.0);
  EXPECT_EQ(cold_number_commit_value(ColdNumberCommit::Byte, 256.0), 255.0);
  EXPECT_EQ(cold_number_commit_value(ColdNumberCommit::Unsigned64, -1.0), 0.0);
  // The largest 64-bit integer has no exact double, so the literal rounds to 2^64 and the commit
  // has to return that same double.
  EXPECT_EQ(cold_number_commit_value(ColdNumberCommit::Unsigned64, 1e30), 18446744073709551615.0);
  EXPECT_EQ(cold_number_commit_value(ColdNumberCommit::Single, 0.1), static_cast<double>(0.1f));
}

}  // namespace
}  // namespace veltrane::workbench
