// What the effect pages' own widgets tell an assistive-technology client:
// type, enablement, label and value, filled into the toolkit's
// accessibility node of the widget's id. The toolkit hands out a node only
// while a client listens; without one nothing is built and every function
// returns false. UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::workbench {

// The widget types the descriptions use, as the node's role.
inline constexpr std::string_view kAccessComboBox = "combo box";
inline constexpr std::string_view kAccessSlider = "slider";
inline constexpr std::string_view kAccessDragValue = "drag value";
inline constexpr std::string_view kAccessButton = "button";
inline constexpr std::string_view kAccessOther = "other";

inline constexpr std::string_view kRotorSpeedKey = "Rotor speed";

struct AccessDescription {
  std::string_view type;
  bool enabled = true;
  std::string_view label;
  std::optional<double> value;
  // Present only for widgets that can be selected.
  std::optional<bool> selected;
};

// Fills the node of `id` while a client listens; false without one.
bool fill_access_description(ui::Context& context, ui::Id id, const AccessDescription& description);

// The choice control of an effect parameter row.
bool describe_combo_box(ui::Context& context, ui::Id id, bool enabled, std::string_view text);
// The numeric field of an effect parameter row.
bool describe_drag_value(ui::Context& context, ui::Id id, bool enabled, std::string_view text,
                         double value);
// The slider of an effect parameter row, labelled with the catalogue text of
// `key` in the interface language.
bool describe_effect_parameter_slider(ui::Context& context, ui::Id id, bool enabled,
                                      std::string_view key, double value);
// The rotary page's speed control, labelled "Rotor speed" in the interface
// language.
bool describe_rotor_speed(ui::Context& context, ui::Id id, bool enabled);

}  // namespace veltrane::workbench
