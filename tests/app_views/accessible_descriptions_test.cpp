// The descriptions the painted widgets give an accessibility client, read
// back from the toolkit's recorded nodes, and nothing without a client.
#include "app/views/access/accessible_descriptions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/shell/gui_memory_state.hpp"
#include "app/workbench/effects/effect_access.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {
namespace {

// The effect pages' widgets describe themselves in the workbench.
using workbench::describe_combo_box;
using workbench::describe_drag_value;
using workbench::describe_effect_parameter_slider;
using workbench::describe_rotor_speed;

using Describe = std::function<bool(ui::Context&, ui::Id)>;

// The empty optionals are part of the expectation: a case that leaves `value` or `selected` empty
// fails if the node reports one, so a button must carry no number and a slider no selected state.
struct Expected {
  std::string role;
  bool enabled = true;
  std::string label;
  std::optional<double> value;
  std::optional<bool> selected;
};

// Runs one frame that describes `id` and returns what the call answered.
bool describe_in_frame(ui::Context& context, const Describe& describe, ui::Id id) {
  // Starts false, so a frame that never ran the callback would read as a refusal.
  bool described = false;
  ui::FrameInput input;
  input.time = 1.0;
  // The description has to happen inside the frame, so the callback runs there and its answer is
  // carried out through the captured `described`.
  context.run_frame(std::move(input), [&](ui::Context& c) { described = describe(c, id); });
  return described;
}

// Compares a node field by field. `name` goes into each message, because the cases share these
// lines and a failure would not otherwise say which widget it belongs to.
void expect_node(const ui::AccessNode& node, const Expected& expected, const std::string& name) {
  EXPECT_EQ(node.role, expected.role) << name;
  // The node stores the opposite flag, so it is inverted before the comparison.
  EXPECT_EQ(!node.disabled, expected.enabled) << name;
  EXPECT_EQ(node.label, expected.label) << name;
  EXPECT_EQ(node.numeric_value, expected.value) << name;
  EXPECT_EQ(node.selected, expected.selected) << name;
}

TEST(AccessibleDescriptions, EachWidgetDescribesItselfToARecordingClient) {
  // U+00B7 with a space on either side, the separator the piano key labels put before the state
  // text.
  const std::string dot = " \u00b7 ";
  const struct {
    std::string name;
    Describe describe;
    Expected expected;
  } cases[] = {
      {"brand mark",
       [](ui::Context& c, ui::Id id) { return describe_brand_mark(c, id); },
       {"other", true, "Veltrane", {}, {}}},
      {"combo box",
       [](ui::Context& c, ui::Id id) { return describe_combo_box(c, id, false, "Shape: Sine"); },
       {"combo box", false, "Shape: Sine", {}, {}}},
      {"drag value",
       [](ui::Context& c, ui::Id id) { return describe_drag_value(c, id, true, "0.25 s", 0.25); },
       {"drag value", true, "0.25 s", 0.25, {}}},
      {"effect slider",
       [](ui::Context& c, ui::Id id) {
         return describe_effect_parameter_slider(c, id, true, "Rotor speed", -0.0);
       },
       {"slider", true, "Rotor speed", -0.0, {}}},
      {"rotor speed",
       [](ui::Context& c, ui::Id id) { return describe_rotor_speed(c, id, false); },
       {"other", false, "Rotor speed", {}, {}}},
      {"panel slider in an enabled panel",
       [](ui::Context& c, ui::Id id) {
         // The first flag is the panel's and the second the control's own. The slider reads as
         // enabled when both are true, and the next two cases switch off one each. The integer 2
         // comes back as the numeric value 2.0.
         return describe_panel_slider(c, id, true, true, "Gain", 2);
       },
       {"slider", true, "Gain", 2.0, {}}},
      {"panel slider in a disabled panel",
       [](ui::Context& c, ui::Id id) {
         return describe_panel_slider(c, id, false, true, "Gain", 2);
       },
       {"slider", false, "Gain", 2.0, {}}},
      {"disabled control in an enabled panel",
       [](ui::Context& c, ui::Id id) {
         return describe_panel_slider(c, id, true, false, "Gain", 2);
       },
       {"slider", false, "Gain", 2.0, {}}},
      {"routing button, the selected item",
       [](ui::Context& c, ui::Id id) {
         // The last two arguments are the selected item, which may be empty, and this button's own
         // item. 4 against 4 gives selected true; 3 against 4 in the next case gives false.
         return describe_selectable_button(c, id, true, true, "Delay", 4u, 4);
       },
       {"button", true, "Delay", {}, true}},
      {"routing button, another item selected",
       [](ui::Context& c, ui::Id id) {
         return describe_selectable_button(c, id, true, true, "Delay", 3u, 4);
       },
       {"button", true, "Delay", {}, false}},
      {"routing button, no selection",
       [](ui::Context& c, ui::Id id) {
         // Item 0 with an empty selection guards against reading "nothing selected" as item 0. The
         // node still reports false rather than leaving the state out, since a button can be
         // selected.
         return describe_selectable_button(c, id, true, true, "Delay", std::nullopt, 0);
       },
       {"button", true, "Delay", {}, false}},
      {"routing button, item unavailable",
       [](ui::Context& c, ui::Id id) {
         return describe_selectable_button(c, id, false, true, "Delay", std::nullopt, 0);
       },
       {"button", false, "Delay", {}, false}},
      {"routing button, area disabled",
       [](ui::Context& c, ui::Id id) {
         return describe_selectable_button(c, id, true, false, "Delay", std::nullopt, 0);
       },
       {"button", false, "Delay", {}, false}},
      {"piano key 61",
       [](ui::Context& c, ui::Id id) {
         // 61 is 5 * 12 + 1: the remainder 1 is C#, and the octave is 5 - 1 = 4, hence "C#4".
         return describe_piano_key(c, id, true, "Keyboard", 61, "held");
       },
       {"other", true, "Keyboard C#4" + dot + "held", {}, {}}},
      {"piano key 0 in a disabled keyboard",
       [](ui::Context& c, ui::Id id) {
         // The lowest key gives octave 0 - 1, so the label holds a minus sign: "C-1".
         return describe_piano_key(c, id, false, "Keyboard", 0, "up");
       },
       {"other", false, "Keyboard C-1" + dot + "up", {}, {}}},
  };
  for (const auto& c : cases) {
    ui::Context context;
    // Set before the frame runs, because a widget records a node only when the context has a
    // client.
    context.set_accessibility_client(true);
    EXPECT_TRUE(describe_in_frame(context, c.describe, ui::Id::make("described"))) << c.name;
    // An assertion rather than an expectation, because the lines below index element 0.
    ASSERT_EQ(context.accessibility_nodes().size(), 1u) << c.name;
    EXPECT_EQ(context.accessibility_nodes()[0].id, ui::Id::make("described")) << c.name;
    expect_node(context.accessibility_nodes()[0], c.expected, c.name);

    // A second context without a client: the same call must answer false and leave no node behind.
    ui::Context silent;
    EXPECT_FALSE(describe_in_frame(silent, c.describe, ui::Id::make("described"))) << c.name;
    EXPECT_TRUE(silent.accessibility_nodes().empty()) << c.name;
  }
}

// Twelve keys make an octave and key 0 lies in octave -1. The pairs 11 and 12, and 59 and 60, sit
// on both sides of an octave change; 127 is 10 * 12 + 7, which gives G9.
TEST(AccessibleDescriptions, NoteTextsRunFromCMinusOneToG9) {
  const struct {
    int key;
    const char* text;
  } cases[] = {{0, "C-1"}, {11, "B-1"}, {12, "C0"},  {59, "B3"},
               {60, "C4"}, {61, "C#4"}, {70, "A#4"}, {127, "G9"}};
  for (const auto& c : cases) {
    EXPECT_EQ(piano_key_note_text(static_cast<std::uint8_t>(c.key)), c.text) << c.key;
  }
  // With an empty name and an empty state the spaces and the dot stay, so the label has a fixed
  // shape: name, space, note, separator, state.
  EXPECT_EQ(piano_key_label("", 69, ""), " A4 \u00b7 ");
}

// One context serves all the frames, so a label kept from an earlier language would show up as a
// mismatch.
TEST(AccessibleDescriptions, CatalogueLabelsFollowTheInterfaceLanguageFrameByFrame) {
  ui::Context context;
  context.set_accessibility_client(true);
  const Describe rotor = [](ui::Context& c, ui::Id id) {
    return describe_rotor_speed(c, id, true);
  };
  const Describe slider = [](ui::Context& c, ui::Id id) {
    return describe_effect_parameter_slider(c, id, true, "Rotor speed", 1.0);
  };
  // Japanese expects the English text for this label, and the closing return to English shows that
  // a translated label does not stick.
  const struct {
    kit::Language language;
    const char* label;
  } languages[] = {{kit::Language::English, "Rotor speed"},
                   {kit::Language::SimplifiedChinese, "\u8f6c\u5b50\u901f\u5ea6"},
                   {kit::Language::Japanese, "Rotor speed"},
                   {kit::Language::English, "Rotor speed"}};
  for (const auto& l : languages) {
    store_interface_language(context, l.language);
    // Both widgets must find the same catalogue entry, one through its own label and the other
    // through the key it is handed.
    for (const Describe& describe : {rotor, slider}) {
      ASSERT_TRUE(describe_in_frame(context, describe, ui::Id::make("rotor")));
      // Still one node after several frames on the same context: each frame's record replaces the
      // one before.
      ASSERT_EQ(context.accessibility_nodes().size(), 1u);
      EXPECT_EQ(context.accessibility_nodes()[0].label, l.label) << static_cast<int>(l.language);
    }
  }
  // A key without a catalogue entry shows itself.
  ASSERT_TRUE(describe_in_frame(
      context,
      [](ui::Context& c, ui::Id id) {
        return describe_effect_parameter_slider(c, id, true, "no such key", 1.0);
      },
      ui::Id::make("rotor")));
  EXPECT_EQ(context.accessibility_nodes()[0].label, "no such key");
}

}  // namespace
}  // namespace veltrane::app
