/*
 * Lays out two settings rows with a separator between them inside one fixed-width body, leaving
 * each row's control to the caller's callback.
 */
#include "app/views/settings/settings_body.hpp"

#include <optional>

#include "app/views/common/view_frames.hpp"
#include "app/views/common/view_text.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/settings_row.hpp"

namespace veltrane::app {

void settings_body_show(ui::Ui& ui, const SettingsBodyCaptures& captures) {
  fixed_width_body_show(ui, [&](ui::Ui& body) {
    // No hint here, unlike the language row; settings_window.cpp passes the same two facts to
    // control_room.
    settings_row_show(body, kit::KitIcon::Monitor,
                      view_text(captures.language, "settings.appearance"), std::nullopt,
                      captures.appearance);
    kit::kit_separator_show(body);
    settings_row_show(
        body, kit::KitIcon::Globe, workbench::interface_text(captures.language, "language.label"),
        view_text(captures.language, "settings.language_hint"), captures.language_choice);
  });
}

}  // namespace veltrane::app
