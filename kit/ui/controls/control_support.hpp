// Small services the kit controls share: hover texts, keyboard-focus rings,
// accessibility records, wrapped text and safe width arithmetic.
#pragma once

#include <cmath>
#include <string_view>

#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit::detail {

// max(v, floor) that takes the floor for NaN.
inline float at_least(float v, float floor) { return v >= floor ? v : floor; }

// The pointer is over the response's rectangle, enabled or not.
bool pointer_over(const ui::Context& context, const ui::Response& response);

// Keyboard focus outlines show only while the window has input focus.
bool shows_focus(const ui::Context& context, const ui::Response& response);

// Shows `text` as a tooltip while the pointer is over the widget; with
// `when_disabled` also while the widget does not react.
void hover_text_show(ui::Context& context, const ui::Response& response, std::string_view text,
                     bool when_disabled = false);

// Fills the widget's accessibility record when a client listens.
void describe_widget(ui::Context& context, const ui::Response& response, std::string_view role,
                     std::string_view label, std::string_view value = {});

// Text wrapped at `width`, in white (painting gives the colour).
GalleyRef wrapped_galley(const ui::Painter& painter, std::string_view text, const ui::FontId& font,
                         float width);

// The rect drawn into this frame: visible and not a sizing pass.
bool is_visible(const ui::Ui& ui, ui::Rect rect);

}  // namespace veltrane::kit::detail
