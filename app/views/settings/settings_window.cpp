/*
 * Draws the settings sheet and the about dialog from two flags in AppSettings, and writes the
 * user's choices straight back into that record while drawing. settings_window_show compares the
 * record before and after drawing and asks for another frame when it differs, so the controls
 * simply assign fields. The controls are drawn through the row callbacks of settings_body_show,
 * and the rectangles of segments and popup options are worked out again here to be recorded. The
 * language is applied after the sheet, because a choice made there can change it within the same
 * frame.
 */
#include "app/views/settings/settings_window.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/state/shell/language_labels.hpp"
#include "app/views/about/about_dialog.hpp"
#include "app/views/common/view_frames.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/settings/settings_body.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::app {
namespace {

constexpr std::string_view kSettingsId = "veltrane-settings";
// Both the width asked of the kit and the measure from which the close button's place is worked
// out.
constexpr float kSheetWidth = 520.0f;
constexpr float kSegmentsWidth = 280.0f;

// What the frame shows of the settings, the open sheet and dialog with them:
// a change made while drawing asks for the frame that shows it.
using Snapshot = std::array<std::uint8_t, 7>;
// A field missing from this list can change during drawing without a repaint being requested for
// it.
Snapshot first_bytes(const AppSettings& s) {
  return {s.kit_flag_first, s.kit_flag_second, s.appearance,    s.accent,
          s.language,       s.overlay_first,   s.overlay_second};
}

// For places that come without a widget response of their own, such as segments and popup options;
// one rectangle fills both rectangle fields of the record.
void record_rect(FrameOutput& output, std::string_view name, ui::Id id, ui::Rect rect) {
  output.named_widgets.push_back(NamedWidgetRecord{std::string(name), id, rect, rect});
}

void gap(ui::Ui& ui, float height) { ui.allocate({0.0f, height}); }

// The room a settings row leaves its control in a card this wide; the kit's
// row places the control at the size it took before, so the control cannot
// read its room from its own area.
float control_room(float card_width, bool has_hint) {
  // A stacked row gives its control the whole card. Otherwise the label column and 12 more come
  // off: a card 480 wide with a label column of 200 leaves 268.
  const SettingsRowLayout layout = settings_row_layout(card_width, has_hint);
  return layout.stacked ? card_width : card_width - layout.label_column - 12.0f;
}

// Runs `body` `room` wide at the right end of the row's control place, which
// the kit's row sizes to what its control took in the previous frame.
void in_room(ui::Ui& control, float room, const std::function<void(ui::Ui&)>& body) {
  const ui::Rect place = control.max_rect();
  // Measured from the right edge, so the rectangle may start left of the place the row gave. With
  // the right edge at 500 and a room of 220 it runs from 280 to 500. The height of 1000 only gives
  // the body space to lay itself out.
  const ui::Rect rect{{place.max.x - room, place.min.y}, {place.max.x, place.min.y + 1000.0f}};
  float height = 0.0f;
  control.scope(ui::Id::make("settings-control-room"), rect, [&](ui::Ui& inner) {
    body(inner);
    height = inner.min_rect().height();
  });
  // Claims the height the body really took, not the 1000 it was offered, so the row can size
  // itself to it.
  control.allocate({room, height});
}

// Shows the choices as segments, then repeats the control's layout to record a rectangle for each
// one, since the control returns a single response for them all.
void appearance_segments_show(ui::Ui& ui, float room, AppSettings& settings, kit::Language language,
                              FrameOutput& output) {
  kit::KitSegmentedControl control;
  control.width = std::max(std::min(room, kSegmentsWidth), 0.0f);
  control.id_salt = ui::Id::make("veltrane-appearance").value();
  std::vector<kit::KitSegment> segments;
  std::size_t selected = 0;
  for (std::size_t i = 0; i < kAppearanceChoices.size(); ++i) {
    const AppearanceChoice& choice = kAppearanceChoices[i];
    segments.push_back({std::string(workbench::interface_text(language, choice.key)), choice.icon});
    // A stored value that matches no choice leaves the first segment selected, and the setting
    // keeps that value until the selection moves.
    if (choice.value == settings.appearance) selected = i;
  }
  const std::size_t before = selected;
  const ui::Response response = kit::kit_segmented_control_show(ui, control, selected, segments);
  if (selected != before) settings.appearance = kAppearanceChoices[selected].value;

  // The segments' rectangles as the control lays them out.
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // Measures, natural widths and final widths are computed in this order from the same size, theme
  // and track as the control, because each step needs the one before.
  const kit::SegmentMeasures m = kit::segment_measures(control.size, theme.comfortable);
  const ui::Painter painter = ui.painter();
  std::vector<float> natural;
  for (const kit::KitSegment& segment : segments) {
    natural.push_back(kit::segment_natural_width(painter, segment, m.text_size));
  }
  const ui::Rect track = response.rect;
  const std::vector<float> widths = kit::segment_widths(natural, track.width());
  // Segments start 2 inside the track and follow one another without gaps: widths of 90 and 80 in
  // a track at 100 give 102 to 192, then 192 to 272.
  float x = track.min.x + 2.0f;
  const ui::Id segments_id = ui.id().with(control.id_salt).with("segments");
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ui::Rect rect{{x, track.min.y + 2.0f}, {x + widths[i], track.max.y - 2.0f}};
    x += widths[i];
    record_rect(output, kAppearanceChoices[i].widget_id, segments_id.with("seg").with(i), rect);
  }
}

// Draws the language drop-down and, while its popup is open, records each option's rectangle as
// well.
void language_choice_show(ui::Ui& ui, float room, AppSettings& settings, FrameOutput& output) {
  kit::KitSelect select;
  select.width = std::clamp(room, 72.0f, 220.0f);
  select.id_salt = ui::Id::make("veltrane-language").value();
  const std::vector<kit::KitSelectOption> options = language_option_labels(kOfferedLanguages);
  // A value the popup does not offer shows the first option.
  std::size_t selected = settings.language < options.size() ? settings.language : 0;
  // Compared with the shown index, not the stored byte, so drawing alone does not overwrite a
  // value that is not offered.
  const std::size_t before = selected;
  const ui::Response response = kit::kit_select_show(ui, select, selected, options);
  if (selected != before) settings.language = static_cast<std::uint8_t>(selected);
  record_named_widget(output, "preferences-language", response);
  const ui::Id popup = response.id.with("popup");
  // A closed popup has no option rectangles to record; an open one may still have no known area,
  // which the next check handles.
  if (!ui::is_menu_popup_open(ui.ctx(), popup)) return;
  const std::optional<ui::Rect> area = ui::menu_area_rect(ui.ctx(), popup);
  if (!area) return;
  for (std::size_t i = 0; i < options.size(); ++i) {
    // Indexes kLanguageOptionIds by option, so that table needs an entry for each offered
    // language, in the same order.
    record_rect(output, kLanguageOptionIds[i], response.id.with("option").with(i),
                language_option_rect(*area, i));
  }
}

void settings_unreadable_notice_show(ui::Ui& ui, AppSettings& settings, kit::Language language,
                                     FrameOutput& output) {
  // With nothing to report no space is taken, not even the gap at the end.
  if (settings.preferences_status == kPreferencesNone) return;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  view_label_show(ui, view_text(language, preferences_status_text(settings.preferences_status)),
                  theme.warning);
  kit::KitButton button;
  button.label = std::string(view_text(language, "Replace saved settings with current choices"));
  const ui::Response response = kit::kit_button_show(ui, button);
  record_named_widget(output, "preferences-replace-unreadable", response);
  // Only queues the request. The status is left as it is, so the notice is drawn until something
  // else changes it.
  if (response.clicked)
    output.actions.push_back(app_action(AppActionKind::NoteSettingsReplacement));
  gap(ui, 12.0f);
}

void section_heading_show(ui::Ui& ui, std::string label, kit::KitIcon icon) {
  kit::ThemedSectionSpec spec;
  spec.label = std::move(label);
  spec.icon = icon;
  kit::kit_themed_container_show(spec, ui);
}

void settings_about_row_show(ui::Ui& ui, AppSettings& settings, kit::Language language,
                             FrameOutput& output) {
  const std::array<kit::CatalogueValue, 1> product{{{"product", "Veltrane"}}};
  section_heading_show(ui, kit::catalog_format_text(view_text(language, "about.title"), product),
                       kAboutIcon);
  settings_card_show(ui, [&](ui::Ui& card) {
    about_body_show(card, language, [&](ui::Ui& control) {
      kit::KitButton button;
      button.label = std::string(view_text(language, "about.open"));
      const ui::Response response = kit::kit_button_show(control, button);
      record_named_widget(output, "about-open-settings", response);
      if (response.clicked) {
        // Clears the sheet's flag and sets the dialog's. The dialog's flag is read after the sheet
        // is drawn, so the dialog appears in the frame of the click and the sheet is gone from the
        // next.
        settings.overlay_first = 0;
        settings.overlay_second = 1;
      }
    });
  });
}

void settings_sheet_content_show(ui::Ui& ui, AppSettings& settings, kit::Language language,
                                 FrameOutput& output) {
  settings_unreadable_notice_show(ui, settings, language, output);
  section_heading_show(ui, std::string(workbench::interface_text(language, "appearance.label")),
                       kit::KitIcon::Palette);
  settings_card_show(ui, [&](ui::Ui& card) {
    // Read from the card before the rows are laid out, because inside a row the control's own area
    // no longer tells this width.
    const float width = card.max_rect().width();
    SettingsBodyCaptures captures;
    captures.language = language;
    // Both callbacks capture locals by reference; they run inside settings_body_show below, while
    // those locals still exist.
    captures.appearance = [&](ui::Ui& control) {
      const float room = std::max(std::min(control_room(width, false), kSegmentsWidth), 0.0f);
      in_room(control, room, [&](ui::Ui& inner) {
        appearance_segments_show(inner, room, settings, language, output);
      });
    };
    captures.language_choice = [&](ui::Ui& control) {
      // The same limits as in language_choice_show, so the drop-down fills exactly the room
      // reserved for it.
      const float room = std::clamp(control_room(width, true), 72.0f, 220.0f);
      in_room(control, room,
              [&](ui::Ui& inner) { language_choice_show(inner, room, settings, output); });
    };
    settings_body_show(card, captures);
  });
  gap(ui, 16.0f);
  settings_about_row_show(ui, settings, language, output);
}

}  // namespace

ui::Rect language_option_rect(ui::Rect popup, std::size_t index) {
  // Option 1 in a popup whose top is at 100 starts at 136 and ends at 164, which leaves 2 free
  // before option 2 at 166.
  const float top = popup.min.y + 6.0f + 30.0f * static_cast<float>(index);
  return {{popup.min.x + 6.0f, top}, {popup.max.x - 6.0f, top + 28.0f}};
}

void apply_interface_language(ui::Context& context, std::uint8_t language) {
  const kit::Language chosen = interface_language(language);
  // Must be read before the new language is stored; afterwards the two would agree and no repaint
  // would be asked for.
  const bool changed = interface_language_from_memory(context) != static_cast<std::uint8_t>(chosen);
  store_interface_language(context, chosen);
  kit::store_language_selection(context, chosen);
  if (changed) context.request_repaint();
}

void settings_window_show(ui::Context& context, AppSettings& settings, FrameOutput& output) {
  // Taken before any control runs, so that the comparison at the end sees each change made in
  // between.
  const Snapshot before = first_bytes(settings);
  // The sheet follows the settings, so it changes language with the choice.
  const kit::Language language = interface_language(settings.language);
  if (settings.overlay_first != 0) {
    kit::SheetDialog sheet;
    sheet.id = ui::Id::make(kSettingsId);
    kit::SheetHeader header;
    header.icon = kit::KitIcon::Settings;
    header.title = std::string(workbench::interface_text(language, "settings.title"));
    header.subtitle = std::string(view_text(language, "settings.language_hint"));
    sheet.header = std::move(header);
    sheet.close_label = std::string(workbench::interface_text(language, "window.close"));
    sheet.width = kSheetWidth;
    sheet.show_close = true;
    sheet.dismiss_on_backdrop = true;
    sheet.dismiss_on_escape = true;
    sheet.measure_first = true;
    const kit::SheetOutcome outcome = kit::kit_sheet_show(context, sheet, [&](ui::Ui& body) {
      settings_sheet_content_show(body, settings, language, output);
      return kit::SheetFlags{};
    });
    const ui::Rect surface = outcome.surface_rect;
    record_rect(output, "settings-dialog", sheet.id, surface);
    // The sheet's own close control, where its header puts it.
    const float right = surface.min.x + std::min(kSheetWidth, surface.width()) - 16.0f;
    // A square of 30, set 16 in from the top and right: a surface 520 wide starting at 0 gives 474
    // to 504.
    const ui::Rect close{{right - 30.0f, surface.min.y + 16.0f}, {right, surface.min.y + 46.0f}};
    record_rect(output, "preferences-close", sheet.id.with("close"), close);
    if (outcome.dismissed) settings.overlay_first = 0;
  }
  if (settings.overlay_second != 0) {
    // The sheet may have changed the language a moment ago, so the dialog takes it from the
    // settings again and not from the value read at the start.
    apply_interface_language(context, settings.language);
    about_dialog_show(context, settings, interface_language(settings.language));
  }
  // Also runs with no dialog open. After the call above it asks for no second repaint unless the
  // language changed in between.
  apply_interface_language(context, settings.language);
  if (first_bytes(settings) != before) context.request_repaint();
}

}  // namespace veltrane::app
