// The framed text field headless: its layout around prefixes, suffixes, the
// eye and the check mark; the secret text's masking; the frame's colours by
// validation state, focus, mode and enablement; the message rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "inputs_fixture.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/theme/color_mix.hpp"

namespace veltrane::kit {
namespace {

using inputs_testing::InputsHarness;
using inputs_testing::move_to;
using inputs_testing::press_at;

// Used twice: as the id salt in the options and to derive field_id in frame(). The two must agree,
// or the lookups of the eye and the reveal flag would ask for ids the field never used.
constexpr std::uint64_t kFieldSalt = 21;
// Premultiplied, so this is white at alpha 12 of 255. has_bottom_line() compares it exactly, and a
// change to the line's tint must be made here too.
const Color32 kBottomLine = Color32::from_premultiplied(0x0c, 0x0c, 0x0c, 0x0c);

// The field is 200 wide with a margin of 10. The check or the eye takes the place of the right
// margin instead of adding to it: 200 − 20 = 180 and 200 − 26 = 174. A suffix of 20 costs 8 more
// as its gap, giving 172.
TEST(TextFieldLayout, ReservesAndLimits) {
  const Rect r{{0.0f, 0.0f}, {200.0f, 28.0f}};
  struct Case {
    const char* name;
    bool icon, secret, valid;
    float prefix, suffix;
    float left, right, check, reveal;
  };
  // The last two rows with long texts reach the floor of 24 from opposite sides. A prefix of 400
  // stops the left edge at 200 − 24 = 176 and lets the right edge run to 200, past the margin; a
  // suffix of 300 stops the right edge at 10 + 24 = 34.
  const Case cases[] = {
      {"plain", false, false, false, 0, 0, 10, 190, 0, 0},
      {"valid reserves the check", false, false, true, 0, 0, 10, 180, 20, 0},
      {"secret valid: the eye, no check", false, true, true, 0, 0, 10, 174, 0, 26},
      {"icon and prefix", true, false, false, 30, 0, 59, 190, 0, 0},
      {"suffix", false, false, false, 0, 20, 10, 172, 0, 0},
      {"long prefix starts at right − 24", false, false, false, 400, 0, 176, 200, 0, 0},
      {"long suffix keeps 24", false, true, false, 0, 300, 10, 34, 0, 26},
  };
  for (const Case& c : cases) {
    const TextFieldLayout l =
        text_field_layout(r, 10.0f, c.icon, c.secret, c.valid, c.prefix, c.suffix);
    EXPECT_EQ(l.text_rect.min.x, c.left) << c.name;
    EXPECT_EQ(l.text_rect.max.x, c.right) << c.name;
    EXPECT_GE(l.text_rect.width(), 24.0f) << c.name;
    EXPECT_EQ(l.check_width, c.check) << c.name;
    EXPECT_EQ(l.reveal_width, c.reveal) << c.name;
  }
}

// One text field in a harness, rebuilt from options on each frame. options refers to the rig's own
// text, so typing, cutting and pasting show up in text, and a copied rig would still edit the
// first one's string. Tests change options between construction and the next frame.
struct FieldRig {
  InputsHarness h;
  std::string text = "hunter2";
  // Filled by position, so the order must follow KitTextField's members. The width of 240 is also
  // what border() looks for.
  KitTextField options{FieldValidation::none(),
                       240.0f,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       kFieldSalt,
                       text,
                       "Password",
                       "Show",
                       "Hide",
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       false,
                       false,
                       KitControlSize::Auto,
                       KitIcon::None};
  ui::Response response;
  // Set while a frame runs, so it names the field only after the first call of frame().
  ui::Id field_id;
  // A one-shot request: the next frame asks for focus once and clears it.
  bool focus_now = false;

  // The border test passes reduced = false, because it has to catch the focus transition half way.
  explicit FieldRig(bool dark = true, bool reduced = true) : h(dark, reduced) {}
  ui::FrameOutput frame(std::vector<ui::InputEvent> events, double step = 0.1) {
    return h.frame(
        std::move(events),
        [&](ui::Ui& ui) {
          field_id = ui.id().with(kFieldSalt);
          // Focus belongs to the text inside the field, whose id is a child of the field's, and
          // not to field_id itself.
          if (focus_now) ui.ctx().request_focus(field_id.with("text"));
          focus_now = false;
          response = kit_text_field_show(ui, options);
        },
        step);
  }
  // Spends a whole frame without events, so that keys sent in the next one find the text already
  // focused.
  void focus() {
    focus_now = true;
    frame({});
  }
  // Exact match against path fills and strokes, mesh vertices, segments and circles. Rectangles
  // and texts are left out on purpose of the search: a coloured border or message does not count,
  // only an icon or another drawn mark does.
  bool has_color(Color32 c) {
    for (const ui::ClippedShape& s : h.shapes()) {
      if (const auto* p = std::get_if<ui::PathShape>(&s.shape)) {
        if (p->fill == c || p->stroke.color == c) return true;
      }
      if (const auto* m = std::get_if<ui::MeshShape>(&s.shape)) {
        for (const ui::Vertex& v : m->mesh->vertices) {
          if (v.color == c) return true;
        }
      }
      if (const auto* seg = std::get_if<ui::SegmentShape>(&s.shape)) {
        if (seg->stroke.color == c) return true;
      }
      if (const auto* circle = std::get_if<ui::CircleShape>(&s.shape)) {
        if (circle->fill == c || circle->stroke.color == c) return true;
      }
    }
    return false;
  }
  // The field's border: the inside stroke on the field's own rect.
  std::optional<ui::Stroke> border() {
    std::optional<ui::Stroke> found;
    for (const ui::RectShape& r : h.shapes_of<ui::RectShape>()) {
      // The width of 240 singles out the field's frame among the rectangles, so this finds nothing
      // once a test changes options.width. With several matches the last one painted is returned.
      if (r.rect.width() == 240.0f && r.stroke_kind == ui::StrokeKind::Inside &&
          !r.stroke.is_empty()) {
        found = r.stroke;
      }
    }
    return found;
  }
  bool has_ring() {
    for (const ui::RectShape& r : h.shapes_of<ui::RectShape>()) {
      // The ring lies outside the field's rect and is told from other outlines by its width of 3
      // alone.
      if (r.stroke_kind == ui::StrokeKind::Outside && r.stroke.width == 3.0f) return true;
    }
    return false;
  }
  bool has_bottom_line() {
    for (const ui::SegmentShape& s : h.shapes_of<ui::SegmentShape>()) {
      if (s.stroke.color == kBottomLine) return true;
    }
    return false;
  }
};

// The check mark and the eye share the right end of the field, and a secret field gives it to the
// eye even when the value is valid.
TEST(KitTextField, ValidShowsTheCheckUnlessSecret) {
  for (bool secret : {false, true}) {
    FieldRig rig;
    rig.options.secret = secret;
    rig.options.validation = FieldValidation::valid();
    rig.frame({});
    rig.frame({});
    EXPECT_EQ(rig.has_color(rig.h.theme.success), !secret) << secret;
    EXPECT_EQ(rig.h.context.read_response(rig.field_id.with("eye")).has_value(), secret);
    // The response covers the text's rect, not the whole frame, so its right edge shows the
    // reserved width: 240 − 26 = 214 from the left with the eye, 240 − 20 = 220 with the check.
    EXPECT_EQ(rig.response.rect.max.x, rig.h.area.min.x + 240.0f - (secret ? 26.0f : 20.0f));
  }
}

TEST(KitTextField, SecretTextIsMaskedAndNeverCopiedUntilRevealed) {
  FieldRig rig;
  rig.options.secret = true;
  rig.focus();
  const auto shown = [&] {
    const auto texts = rig.h.texts();
    return std::find(texts.begin(), texts.end(), "hunter2") != texts.end();
  };
  EXPECT_FALSE(shown());
  input::Modifiers ctrl;
  // Both flags are set, so the chord matches whether a shortcut is tested by ctrl or by command.
  ctrl.ctrl = true;
  ctrl.command = true;
  // Press and release travel in the same frame, which leaves no key held down for the next one.
  const auto chord = [&](input::Key k) {
    return std::vector<ui::InputEvent>{
        input::KeyEvent{k, input::default_physical_key(k), true, false, ctrl},
        input::KeyEvent{k, input::default_physical_key(k), false, false, ctrl}};
  };
  // Select everything first: with no selection there would be nothing to copy, and the refusals
  // below would prove nothing.
  rig.frame(chord(input::keys::kA));
  EXPECT_FALSE(rig.frame(chord(input::keys::kC)).copied_text);
  EXPECT_FALSE(rig.frame(chord(input::keys::kX)).copied_text);
  EXPECT_EQ(rig.text, "hunter2") << "cut refused too";

  // The eye: nothing while disabled, a flip while enabled.
  ui::Response eye = *rig.h.context.read_response(rig.field_id.with("eye"));
  const ui::Vec2 at = eye.rect.center();
  rig.h.disabled = true;
  // A click takes a frame for the press and one for the release. The empty frame after them draws
  // the text again, so a flip would be visible before shown() looks.
  rig.frame({move_to(at), press_at(at, true)});
  rig.frame({press_at(at, false)});
  rig.frame({});
  EXPECT_FALSE(shown());
  rig.h.disabled = false;
  rig.frame({move_to(at), press_at(at, true)});
  rig.frame({press_at(at, false)});
  rig.frame({});
  EXPECT_TRUE(shown());
  // The reveal flag lives in the context's temporary memory under the field's id, not in the
  // options, and so lasts from frame to frame.
  EXPECT_EQ(rig.h.context.memory().get_temp<bool>(rig.field_id.with("reveal-secret")), true);
  // The click went to the eye, so the text is given focus again before the chords.
  rig.focus();
  rig.frame(chord(input::keys::kA));
  const ui::FrameOutput out = rig.frame(chord(input::keys::kC));
  ASSERT_TRUE(out.copied_text);
  EXPECT_EQ(*out.copied_text, "hunter2");
}

// Masking limits what leaves the field, not what enters it. Each case replaces the selected text
// and then undoes the paste in one step.
TEST(KitTextField, PasteGoesInEvenWhileMaskedAndUndoes) {
  struct Case {
    const char* name;
    bool secret;
    std::string clipboard;
    std::string pasted;  // the text after select-all and paste
  };
  const Case cases[] = {
      {"plain, line break dropped", false, "abc\ndef", "abcdef"},
      {"masked accepts a paste", true, "s3cret", "s3cret"},
      {"empty clipboard changes nothing", true, "", "hunter2"},
  };
  input::Modifiers ctrl;
  ctrl.ctrl = true;
  ctrl.command = true;
  const auto chord = [&](input::Key k) {
    return std::vector<ui::InputEvent>{
        input::KeyEvent{k, input::default_physical_key(k), true, false, ctrl},
        input::KeyEvent{k, input::default_physical_key(k), false, false, ctrl}};
  };
  for (const Case& c : cases) {
    FieldRig rig;
    rig.options.secret = c.secret;
    // The reader holds the case by reference. The rig is made anew in each round and dies before
    // its case does.
    rig.h.context.set_clipboard_reader([&c] { return c.clipboard; });
    rig.focus();
    rig.frame(chord(input::keys::kA));
    const ui::FrameOutput out = rig.frame(chord(input::keys::kV));
    EXPECT_EQ(rig.text, c.pasted) << c.name;
    EXPECT_FALSE(out.copied_text) << c.name;
    const auto texts = rig.h.texts();
    // What is drawn must equal the pasted text in a plain field and must not in a masked one. For
    // the empty clipboard that text is still the old one, which has to stay hidden as well.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), c.pasted) != texts.end(), !c.secret)
        << c.name << ": a masked paste stays masked";
    rig.frame(chord(input::keys::kZ));
    // After the empty paste there is nothing to take back, so undo must leave the text as it was.
    EXPECT_EQ(rig.text, "hunter2") << c.name;
  }
}

// A host's clipboard requests arrive as events of their own, the pasted text
// already read: they act as Ctrl+C, Ctrl+X and Ctrl+V do.
TEST(KitTextField, ClipboardEventsActAsTheirKeys) {
  struct Case {
    const char* name;
    ui::InputEvent event;
    bool secret;
    // No value means that the frame must not copy anything, which is also what a paste is expected
    // to do.
    std::optional<std::string> copied;
    std::string text;  // after select-all and the event
  };
  const Case cases[] = {
      {"copy", input::CopyEvent{}, false, "hunter2", "hunter2"},
      {"cut", input::CutEvent{}, false, "hunter2", ""},
      {"masked text is not copied", input::CopyEvent{}, true, std::nullopt, "hunter2"},
      {"paste replaces the selection", input::PasteEvent{"new\ntext"}, false, std::nullopt,
       "newtext"},
      {"empty paste changes nothing", input::PasteEvent{""}, false, std::nullopt, "hunter2"},
  };
  input::Modifiers ctrl;
  ctrl.ctrl = true;
  ctrl.command = true;
  for (const Case& c : cases) {
    FieldRig rig;
    rig.options.secret = c.secret;
    rig.focus();
    rig.frame({input::KeyEvent{input::keys::kA, input::default_physical_key(input::keys::kA), true,
                               false, ctrl}});
    // The event carries no modifiers: it must act on the selection made in the frame before,
    // without any key being down.
    const ui::FrameOutput out = rig.frame({c.event});
    EXPECT_EQ(out.copied_text, c.copied) << c.name;
    EXPECT_EQ(rig.text, c.text) << c.name;
  }
}

TEST(KitTextField, ValidBorderLooksLikeNoneUntilFocused) {
  std::optional<ui::Stroke> none_border;
  // The order matters: the first round only records the resting border that the second one is
  // compared with.
  for (FieldValidation::Kind kind : {FieldValidation::Kind::None, FieldValidation::Kind::Valid}) {
    FieldRig rig(true, false);
    rig.options.validation.kind = kind;
    rig.frame({});
    if (kind == FieldValidation::Kind::None) {
      none_border = rig.border();
      continue;
    }
    EXPECT_EQ(rig.border(), none_border);
    // Part way into the focus transition the success tint still shows.
    rig.focus_now = true;
    // Two short steps, 0.04 s together instead of the usual 0.1, stop inside the transition. Once
    // it has settled, the tint could no longer be told from the accent colour.
    rig.frame({}, 0.01);
    rig.frame({}, 0.03);
    ASSERT_TRUE(rig.border());
    // The width has its focused value already while the colour is still on its way, so the colour
    // must differ from both the accent and the resting border.
    EXPECT_EQ(rig.border()->width, 1.5f);
    EXPECT_NE(rig.border()->color, rig.h.theme.accent);
    EXPECT_NE(rig.border()->color, none_border->color);
  }
}

// The bottom line needs dark mode and an enabled field. The ring needs an error or a warning here,
// since no case takes focus, and disabling the field removes both.
TEST(KitTextField, BottomLineAndRingByModeAndEnablement) {
  struct Case {
    bool dark;
    bool disabled;
    FieldValidation::Kind kind;
    bool line;
    bool ring;
  };
  const Case cases[] = {
      {true, false, FieldValidation::Kind::None, true, false},
      {false, false, FieldValidation::Kind::None, false, false},
      {true, false, FieldValidation::Kind::Error, true, true},
      {false, false, FieldValidation::Kind::Warning, false, true},
      {true, true, FieldValidation::Kind::Error, false, false},
  };
  for (const Case& c : cases) {
    FieldRig rig(c.dark);
    rig.h.disabled = c.disabled;
    rig.options.validation.kind = c.kind;
    rig.frame({});
    EXPECT_EQ(rig.has_bottom_line(), c.line) << c.dark << c.disabled;
    EXPECT_EQ(rig.has_ring(), c.ring) << c.dark << c.disabled;
  }
}

TEST(KitTextField, MonospaceIsHalfAPointSmaller) {
  FieldRig rig;
  rig.options.monospace = true;
  rig.options.font_size = 13.0f;
  rig.frame({});
  // Size 13 less half a point is 12.5. The row height is read from the context's own fonts, so the
  // expectation follows the font instead of a fixed number.
  const float row = rig.h.context.fonts().row_height(ui::FontId{12.5f, "monospace"});
  EXPECT_EQ(rig.response.rect.height(), row + 8.0f);  // comfortable margins of 4
}

TEST(KitTextField, UnboundedWidthIs260) {
  FieldRig rig;
  rig.options.width.reset();
  // With no width in the options and no end to the area there is nothing to fill, and the field
  // falls back to 260. The text ends 10 before that, at the right margin.
  rig.h.area.max.x = std::numeric_limits<float>::infinity();
  rig.frame({});
  EXPECT_EQ(rig.response.rect.max.x, rig.h.area.min.x + 260.0f - 10.0f);
}

// An error without a message gets no row, so the row depends on the text as well as on the kind.
TEST(KitTextField, WarningAndErrorShowTheirMessageRows) {
  struct Case {
    FieldValidation validation;
    bool row;
  };
  const Case cases[] = {
      {FieldValidation::warning("Weak"), true},
      {FieldValidation::error("Too short"), true},
      {FieldValidation::error(""), false},
      {FieldValidation::valid(), false},
  };
  for (const Case& c : cases) {
    FieldRig rig;
    rig.options.validation = c.validation;
    rig.frame({});
    const bool warning = c.validation.kind == FieldValidation::Kind::Warning;
    const Color32 color = warning ? rig.h.theme.warning : rig.h.theme.danger;
    bool message = false;
    for (const ui::TextShape& t : rig.h.shapes_of<ui::TextShape>()) {
      // The check for an empty message keeps an empty galley from passing as a message row.
      if (t.galley && t.galley->text == c.validation.message && !c.validation.message.empty()) {
        message = t.override_color == color;
      }
    }
    EXPECT_EQ(message, c.row) << c.validation.message;
    if (c.row) {
      // has_color() skips texts and rectangles, so this asks for a further mark in the message's
      // colour, beside the message and the border.
      EXPECT_TRUE(rig.has_color(color));
    }
  }
}

}  // namespace
}  // namespace veltrane::kit
