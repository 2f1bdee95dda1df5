// The "Save sound" dialog, the "My Sounds" window and the library fragments
// they draw with.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "app/state/app_action.hpp"
#include "app/views/common/multi_line_field.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "app/views/library/library_views.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

using kit::ButtonVariant;
using kit::KitIcon;
using ui::Rect;
using LibraryKind = AppActionKind;

// Prefix for the favorites filter button, the Favorite toggle and the titles of favorite rows. It
// is joined on after view_text has run, so translated strings do not contain the star.
constexpr std::string_view kWindowStar = "\u2605 ";

// The template is translated first and its {count} placeholder is filled afterwards, so a
// translation may put the number anywhere. With count 3, "{count} sounds" becomes "3 sounds" where
// the text is left untranslated. The number stays in a named local because it has to live until
// the format call returns.
std::string count_text(kit::Language language, std::string_view template_text, std::size_t count) {
  const std::string number = std::to_string(count);
  const std::array<kit::CatalogueValue, 1> values{{{"count", number}}};
  return kit::catalog_format_text(view_text(language, template_text), values);
}

// A kit text button, disabled unless `enabled`, recorded under `name`; its
// click queues `action` (none: the caller reads the click).
ui::Response library_button(ui::Ui& ui, LibraryViewFrame& frame, std::string_view name,
                            std::string_view label, KitIcon icon, ButtonVariant variant,
                            bool enabled, std::optional<AppAction> action, bool selected = false) {
  kit::KitButton button;
  button.label = std::string(view_text(frame.language, label));
  button.leading_icon = icon;
  button.variant = variant;
  button.selected = selected;
  // The disabled state belongs to the context, not to this button, so it must be ended right after
  // the button is shown or the widgets that follow would be disabled too.
  ui.ctx().begin_disabled(!enabled);
  ui::Response response = kit::kit_button_show(ui, button);
  ui.ctx().end_disabled();
  // Set before recording, so the recorded widget carries the enabled state that the caller asked
  // for.
  response.enabled = enabled;
  record_named_widget(frame.output, name, response);
  // A disabled button reports no click, so neither the queue below nor a caller that reads the
  // returned response can act on one. Callers rely on this and do not test their enable condition
  // again.
  if (!enabled) response.clicked = false;
  // The action arrives by value and is built on each call, clicked or not; it reaches the output
  // queue only here. Nothing runs at this point: the window just collects requests in
  // frame.output.actions.
  if (response.clicked && action) frame.output.actions.push_back(std::move(*action));
  return response;
}

void text_line(ui::Ui& ui, std::string_view text, float size, ui::Color32 color) {
  view_label_show(ui, text, color, size);
}

// A selection alone is not enough, because frame.selected may name a sound that the library does
// not hold. The lookup goes by identity, and the result is false when nothing is selected.
// detail_column uses this to choose between the form for a stored sound and the form for a new
// one.
bool selection_exists(const LibraryViewFrame& frame) {
  return frame.selected &&
         library::find_library_preset(frame.library, frame.selected->identity).has_value();
}

// ---- "Save sound" ------------------------------------------------------------

void save_sound_form(ui::Ui& body, LibraryViewFrame& frame, bool& confirmed) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(body);
  text_line(body, view_text(frame.language, "Save current sound to Yours in the left sidebar."),
            11.5f, theme.text_muted);
  body.allocate({0.0f, 10.0f});
  // This is the same draft title that the "My Sounds" window edits, so a name typed here shows up
  // there as well. Typing here does not set metadata_dirty, unlike the fields of that window.
  std::string& name = frame.panel.draft.title;
  const ui::Response field = kit::kit_text_field_show(
      body, kit::KitTextField{kit::FieldValidation::none(), body.max_rect().width(), std::nullopt,
                              std::nullopt, std::nullopt, 0x5353, name,
                              std::string(view_text(frame.language, "Sound name")), std::string{},
                              std::string{}, std::nullopt, std::nullopt, std::nullopt, false, false,
                              kit::KitControlSize::Auto, KitIcon::None});
  record_named_widget(frame.output, "save-sound-name", field);
  // An error about the previous name no longer applies once the text has changed.
  if (field.changed) frame.panel.error_text.reset();
  // A single-line field can give up focus in the very frame Enter is pressed, so lost_focus counts
  // as well as has_focus. Enter pressed while focus is elsewhere is ignored.
  const bool entered =
      (field.has_focus || field.lost_focus) && body.ctx().key_pressed(input::keys::kEnter);
  // These are the same two conditions that enable the Save button in the footer: a title whose
  // library_query is not empty, and an idle library. Keep both places in step, or Enter could save
  // what the button refuses.
  if (entered && !library_query(name).empty() && !frame.library_busy) confirmed = true;
}

// The body and the footer only set flags, and the outcome is handled once after the dialog has
// been shown. Pressing Enter in the field and clicking Save in the same frame therefore queue a
// single save.
void save_sound_modal(ui::Context& context, LibraryViewFrame& frame) {
  LibraryPanelState& panel = frame.panel;
  kit::ModalDialog dialog;
  dialog.id = ui::Id::make("veltrane-save-sound-modal");
  dialog.title = std::string(view_text(frame.language, "Save sound"));
  dialog.close_label = std::string(view_text(frame.language, "Close"));
  dialog.width = 380.0f;
  dialog.icon = KitIcon::Save;
  bool confirmed = false;
  bool cancelled = false;
  const kit::ModalOutcome outcome = kit::kit_modal_show(
      context, dialog, [&](ui::Ui& body) { save_sound_form(body, frame, confirmed); },
      [&](ui::Ui& footer) {
        footer.set_horizontal(true);
        const bool valid = !library_query(panel.draft.title).empty();
        // No action is passed, because a confirmed save must also close the dialog and reset panel
        // state; the click is read here and handled below together with Enter.
        if (library_button(footer, frame, "save-sound-confirm", "Save", KitIcon::Save,
                           ButtonVariant::Primary, valid && !frame.library_busy, std::nullopt)
                .clicked) {
          confirmed = true;
        }
        if (library_button(footer, frame, "save-sound-cancel", "Cancel", KitIcon::None,
                           ButtonVariant::Ghost, true, std::nullopt)
                .clicked) {
          cancelled = true;
        }
      });
  // Confirming is tested before cancelling, so it wins if both happen in one frame. The dialog
  // closes as soon as the save is queued and does not wait for its result.
  if (confirmed) {
    panel.save_dialog_open = false;
    panel.loaded_digest.reset();
    frame.output.actions.push_back(app_action(LibraryKind::SaveSoundToLibrary));
  } else if (cancelled || outcome.dismissed) {
    panel.save_dialog_open = false;
  }
}

// ---- "My Sounds" -------------------------------------------------------------

void folder_onboarding(ui::Ui& ui, LibraryViewFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui.allocate({0.0f, 14.0f});
  const Rect icon = ui.allocate({32.0f, 32.0f});
  // In a sizing pass the layout is measured and nothing is painted. The allocations around this
  // block run in both passes, so that the measured size matches the drawn one.
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter();
    kit::paint_kit_icon(KitIcon::Folder, painter, icon, theme.accent);
  }
  ui.allocate({0.0f, 10.0f});
  text_line(ui, view_text(frame.language, "Choose your sound folder"), 15.0f, theme.text);
  ui.allocate({0.0f, 10.0f});
  text_line(ui,
            view_text(frame.language,
                      "Saved sounds live here as portable .kzpreset files and appear "
                      "automatically under Yours in the left rail."),
            12.0f, theme.text_muted);
  ui.allocate({0.0f, 10.0f});
  // Shares its widget name with "Change folder" in the toolbar. Within this window the two do not
  // appear together: this one is drawn without a folder, the toolbar with one. Unsaved metadata
  // edits block both.
  library_button(ui, frame, "library-folder", "Choose folder", KitIcon::Folder,
                 ButtonVariant::Primary, !frame.library_busy && !frame.metadata_dirty,
                 library_folder_choice_action(false));
}

void search_row(ui::Ui& ui, LibraryViewFrame& frame) {
  ui.set_horizontal(true);
  // The field edits panel.search_query in place. The search row is drawn before the list column,
  // so the list can filter by the new text in the same frame.
  const ui::Response search = kit::kit_text_field_show(
      ui, kit::KitTextField{kit::FieldValidation::none(), 210.0f, std::nullopt, std::nullopt,
                            std::nullopt, 0x4c53, frame.panel.search_query,
                            std::string(view_text(frame.language, "Search my sounds")),
                            std::string{}, std::string{}, std::nullopt, std::nullopt, std::nullopt,
                            false, false, kit::KitControlSize::Small, KitIcon::Search});
  record_named_widget(frame.output, "library-search", search);
  kit::KitButton favorites;
  favorites.label = std::string(kWindowStar) + std::string(view_text(frame.language, "Favorites"));
  favorites.variant = ButtonVariant::Ghost;
  favorites.size = kit::ButtonSize::Small;
  favorites.selected = frame.panel.favorites_only;
  const ui::Response toggle = kit::kit_button_show(ui, favorites);
  record_named_widget(frame.output, "library-favorites", toggle);
  // The filter is view state kept in the panel, so it is flipped directly and no action is queued.
  // It works while the library is busy or edits are unsaved.
  if (toggle.clicked) frame.panel.favorites_only = !frame.panel.favorites_only;
  // Unsaved edits are passed as the blocking condition, which disables import, refresh and folder
  // change until they are saved or discarded.
  draw_library_toolbar(ui, frame, frame.metadata_dirty);
}

void entry_list(ui::Ui& ui, LibraryViewFrame& frame, float width, float height) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const std::vector<std::string> terms = library_search_terms(frame.panel.search_query);
  // Pointers into the scan's own entries, not copies. They are valid only while the scan stays
  // unchanged, so they must not be kept beyond this call.
  std::vector<const library::LibraryEntry*> listed;
  // Before there is a scan the list stays empty, which gives a count of 0 and the empty state
  // below.
  if (frame.library.scan) {
    for (const library::LibraryEntry& entry : frame.library.scan->entries) {
      if (library_entry_matches(entry, frame.panel, terms)) listed.push_back(&entry);
    }
  }
  // Count row.
  ui.scope(ui::Id::make("library-count-row"),
           Rect::from_min_size(ui.max_rect().min, {width, 28.0f}), [&](ui::Ui& row) {
             row.set_horizontal(true);
             // The label takes the row's width less 90 points, which are left for the "New"
             // button. A column 252 points wide gives the label 162.
             const Rect label = row.allocate({width - 90.0f, 24.0f});
             if (!row.is_sizing_pass()) {
               ui::Painter painter = row.painter();
               kit::kit_paint_centered_text(
                   painter, {label.min.x, label.center().y},
                   {kit::KitAlign::Min, kit::KitAlign::Center},
                   count_text(frame.language, "{count} sounds", listed.size()),
                   ui::FontId{10.5f, "proportional"}, theme.text_muted);
             }
             // Disabled while edits are unsaved, since leaving the current metadata would drop
             // them.
             library_button(row, frame, "library-new", "New", KitIcon::Plus, ButtonVariant::Ghost,
                            !frame.library_busy && !frame.metadata_dirty,
                            app_action(LibraryKind::LeavePresetMetadata));
           });
  // Reserves the 28 points of the count row plus 4 below it. The height passed to
  // draw_library_list subtracts the same 32, so change both together.
  ui.allocate({width, 32.0f});
  // Zero also stands for "no scan", which is what allows the block below to read scan->problems
  // without testing scan again.
  const std::size_t problems = frame.library.scan ? frame.library.scan->problems.size() : 0;
  // The count row and the spacing after it come off the column's height.
  const float spacing = ui.style()->spacing.item_spacing.y;
  // draw_library_list takes 10 points off both dimensions, so 10 are added here to make the frame
  // fill the column. For height 396 and spacing 8, it is passed 366 and draws 356. With a problem
  // line, another 20 + 8 points come off: 338 passed, 328 drawn.
  draw_library_list(ui, frame, listed, width + 10.0f,
                    height - 32.0f - spacing - (problems > 0 ? 20.0f + spacing : 0.0f) + 10.0f);
  if (problems > 0) {
    // The files themselves, one "name: reason" per line, when the line is
    // hovered.
    const float top = ui.min_rect().max.y;
    // The bottom edge has to be read before this line is laid out; the hover area then runs from
    // that edge to the new one and covers the full column width.
    text_line(ui, count_text(frame.language, "{count} files need attention", problems), 11.0f,
              theme.warning);
    const Rect line{{ui.max_rect().min.x, top}, {ui.max_rect().max.x, ui.min_rect().max.y}};
    const ui::Response response =
        ui.ctx().interact(line, ui.id().with("library-problems"), ui::Sense::hover());
    record_named_widget(frame.output, "library-problems", response);
    std::string files;
    for (const std::string& problem : frame.library.scan->problems) {
      if (!files.empty()) files.push_back('\n');
      files += problem;
    }
    kit::detail::hover_text_show(ui.ctx(), response, files);
  }
}

void library_list_row(ui::Ui& rows, LibraryViewFrame& frame, const library::LibraryEntry& entry) {
  // The row text is built from up to three parts, for example "★ Title · recipe" for a favorite
  // that has a variation recipe.
  std::string label = entry.metadata.favorite ? std::string(kWindowStar) : std::string{};
  label += entry.metadata.title;
  if (entry.has_variation_recipe) label += view_text(frame.language, " \u00b7 recipe");
  const bool selected = frame.selected && frame.selected->identity == entry.identity;
  // The trash flag is part of the name, so a deleted and a live sound with the same name keep
  // separate ids. A live sound named "Pad" gives "library-entry:false:Pad".
  const std::string name = std::string("library-entry:") +
                           (entry.identity.in_trash ? "true:" : "false:") + entry.identity.name;
  const ui::Response response =
      draw_list_row(rows, rows.id().with(name), label, selected, !frame.library_busy);
  // The name is a local string that ends with this call, hence the owned variant, where fixed
  // widget names use record_named_widget.
  record_named_widget_owned(frame.output, name, response);
  // While the library is busy the row is still drawn and recorded, but it queues nothing.
  if (frame.library_busy) return;
  // Tested before the single click, so a response with both flags set selects once. The select
  // action must be queued first: the apply action carries no identity of its own and relies on the
  // selection made just before it.
  if (response.double_clicked) {
    frame.output.actions.push_back(
        select_library_preset_action(entry.identity.name, entry.identity.in_trash));
    frame.output.actions.push_back(app_action(LibraryKind::ApplyLibraryPreset));
  } else if (response.clicked) {
    frame.output.actions.push_back(
        select_library_preset_action(entry.identity.name, entry.identity.in_trash));
  }
}

// A field of text bound to `text` that sets the dirty flag when edited.
void draft_field(ui::Ui& ui, LibraryViewFrame& frame, std::string_view name, std::string& text,
                 float width, std::uint64_t salt) {
  const ui::Response response = kit::kit_text_field_show(
      ui, kit::KitTextField{kit::FieldValidation::none(), width, std::nullopt, std::nullopt,
                            std::nullopt, salt, text, std::string{}, std::string{}, std::string{},
                            std::nullopt, std::nullopt, std::nullopt, false, false,
                            kit::KitControlSize::Auto, KitIcon::None});
  record_named_widget(frame.output, name, response);
  // The text has already been changed in the draft at this point. The flag is what disables
  // loading, importing and changing folder until the edit is saved or discarded.
  if (response.changed) frame.metadata_dirty = true;
  // A new title is checked again when it is stored.
  if (response.changed && &text == &frame.panel.draft.title) frame.panel.error_text.reset();
}

// Edits go straight into panel.draft and mark it dirty; nothing is queued here. The buttons drawn
// by action_buttons afterwards save or revert the draft.
void metadata_fields(ui::Ui& ui, LibraryViewFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  MetadataDraft& draft = frame.panel.draft;
  // Covers all fields down to the matching end_disabled at the bottom. An early return in between
  // would leave the rest of the window disabled.
  ui.ctx().begin_disabled(frame.library_busy);
  text_line(ui, view_text(frame.language, "Title"), 11.0f, theme.text_muted);
  const float width = ui.max_rect().width();
  ui.scope(ui::Id::make("library-title-row"),
           Rect::from_min_size({ui.max_rect().min.x, ui.min_rect().max.y + 3.0f}, {width, 32.0f}),
           [&](ui::Ui& row) {
             row.set_horizontal(true);
             // 88 points are kept for the Favorite button, but the field does not shrink below
             // 160. A width of 400 gives 312, and a width of 220 gives 160 instead of 132.
             draft_field(row, frame, "library-title", draft.title, std::max(width - 88.0f, 160.0f),
                         0x4c54);
             kit::KitButton favorite;
             favorite.label =
                 std::string(kWindowStar) + std::string(view_text(frame.language, "Favorite"));
             favorite.variant = ButtonVariant::Ghost;
             favorite.selected = draft.favorite;
             const ui::Response toggle = kit::kit_button_show(row, favorite);
             record_named_widget(frame.output, "library-favorite", toggle);
             // This button does not go through library_button, which would have filtered clicks
             // while disabled, so the busy state is tested here.
             if (toggle.clicked && !frame.library_busy) {
               draft.favorite = !draft.favorite;
               frame.metadata_dirty = true;
             }
           });
  // The title row was placed at an explicit position 3 points down and 32 high; this reserves
  // those 35 points so that the notes label starts below it.
  ui.allocate({width, 35.0f});
  text_line(ui, view_text(frame.language, "Notes (optional)"), 11.0f, theme.text_muted);
  if (multi_line_field_show(ui, "library-description", draft.description, width, 3, frame.output)) {
    frame.metadata_dirty = true;
  }
  text_line(ui, view_text(frame.language, "Tags (optional, one per line)"), 11.0f,
            theme.text_muted);
  if (multi_line_field_show(ui, "library-tags", draft.tags_text, width, 3, frame.output)) {
    frame.metadata_dirty = true;
  }
  ui.ctx().end_disabled();
}

// With `exists` the row offers to load the sound, save its changes or store the current sound as a
// new one; without it, only storing the current sound. Highlighting follows the dirty flag: "Load
// sound" is primary while the draft is unchanged, and "Save changes" is primary once it has been
// edited.
void action_buttons(ui::Ui& ui, LibraryViewFrame& frame, bool exists) {
  ui.scope(ui::Id::make("library-actions"),
           Rect::from_min_size({ui.max_rect().min.x, ui.min_rect().max.y + 6.0f},
                               {ui.max_rect().width(), 32.0f}),
           [&](ui::Ui& row) {
             row.set_horizontal(true);
             const bool dirty = frame.metadata_dirty;
             // Saving needs an idle library and nothing more, so the save buttons stay enabled
             // when there are no edits.
             const bool can_save = !frame.library_busy;
             if (exists) {
               // Disabled while there are edits, so they have to be saved or discarded before the
               // sound can be loaded.
               library_button(row, frame, "library-apply", "Load sound", KitIcon::Play,
                              dirty ? ButtonVariant::Secondary : ButtonVariant::Primary,
                              !dirty && !frame.library_busy,
                              app_action(LibraryKind::ApplyLibraryPreset));
               library_button(row, frame, "library-save-metadata", "Save changes", KitIcon::Check,
                              dirty ? ButtonVariant::Primary : ButtonVariant::Ghost, can_save,
                              app_action(LibraryKind::SavePresetMetadata));
               library_button(row, frame, "library-save-current", "Save as new sound",
                              KitIcon::Save, ButtonVariant::Secondary, can_save,
                              app_action(LibraryKind::SaveSoundToLibrary));
             } else {
               // Same widget name and action as "Save as new sound" above; only the label and the
               // emphasis differ. The branches exclude each other, so the name occurs once per
               // frame.
               library_button(row, frame, "library-save-current", "Save current sound",
                              KitIcon::Save, ButtonVariant::Primary, can_save,
                              app_action(LibraryKind::SaveSoundToLibrary));
             }
             if (dirty) {
               library_button(row, frame, "library-discard", "Discard edits", KitIcon::None,
                              ButtonVariant::Ghost, !frame.library_busy,
                              app_action(LibraryKind::RevertPresetMetadata));
             }
           });
  // Reserves the row's 32 points and the 6 above it, so that whatever comes next reads a bottom
  // edge below the buttons.
  ui.allocate({ui.max_rect().width(), 38.0f});
  if (!frame.candidate_selected) return;
  // A row of its own: beside the other buttons it would lie outside the
  // window at the smaller window sizes.
  ui.scope(ui::Id::make("library-candidate-actions"),
           Rect::from_min_size({ui.max_rect().min.x, ui.min_rect().max.y + 6.0f},
                               {ui.max_rect().width(), 32.0f}),
           [&](ui::Ui& row) {
             row.set_horizontal(true);
             library_button(row, frame, "library-save-candidate", "Save selected candidate",
                            KitIcon::Shuffle, ButtonVariant::Secondary, !frame.library_busy,
                            app_action(LibraryKind::SaveCandidateToLibrary));
           });
  ui.allocate({ui.max_rect().width(), 38.0f});
}

// frame.selected must be set, because the recipe check reads it without a test. detail_column
// guarantees this by calling here only when selection_exists is true.
void export_buttons(ui::Ui& ui, LibraryViewFrame& frame) {
  const float width = ui.max_rect().width();
  // Worked out once, before either scope runs, because the bottom edge it is based on may move
  // when widgets are added. Both scopes use it, which keeps "Delete" level with the export
  // buttons.
  const Rect row_rect =
      Rect::from_min_size({ui.max_rect().min.x, ui.min_rect().max.y + 6.0f}, {width, 32.0f});
  const bool enabled = !frame.library_busy;
  ui.scope(ui::Id::make("library-exports"), row_rect, [&](ui::Ui& row) {
    row.set_horizontal(true);
    library_button(row, frame, "library-export", "Export preset", KitIcon::Download,
                   ButtonVariant::Ghost, enabled, app_action(LibraryKind::ExportPresetFile));
    library_button(row, frame, "library-preview", "Export preview", KitIcon::Download,
                   ButtonVariant::Ghost, enabled, app_action(LibraryKind::ExportPresetPreview));
    if (frame.selected->has_variation_recipe) {
      library_button(row, frame, "library-recipe", "Restore recipe", KitIcon::Shuffle,
                     ButtonVariant::Ghost, enabled, app_action(LibraryKind::RestorePresetRecipe));
    }
  });
  // "Delete" at the right end of the same row.
  ui.scope(ui::Id::make("library-delete"),
           Rect{{row_rect.max.x - 96.0f, row_rect.min.y}, row_rect.max}, [&](ui::Ui& cell) {
             cell.set_horizontal(true);
             // "Undo delete" in draw_deleted_sound_notice uses the same widget name and queues the
             // same action kind. detail_column draws one or the other, depending on whether the
             // sound is in the trash.
             library_button(cell, frame, "library-move", "Delete", KitIcon::Trash,
                            ButtonVariant::DangerSoft, enabled,
                            app_action(LibraryKind::TrashLibraryPreset));
           });
  ui.allocate({width, 38.0f});
}

void detail_column(ui::Ui& ui, LibraryViewFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // False both when nothing is selected and when the selected sound is not in the library. Either
  // way the column becomes a form for saving the current sound.
  const bool exists = selection_exists(frame);
  text_line(ui, view_text(frame.language, exists ? "Selected sound" : "Save current sound"), 12.5f,
            theme.text);
  ui.allocate({0.0f, 4.0f});
  // A deleted sound gets no editable fields, load button or exports, just the notice with its undo
  // button.
  if (exists && frame.selected->identity.in_trash) {
    // A sound in the trash shows what it was and how to bring it back.
    const Rect card = ui.allocate({ui.max_rect().width(), 84.0f});
    if (!ui.is_sizing_pass()) {
      ui.painter().rect(card, ui::CornerRadius::same(8.0f), theme.surface,
                        ui::Stroke{1.0f, theme.border});
    }
    ui.scope(ui::Id::make("library-deleted-card"),
             Rect{{card.min.x + 10.0f, card.min.y + 8.0f}, {card.max.x - 10.0f, card.max.y}},
             [&](ui::Ui& inner) {
               text_line(inner, frame.selected->metadata.title, 12.0f, theme.text);
               draw_deleted_sound_notice(inner, frame);
             });
  } else {
    metadata_fields(ui, frame);
    action_buttons(ui, frame, exists);
    if (exists) export_buttons(ui, frame);
  }
  // The messages from here on follow either branch, so errors, unsaved edits and a running
  // operation are also reported while a deleted sound is shown.
  if (frame.panel.error_text) text_line(ui, *frame.panel.error_text, 11.0f, theme.danger);
  if (frame.metadata_dirty) {
    ui.allocate({0.0f, 4.0f});
    text_line(ui,
              view_text(frame.language,
                        "Save or discard metadata edits before selecting another sound or folder."),
              10.5f, theme.warning);
  }
  if (frame.library_busy) {
    ui.allocate({0.0f, 4.0f});
    text_line(ui, view_text(frame.language, "Preparing library operation…"), 11.0f,
              theme.accent_text);
  }
}

void sound_library_body(ui::Ui& ui, LibraryViewFrame& frame) {
  // Without a folder there is nothing to list or save into, so the onboarding replaces the whole
  // body, including search and toolbar.
  if (!frame.library.folder) {
    folder_onboarding(ui, frame);
    return;
  }
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const Rect area = ui.max_rect();
  ui.scope(ui::Id::make("library-search-row"), Rect::from_min_size(area.min, {area.width(), 32.0f}),
           [&](ui::Ui& row) { search_row(row, frame); });
  // The search row is 32 points high and followed by a gap of 6; the separator runs through the
  // middle of that gap. With the area starting at 40, the columns start at 78 and the line lies at
  // 75.
  const float top = area.min.y + 32.0f + 6.0f;
  if (!ui.is_sizing_pass()) {
    ui.painter().line_segment({area.min.x, top - 3.0f}, {area.max.x, top - 3.0f},
                              ui::Stroke{1.0f, theme.border});
  }
  const float width = area.width();
  const float height = std::max(area.max.y - top, 260.0f);
  const float list = library_list_column_width(width);
  // Besides the list, 14 points are set aside: 12 between the columns and 2 at the right edge. A
  // width of 700 gives a list of 252 and a detail column of 434 that runs from 264 to 698. Below
  // 260 the detail column stops shrinking.
  const float detail = std::max(width - list - 14.0f, 260.0f);
  ui.scope(ui::Id::make("library-list-column"),
           Rect::from_min_size({area.min.x, top}, {list, height}),
           [&](ui::Ui& column) { entry_list(column, frame, list, height); });
  // Halfway across the 12-point gap between the columns. The half point added when drawing centres
  // the 1-point line on a pixel column when coordinates are whole and one point is one pixel.
  const float divider = area.min.x + list + 6.0f;
  if (!ui.is_sizing_pass()) {
    ui.painter().line_segment({divider + 0.5f, top}, {divider + 0.5f, top + height},
                              ui::Stroke{1.0f, theme.border.linear_multiply(0.6f)});
  }
  ui.scope(ui::Id::make("library-detail-column"),
           Rect::from_min_size({area.min.x + list + 12.0f, top}, {detail, height}),
           [&](ui::Ui& column) { detail_column(column, frame); });
  // The rows and columns were placed at explicit rectangles, so the body claims its whole area
  // here.
  ui.allocate({area.width(), area.height()});
}

}  // namespace

// The lower bounds in the maximum equal the larger of the two minimum sizes, so the maximum never
// falls below the minimum, even on a small screen. A 1280 by 800 screen allows 1216 by 704, while
// 600 by 400 still gives 580 by 380.
LibraryWindowSizes library_window_sizes(bool has_folder, ui::Vec2 screen) {
  LibraryWindowSizes sizes;
  sizes.preferred = has_folder ? ui::Vec2{700.0f, 440.0f} : ui::Vec2{460.0f, 230.0f};
  sizes.minimum = has_folder ? ui::Vec2{580.0f, 380.0f} : ui::Vec2{380.0f, 200.0f};
  sizes.maximum = {std::max(screen.x - 64.0f, 580.0f), std::max(screen.y - 96.0f, 380.0f)};
  return sizes;
}

// 36 percent of the width, held between 200 and 260 and rounded to whole points: 500 gives 200
// (from 180), 700 gives 252, and 800 gives 260 (from 288).
float library_list_column_width(float available) {
  return std::round(std::clamp(0.36f * available, 200.0f, 260.0f));
}

// Terms are lower-cased here and compared byte for byte in library_entry_matches, so a search
// ignores case only as far as the entry's search_text is lower-case itself. A query without words
// gives no terms and filters nothing out.
std::vector<std::string> library_search_terms(std::string_view query) {
  std::vector<std::string> terms;
  for (std::string_view word : workbench::query_words(query)) {
    terms.push_back(workbench::lower_case_text(word));
  }
  return terms;
}

// An entry must contain all the terms, in any order and also inside longer words: "pad" finds
// "padded". Deleted sounds never match, whatever the query, so they are neither listed nor
// counted.
bool library_entry_matches(const library::LibraryEntry& entry, const LibraryPanelState& panel,
                           const std::vector<std::string>& terms) {
  if (entry.identity.in_trash) return false;
  if (panel.favorites_only && !entry.metadata.favorite) return false;
  for (const std::string& term : terms) {
    if (entry.search_text.find(term) == std::string::npos) return false;
  }
  return true;
}

void draw_library_list(ui::Ui& ui, LibraryViewFrame& frame,
                       const std::vector<const library::LibraryEntry*>& entries, float width,
                       float height) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // Callers add 10 points to the width and height they want, since those are removed here. The
  // result never drops below 120 by 100.
  const Rect frame_rect =
      ui.allocate({std::max(width - 10.0f, 120.0f), std::max(height - 10.0f, 100.0f)});
  // Recorded before the early return for an empty list, so the area is known under this name in
  // both cases.
  record_named_widget(
      frame.output, "library-list-area",
      ui.ctx().interact(frame_rect, ui.id().with("library-list-area"), ui::Sense::hover()));
  if (entries.empty()) {
    ui.scope(ui::Id::make("library-list-empty"),
             Rect{{frame_rect.min.x, frame_rect.min.y + 28.0f}, frame_rect.max},
             [&](ui::Ui& area) { draw_library_empty_state(area, frame.language); });
    return;
  }
  if (!ui.is_sizing_pass()) {
    ui.painter().rect(frame_rect, ui::CornerRadius::same(6.0f), theme.surface,
                      ui::Stroke{1.0f, theme.border});
  }
  const Rect inner{{frame_rect.min.x + 4.0f, frame_rect.min.y + 4.0f},
                   {frame_rect.max.x - 4.0f, frame_rect.max.y - 4.0f}};
  ui.scope(ui::Id::make("library-list-frame"), inner, [&](ui::Ui& area) {
    // Rows 28 points apart plus the item spacing, each in its own slot.
    const float pitch = kListRowPitch + area.style()->spacing.item_spacing.y;
    // The callback receives a half-open range of rows and lays out just those. The pitch given
    // here must be the one used to place the slots, or the rows would drift from the scroll
    // position.
    ui::scroll_rows(
        area, "library-list", {inner.width(), inner.height()}, pitch, entries.size(),
        [&](ui::Ui& rows, std::size_t first, std::size_t end) {
          const ui::Vec2 origin = rows.max_rect().min;
          for (std::size_t i = first; i < end; ++i) {
            // Slots count from the first row of the range, not from the start of the list. With a
            // pitch of 36 and first = 10, row 12 lies 72 points below the origin.
            const Rect slot =
                Rect::from_min_size({origin.x, origin.y + static_cast<float>(i - first) * pitch},
                                    {rows.max_rect().width(), kListRowPitch});
            // The id uses the index in the whole list, so a row keeps its id while the list
            // scrolls.
            rows.scope(ui::Id::make("library-row").with(i), slot,
                       [&](ui::Ui& cell) { library_list_row(cell, frame, *entries[i]); });
          }
          rows.allocate({rows.max_rect().width(), static_cast<float>(end - first) * pitch});
        });
  });
}

// Shows one row and returns its response; acting on a click is left to the caller. A disabled row
// senses hovering only and comes back with both click flags cleared.
ui::Response draw_list_row(ui::Ui& ui, ui::Id id, std::string_view text, bool selected,
                           bool enabled) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const Rect row = ui.allocate({ui.max_rect().width(), kListRowHeight});
  ui::Response response =
      ui.ctx().interact(row, id, enabled ? ui::Sense::click_only() : ui::Sense::hover());
  response.enabled = enabled;
  if (!enabled) {
    response.clicked = false;
    response.double_clicked = false;
  }
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter();
    // Selection takes precedence over hovering, so a selected row does not change when the pointer
    // is over it. A disabled row shows no hover fill.
    if (selected) {
      painter.rect_filled(row, ui::CornerRadius::same(5.0f),
                          kit::kit_color_faded(theme.accent, theme.dark ? 0.24f : 0.16f));
    } else if (enabled && response.hovered) {
      painter.rect_filled(row, ui::CornerRadius::same(5.0f),
                          theme.surface_hover.linear_multiply(0.75f));
    }
    const ui::Color32 color =
        selected ? theme.accent_text : (enabled ? theme.text : theme.text_muted);
    const ui::FontId font{11.8f, "proportional"};
    // Leaves 7 points on either side of the text, with at least 24 points to lay it out in. The
    // text may come back shortened, which is recorded below along with its drawn width.
    const kit::KitTextGalley galley =
        kit::kit_text_galley(painter, text, font, std::max(row.width() - 14.0f, 24.0f));
    // Without a laid-out galley, no text is painted or recorded; the row itself still works.
    if (galley.galley) {
      kit::kit_paint_text_galley(painter,
                                 {row.min.x + 7.0f, row.center().y - galley.galley->size.y / 2.0f},
                                 galley.galley, color);
      ui::record_drawn_text(ui, text, galley.galley->size.x, galley.shortened,
                            ui::Rect{{row.min.x + 7.0f, row.min.y}, {row.max.x - 7.0f, row.max.y}});
    }
  }
  if (enabled && response.hovered) ui.ctx().set_cursor(ui::CursorIcon::Hand);
  return response;
}

void draw_library_empty_state(ui::Ui& ui, kit::Language language) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  text_line(ui, view_text(language, "No saved sounds yet"), 12.0f, theme.text_muted);
  ui.allocate({0.0f, 4.0f});
  text_line(ui, view_text(language, "Name your sound on the right and click Save."), 11.0f,
            theme.text_muted.linear_multiply(0.8f));
}

// `blocked` is the caller's own reason for disabling the toolbar, added to the busy state. All
// three buttons share the result.
void draw_library_toolbar(ui::Ui& ui, LibraryViewFrame& frame, bool blocked) {
  const bool enabled = !frame.library_busy && !blocked;
  library_button(ui, frame, "library-import", "Import preset", KitIcon::None, ButtonVariant::Ghost,
                 enabled, app_action(LibraryKind::ImportPresetFile));
  library_button(ui, frame, "library-refresh", "Refresh", KitIcon::None, ButtonVariant::Ghost,
                 enabled, app_action(LibraryKind::RefreshLibrary));
  library_button(ui, frame, "library-folder", "Change folder", KitIcon::None, ButtonVariant::Ghost,
                 enabled, library_folder_choice_action(false));
}

void draw_deleted_sound_notice(ui::Ui& ui, LibraryViewFrame& frame) {
  text_line(ui, view_text(frame.language, "This sound was deleted."), 11.5f,
            kit::kit_theme_for_ui(ui).text_muted);
  ui.allocate({0.0f, 6.0f});
  library_button(ui, frame, "library-move", "Undo delete", KitIcon::None, ButtonVariant::Secondary,
                 !frame.library_busy && !frame.metadata_dirty,
                 app_action(LibraryKind::TrashLibraryPreset));
}

void draw_save_sound_modal(ui::Context& context, LibraryViewFrame& frame) {
  LibraryPanelState& panel = frame.panel;
  // Comes before the window_open test, so the save dialog also works while the "My Sounds" window
  // is closed.
  if (panel.save_dialog_open) save_sound_modal(context, frame);
  if (!panel.window_open) return;
  // Offers the current sound's name as a title while the form is untouched. The dirty test matters
  // because this runs in each frame the window is open: clearing the title in the window marks the
  // draft dirty, so the name is not put back while the user is typing.
  if (panel.draft.title.empty() && !frame.selected && !frame.metadata_dirty) {
    panel.draft.title = frame.current_sound_name;
    panel.error_text.reset();
  }
  const Rect screen = context.screen_rect();
  // Worked out anew each frame, so the limits change from the onboarding sizes to the library
  // sizes once a folder is set.
  const LibraryWindowSizes sizes =
      library_window_sizes(frame.library.folder.has_value(), {screen.width(), screen.height()});
  const ui::Response window = view_window_show_sized(
      context, "user-sound-library-window", view_text(frame.language, "My Sounds"),
      {sizes.preferred, sizes.minimum, sizes.maximum}, panel.window_open, [&](ui::Ui& body) {
        record_named_widget(
            frame.output, "user-sound-library-body",
            body.ctx().interact(body.max_rect(), body.id().with("body"), ui::Sense::hover()));
        sound_library_body(body, frame);
      });
  // The flag was handed to the window call and may have been cleared by it, so it is tested again;
  // a window closed in this frame is not recorded.
  if (panel.window_open) record_named_widget(frame.output, "user-sound-library-window", window);
}

}  // namespace veltrane::app
