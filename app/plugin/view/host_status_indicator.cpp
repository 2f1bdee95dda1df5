/*
 * Builds the status bar's one line of text with its hover help, and opens the host's actions as a
 * menu on a right click. The texts are made without drawing, from the catalogue and the editor's
 * state; the drawing half then colours the line, makes it clickable and keeps the menu's position
 * in the GUI's memory while the menu is open.
 */
#include "app/plugin/view/host_status_indicator.hpp"

#include <array>

#include "app/workbench/hosted/hosted_support.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::plugin::view {

// `status` is a catalogue key, not text to show. At 48000 with an empty status the line is the
// rate text alone; with a status, two spaces and its text follow.
HostStatusTexts host_status_texts(const kit::Catalogue& catalogue, std::string_view status,
                                  std::optional<std::uint32_t> rate, bool stop_unconfirmed) {
  using workbench::hosted_detail::hosted_text;
  HostStatusTexts texts;
  if (rate && *rate != 0) {
    const std::string hz = std::to_string(*rate);
    const std::array<kit::CatalogueValue, 1> values{kit::CatalogueValue{"rate", hz}};
    texts.line = kit::catalog_format_text(hosted_text(catalogue, "host.rate"), values);
  } else {
    texts.line = std::string(hosted_text(catalogue, "host.rate_unavailable"));
  }
  // An unconfirmed stop takes the place of the ordinary status. An empty status is not looked up
  // and adds nothing to the line.
  const std::string_view shown = stop_unconfirmed
                                     ? hosted_text(catalogue, "host.stop_unconfirmed")
                                     : (status.empty() ? status : hosted_text(catalogue, status));
  if (!shown.empty()) {
    texts.line.append("  ");
    texts.line.append(shown);
  }
  texts.warning = stop_unconfirmed;
  // The warning's help comes first on a line of its own, before the help on the actions.
  if (stop_unconfirmed) {
    texts.hover = std::string(hosted_text(catalogue, "host.stop_unconfirmed_help"));
    texts.hover.push_back('\n');
  }
  texts.hover.append(hosted_text(catalogue, "host.actions_help"));
  return texts;
}

ui::Response host_status_indicator(ui::Context& context, std::string_view status,
                                   std::optional<std::uint32_t> rate, bool stop_unconfirmed,
                                   const ui::UiBody& host_actions) {
  const HostStatusTexts texts = host_status_texts(
      workbench::hosted_detail::hosted_catalogue(context), status, rate, stop_unconfirmed);
  ui::Response response;
  ui::window_scope(context, [&](ui::Ui& bar) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(bar);
    const ui::Response line = workbench::hosted_detail::hosted_label_colored(
        bar, texts.line, texts.warning ? theme.warning : theme.text);
    // The id is fixed and does not depend on the text, so the widget stays the same one when the
    // rate or status changes.
    response =
        context.interact(line.rect, ui::Id::make("host-editor-status"), ui::Sense::click_only());
  });
  kit::detail::hover_text_show(context, response, texts.hover);
  const ui::Id popup = ui::popup_id("host-editor-actions");
  const bool open_now = response.secondary_clicked;
  if (open_now) {
    ui::open_menu_popup(context, popup);
    const ui::Vec2 at = response.pointer_position.value_or(response.rect.min);
    // Stored under the popup's id, so the menu stays where it was opened while the pointer moves
    // over it.
    context.memory().insert_temp(popup, at);
  }
  if (ui::is_menu_popup_open(context, popup)) {
    const ui::Vec2 at = context.memory().get_temp<ui::Vec2>(popup).value_or(response.rect.min);
    ui::Response anchor = response;
    // An empty rectangle at the stored point puts the menu at the click and not under the whole
    // label.
    anchor.rect = ui::Rect{at, at};
    ui::MenuPopupOptions options;
    // The click that opened the menu is still in this frame's input and must not count as one that
    // dismisses it.
    options.ignore_clicks_this_pass = open_now;
    ui::menu_popup_below(context, popup, anchor, options, host_actions);
  }
  return response;
}

}  // namespace veltrane::plugin::view
