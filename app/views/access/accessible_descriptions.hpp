// What the widgets the program paints itself tell an assistive-technology
// client: type, enablement, label, value and selection, filled into the
// toolkit's accessibility node of the widget's id. The toolkit hands out a
// node only while a client listens; without one nothing is built and every
// function returns false. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/workbench/effects/effect_access.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

// The widget types these descriptions use, as the node's role; the effect
// pages' own widgets describe themselves in the workbench.
using workbench::kAccessButton;
using workbench::kAccessComboBox;
using workbench::kAccessDragValue;
using workbench::kAccessOther;
using workbench::kAccessSlider;

inline constexpr std::string_view kBrandMarkLabel = "Veltrane";

// Index: the key's note number modulo 12.
inline constexpr std::array<std::string_view, 12> kNoteNameTable{"C",  "C#", "D",  "D#", "E",  "F",
                                                                 "F#", "G",  "G#", "A",  "A#", "B"};

// The note name and octave of a MIDI key: 60 is "C4", 0 "C-1", 61 "C#4".
std::string piano_key_note_text(std::uint8_t key);
// The caption, a space, the note text, " · " and the key's state text.
std::string piano_key_label(std::string_view caption, std::uint8_t key,
                            std::string_view state_text);

// The library view's 26 by 26 logo, labelled with the product name.
bool describe_brand_mark(ui::Context& context, ui::Id id);
// A slider of a workbench panel: enabled only when both the panel and the
// control are.
bool describe_panel_slider(ui::Context& context, ui::Id id, bool panel_enabled,
                           bool control_enabled, std::string_view text, double value);
// A node button of the routing graph: selected exactly when the widget has
// a selection and it is this item (false, never absent, without one).
bool describe_selectable_button(ui::Context& context, ui::Id id, bool available, bool area_enabled,
                                std::string_view text, std::optional<std::uint32_t> selection,
                                std::uint32_t item);
// One key of the piano keyboard, labelled by `piano_key_label`.
bool describe_piano_key(ui::Context& context, ui::Id id, bool area_enabled,
                        std::string_view caption, std::uint8_t key, std::string_view state_text);

}  // namespace veltrane::app
