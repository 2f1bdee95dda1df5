// The small drawing pieces the hosted panels share: catalogue lookups by
// key or English text, wrapped labels in a chosen colour, buttons, text
// fields and a scrolling column of remembered height. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench::hosted_detail {

kit::Catalogue hosted_catalogue(const ui::Context& context);
// The text for a dotted key or an English text, in the catalogue's language.
std::string_view hosted_text(const kit::Catalogue& catalogue, std::string_view key);
// The text filled with one named value.
std::string hosted_format(const kit::Catalogue& catalogue, std::string_view key,
                          std::string_view name, std::string_view value);

enum class HostedTone : std::uint8_t { Normal, Muted, Alert, Strong };

// A label wrapped at the available width; its response senses hover.
ui::Response hosted_label(ui::Ui& ui, std::string_view text, HostedTone tone = HostedTone::Normal);
ui::Response hosted_label_colored(ui::Ui& ui, std::string_view text, ui::Color32 color,
                                  float size = 13.0f);
// The label on one line, cut with "…" when too long.
ui::Response hosted_line(ui::Ui& ui, std::string_view text, float size = 13.0f);

ui::Response hosted_button(ui::Ui& ui, std::string_view label, bool enabled,
                           kit::ButtonVariant variant = kit::ButtonVariant::Secondary,
                           bool selected = false);
// The width `hosted_button` gives a button with `label`.
float hosted_button_width(const ui::Ui& ui, std::string_view label);
ui::Response hosted_text_field(ui::Ui& ui, float width, std::uint64_t salt, std::string& text,
                               std::string_view hint);
void hosted_separator(ui::Ui& ui);

// A vertical scroll area `name` whose content height is the one it took in
// the previous frame, at most `max_height` high; returns the visible rect.
ui::Rect hosted_scroll_column(ui::Ui& ui, std::string_view name, float max_height,
                              const std::function<void(ui::Ui&)>& body);

// A rect clipped to the screen.
ui::Rect hosted_clip_to_screen(const ui::Context& context, ui::Rect rect);
ui::Response hosted_area_response(ui::Ui& ui, std::string_view name, ui::Rect rect);

}  // namespace veltrane::workbench::hosted_detail
