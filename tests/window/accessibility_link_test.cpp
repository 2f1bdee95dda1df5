// The window's accessibility tree in the bridge's form: the kit's role names
// become the desktop's roles, the states the kit's widgets keep in their
// value text become checked and selected states, the toolkit's focus marks
// its widget, padded labels lose their padding, and a widget described
// without a place takes its response's place.
#include "kit/ui/native/accessibility_link.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::ui {
namespace {

using accessibility::Role;

struct Described {
  // The constructor lets a case leave off what it does not need: {"slider", "Transpose", "", 12.0}
  // sets the number and keeps no chosen state and a placed node.
  Described(std::string role_name, std::string label_text, std::string value_text,
            std::optional<double> held = {}, std::optional<bool> chosen = {}, bool placed = true)
      : role(std::move(role_name)),
        label(std::move(label_text)),
        value(std::move(value_text)),
        number(held),
        selected(chosen),
        with_rect(placed) {}
  std::string role;
  std::string label;
  std::string value;
  std::optional<double> number;
  std::optional<bool> selected;
  // When false, the node's rect is left untouched, so the place in the tree can only come from the
  // widget's response.
  bool with_rect = true;
};

// An empty optional is a different answer from false: the list item that is not chosen expects
// selected to be false and checked to hold nothing.
struct Expected {
  Role role;
  std::string name;
  std::string text;
  std::optional<double> value;
  std::optional<bool> selected;
  std::optional<bool> checked;
};

// The rectangle is 100 points wide and 28 high.
constexpr Rect kPlace{{40.0f, 30.0f}, {140.0f, 58.0f}};

// One frame in which the widget `described` responds at kPlace and fills its
// node; `focus` asks the toolkit's focus for it first (a frame before).
accessibility::Tree tree_of(const Described& described, bool focus,
                            const window::WindowInfo& info = {}) {
  Context context;
  // Set before the first frame runs, since the body writes through the node's pointer without
  // checking it.
  context.set_accessibility_client(true);
  const Id id = Id::make("described");
  // Both frames run the same body, so the widget keeps its id and place between the frame that
  // asks for focus and the one that is read.
  auto body = [&](Context& c) {
    const Response response = c.interact(kPlace, id, Sense::focusable_click());
    AccessNode* node = c.accessibility_node(id);
    node->role = described.role;
    node->label = described.label;
    node->value = described.value;
    node->numeric_value = described.number;
    node->selected = described.selected;
    if (described.with_rect) node->rect = response.rect;
  };
  // The request comes after the widget has responded, and the next frame is the one whose tree is
  // returned, so the focus has a frame to settle.
  if (focus) {
    context.run_frame({}, [&](Context& c) {
      body(c);
      c.request_focus(id);
    });
  }
  context.run_frame({}, body);
  return accessibility_tree(context, info, "Veltrane");
}

TEST(AccessibilityTree, KitWidgetsInTheDesktopsTerms) {
  struct Case {
    const char* name;
    Described described;
    Expected expected;
  };
  // The no-break space takes two bytes in UTF-8, so trimming that knew only the ASCII space would
  // leave it at the end of the menu's name.
  const std::string nbsp = "\u00a0";
  // The same value text lands in different places by role: "true" makes a check box or a radio
  // button checked, while "false" makes a list item not selected. Where the value became a state,
  // the expected text is empty; the entry's "Filter bank" and the progress bar's "40" stay as
  // text. The group's selected state comes from the node's own flag instead.
  const Case cases[] = {
      {"a button", {"button", "Save", ""}, {Role::Button, "Save", "", {}, {}, {}}},
      {"a selected button",
       {"button", "Poly", "selected"},
       {Role::Button, "Poly", "", {}, true, {}}},
      {"a check box, checked",
       {"checkbox", "Mute", "true"},
       {Role::CheckBox, "Mute", "", {}, {}, true}},
      {"a check box, not checked",
       {"checkbox", "Mute", "false"},
       {Role::CheckBox, "Mute", "", {}, {}, false}},
      {"a radio button, chosen",
       {"radio button", "Dark", "true"},
       {Role::RadioButton, "Dark", "", {}, {}, true}},
      {"a list item, not chosen",
       {"list item", "Saw", "false"},
       {Role::ListItem, "Saw", "", {}, false, {}}},
      {"a field keeps its text",
       {"text input", "Sound name", "Filter bank"},
       {Role::Entry, "Sound name", "Filter bank", {}, {}, {}}},
      {"a slider holds its number",
       {"slider", "Transpose", "", 12.0},
       {Role::Slider, "Transpose", "", 12.0, {}, {}}},
      {"a drag value is a spin button",
       {"drag value", "Fine tune", "", -7.0},
       {Role::SpinButton, "Fine tune", "", -7.0, {}, {}}},
      {"a module card is a panel, selected",
       {"group", "#1 oscillator", "", {}, true},
       {Role::Group, "#1 oscillator", "", {}, true, {}}},
      {"a menu heading padded for its arrow",
       {"menu", "Add module" + nbsp + nbsp + " ", ""},
       {Role::Menu, "Add module", "", {}, {}, {}}},
      {"a kind the desktop has no name for",
       {"other", "Rotor speed", ""},
       {Role::Unknown, "Rotor speed", "", {}, {}, {}}},
      {"a progress bar says its percent",
       {"progressbar", "Rendering", "40"},
       {Role::ProgressBar, "Rendering", "40", {}, {}, {}}},
  };
  for (const Case& c : cases) {
    const accessibility::Tree tree = tree_of(c.described, false);
    // Asserted, since the first node is read right after; a failure here ends the whole test and
    // not just this case.
    ASSERT_EQ(tree.nodes.size(), 1u) << c.name;
    const accessibility::Node& node = tree.nodes[0];
    EXPECT_EQ(node.id, Id::make("described").value()) << c.name;
    EXPECT_EQ(node.role, c.expected.role) << c.name;
    EXPECT_EQ(node.name, c.expected.name) << c.name;
    EXPECT_EQ(node.text, c.expected.text) << c.name;
    // Optionals compare equal when both are empty or both hold the same value, so a state or
    // number that should be absent is checked too.
    EXPECT_EQ(node.value, c.expected.value) << c.name;
    EXPECT_EQ(node.selected, c.expected.selected) << c.name;
    EXPECT_EQ(node.checked, c.expected.checked) << c.name;
    EXPECT_TRUE(node.enabled) << c.name;
    EXPECT_FALSE(node.focused) << c.name;
  }
}

TEST(AccessibilityTree, FocusPlaceAndWindow) {
  window::WindowInfo info;
  info.position = {80.0f, 44.0f};
  info.inner_size = {1440.0f, 900.0f};
  info.focused = true;
  // Described without a place and without the focus flag, as the effect
  // pages' descriptions are: the response and the toolkit's focus fill in.
  const Described described{"slider", "Level", "", 0.5, {}, false};
  const accessibility::Tree focused = tree_of(described, true, info);
  ASSERT_EQ(focused.nodes.size(), 1u);
  const accessibility::Node& node = focused.nodes[0];
  EXPECT_TRUE(node.focused);
  // The node's x is expected to be 40 although the window lies at 80: places are given within the
  // window, and its position travels separately.
  EXPECT_EQ(node.x, kPlace.min.x);
  EXPECT_EQ(node.y, kPlace.min.y);
  EXPECT_EQ(node.width, kPlace.width());
  EXPECT_EQ(node.height, kPlace.height());
  EXPECT_EQ(focused.window_title, "Veltrane");
  EXPECT_EQ(focused.window_x, 80.0f);
  EXPECT_EQ(focused.window_y, 44.0f);
  EXPECT_EQ(focused.window_width, 1440.0f);
  EXPECT_EQ(focused.window_height, 900.0f);
  EXPECT_TRUE(focused.window_active);

  // The window is still active here, so an active window alone must not mark its widget as
  // focused.
  EXPECT_FALSE(tree_of(described, false, info).nodes[0].focused);
}

}  // namespace
}  // namespace veltrane::ui
