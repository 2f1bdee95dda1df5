/*
 * Builds the modal import dialog for one frame and returns the user's choices as a list of actions
 * carrying the view's identity, leaving the caller to carry them out. The dialog entry point first
 * resets the panel state if the import has changed, then shows a preparing line, the source lists
 * or the candidate's circuit preview. Panel state outlives the frame and holds the typed texts,
 * the selected targets and the cached preview patch, while the view is only read. The reset has to
 * come before drawing, because the Apply check and the preview both read that state.
 */
#include "app/plugin/view/import_dialog.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/workbench/graph/canvas.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::plugin::view {
namespace {

// Serves both as the row pitch given to the scroller and as the factor for the content height, so
// the two agree: 3 matches give 66 px.
constexpr float kFactoryRowHeight = 22.0f;
constexpr float kPreviewHeight = 260.0f;
constexpr std::size_t kMaxSelected = 1024;

// True for empty text as well, since all_of holds over an empty range; this keeps Open disabled
// until a path has a visible character.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Allocates the measured height, or the font size when no galley came back, so the line takes up
// room even in a sizing pass, where painting is skipped. The width is kept at 1 px or more for the
// text layout.
void text_line(ui::Ui& ui, std::string_view text, float size, bool muted) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  const float width = std::max(ui.max_rect().width(), 1.0f);
  const kit::KitTextGalley line =
      kit::kit_text_galley(painter, text, ui::FontId{size, "proportional"}, width);
  const ui::Rect rect = ui.allocate({width, line.galley ? line.galley->size.y : size});
  if (line.galley && !ui.is_sizing_pass()) {
    kit::kit_paint_text_galley(painter, rect.min, line.galley,
                               muted ? theme.text_muted : theme.text);
  }
}

ui::Response named_button(ui::Ui& ui, std::string_view label, std::string_view name, bool enabled,
                          kit::ButtonVariant variant) {
  ui::Context& context = ui.ctx();
  // The disabled state belongs to the context, not to this button, so it must be ended right after
  // the button is shown or it would reach the widgets that follow.
  context.begin_disabled(!enabled);
  kit::KitButton button;
  button.label = std::string(label);
  button.variant = variant;
  const ui::Response response = kit::kit_button_show(ui, button);
  context.end_disabled();
  context.record_named_widget(std::string(name), response);
  return response;
}

// Out of line: GCC's uninitialised-use analysis misreads the variant's
// vector when the push is inlined into the drawing code.
template <class Choice>
[[gnu::noinline]] void push_action(std::vector<ImportAction>& actions, Choice choice) {
  actions.emplace_back();
  actions.back().kind = std::move(choice);
}

// The initialiser is positional, so the values must stay in the order of KitTextField's members.
// The two fields of the source page pass different salts.
kit::KitTextField text_field(float width, std::uint64_t salt, std::string& text,
                             std::string_view hint) {
  return kit::KitTextField{kit::FieldValidation::none(),
                           width,
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           salt,
                           text,
                           std::string(hint),
                           std::string{},
                           std::string{},
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           false,
                           false,
                           kit::KitControlSize::Auto,
                           kit::KitIcon::None};
}

// Over limit: more new host IDs than are free, or more than 1024 controls.
bool over_limit(const ImportView& view, const ImportPanelState& state) {
  // Exactly 1024 targets still pass; the 1025th fails before any rows are looked at.
  if (state.selected.size() > kMaxSelected) return true;
  std::uint64_t new_ids = 0;
  for (const ExposureRow& row : view.rows) {
    const bool chosen =
        std::find(state.selected.begin(), state.selected.end(), row.target) != state.selected.end();
    // A target that already has an exposed or reserved slot uses up no free ID. With 2 available
    // and 3 rows chosen, one of them already exposed, the count is 2 and the selection is
    // accepted; a fourth chosen row without a slot makes it 3 and over the limit.
    if (chosen && !row.exposed_slot && !row.reserved_slot) ++new_ids;
  }
  return new_ids > view.available;
}

// The page shown while there is no candidate. Choices are appended to the shared action list and
// nothing is loaded here; the search text and path persist in the panel state between frames.
void source_selection(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                      const kit::Catalogue& catalogue, float screen_height,
                      std::vector<ImportAction>& actions) {
  ui::Context& context = ui.ctx();
  const float width = std::max(ui.max_rect().width(), 1.0f);
  text_line(ui, workbench::workbench_text(catalogue, "Factory sounds"), 13.0f, false);
  const ui::Response search = kit::kit_text_field_show(
      ui, text_field(width, 0x6873, state.factory_search,
                     workbench::workbench_text(catalogue, "Find a factory sound")));
  context.record_named_widget("host-factory-search", search);
  const std::vector<std::uint8_t> listed = import_factory_matches(state.factory_search, catalogue);
  if (listed.empty()) {
    text_line(ui, workbench::workbench_text(catalogue, "No matching sounds"), 12.0f, true);
  } else {
    // The list takes what the screen leaves after 330 px, held within 64 to 196. A screen 480 high
    // gives 150, one of 600 gives 196 and one of 380 gives 64; a short result list then shrinks it
    // further to its own content.
    const float room = std::min(196.0f, std::max(64.0f, screen_height - 330.0f));
    const float content = static_cast<float>(listed.size()) * kFactoryRowHeight;
    ui::scroll_rows(
        ui, "host-factory-sounds", {width, std::min(room, content)}, kFactoryRowHeight,
        listed.size(), [&](ui::Ui& rows, std::size_t first, std::size_t end) {
          for (std::size_t i = first; i < end; ++i) {
            // The row number i counts only matches, so it must go through listed to reach the
            // table. The action below likewise carries the table index: if the matches are 4 and
            // 9, clicking the second row sends 9.
            const workbench::FactorySoundEntry& entry = workbench::kFactorySoundEntries[listed[i]];
            kit::MenuRow row = kit::kit_menu_row_new(
                std::string(workbench::workbench_text(catalogue, entry.display_name)));
            const ui::Response response = kit::kit_menu_item_paint(std::move(row), rows);
            std::string name("host-factory:");
            name.append(entry.identifier);
            context.record_named_widget(std::move(name), response);
            kit::detail::hover_text_show(
                context, response,
                workbench::workbench_text(
                    catalogue, "Prepare this sound and preview its circuit before applying it."));
            if (response.clicked) {
              push_action(actions, ImportAction::ChooseFactory{view.identity, listed[i]});
            }
          }
        });
  }
  text_line(ui, workbench::workbench_text(catalogue, "From file"), 13.0f, false);
  const ui::Response path = kit::kit_text_field_show(
      ui, text_field(width, 0x6870, state.file_path,
                     workbench::workbench_text(catalogue, "Sound file path")));
  context.record_named_widget("host-import-file-path", path);
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    if (named_button(row, workbench::workbench_text(catalogue, "Choose file…"),
                     "host-import-browse", true, kit::ButtonVariant::Secondary)
            .clicked) {
      push_action(actions, ImportAction::Browse{view.identity});
    }
    if (named_button(row, workbench::workbench_text(catalogue, "Open"), "host-import-load",
                     !blank(state.file_path), kit::ButtonVariant::Secondary)
            .clicked) {
      push_action(actions, ImportAction::LoadFile{state.file_path, view.identity});
    }
  });
}

// Shows the candidate's name and, when there is also a session, its circuit. Without a session the
// name stands alone, as the canvas context needs one to refer to.
void candidate_body(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                    const sound::SoundEditSession* session) {
  text_line(ui, view.candidate_name, 14.0f, false);
  if (session == nullptr || !view.candidate) return;
  const auto& program = view.candidate->patch();
  // The patch is rebuilt only when the program's address differs from the one last converted, not
  // on each frame. Both fields must be set together, and the panel reset clears both, so a new
  // import starts without a cached patch.
  if (!state.preview_patch || state.preview_program != program.get()) {
    state.preview_patch = std::make_shared<const synth::Patch>(sound::program_patch(*program));
    state.preview_program = program.get();
  }
  const float width = std::max(ui.max_rect().width(), 1.0f);
  const ui::Rect area = ui.allocate({width, kPreviewHeight});
  ui.ctx().record_named_widget(
      "host-import-preview-body",
      ui.ctx().interact(area, ui.id().with("host-import-preview-body"), ui::Sense::hover()));
  ui::child_area(ui, "host-import-preview-body", area, [&](ui::Ui& inner) {
    const synth::Patch& patch = *state.preview_patch;
    workbench::ConnectionsWindowContext window{*session, patch, &patch, true};
    window.dark = kit::kit_theme_for_ui(inner).dark;
    // Navigation only: the preview edits nothing.
    workbench::WorkbenchFrameEdits ignored;
    // The canvas state is matched to this patch and identity before it is drawn; after a reset it
    // is a default state that knows nothing of the circuit.
    workbench::sync_canvas_with_document(state.preview, patch, view.candidate->identity());
    workbench::graph_canvas_show(inner, window, state.preview, ignored, area.width(), area.height(),
                                 workbench::GraphCanvasHooks{});
  });
}

}  // namespace

// Runs on each frame but acts only when the identity changes or a candidate appears or goes, so
// the user's selection and search survive between frames. The first call always resets, because
// seen_candidate is still empty. The typed file path is deliberately absent from the reset and
// stays as it was.
void import_panel_initialise(ImportPanelState& state, const ImportView& view) {
  const bool candidate = view.candidate != nullptr;
  if (state.seen_candidate && *state.seen_candidate == candidate &&
      state.seen_identity == view.identity) {
    return;
  }
  state.seen_identity = view.identity;
  state.seen_candidate = candidate;
  state.selected.clear();
  // A new candidate starts with the rows that are already exposed selected, which by themselves
  // count as no new IDs.
  if (candidate) {
    for (const ExposureRow& row : view.rows) {
      if (row.exposed_slot) state.selected.push_back(row.target);
    }
  }
  state.expose_new = candidate && view.policy == 1;
  state.factory_search.clear();
  state.preview = workbench::GraphCanvasState{};
  state.inspector = workbench::ConnectionsInspectorState{};
  state.preview_patch.reset();
  state.preview_program = nullptr;
}

// Returns table indices in table order. The query is matched in lower case against the built-in
// name and its translation, while the identifier is searched as it is written. An empty query
// lists every entry.
std::vector<std::uint8_t> import_factory_matches(std::string_view query,
                                                 const kit::Catalogue& catalogue) {
  const std::string needle = workbench::lower_case_text(query);
  std::vector<std::uint8_t> listed;
  for (std::size_t i = 0; i < workbench::kFactorySoundEntries.size(); ++i) {
    const workbench::FactorySoundEntry& entry = workbench::kFactorySoundEntries[i];
    const bool hit =
        needle.empty() ||
        workbench::lower_case_text(entry.display_name).find(needle) != std::string::npos ||
        workbench::lower_case_text(workbench::workbench_text(catalogue, entry.display_name))
                .find(needle) != std::string::npos ||
        entry.identifier.find(needle) != std::string_view::npos;
    // The index is narrowed to eight bits, so the table must hold no more than 256 entries.
    if (hit) listed.push_back(static_cast<std::uint8_t>(i));
  }
  return listed;
}

std::vector<ImportAction> sound_import_dialog_show(ui::Context& context, const ImportView& view,
                                                   ImportPanelState& state,
                                                   const sound::SoundEditSession* session) {
  std::vector<ImportAction> actions;
  // Must precede the body and footer, which would otherwise use a selection and preview left from
  // another import.
  import_panel_initialise(state, view);
  const kit::Catalogue catalogue = workbench::workbench_catalogue(context);
  const ui::Rect screen = context.screen_rect();
  kit::ModalDialog dialog;
  dialog.id = ui::Id::make("host-sound-import");
  dialog.title = std::string(workbench::workbench_text(catalogue, "Choose sound"));
  dialog.close_label = std::string(workbench::workbench_text(catalogue, "Cancel"));
  // Leaves 48 px of the screen's width free, within 280 to 900: a screen 1000 wide gives 900, one
  // of 800 gives 752 and one of 300 gives 280.
  dialog.width = std::min(900.0f, std::max(280.0f, screen.width() - 48.0f));
  dialog.max_height = std::max(200.0f, screen.height() - 32.0f);
  const bool candidate = view.candidate != nullptr;
  const kit::ModalOutcome outcome = kit::kit_modal_show(
      context, dialog,
      [&](ui::Ui& body) {
        if (!view.notice.empty()) {
          text_line(body, workbench::workbench_text(catalogue, view.notice), 12.0f, false);
        }
        // Tested before the candidate, so a running preparation hides both pages even when a
        // candidate is present.
        if (view.preparing == 1) {
          text_line(body,
                    workbench::workbench_text(
                        catalogue, "Preparing the sound. Your current sound keeps playing."),
                    12.0f, true);
        } else if (!candidate) {
          source_selection(body, view, state, catalogue, screen.height(), actions);
        } else {
          candidate_body(body, view, state, session);
        }
      },
      [&](ui::Ui& footer) {
        footer.set_horizontal(true);
        if (candidate) {
          // Any nonzero preparing value disables Apply, not just the value 1 that shows the
          // preparing line.
          const ui::Response apply = named_button(
              footer, workbench::workbench_text(catalogue, "Apply"), "host-import-apply",
              view.preparing == 0 && !over_limit(view, state), kit::ButtonVariant::Primary);
          kit::detail::hover_text_show(
              context, apply,
              workbench::workbench_text(catalogue, "Applying stops current notes and tails."));
          if (apply.clicked) {
            std::vector<synth_host::Target> targets;
            // The targets are rebuilt from the view's rows, so they go out in row order rather
            // than in the order of selection, and a selected target that has no row is dropped.
            for (const ExposureRow& row : view.rows) {
              if (std::find(state.selected.begin(), state.selected.end(), row.target) !=
                  state.selected.end()) {
                targets.push_back(row.target);
              }
            }
            ImportAction::Apply chosen;
            chosen.targets = std::move(targets);
            chosen.identity = view.identity;
            chosen.expose_new = state.expose_new;
            push_action(actions, std::move(chosen));
          }
        }
        if (named_button(footer, workbench::workbench_text(catalogue, "Cancel"),
                         "host-import-cancel", true, kit::ButtonVariant::Secondary)
                .clicked) {
          // Cancel replaces whatever was chosen earlier in the frame, so the caller never gets an
          // Apply or a load together with it.
          actions.clear();
          push_action(actions, ImportAction::Cancel{view.identity});
        }
      });
  // Dismissing the dialog counts as Cancel. Clearing first also keeps the result to a single
  // Cancel if the button was clicked in the same frame.
  if (outcome.dismissed) {
    actions.clear();
    push_action(actions, ImportAction::Cancel{view.identity});
  }
  return actions;
}

}  // namespace veltrane::plugin::view
