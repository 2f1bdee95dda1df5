// The segmented control headless: keyboard wrap and skips, pointer focus,
// activation keys, squeezing and the thumb's fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inputs_fixture.hpp"
#include "kit/ui/inputs/inputs.hpp"

namespace veltrane::kit {
namespace {

using inputs_testing::InputsHarness;
using inputs_testing::key;
using inputs_testing::move_to;
using inputs_testing::press_at;
using inputs_testing::tap;

// Drives the segmented control one frame at a time through SegmentedRig, which keeps the
// selection, the segments and the options between frames. The tests change those fields, feed key
// or pointer events and then read the selection, the response and the painted shapes. Focus is not
// read from the context: it is recognised by the outline painted around a segment. A request for
// focus waits in the rig until the next frame, because segment ids can only be built from that
// frame's Ui.
constexpr std::uint64_t kSegmentedSalt = 7;

// Repeats the id path that the control gives its segments. The two must stay in step, or a focus
// request names a widget that does not exist.
ui::Id segment_ui_id(const ui::Ui& ui, std::size_t i) {
  return ui.id().with(kSegmentedSalt).with("segments").with("seg").with(i);
}

struct SegmentedRig {
  InputsHarness h;
  // Both ends are disabled, so Home, End and wrapping have something to skip.
  std::vector<KitSegment> segments{{"Off", KitIcon::None, false},
                                   {"Sine", KitIcon::None, true},
                                   {"Saw", KitIcon::None, true},
                                   {"Square", KitIcon::None, true},
                                   {"Noise", KitIcon::None, false}};
  std::size_t selected = 1;
  KitSegmentedControl options{std::nullopt, kSegmentedSalt, true, KitControlSize::Medium};
  ui::Response response;
  std::optional<std::size_t> focus_request;

  explicit SegmentedRig(bool dark = true, bool reduced = true) : h(dark, reduced) {}

  void frame(std::vector<ui::InputEvent> events) {
    h.frame(std::move(events), [&](ui::Ui& ui) {
      // Requested before the control is shown, and dropped right after, so that later frames leave
      // the focus wherever the control moved it.
      if (focus_request) ui.ctx().request_focus(segment_ui_id(ui, *focus_request));
      focus_request.reset();
      response = kit_segmented_control_show(ui, options, selected, segments);
    });
  }
  // Focuses segment `i` by the toolkit's focus request.
  void focus(std::size_t i) {
    focus_request = i;
    frame({});
  }
  std::vector<ui::RectShape> focus_outlines() {
    std::vector<ui::RectShape> out;
    for (const ui::RectShape& r : h.shapes_of<ui::RectShape>()) {
      // Width and colour together tell the focus outline from other rectangles. A new outline
      // style in the control needs the same change here, or the tests find no focus.
      if (r.stroke.width == 1.5f && r.stroke.color == h.theme.accent) out.push_back(r);
    }
    return out;
  }
};

TEST(KitSegmentedControl, ArrowsHomeAndEndMoveAmongUsableSegments) {
  struct Case {
    std::size_t start;
    input::Key key;
    std::size_t expected;
  };
  // Usable: 1, 2, 3 (0 and 4 are disabled).
  const Case cases[] = {
      {3, input::keys::kRight, 1},  // wraps past the disabled last one
      {1, input::keys::kLeft, 3},   // wraps past the disabled first one
      {2, input::keys::kRight, 3}, {2, input::keys::kLeft, 1},
      {2, input::keys::kHome, 1},  {2, input::keys::kEnd, 3},
  };
  for (const Case& c : cases) {
    SegmentedRig rig;
    rig.selected = c.start;
    rig.focus(c.start);
    rig.frame(tap(c.key));
    EXPECT_EQ(rig.selected, c.expected) << c.start << " key " << c.key;
    EXPECT_TRUE(rig.response.changed);
    // Focus follows the selection.
    rig.frame({});
    EXPECT_EQ(rig.focus_outlines().size(), 1u);
    // With three usable segments, Right from the selected one must land elsewhere: after {2, End}
    // the selection is 3 and wraps to 1. This shows that key handling continues from the new
    // segment.
    rig.frame(tap(input::keys::kRight));
    EXPECT_NE(rig.selected, c.expected) << "the focus moved along";
  }
}

TEST(KitSegmentedControl, KeysDoNothingOnAFocusedDisabledSegment) {
  SegmentedRig rig;
  // Selection 2 has usable neighbours on both sides, so any arrow, Home or End that got through
  // would show as a change, and Space or Enter would show as 4.
  rig.selected = 2;
  rig.focus(4);
  for (input::Key k : {input::keys::kRight, input::keys::kLeft, input::keys::kHome,
                       input::keys::kEnd, input::keys::kSpace, input::keys::kEnter}) {
    rig.frame(tap(k));
    EXPECT_EQ(rig.selected, 2u) << k;
    EXPECT_FALSE(rig.response.changed);
  }
}

TEST(KitSegmentedControl, PointerClickFocusFollowsTheOption) {
  for (bool focus_on_click : {false, true}) {
    SegmentedRig rig;
    rig.options.focus_on_click = focus_on_click;
    // The click below aims at the last segment, which the rig disables by default.
    rig.segments[4].enabled = true;
    // The first frame only lays the control out, so that the response has a rect to aim at.
    rig.frame({});
    const ui::Vec2 at{rig.response.rect.max.x - 10.0f, rig.response.rect.center().y};
    rig.frame({move_to(at), press_at(at, true)});
    rig.frame({press_at(at, false)});
    EXPECT_EQ(rig.selected, 4u);
    EXPECT_TRUE(rig.response.changed);
    // The outline is looked for one frame after the release, when the focus change can be painted.
    rig.frame({});
    EXPECT_EQ(rig.focus_outlines().size(), focus_on_click ? 1u : 0u) << focus_on_click;
  }
}

TEST(KitSegmentedControl, EnterOrSpaceSelectsOnce) {
  for (input::Key k : {input::keys::kSpace, input::keys::kEnter}) {
    SegmentedRig rig;
    bool button_clicked = false;
    // Focus on 3 while 1 is selected: the key has to select the focused segment, not just confirm
    // the selection.
    rig.focus(3);
    rig.h.frame(tap(k), [&](ui::Ui& ui) {
      rig.response = kit_segmented_control_show(ui, rig.options, rig.selected, rig.segments);
      // A focusable button later in the frame must not see the same key.
      ui.ctx().request_focus(ui.id().with("later"));
      // Focus has already moved to the other id here, so a false result means the control consumed
      // the key press.
      button_clicked = ui.ctx().key_pressed(k);
    });
    EXPECT_EQ(rig.selected, 3u);
    EXPECT_TRUE(rig.response.changed);
    EXPECT_FALSE(button_clicked) << k;
  }
}

TEST(KitSegmentedControl, NarrowWidthSqueezesAndShortensLabels) {
  SegmentedRig rig;
  rig.options.width = 120.0f;
  rig.segments = {{"Oscillators", KitIcon::None, true},
                  {"Filters", KitIcon::None, true},
                  {"Envelopes", KitIcon::None, true}};
  rig.frame({});
  EXPECT_EQ(rig.response.rect.width(), 120.0f);
  const auto texts = rig.h.texts();
  ASSERT_EQ(texts.size(), 3u);
  // Each label has to carry the ellipsis: the shortage is spread over the segments, and none keeps
  // its full text at the cost of the others.
  for (const std::string& t : texts) {
    EXPECT_NE(t.find("…"), std::string::npos) << t;
  }
  // A NaN width takes the available width; an empty list is 4 wide.
  rig.options.width = std::numeric_limits<float>::quiet_NaN();
  rig.frame({});
  // The harness area runs from 100 to 700, so this is 600.
  EXPECT_EQ(rig.response.rect.width(), rig.h.area.width());
  rig.options.width.reset();
  rig.segments.clear();
  rig.frame({});
  EXPECT_EQ(rig.response.rect.width(), 4.0f);
}

TEST(KitSegmentedControl, ThumbFadesUnlessMotionIsReduced) {
  for (bool reduced : {true, false}) {
    SegmentedRig rig(false, reduced);
    rig.frame({});
    rig.focus(1);
    rig.frame(tap(input::keys::kRight));
    ASSERT_EQ(rig.selected, 2u);
    // Goes to the harness directly because the rig's frame() takes no step: 0.05 s after the key
    // press the thumb must still be between its two places.
    rig.h.frame(
        {},
        [&](ui::Ui& ui) {
          rig.response = kit_segmented_control_show(ui, rig.options, rig.selected, rig.segments);
        },
        0.05);
    std::size_t full = 0;
    std::size_t faded = 0;
    for (const ui::RectShape& r : rig.h.shapes_of<ui::RectShape>()) {
      // An opaque raised fill is a settled thumb. A partly transparent fill without a stroke is
      // one in mid-fade; the stroke check keeps outlined rectangles out of the count.
      if (r.fill == rig.h.theme.surface_raised)
        ++full;
      else if (r.fill.a > 0 && r.fill.a < 255 && r.stroke.is_empty())
        ++faded;
    }
    if (reduced) {
      EXPECT_EQ(full, 1u);
      EXPECT_EQ(faded, 0u);
    } else {
      EXPECT_EQ(full, 0u);
      // A lower bound, since the count does not depend on how many segments take part in the fade.
      EXPECT_GE(faded, 1u);
    }
  }
}

}  // namespace
}  // namespace veltrane::kit
