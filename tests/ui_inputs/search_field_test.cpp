// The search field headless: Escape's three meanings, input-method
// compositions, the layout at narrow widths, the magnifier and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "inputs_fixture.hpp"
#include "kit/ui/inputs/inputs.hpp"

namespace veltrane::kit {
namespace {

using inputs_testing::InputsHarness;
using inputs_testing::key;
using inputs_testing::move_to;
using inputs_testing::press_at;
using inputs_testing::tap;

constexpr std::uint64_t kSearchSalt = 11;

struct SearchRig {
  InputsHarness h{true, true};
  std::string query;
  std::optional<float> width = 240.0f;
  std::optional<std::string> hint;
  KitSearchFieldResponse out;
  ui::Id input_id;
  bool focus_now = false;

  void frame(std::vector<ui::InputEvent> events) {
    h.frame(std::move(events), [&](ui::Ui& ui) {
      input_id = ui.id().with(kSearchSalt).with("input");
      if (focus_now) ui.ctx().request_focus(input_id);
      focus_now = false;
      KitSearchField field{width,   kSearchSalt,  query, "Search",
                           "Clear", std::nullopt, hint,  KitControlSize::Small};
      out = kit_search_field_show(ui, field);
    });
  }
  void focus() {
    focus_now = true;
    frame({});
  }
  bool focused() const { return h.context.focused() == input_id; }
};

ui::InputEvent composition_event(const char* text) { return input::ImeEvent{text}; }

TEST(KitSearchField, EscapeClearsThenReleasesFocus) {
  SearchRig rig;
  rig.focus();
  rig.frame({input::TextEvent{"saw"}});
  EXPECT_EQ(rig.query, "saw");
  EXPECT_TRUE(rig.out.response.changed);
  rig.frame(tap(input::keys::kEscape));
  EXPECT_EQ(rig.query, "");
  EXPECT_TRUE(rig.out.cleared);
  EXPECT_TRUE(rig.out.response.changed);
  EXPECT_TRUE(rig.focused());
  rig.frame(tap(input::keys::kEscape));
  EXPECT_FALSE(rig.out.cleared);
  EXPECT_FALSE(rig.focused());
}

TEST(KitSearchField, UndoAfterAClearRestoresTheText) {
  SearchRig rig;
  rig.focus();
  rig.frame({input::TextEvent{"pad"}});
  rig.frame(tap(input::keys::kEscape));
  ASSERT_EQ(rig.query, "");
  input::Modifiers ctrl;
  ctrl.ctrl = true;
  ctrl.command = true;
  rig.frame({input::KeyEvent{input::keys::kZ, input::default_physical_key(input::keys::kZ), true,
                             false, ctrl}});
  EXPECT_EQ(rig.query, "pad");
  EXPECT_TRUE(rig.out.response.changed);
}

TEST(KitSearchField, EscapeBelongsToAComposingInputMethod) {
  SearchRig rig;
  rig.focus();
  rig.frame({input::TextEvent{"ka"}});
  // Any input-method event in the frame, composing or ending.
  for (const char* text : {"\xe3\x81\x8b", ""}) {
    std::vector<ui::InputEvent> events{composition_event(text)};
    events.push_back(key(input::keys::kEscape, true));
    events.push_back(key(input::keys::kEscape, false));
    rig.frame(events);
    EXPECT_EQ(rig.query, "ka") << text;
    EXPECT_TRUE(rig.focused()) << text;
  }
  // Still composing from an earlier frame.
  rig.frame({composition_event("\xe3\x81\x8b")});
  rig.frame(tap(input::keys::kEscape));
  EXPECT_EQ(rig.query, "ka");
  EXPECT_TRUE(rig.focused());
  // A pointer press on the field ends the composition but skips Escape in
  // its own frame; the next Escape clears.
  const ui::Vec2 at = rig.out.response.rect.center();
  std::vector<ui::InputEvent> events{move_to(at), press_at(at, true)};
  events.push_back(key(input::keys::kEscape, true));
  rig.frame(events);
  rig.frame({press_at(at, false), key(input::keys::kEscape, false)});
  EXPECT_EQ(rig.query, "ka");
  rig.frame(tap(input::keys::kEscape));
  EXPECT_EQ(rig.query, "");
  EXPECT_TRUE(rig.out.cleared);
}

TEST(KitSearchField, TabEndsTheComposition) {
  SearchRig rig;
  rig.focus();
  rig.frame({input::TextEvent{"ka"}, composition_event("\xe3\x81\x8b")});
  std::vector<ui::InputEvent> events = tap(input::keys::kTab);
  events.push_back(key(input::keys::kEscape, true));
  rig.frame(events);
  EXPECT_EQ(rig.query, "ka");
  EXPECT_FALSE(
      rig.h.context.memory().get_temp<bool>(rig.input_id.with("ime-composition")).value_or(true));
}

TEST(KitSearchField, NarrowWidthsDropTheClearButtonMagnifierAndHint) {
  struct Case {
    float width;
    const char* text;
    float left;   // text rect's left minus the field's
    float right;  // the field's right minus the text rect's
    bool hint_painted;
  };
  // The hint "K" reserves max(w + 10, 20) + 12 = 32 for a narrow glyph.
  const Case cases[] = {
      {200.0f, "abc", 28.0f, 28.0f, false}, {60.0f, "abc", 4.0f, 28.0f, false},
      {50.0f, "abc", 4.0f, 22.0f, false},  // the hint's reserve, kept 24 wide
      {90.0f, "", 28.0f, 32.0f, false},     {200.0f, "", 28.0f, 32.0f, true},
  };
  for (const Case& c : cases) {
    SearchRig rig;
    // Fields are at least 72 wide unless the space is narrower.
    rig.h.area.max.x = rig.h.area.min.x + c.width;
    rig.query = c.text;
    rig.hint = "K";
    rig.frame({});
    rig.frame({});
    // The editor's rect is the text rect; the field starts at the area.
    const ui::Rect text = rig.out.response.rect;
    EXPECT_EQ(text.min.x - rig.h.area.min.x, c.left) << c.width << c.text;
    EXPECT_EQ(rig.h.area.min.x + c.width - text.max.x, c.right) << c.width << c.text;
    const auto texts = rig.h.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "K") == 1, c.hint_painted) << c.width;
  }
}

TEST(KitSearchField, ClickingTheMagnifierFocusesTheEditor) {
  SearchRig rig;
  rig.frame({});
  const ui::Vec2 at{rig.h.area.min.x + 14.0f, rig.out.response.rect.center().y};
  rig.frame({move_to(at), press_at(at, true)});
  rig.frame({press_at(at, false)});
  EXPECT_TRUE(rig.focused());
}

TEST(KitSearchField, WidthWithoutBoundsOrRequest) {
  SearchRig rig;
  rig.width.reset();
  rig.h.area.max.x = std::numeric_limits<float>::infinity();
  rig.frame({});
  // The text rect ends 8 before the field's right edge.
  EXPECT_EQ(rig.out.response.rect.max.x + 8.0f - rig.h.area.min.x, 280.0f);
  rig.h.area.max.x = 700.0f;
  rig.width = std::numeric_limits<float>::quiet_NaN();
  rig.frame({});
  EXPECT_EQ(rig.out.response.rect.max.x, 700.0f - 8.0f);
}

}  // namespace
}  // namespace veltrane::kit
