// The hosted sound import dialog: a factory sound (with its search) or a
// sound file, the preparing row while the coordinator prepares it, then the
// candidate's name, its circuit and which of its controls the host may
// automate, with Apply and Cancel. It draws the coordinator's view and
// returns the frame's choices.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/workbench/graph/canvas.hpp"
#include "app/workbench/graph/window.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/hosted/hosted_support.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

using namespace hosted_detail;

// Used both as the row step and to work out the list's content height, so the two cannot drift
// apart.
constexpr float kImportFactoryRowHeight = 22.0f;
// Fixed for every candidate, so the sections below the preview do not move with the size of the
// circuit.
constexpr float kImportPreviewHeight = 260.0f;

// An empty path is blank too, because all_of holds over an empty range. Only the six ASCII
// whitespace characters count; any other byte, including those of a UTF-8 no-break space, makes
// the path non-blank.
bool import_path_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

// Out of line: GCC's uninitialised-use analysis misreads the variant's
// vector when the push is inlined into the drawing code.
template <class Choice>
[[gnu::noinline]] void import_push_action(std::vector<ImportAction>& actions, Choice choice) {
  // The element is first created with its default kind and then receives the choice by move, so
  // callers can pass any of the action structs without naming the variant.
  actions.emplace_back();
  actions.back().kind = std::move(choice);
}

ui::Vec2 import_screen_size(const ui::Context& context) {
  const ui::Rect screen = context.screen_rect();
  return {screen.width(), screen.height()};
}

// Apply's enabled state and the automation section's default both use this test, so the two cannot
// disagree about when the ticked controls need more new parameters than are available.
bool import_selection_over_limit(const ImportView& view, const ImportPanelState& state) {
  return count_new_parameter_ids(view.rows, view.available, state.selected).over_limit;
}

// A section whose open flag lives in GUI memory under `id`; its header, a
// flat button with the kit's chevron (down while open, right while closed),
// is recorded as `toggle`.
void import_collapsing(ui::Ui& ui, std::string_view id, std::string_view header, bool default_open,
                       std::string_view toggle, WorkbenchFrameEdits& edits,
                       const ui::UiBody& body) {
  ui::Context& context = ui.ctx();
  const ui::Id key = ui::Id::make(id);
  // The flag is written back on every call, so the default only counts while the key is absent: on
  // the first frame, or after sound_import_dialog_show has removed it.
  bool open = context.memory().get_temp<bool>(key).value_or(default_open);
  kit::KitButton button;
  button.label = std::string(header);
  button.leading_icon = open ? kit::KitIcon::ChevronDown : kit::KitIcon::ChevronRight;
  button.variant = kit::ButtonVariant::Ghost;
  const ui::Response response = kit::kit_button_show(ui, button);
  record_named_widget(edits, toggle, response);
  // The header was already drawn with the old chevron. The body below follows the new state at
  // once, and the repaint brings the icon in line with it.
  if (response.clicked) {
    open = !open;
    context.request_repaint();
  }
  context.memory().insert_temp(key, open);
  if (open) ui.scope(body);
}

}  // namespace

// The lower bounds win on a small screen. At 1280 x 800 the results are width 900, max height 768,
// source 660 and factory 196. At 320 x 240 they are 280, 208, 100 and 64, the width and factory
// height coming from their minimums.
ImportDialogSizes import_dialog_sizes(ui::Vec2 screen) noexcept {
  ImportDialogSizes sizes;
  sizes.width = std::min(900.0f, std::max(280.0f, screen.x - 48.0f));
  sizes.max_height = std::max(200.0f, screen.y - 32.0f);
  sizes.source_height = std::max(80.0f, screen.y - 140.0f);
  sizes.factory_height = std::min(196.0f, std::max(64.0f, screen.y - 330.0f));
  return sizes;
}

// Meant to be called on every frame: it resets the panel only when the identity or the presence of
// a candidate has changed, so ticks, searches and the preview survive in between. The typed file
// path is not among the fields reset, so it is still there when the user returns to choosing a
// source.
void import_panel_initialise(ImportPanelState& state, const ImportView& view) {
  const bool candidate = view.candidate != nullptr;
  // An unset seen_candidate means the panel has never been filled, so the first call always goes
  // on to the reset.
  if (state.seen_candidate && *state.seen_candidate == candidate &&
      state.seen_identity == view.identity) {
    return;
  }
  state.seen_identity = view.identity;
  state.seen_candidate = candidate;
  state.selected.clear();
  // Controls that already hold a host slot start ticked. Without a candidate the selection stays
  // empty.
  if (candidate) {
    for (const ExposureRow& row : view.rows) {
      if (row.exposed_slot) state.selected.insert(row.target);
    }
  }
  // Starts on only for a candidate under policy 1. After that the user's own setting stands until
  // the next reset.
  state.expose_new = candidate && view.policy == 1;
  state.automation_search = ControlSearch{};
  state.factory_search.clear();
  state.preview = GraphCanvasState{};
  // The patch and the program pointer it was built from are dropped together. The pointer serves
  // only as a comparison key and owns nothing, so a kept value could match a later program placed
  // at the same address.
  state.preview_patch.reset();
  state.preview_program = nullptr;
}

// Returns indices into kFactorySoundEntries in table order, not the entries themselves. Each index
// is stored in one byte, so the table must not grow beyond 256 entries: index 256 would come back
// as 0.
std::vector<std::uint8_t> import_factory_matches(std::string_view query,
                                                 const kit::Catalogue& catalogue) {
  const std::string needle = lower_case_text(query);
  std::vector<std::uint8_t> listed;
  for (std::size_t i = 0; i < kFactorySoundEntries.size(); ++i) {
    if (matches_factory_sound_query(kAllFactoryCategories, needle, catalogue,
                                    kFactorySoundEntries[i])) {
      listed.push_back(static_cast<std::uint8_t>(i));
    }
  }
  return listed;
}

void import_preparing_row_show(ui::Ui& ui) {
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    const ui::Rect spot = row.allocate({16.0f, 16.0f});
    if (kit::detail::is_visible(row, spot)) {
      const kit::KitTheme theme = kit::kit_theme_for_ui(row);
      // Six radians a second is one turn in about 1.05 seconds. The remainder is taken in double
      // before narrowing, so the hand still moves smoothly when the clock value is large.
      const float angle = static_cast<float>(std::fmod(row.ctx().time() * 6.0, 6.283185307179586));
      const ui::Vec2 c = spot.center();
      row.painter().circle(c, 6.0f, ui::Color32{0, 0, 0, 0}, ui::Stroke{1.0f, theme.border});
      row.painter().line_segment(c, {c.x + 6.0f * std::cos(angle), c.y + 6.0f * std::sin(angle)},
                                 ui::Stroke{2.0f, theme.accent});
    }
    // Without this the spinner would only move when something else caused a frame. It asks for
    // about 20 frames a second, and it stands outside the visibility test so that a clipped row
    // keeps asking too.
    row.ctx().request_repaint_after(0.05);
    hosted_label(row, hosted_text(hosted_catalogue(row.ctx()),
                                  "Preparing the sound. Your current sound keeps playing."));
  });
}

void factory_sound_list_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                             std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits) {
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = hosted_catalogue(context);
  // Filtered afresh on each frame, so there is no stored result to invalidate when the query or
  // the language changes.
  const std::vector<std::uint8_t> listed = import_factory_matches(state.factory_search, catalogue);
  if (listed.empty()) {
    hosted_label(ui, hosted_text(catalogue, "No matching sounds"), HostedTone::Muted);
    return;
  }
  const float width = std::max(ui.max_rect().width(), 1.0f);
  const float room = import_dialog_sizes(import_screen_size(context)).factory_height;
  // The list shrinks to its matches and scrolls only past the limit: three matches take 66, while
  // nine need 198 and are cut to 196 on a tall screen.
  const float content = static_cast<float>(listed.size()) * kImportFactoryRowHeight;
  ui::scroll_rows(
      ui, "host-factory-sounds", {width, std::min(room, content)}, kImportFactoryRowHeight,
      listed.size(), [&](ui::Ui& rows, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
          // i counts positions in the filtered list, and listed[i] is the index in the full table.
          // The widget id and the action both use the table index, so a row stays the same widget,
          // and means the same sound, while the search narrows.
          const FactorySoundEntry& entry = kFactorySoundEntries[listed[i]];
          const ui::Response response =
              ui::selectable_label(rows, ui::Id::make("host-factory").with(listed[i]), false,
                                   workbench_text(catalogue, entry.display_name));
          // The name is built per row in a temporary string, hence the owned variant where the
          // fixed names use the plain one.
          record_named_widget_owned(edits, fmt::format("host-factory:{}", entry.identifier),
                                    response);
          kit::detail::hover_text_show(
              context, response,
              hosted_text(catalogue,
                          "Prepare this sound and preview its circuit before applying it."));
          if (response.clicked) {
            // A click only queues the request. It carries the identity of the view it was made on,
            // as the other import actions do.
            import_push_action(actions, ImportAction::ChooseFactory{view.identity, listed[i]});
          }
        }
      });
}

void file_source_buttons_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                              std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = hosted_catalogue(ui.ctx());
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    const ui::Response browse = hosted_button(row, hosted_text(catalogue, "Choose file…"), true);
    record_named_widget(edits, "host-import-browse", browse);
    if (browse.clicked) import_push_action(actions, ImportAction::Browse{view.identity});
    // Open needs a path with something in it, whereas Browse is always enabled because it does not
    // use the field.
    const ui::Response open =
        hosted_button(row, hosted_text(catalogue, "Open"), !import_path_blank(state.file_path));
    record_named_widget(edits, "host-import-load", open);
    if (open.clicked) {
      // The path is passed on as typed, with surrounding spaces kept; the blank test only decides
      // whether the button can be pressed.
      import_push_action(actions, ImportAction::LoadFile{state.file_path, view.identity});
    }
  });
}

void sound_source_selection_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                 std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = hosted_catalogue(ui.ctx());
  const float width = std::max(ui.max_rect().width(), 1.0f);
  hosted_label(ui, hosted_text(catalogue, "sound.factory_sounds"), HostedTone::Strong);
  // Each field is drawn before the code that reads it, the search before the list and the path
  // before the Open button, so an edit takes effect in the same frame.
  const ui::Response search =
      hosted_text_field(ui, width, ui::Id::make("host-factory-search").value(),
                        state.factory_search, hosted_text(catalogue, "Find a factory sound"));
  record_named_widget(edits, "host-factory-search", search);
  factory_sound_list_show(ui, view, state, actions, edits);
  hosted_label(ui, hosted_text(catalogue, "From file"), HostedTone::Strong);
  const ui::Response path =
      hosted_text_field(ui, width, ui::Id::make("host-import-file-path").value(), state.file_path,
                        hosted_text(catalogue, "Sound file path"));
  record_named_widget(edits, "host-import-file-path", path);
  file_source_buttons_show(ui, view, state, actions, edits);
}

void import_preview_body_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                              const sound::SoundEditSession* session) {
  const float width = std::max(ui.max_rect().width(), 1.0f);
  // The space is taken and recorded before the early return below, so the section keeps its height
  // and its named widget even without a session or candidate.
  const ui::Rect area = ui.allocate({width, kImportPreviewHeight});
  ui.ctx().record_named_widget("host-import-preview-body",
                               hosted_area_response(ui, "host-import-preview-body", area));
  if (session == nullptr || !view.candidate) return;
  const auto& program = view.candidate->patch();
  // Turning the program into a patch is done once per program rather than on every frame. Holding
  // the result in the panel state also keeps the patch alive for the canvas, which is handed
  // references to it.
  if (!state.preview_patch || state.preview_program != program.get()) {
    state.preview_patch = std::make_shared<const synth::Patch>(sound::program_patch(*program));
    state.preview_program = program.get();
  }
  ui::child_area(ui, "host-import-preview-body", area, [&](ui::Ui& inner) {
    const synth::Patch& patch = *state.preview_patch;
    ConnectionsWindowContext window{*session, patch, &patch, true};
    window.dark = kit::kit_theme_for_ui(inner).dark;
    // The preview is read only: whatever it asks for is dropped.
    WorkbenchFrameEdits ignored;
    // The canvas state persists between frames, so it is brought in line with this patch and
    // identity before drawing.
    sync_canvas_with_document(state.preview, patch, view.candidate->identity());
    graph_canvas_show(inner, window, state.preview, ignored, area.width(), area.height(),
                      GraphCanvasHooks{});
  });
}

void import_candidate_sections_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                    const sound::SoundEditSession* session, SelectedModule module,
                                    WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = hosted_catalogue(ui.ctx());
  import_collapsing(ui, "host-import-preview", hosted_text(catalogue, "Preview circuit"), true,
                    "host-import-preview-toggle", edits,
                    [&](ui::Ui& inner) { import_preview_body_show(inner, view, state, session); });
  // Opens by itself when the selection is over the limit or there are more rows than host slots,
  // the two cases where the user has to choose. It is only a default: once the section's flag is
  // stored, a change here neither opens nor closes it.
  const bool open_automation =
      import_selection_over_limit(view, state) || view.rows.size() > kHostParameterSlots;
  import_collapsing(ui, "host-import-automation", hosted_text(catalogue, "host.automation"),
                    open_automation, "host-import-automation-toggle", edits, [&](ui::Ui& inner) {
                      import_automation_section_show(inner, view.rows, view.available,
                                                     state.selected, state.expose_new,
                                                     state.automation_search, module, edits);
                    });
}

void import_candidate_body_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                const sound::SoundEditSession* session, SelectedModule module,
                                WorkbenchFrameEdits& edits) {
  hosted_line(ui, view.candidate_name, 14.0f);
  const float screen_height = ui.ctx().screen_rect().height();
  // Leaves 220 of the screen height for the rest of the dialog, so a height of 800 gives 580; at
  // 400 and below the column stays at 180.
  const ui::Rect visible = hosted_scroll_column(
      ui, "host-import-body", std::max(180.0f, screen_height - 220.0f), [&](ui::Ui& inner) {
        import_candidate_sections_show(inner, view, state, session, module, edits);
      });
  // The column's rectangle is cut to the clip area, so the recorded widget covers only what can be
  // seen and reached.
  record_named_widget(
      edits, "host-import-body",
      hosted_area_response(ui, "host-import-body", visible.intersect(ui.clip_rect())));
}

// Shows one of three bodies under an optional notice: the preparing row, the source selection or
// the candidate. Preparing is tested first, so a candidate already present stays hidden while the
// next sound is prepared.
void sound_import_body_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                            const sound::SoundEditSession* session, SelectedModule module,
                            std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = hosted_catalogue(ui.ctx());
  if (!view.notice.empty()) hosted_label(ui, hosted_text(catalogue, view.notice));
  // The footer enables Apply only when preparing is 0, so a value other than 0 or 1 would show the
  // normal body with Apply disabled.
  if (view.preparing == 1) {
    import_preparing_row_show(ui);
    return;
  }
  if (!view.candidate) {
    const float height = import_dialog_sizes(import_screen_size(ui.ctx())).source_height;
    hosted_scroll_column(ui, "host-sound-source-selection", height, [&](ui::Ui& inner) {
      sound_source_selection_show(inner, view, state, actions, edits);
    });
    return;
  }
  import_candidate_body_show(ui, view, state, session, module, edits);
}

void import_footer_buttons_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits) {
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = hosted_catalogue(context);
  // Apply exists only with a candidate. While a sound is being prepared it stays in place but
  // disabled, so the footer does not shift.
  if (view.candidate) {
    const ui::Response apply =
        hosted_button(ui, hosted_text(catalogue, "Apply"),
                      view.preparing == 0 && !import_selection_over_limit(view, state),
                      kit::ButtonVariant::Primary);
    kit::detail::hover_text_show(
        context, apply, hosted_text(catalogue, "Applying stops current notes and tails."), true);
    record_named_widget(edits, "host-import-apply", apply);
    if (apply.clicked) {
      ImportAction::Apply chosen;
      // The ticks are resolved against the view's rows instead of sending the raw set, so the
      // targets are taken from the candidate on show.
      chosen.targets = selected_row_targets(view.rows, state.selected);
      chosen.identity = view.identity;
      chosen.expose_new = state.expose_new;
      import_push_action(actions, std::move(chosen));
    }
  }
  const ui::Response cancel = hosted_button(ui, hosted_text(catalogue, "Cancel"), true);
  record_named_widget(edits, "host-import-cancel", cancel);
  if (cancel.clicked) {
    // Cancel replaces whatever the frame has queued so far, Apply included, so the caller never
    // has to decide which of the two wins.
    actions.clear();
    import_push_action(actions, ImportAction::Cancel{view.identity});
  }
}

void import_footer_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                        std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits) {
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    import_footer_buttons_show(row, view, state, actions, edits);
  });
}

std::vector<ImportAction> sound_import_dialog_show(ui::Context& context, const ImportView& view,
                                                   ImportPanelState& state,
                                                   const sound::SoundEditSession* session,
                                                   SelectedModule module) {
  std::vector<ImportAction> actions;
  // Must be worked out before import_panel_initialise, which overwrites the fields compared here.
  // It is the exact opposite of that function's early-return test, so the section flags are
  // forgotten on the same frames as the panel is reset.
  const bool fresh = !state.seen_candidate ||
                     *state.seen_candidate != (view.candidate != nullptr) ||
                     state.seen_identity != view.identity;
  import_panel_initialise(state, view);
  if (fresh) {
    // Each candidate opens its sections by its own defaults.
    context.memory().remove<bool>(ui::Id::make("host-import-preview"));
    context.memory().remove<bool>(ui::Id::make("host-import-automation"));
  }
  const kit::Catalogue catalogue = hosted_catalogue(context);
  const ImportDialogSizes sizes = import_dialog_sizes(import_screen_size(context));
  kit::ModalDialog dialog;
  dialog.id = ui::Id::make("host-sound-import");
  dialog.title = std::string(hosted_text(catalogue, "sound.choose"));
  dialog.close_label = std::string(hosted_text(catalogue, "Cancel"));
  dialog.width = sizes.width;
  dialog.max_height = sizes.max_height;
  WorkbenchFrameEdits edits;
  const kit::ModalOutcome outcome = kit::kit_modal_show(
      context, dialog,
      [&](ui::Ui& body) {
        sound_import_body_show(body, view, state, session, module, actions, edits);
      },
      [&](ui::Ui& footer) { import_footer_show(footer, view, state, actions, edits); });
  // The edits object ends with this call and is not returned, so the widget names gathered by the
  // body and footer are handed to the context here.
  for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
    context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
  }
  // Closing the dialog by other means counts as Cancel and overrides all choices queued in this
  // frame. If the Cancel button was pressed as well, the caller still receives a single action.
  if (outcome.dismissed) {
    actions.clear();
    import_push_action(actions, ImportAction::Cancel{view.identity});
  }
  return actions;
}

}  // namespace veltrane::workbench
