/*
 * Pairs the bar's headings with menu bodies by position and turns row clicks into changes for the
 * frame. `main_menu_bar_show` hands one `MenuFrame` to the bodies, and `submenu_row_show` passes
 * it on to the nested ones. Ordinary rows go through `menu_row_show`, which paints and records but
 * does not act. The caller tests the response with `activated`, then writes a flag or value or
 * queues an action, and closes the menu. Enabled states come from the const `ShellFrameContext`,
 * so an action queued by one row does not alter the rows drawn after it.
 */
#include "app/views/menu_bar/main_menu.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/state/app_action.hpp"
#include "app/views/about/about_dialog.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/menu_bar/menu_titles.hpp"
#include "core/base/enum_names.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::app {
namespace {

using kit::KitIcon;

// Width of one factory column. `factory_library_layout` uses it both to decide how many columns
// the screen can hold and to set the submenu's minimum width, so the two stay consistent.
constexpr float kFactoryColumnWidth = 260.0f;

// The position in this list is the quality's numeric value: `render_quality_menu_show` compares
// the index with the current quality and casts it to the enum. The order must therefore follow the
// enum's values. The names also serve as row labels and as the tail of the widget ids.
constexpr auto kRenderQualityNames = base::enum_names<synth::RenderQuality>("X1", "X2", "X4");

// Builds a shortcut on the platform's command modifier. Shift separates pairs that share a key,
// such as undo and redo on Z or save and save-as on S.
ui::KeyboardShortcut command_key(ui::Key key, bool shift = false) {
  ui::Modifiers modifiers;
  modifiers.command = true;
  modifiers.shift = shift;
  return {modifiers, key};
}

// The variable part of a row. The defaults describe a plain enabled row without icon, check mark
// or shortcut, so callers set just what differs.
struct RowLook {
  KitIcon icon = KitIcon::None;
  bool enabled = true;
  bool checked = false;
  bool danger = false;
  std::optional<ui::KeyboardShortcut> shortcut;
};

// Copies the look into a kit row, paints it and records the response under `widget_id`; an empty
// id skips the recording. The click is left to the caller, which has to test the returned
// response.
ui::Response menu_row_show(ui::Ui& ui, FrameOutput& output, std::string_view widget_id,
                           std::string_view label, const RowLook& look) {
  kit::MenuRow row = kit::kit_menu_row_new(std::string(label));
  row.icon = look.icon;
  row.enabled = look.enabled;
  row.check_mark = look.checked;
  row.danger = look.danger;
  row.shortcut = look.shortcut;
  const ui::Response response = kit::kit_menu_item_paint(std::move(row), ui);
  if (!widget_id.empty()) record_named_widget(output, widget_id, response);
  return response;
}

// A click counts when the response is also enabled, so a greyed row that still reports a click
// triggers nothing.
bool activated(const ui::Response& response) { return response.enabled && response.clicked; }

void section_label_show(ui::Ui& ui, std::string_view text) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // Space is taken before the sizing-pass return, so the measured menu height already includes the
  // 22 units of the label. Returning earlier would make the menu too short by that amount.
  const ui::Rect rect = ui.allocate({ui.max_rect().width(), 22.0f});
  if (ui.is_sizing_pass()) return;
  ui::Painter painter = ui.painter();
  // The anchor is 12 units in from the left edge at half height; Min and Center alignment make the
  // text start there and sit in the middle of the row.
  kit::kit_paint_centered_text(painter, {rect.min.x + 12.0f, rect.center().y},
                               {kit::KitAlign::Min, kit::KitAlign::Center}, text,
                               ui::FontId{11.0f, "proportional"}, theme.text_muted);
}

// Adapts a body that takes the `MenuFrame` to the callback the kit expects. The frame is captured
// by reference, so changes made in the submenu land in the same frame as those of its parent.
// Returns the response of the submenu's own row, which the caller may record.
ui::Response submenu_row_show(ui::Ui& ui, std::string_view label, MenuFrame& frame,
                              void (*body)(ui::Ui&, MenuFrame&)) {
  return kit::kit_menu_button_show_body(
             ui, label,
             [&frame, body](ui::Ui& inner, const kit::MenuBodyContext&) { body(inner, frame); })
      .response;
}

void hover_help_show(ui::Ui& ui, const ui::Response& response, std::string_view text) {
  // Nothing is shown during a sizing pass, when the row's position is still being measured.
  if (!response.hovered || ui.is_sizing_pass()) return;
  ui::tooltip(ui.ctx(), [&](ui::Ui& tip) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(tip);
    ui::Painter painter = tip.painter();
    const ui::Rect at = kit::kit_paint_centered_text(painter, tip.max_rect().min, {}, text,
                                                     ui::FontId{12.0f, "proportional"}, theme.text);
    // The text is painted first because painting yields its rectangle; allocating that size then
    // makes the tooltip as large as its text.
    tip.allocate({at.width(), at.height()});
  });
}

// Wraps a single edit in the list that a labelled edit action carries. The edit is moved into the
// action, and nothing is applied to the sound here.
AppAction design_action(std::string_view label, sound::DesignEdit edit) {
  std::vector<sound::DesignEdit> edits;
  edits.push_back(std::move(edit));
  return labelled_edit_list_action(std::string(label), std::move(edits), std::nullopt);
}

}  // namespace

std::string preview_rate_text(std::uint32_t rate) { return std::to_string(rate) + " Hz"; }

// Chooses as few columns as will hold all factory sounds in the available height, up to what the
// screen width allows. Example: height 700, screen 1280 x 800, interact height 26 and spacing 4
// give rows of 30, of which 23 fit. Three columns are allowed, (28 + 22) / 23 = 2 are needed, so
// the grid is 520 wide with 14 rows per column.
FactoryGridLayout factory_library_layout(float available_height, ui::Vec2 screen,
                                         float interact_height, float item_spacing_y) {
  FactoryGridLayout layout;
  // Leaves 100 units of the screen height free, but the limit itself never drops below 120. The
  // available height can still pull the result lower, down to zero.
  const float limit = std::max(screen.y - 100.0f, 120.0f);
  layout.max_height = std::min(available_height, limit);
  const float row = interact_height + item_spacing_y;
  // Guards the division when both spacings are zero. The next line raises the result to at least
  // one row, because `rows_that_fit` is a divisor further down.
  const float fit = row > 0.0f ? std::floor(layout.max_height / row) : 1.0f;
  layout.rows_that_fit = fit >= 1.0f ? static_cast<std::uint32_t>(fit) : 1u;
  // Keeps 48 units of the width free, then clamps to one to three columns. A 500 wide screen gives
  // 452 / 260, so one column; a very narrow one would give zero or less, which the clamp lifts to
  // one before the unsigned cast.
  const float allowed = std::floor((screen.x - 48.0f) / kFactoryColumnWidth);
  layout.columns_allowed = static_cast<std::uint32_t>(std::clamp(allowed, 1.0f, 3.0f));
  // Integer division rounded up: with 10 fitting rows, (28 + 9) / 10 gives 3 columns, where plain
  // division would give 2 and leave 8 sounds over.
  const std::uint32_t needed =
      (kFactorySoundCount + layout.rows_that_fit - 1) / layout.rows_that_fit;
  layout.columns = std::min(needed, layout.columns_allowed);
  layout.min_width = static_cast<float>(layout.columns) * kFactoryColumnWidth;
  // Rounded up again, now over the columns really used. When the width cuts the columns below what
  // is needed, this exceeds `rows_that_fit`: one column holds all 28 rows even if 10 fit.
  layout.rows_per_column = (kFactorySoundCount + layout.columns - 1) / layout.columns;
  return layout;
}

// The icon is looked up by `widget_id`, so a new window row needs an entry in the window icon
// table or it gets the default icon. Choosing the row for a window that is already open leaves the
// flag true and still closes the menu.
ui::Response menu_window_entry_show(ui::Ui& ui, FrameOutput& output, std::string_view widget_id,
                                    std::string_view label, bool& flag) {
  RowLook look;
  look.icon = window_row_icon(widget_id);
  const ui::Response response = menu_row_show(ui, output, widget_id, label, look);
  if (activated(response)) {
    flag = true;
    ui::close_enclosing_menu(ui);
  }
  return response;
}

// Callers build `prepared` on each draw, before it is known whether the row will be clicked, so
// building it must have no effect of its own. It is moved into the frame's list on activation.
bool menu_action_entry_show(ui::Ui& ui, FrameOutput& output, std::string_view widget_id,
                            std::string_view label, bool enabled, AppAction prepared,
                            std::optional<ui::KeyboardShortcut> shortcut) {
  RowLook look;
  look.icon = action_row_icon(widget_id);
  look.enabled = enabled;
  look.shortcut = shortcut;
  const ui::Response response = menu_row_show(ui, output, widget_id, label, look);
  if (!enabled || !activated(response)) return false;
  output.actions.push_back(std::move(prepared));
  ui::close_enclosing_menu(ui);
  return true;
}

// ---- File -------------------------------------------------------------------------

void file_menu_show(ui::Ui& ui, const kit::MenuBodyContext&, MenuFrame& frame) {
  const kit::Language lang = frame.language;
  FrameOutput& out = frame.output;
  menu_action_entry_show(ui, out, "open", view_text(lang, "file.open"), true,
                         app_action(AppActionKind::OpenSound), command_key(input::keys::kO));
  menu_action_entry_show(ui, out, "save", view_text(lang, "file.save"), true,
                         app_action(AppActionKind::SaveSound), command_key(input::keys::kS));
  menu_action_entry_show(ui, out, "save-as", view_text(lang, "file.save_as"), true,
                         app_action(AppActionKind::SaveSoundAs),
                         command_key(input::keys::kS, true));
  kit::kit_separator_show(ui);
  section_label_show(ui, view_text(lang, "file.preview_export"));
  // The row's label is the current rate itself, formatted before the submenu body can run, so a
  // newly chosen rate shows from the next draw on.
  const ui::Response rate = submenu_row_show(ui, preview_rate_text(frame.views.preview_export_rate),
                                             frame, preview_rate_menu_show);
  record_named_widget(out, "preview-rate", rate);
  RowLook look;
  look.icon = action_row_icon("export-preview");
  // The row is disabled while a preview export is running, which keeps a second export from being
  // queued from here.
  look.enabled = !frame.shell.preview_export_running;
  const ui::Response export_row =
      menu_row_show(ui, out, "export-preview", view_text(lang, "file.export_preview"), look);
  if (look.enabled && activated(export_row)) {
    out.actions.push_back(app_action(AppActionKind::ExportPreviewWav));
    ui::close_enclosing_menu(ui);
  }
  menu_action_entry_show(ui, out, "export-plugin-bundle", view_text(lang, "Export plug-in bundle…"),
                         true, app_action(AppActionKind::ExportPluginBundle), std::nullopt);
}

// Offers the fixed rates as a choice list with a check mark on the current one. The rate is
// written straight into the view state without an action, and the next export row reads its text
// from there.
void preview_rate_menu_show(ui::Ui& ui, MenuFrame& frame) {
  for (std::uint32_t rate : kPreviewRates) {
    RowLook look;
    look.checked = frame.views.preview_export_rate == rate;
    const std::string id = "preview-rate:" + std::to_string(rate);
    const ui::Response row = menu_row_show(ui, frame.output, id, preview_rate_text(rate), look);
    if (activated(row)) {
      frame.views.preview_export_rate = rate;
      ui::close_enclosing_menu(ui);
    }
  }
}

// ---- Edit -------------------------------------------------------------------------

void edit_menu_show(ui::Ui& ui, const kit::MenuBodyContext&, MenuFrame& frame) {
  const kit::Language lang = frame.language;
  FrameOutput& out = frame.output;
  // Undo and redo are enabled by the step counts taken at the start of the frame; zero steps greys
  // the row out.
  menu_action_entry_show(ui, out, "undo", view_text(lang, "edit.undo"), frame.shell.undo_steps > 0,
                         app_action(AppActionKind::Undo), command_key(input::keys::kZ));
  menu_action_entry_show(ui, out, "redo", view_text(lang, "edit.redo"), frame.shell.redo_steps > 0,
                         app_action(AppActionKind::Redo), command_key(input::keys::kZ, true));
  kit::kit_separator_show(ui);
  RowLook look;
  look.icon = KitIcon::Settings;
  look.shortcut = command_key(input::keys::kComma);
  const ui::Response settings =
      menu_row_show(ui, out, "settings-open", view_text(lang, "settings.open"), look);
  if (activated(settings)) {
    // Settings are opened by writing to the settings record directly; no action is queued. The
    // About row does the same with its own field.
    frame.settings.overlay_first = 1;
    ui::close_enclosing_menu(ui);
  }
}

// ---- Sound ------------------------------------------------------------------------

void sound_menu_show(ui::Ui& ui, const kit::MenuBodyContext&, MenuFrame& frame) {
  const kit::Language lang = frame.language;
  FrameOutput& out = frame.output;
  const ShellFrameContext& shell = frame.shell;
  LibraryPanelState& library = frame.views.library;
  // The conditions build on each other. A running design edit blocks saving, importing, exporting
  // and deleting; importing also needs a library folder that is not blocked; exporting and
  // deleting additionally need a selected entry. Creating a sound and opening the library window
  // stay available throughout.
  const bool editable = !shell.design_edit_running;
  const bool import_enabled = editable && shell.has_library_folder && !shell.library_blocked;
  const bool export_enabled = import_enabled && shell.library_entry_selected;

  RowLook create;
  create.icon = KitIcon::Plus;
  if (activated(menu_row_show(ui, out, "new-sound", view_text(lang, "sound.create"), create))) {
    out.actions.push_back(app_action(AppActionKind::NewSound));
    ui::close_enclosing_menu(ui);
  }
  RowLook save;
  save.icon = KitIcon::Save;
  save.enabled = editable;
  if (activated(
          menu_row_show(ui, out, "sound-save-preset", view_text(lang, "Save sound…"), save)) &&
      editable) {
    // Without a library folder there is nowhere to save, so the click queues the folder choice
    // instead and the save dialog stays closed. With a folder, the dialog opens with the current
    // sound's name as the draft title, replacing any earlier draft title.
    if (!shell.has_library_folder) {
      out.actions.push_back(library_folder_choice_action(true));
    } else {
      library.save_dialog_open = true;
      library.draft.title = shell.sound_name;
    }
    ui::close_enclosing_menu(ui);
  }
  // Table of the rows that differ just in text, look and action kind. Deleting shares
  // `export_enabled` because it too works on the selected entry, and it alone carries the danger
  // look.
  const struct {
    std::string_view id;
    std::string_view text;
    KitIcon icon;
    bool enabled;
    bool danger;
    AppActionKind kind;
  } rows[] = {
      {"sound-import-preset", "Import preset…", KitIcon::FileImport, import_enabled, false,
       AppActionKind::ImportPresetFile},
      {"sound-export-preset", "Export preset…", KitIcon::FileExport, export_enabled, false,
       AppActionKind::ExportPresetFile},
      {"sound-delete-preset", "Delete this sound", KitIcon::Trash, export_enabled, true,
       AppActionKind::TrashLibraryPreset},
  };
  for (const auto& r : rows) {
    RowLook look;
    look.icon = r.icon;
    look.enabled = r.enabled;
    look.danger = r.danger;
    if (activated(menu_row_show(ui, out, r.id, view_text(lang, r.text), look)) && r.enabled) {
      out.actions.push_back(app_action(r.kind));
      ui::close_enclosing_menu(ui);
    }
  }
  // The user's library window: its folder onboarding without a folder, the
  // saved sounds and their metadata with one.
  RowLook mine;
  mine.icon = KitIcon::FolderOpen;
  if (activated(menu_row_show(ui, out, "my-sounds-open", view_text(lang, "My Sounds…"), mine))) {
    // Opening the window does not depend on a folder or on a running edit, so this row has no
    // enabled condition.
    library.window_open = true;
    ui::close_enclosing_menu(ui);
  }
  kit::kit_separator_show(ui);
  const ui::Response factory = submenu_row_show(ui, view_text(lang, "sound.factory_library"), frame,
                                                factory_library_menu_show);
  record_named_widget(out, "factory-library", factory);
}

void factory_library_menu_show(ui::Ui& ui, MenuFrame& frame) {
  ui::Context& context = ui.ctx();
  // The part of the submenu that is really visible. If the two rectangles do not overlap, the
  // height passed on is zero, which the layout treats as one fitting row and so spreads over as
  // many columns as the width allows.
  const ui::Rect available = ui.max_rect().intersect(ui.clip_rect());
  const ui::Rect screen = context.screen_rect();
  const ui::Style& style = *ui.style();
  const FactoryGridLayout layout = factory_library_layout(
      available.is_valid() ? available.height() : 0.0f, {screen.width(), screen.height()},
      style.spacing.interact_size.y, style.spacing.item_spacing.y);
  // Set before the seam is checked, so the submenu has its width even when no grid is provided.
  ui.set_min_width(layout.min_width);
  if (!frame.seams.factory_grid) return;
  // The floor of 64 matters for the height, which can be close to zero; the layout's width is
  // already at least one column of 260.
  const ui::Rect grid = ui::Rect::from_min_size(
      ui.max_rect().min, {std::max(layout.min_width, 64.0f), std::max(layout.max_height, 64.0f)});
  ui.scope(ui::Id::make("factory-library-grid"), grid, [&](ui::Ui& inner) {
    frame.seams.factory_grid(inner, frame.output, layout.columns, layout.rows_per_column);
  });
}

// ---- Design -----------------------------------------------------------------------

void design_menu_show(ui::Ui& ui, const kit::MenuBodyContext&, MenuFrame& frame) {
  const kit::Language lang = frame.language;
  FrameOutput& out = frame.output;
  ShellViewState& views = frame.views;
  menu_window_entry_show(ui, out, "connections-open", view_text(lang, "design.connections"),
                         views.connections_open);
  menu_window_entry_show(ui, out, "sources-open", view_text(lang, "design.sources"),
                         views.sources_open);
  menu_window_entry_show(ui, out, "tuning-open", view_text(lang, "design.tuning"),
                         views.tuning_open);
  menu_window_entry_show(ui, out, "modulation-open", view_text(lang, "design.modulations"),
                         views.modulations_open);
  menu_window_entry_show(ui, out, "variations-open", view_text(lang, "design.variations"),
                         frame.windows.variations);
  kit::kit_separator_show(ui);
  const ui::Response response = submenu_row_show(ui, view_text(lang, "design.control_response"),
                                                 frame, control_response_menu_show);
  record_named_widget(out, "control-response", response);
  // Another view draws the signal-path row and returns an edit when a choice was made. The edit is
  // queued as an action here, so that view needs no access to the action list. While a design edit
  // runs, the row is still drawn but told it is not editable.
  if (frame.seams.signal_path) {
    std::optional<sound::DesignEdit> edit =
        frame.seams.signal_path(ui, frame.shell.signal_path, !frame.shell.design_edit_running);
    if (edit) out.actions.push_back(design_action("Signal path", std::move(*edit)));
  }
  submenu_row_show(ui, view_text(lang, "design.render_quality"), frame, render_quality_menu_show);
}

void control_response_menu_show(ui::Ui& ui, MenuFrame& frame) {
  const struct {
    std::uint8_t value;
    std::string_view key;
    std::string_view help;
    std::string_view id;
  } rows[] = {
      {1, "design.accurate", "design.accurate_help", "control-response:accurate"},
      {0, "design.original", "design.original_help", "control-response:original"},
  };
  // A local copy, updated on a choice, so that a later row in the same pass compares against the
  // new value rather than the one from the start of the frame.
  std::uint8_t current = frame.shell.control_response;
  for (const auto& r : rows) {
    RowLook look;
    look.checked = current == r.value;
    const ui::Response row =
        menu_row_show(ui, frame.output, r.id, view_text(frame.language, r.key), look);
    hover_help_show(ui, row, view_text(frame.language, r.help));
    if (!activated(row)) continue;
    // Choosing the value already in force queues no edit but still closes the menu.
    if (current != r.value) {
      current = r.value;
      frame.output.actions.push_back(design_action(
          "Control response", sound::DesignEdit{sound::ControlPrecisionSelection{r.value == 1}}));
    }
    ui::close_enclosing_menu(ui);
  }
}

void render_quality_menu_show(ui::Ui& ui, MenuFrame& frame) {
  const std::uint8_t current = frame.shell.render_quality;
  // The index doubles as the stored quality value: with a current value of 1, the row "X2" is
  // checked, and choosing "X4" queues an edit with value 2. As above, choosing the checked row
  // just closes the menu.
  for (std::uint8_t value = 0; value < kRenderQualityNames.size(); ++value) {
    RowLook look;
    look.checked = current == value;
    const std::string id = "render-quality:" + std::string(kRenderQualityNames[value]);
    const ui::Response row = menu_row_show(ui, frame.output, id, kRenderQualityNames[value], look);
    if (!activated(row)) continue;
    if (current != value) {
      frame.output.actions.push_back(design_action(
          "Render quality",
          sound::DesignEdit{sound::DesignEdit::Quality{static_cast<synth::RenderQuality>(value)}}));
    }
    ui::close_enclosing_menu(ui);
  }
}

// ---- Perform, View, Help -------------------------------------------------------------

void perform_menu_show(ui::Ui& ui, const kit::MenuBodyContext&, MenuFrame& frame) {
  const kit::Language lang = frame.language;
  FrameOutput& out = frame.output;
  menu_window_entry_show(ui, out, "voice-performance-open", view_text(lang, "perform.voice"),
                         frame.views.voice_performance_open);
  menu_window_entry_show(ui, out, "musical-open", view_text(lang, "perform.clock"),
                         frame.views.musical_open);
  menu_window_entry_show(ui, out, "performances-open", view_text(lang, "perform.performances"),
                         frame.windows.performances);
  menu_window_entry_show(ui, out, "midi-open", view_text(lang, "midi.title"),
                         frame.views.midi_open);
}

void view_menu_show(ui::Ui& ui, const kit::MenuBodyContext&, MenuFrame& frame) {
  const kit::Language lang = frame.language;
  FrameOutput& out = frame.output;
  RowLook graph;
  graph.icon = KitIcon::Grid;
  if (activated(menu_row_show(ui, out, "graph-open", view_text(lang, "view.graph"), graph))) {
    // The graph is a page of the editor rather than a window, so the row switches the page and
    // also requests a fit of the graph, even if that page is already showing.
    frame.views.editor_page = SoundEditorPage::Graph;
    frame.views.graph_fit_requested = true;
    ui::close_enclosing_menu(ui);
  }
  menu_window_entry_show(ui, out, "signals-open", view_text(lang, "view.signals"),
                         frame.views.signals_open);
  kit::kit_separator_show(ui);
  RowLook document;
  document.icon = KitIcon::Braces;
  if (activated(
          menu_row_show(ui, out, "document-open", view_text(lang, "view.document"), document))) {
    // Besides opening the window, the row queues a refresh, so choosing it again while the window
    // is open asks for the patch text anew.
    frame.windows.document = true;
    out.actions.push_back(app_action(AppActionKind::RefreshPatchJson));
    ui::close_enclosing_menu(ui);
  }
}

void about_menu_show(ui::Ui& ui, const kit::MenuBodyContext&, MenuFrame& frame) {
  // Drawn first so that the updater's row sits above About; an unset seam leaves no gap.
  if (frame.seams.updater_entry) frame.seams.updater_entry(ui);
  RowLook look;
  look.icon = kAboutIcon;
  if (activated(menu_row_show(ui, frame.output, "about-open",
                              view_text(frame.language, "about.open"), look))) {
    frame.settings.overlay_second = 1;
    ui::close_enclosing_menu(ui);
  }
}

// ---- the bar ------------------------------------------------------------------------

void main_menu_bar_show(ui::Ui& ui, MenuFrame& frame) {
  using Body = void (*)(ui::Ui&, const kit::MenuBodyContext&, MenuFrame&);
  // Must stay in the order of `kMenuTitles`, because the two arrays are matched by index: entry 2
  // there is "menu.sound" and entry 2 here is `sound_menu_show`. Swapping entries in one array
  // alone would open the wrong menu under a heading, and the compiler would not notice.
  constexpr std::array<Body, 7> kBodies{file_menu_show,   edit_menu_show,    sound_menu_show,
                                        design_menu_show, perform_menu_show, view_menu_show,
                                        about_menu_show};
  ui::menu_bar(ui, [&](ui::Ui& bar) {
    kit::kit_menu_bar_show(bar, {}, [&](ui::Ui& headings) {
      for (std::size_t i = 0; i < kMenuTitles.size(); ++i) {
        const Body body = kBodies[i];
        menu_title_show(headings, kMenuTitles[i], frame.language, frame.output,
                        [&frame, body](ui::Ui& menu_ui, const kit::MenuBodyContext& menu) {
                          body(menu_ui, menu, frame);
                        });
      }
      if (frame.after_menus) frame.after_menus(headings);
    });
  });
}

}  // namespace veltrane::app
