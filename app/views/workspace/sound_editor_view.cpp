// The sound editor pane and its layout fragments.
#include "app/views/workspace/sound_editor_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "app/views/workspace/sound_editor_toolbar.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/mseg/mseg_editor.hpp"
#include "app/workbench/panels/factory_menu.hpp"
#include "app/workbench/panels/inspector/choice_lists.hpp"
#include "app/workbench/panels/inspector/detail_controls.hpp"
#include "app/workbench/panels/inspector/module_choices.hpp"
#include "app/workbench/panels/inspector/module_topology.hpp"
#include "app/workbench/panels/macros.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/panels/small_panes.hpp"
#include "app/workbench/panels/workspace.hpp"
#include "app/workbench/sequencer/sequencer_editor.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/effect_edit.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

using ui::Rect;

// Lays out the sound editor pane and turns what the user does there into queued work.
// sound_editor_workspace_show opens the panel and calls draw_sound_editor_pane, which draws the
// toolbar, the floating windows, the workspace, the keyboard strip and the prompts in turn. The
// workspace draws the graph before the inspector, so a module picked in the graph can be inspected
// in the same frame. The session is read and not written here: authored changes gather in a
// WorkbenchFrameEdits batch and are routed into the frame's output, while plain commands are
// pushed there as actions. Drafts, selections, open windows and the cached patch live in
// SoundEditorViewState between frames.
constexpr float kHeaderHeight = 48.0f;
// Centred in the 48-point header by draw_sound_editor_body, which leaves one point free above and
// below the strip.
constexpr float kPerformanceHeaderHeight = 46.0f;
constexpr std::string_view kUnsavedSoundTitle = "Unsaved sound";
constexpr std::string_view kOpenPromptTitle = "Save changes to the current sound?";
constexpr float kJsonViewMinimum = 64.0f;
// The least height a sequencer's advanced list keeps below the editor.
constexpr float kSequencerListMinimumHeight = 80.0f;
constexpr std::string_view kJsonHint =
    "Inspect the validated JSON representation of the current patch and source banks.";

// The visible part of the available space below the cursor.
Rect visible_rest(const ui::Ui& ui) {
  const Rect max = ui.max_rect();
  // What has already been placed pushes the top down. With a max_rect from y 100 to 600, content
  // drawn down to 180 and a clip ending at 500, the result runs from 180 to 500.
  const float top = ui.min_rect().max.y > max.min.y ? ui.min_rect().max.y : max.min.y;
  Rect rest{{std::max(max.min.x, ui.clip_rect().min.x), std::max(top, ui.clip_rect().min.y)},
            {std::min(max.max.x, ui.clip_rect().max.x), std::min(max.max.y, ui.clip_rect().max.y)}};
  // When the content or the clip leaves no room the edges would cross. Pulling the far edge back
  // to the near one gives a size of zero, so callers can use width() and height() without meeting
  // a negative number.
  rest.max.x = std::max(rest.max.x, rest.min.x);
  rest.max.y = std::max(rest.max.y, rest.min.y);
  return rest;
}

// The rate goes in as the raw float and again, cut to a whole number, as host_rate. The comparison
// fails for zero, negative and NaN rates, so none of these reaches the integer conversion and
// host_rate then keeps the context's own default.
workbench::ConnectionsWindowContext window_context(SoundEditorFrame& frame,
                                                   const synth::Patch& patch, bool dark) {
  // The values are matched to the context's fields by position, so a change in the order of those
  // fields has to be repeated here.
  workbench::ConnectionsWindowContext context{
      frame.session,    patch, nullptr, frame.view_only, frame.sample_rate,
      frame.audio_live, false, dark};
  // 48000 Hz while no session runs.
  if (frame.sample_rate > 0.0f) context.host_rate = static_cast<std::uint32_t>(frame.sample_rate);
  return context;
}

// A named child area over `rect` holding `content`, recorded under its
// name; its hover response.
ui::Response named_child_area(ui::Ui& ui, FrameOutput& output, std::string_view name, Rect rect,
                              const workbench::PaneDraw& content) {
  const ui::Response response = workbench::pane_area_show(ui, name, rect, content);
  record_named_widget(output, name, response);
  return response;
}

// Settles which module the inspector shows. A selection in the graph wins; clearing that selection
// keeps the module inspected before. An id that is no longer in the patch falls back to the first
// node: with nodes 3 and 5 left and module 7 inspected, the result is 3. An empty patch leaves no
// inspected module, which the inspector functions answer by drawing nothing.
void inspected_module_check(SoundEditorFrame& frame, const synth::Patch& patch) {
  SoundEditorViewState& editor = frame.editor;
  if (editor.body_canvas.selected_module)
    editor.inspected_module = editor.body_canvas.selected_module;
  const auto has = [&](synth::NodeId id) {
    return std::any_of(patch.nodes.begin(), patch.nodes.end(),
                       [id](const synth::NodeSpec& node) { return node.id == id; });
  };
  if (editor.inspected_module && has(*editor.inspected_module)) return;
  editor.inspected_module =
      patch.nodes.empty() ? std::nullopt : std::optional<synth::NodeId>(patch.nodes.front().id);
}

// The name field: a draft while focused, one rename when it is left or
// Enter is pressed with a changed text.
void design_name_field(ui::Ui& ui, SoundEditorFrame& frame, const std::string& name) {
  SoundEditorViewState& editor = frame.editor;
  // The field works on this local copy. It starts from the draft kept by an earlier frame, or from
  // the given name when no draft exists, so typing survives from frame to frame without touching
  // the session.
  std::string text = editor.name_draft.value_or(name);
  // The width follows 18 % of the strip between two limits: a strip 1000 points wide gives 180,
  // one below about 733 stays at 132, and one above about 1244 stays at 224.
  const float width = std::clamp(0.18f * ui.max_rect().width(), 132.0f, 224.0f);
  const kit::KitTextField field{kit::FieldValidation::none(),
                                width,
                                std::nullopt,
                                12.2f,
                                std::nullopt,
                                0x9a7e,
                                text,
                                std::string{},
                                std::string{},
                                std::string{},
                                std::string("Sound name"),
                                std::nullopt,
                                std::nullopt,
                                false,
                                false,
                                kit::KitControlSize::Auto,
                                kit::KitIcon::None};
  const ui::Response response = kit::kit_text_field_show(ui, field);
  record_named_widget(frame.output, "patch-name", response);
  const bool entered = response.has_focus && ui.ctx().key_pressed(input::keys::kEnter);
  // While the field is being typed in, the text is parked as the draft and nothing is queued. The
  // count tells the rest of the editor that a text field has focus; draw_sound_editor_pane sets it
  // back to zero before the toolbar is drawn.
  if (response.has_focus && !entered) {
    ++editor.text_focus_count;
    editor.name_draft = text;
    return;
  }
  // A draft that is still present here means the field had focus in an earlier frame and has now
  // lost it, so this is the one frame that commits. Enter commits even if no draft was stored yet.
  // In frames without focus or draft the block is skipped.
  if (editor.name_draft || entered) {
    const std::string typed = std::move(text);
    editor.name_draft.reset();
    // The comparison is with the name passed in, which is the shown one. Entering and leaving the
    // field without a change therefore adds no rename to the edit history.
    if (typed != name) {
      workbench::WorkbenchFrameEdits edits;
      const workbench::PanelContext panel{frame.session, nullptr, frame.view_only};
      workbench::queue_authored_edit(panel, edits, kRenameLabel,
                                     sound::DesignEdit{sound::DesignEdit::Rename{typed}});
      workbench::route_workbench_intents(frame.output, std::move(edits),
                                         frame.editor.control_merge_key);
    }
    // Without giving up focus the field would count as focused in the next frame and store a new
    // draft straight after the commit.
    if (entered) ui.ctx().surrender_focus(response.id);
  }
}

void unsaved_dot(ui::Ui& ui, SoundEditorFrame& frame) {
  // Nothing is allocated for a saved sound, so the Save button moves into the dot's place instead
  // of leaving a gap.
  if (!frame.unsaved) return;
  const Rect slot = ui.allocate({8.0f, 14.0f});
  const ui::Response response =
      ui.ctx().interact(slot, ui.id().with("unsaved-dot"), ui::Sense::hover());
  record_named_widget(frame.output, "sound-unsaved", response);
  // The slot is allocated in both passes but painted in the real one alone. The measured size then
  // agrees with the drawn size; the other sizing-pass checks in these functions follow the same
  // rule.
  if (!ui.is_sizing_pass()) {
    ui.painter().circle(slot.center(), 2.8f, kit::kit_theme_for_ui(ui).warning, {});
  }
  kit::detail::hover_text_show(ui.ctx(), response, view_text(frame.language, "Unsaved changes"));
}

void save_button(ui::Ui& ui, SoundEditorFrame& frame) {
  const Rect separator = ui.allocate({2.0f, 14.0f});
  if (!ui.is_sizing_pass()) {
    ui.painter().line_segment({separator.center().x, separator.min.y},
                              {separator.center().x, separator.max.y},
                              {1.0f, kit::kit_theme_for_ui(ui).border.linear_multiply(0.8f)});
  }
  kit::KitButton button;
  button.label = std::string(view_text(frame.language, "Save"));
  button.leading_icon = kit::KitIcon::Save;
  button.variant = kit::ButtonVariant::Ghost;
  const ui::Response response = kit::kit_button_show(ui, button);
  record_named_widget(frame.output, "sound-saved", response);
  kit::detail::hover_text_show(ui.ctx(), response, view_text(frame.language, "Save sound"));
  if (!response.clicked) return;
  // With a library folder the click opens the save dialog, where the user still has to confirm.
  // Without one it pushes the save action directly.
  if (frame.has_library_folder) {
    // The whole draft is replaced first, so that entries left from an earlier save dialog don't
    // carry over. The title is then filled from the patch's own name.
    frame.views.library.draft = MetadataDraft{};
    frame.views.library.draft.title = sound_editor_patch(frame.editor, frame.session).name;
    frame.views.library.save_dialog_open = true;
  } else {
    frame.output.actions.push_back(app_action(AppActionKind::SaveSound));
  }
}

void choose_sound_button(ui::Ui& ui, SoundEditorFrame& frame, bool compact) {
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  // The compact form shortens the button's label and nothing else; the hover text below keeps the
  // full wording.
  const std::string_view label = view_text(frame.language, compact ? "Choose" : "Choose sound");
  const kit::KitMenuButtonOutput out =
      kit::kit_menu_button_show_body(ui, label, [&](ui::Ui& menu, const kit::MenuBodyContext&) {
        workbench::factory_sound_list_show(menu, frame.output, catalogue,
                                           view_text(frame.language, "Factory sounds"));
      });
  record_named_widget(frame.output, "sound-choose", out.response);
  kit::detail::hover_text_show(ui.ctx(), out.response, view_text(frame.language, "Choose sound"));
}

void header_controls(ui::Ui& strip, SoundEditorFrame& frame, bool compact) {
  const synth::Patch& patch = sound_editor_patch(frame.editor, frame.session);
  strip.set_horizontal(true);
  // The name field comes first, so a rename it commits is routed before a click on Save pushes its
  // action. For a loaded sound the field gets the shown name, which may differ from the patch's,
  // and it is that shown name against which a change is judged.
  design_name_field(
      strip, frame,
      frame.loaded != nullptr ? shown_sound_name(*frame.loaded, patch.name) : patch.name);
  unsaved_dot(strip, frame);
  save_button(strip, frame);
  choose_sound_button(strip, frame, compact);
}

void connections_window(ui::Context& context, SoundEditorFrame& frame, const synth::Patch& patch) {
  if (!frame.views.connections_open) return;
  SoundEditorViewState& editor = frame.editor;
  // views.connections_open is the switch that counts. It is copied into the window's own flag
  // before drawing, and a close made inside the window is copied back after the call, so both
  // agree at the end of the frame.
  editor.connections_window.open = true;
  // Its own view over the body's module positions.
  editor.window_canvas.module_positions = editor.body_canvas.module_positions;
  workbench::WorkbenchFrameEdits edits;
  // The cable list below the graph: what it needs, at most 40 % of the body.
  const ConnectionListInputs list{frame.session, patch, frame.view_only};
  // The footer has two parts: the first callback answers how high the list should be for a given
  // body height, the second draws it at that height. The footer and its callbacks refer to locals
  // of this function and must not outlive the call below.
  const workbench::ConnectionsWindowFooter footer{
      [&](float body_height) {
        return connection_list_height(
            body_height, connection_list_content_height(patch.cables.size(),
                                                        context.style()->spacing.item_spacing.y));
      },
      [&](ui::Ui& ui, float height, workbench::WorkbenchFrameEdits& list_edits) {
        // The list writes into the batch the window hands it, so its edits leave by the same route
        // as the graph's.
        connection_list_show(ui, height, list, editor.connection_list, editor.connections_window,
                             editor.window_canvas, list_edits);
      }};
  workbench::connections_window_show(
      editor.connections_window, context,
      window_context(frame, patch, kit::kit_theme_for_ctx(context).dark), editor.window_canvas,
      editor.inspector, edits, frame.hooks, &footer);
  if (!editor.connections_window.open) frame.views.connections_open = false;
  workbench::route_workbench_intents(frame.output, std::move(edits), editor.control_merge_key);
}

// The patch text, read-only until the library's multi-line editor arrives:
// an area scrolling both ways that shrinks to the text, at least
// kJsonViewMinimum each way once it scrolls; the wheel over it scrolls it
// (a sideways wheel, or Shift, across).
void patch_json_text(ui::Ui& body, SoundEditorFrame& frame) {
  ui::Context& context = body.ctx();
  const kit::KitTheme theme = kit::kit_theme_for_ui(body);
  const Rect rest = visible_rest(body);
  const kit::GalleyRef text = kit::kit_text_galley_nowrap(body.painter(), frame.editor.patch_json,
                                                          ui::FontId{11.0f, "monospace"});
  // Text that could not be laid out counts as empty: the view gets a size of zero, the offsets
  // clamp to zero, and the painting below is skipped.
  const ui::Vec2 content = text ? text->size : ui::Vec2{0.0f, 0.0f};
  // Text that fits keeps its own size; otherwise the view takes the room, but no less than the
  // minimum. A text of 300 in a room of 500 gives 300, one of 900 gives 500, and one of 900 in a
  // room of 40 gives 64.
  const auto extent = [](float wanted, float room) {
    return wanted <= room ? wanted : std::max(room, kJsonViewMinimum);
  };
  // At least the area's room below the buttons, else the view's least size.
  const ui::Vec2 room{std::max(rest.width(), 0.0f), std::max(rest.max.y - rest.min.y - 1.0f, 0.0f)};
  const Rect view = body.allocate({extent(content.x, room.x), extent(content.y, room.y)});
  // One id serves both as the hover area's identity and as the key under which the scroll offset
  // is remembered between frames.
  const ui::Id key = body.id().with("patch-json-text");
  const ui::Response response = context.interact(view, key, ui::Sense::hover());
  record_named_widget(frame.output, "patch-json-text", response);
  ui::Vec2 offset = context.memory().get_temp<ui::Vec2>(key).value_or(ui::Vec2{0.0f, 0.0f});
  if (response.hovered) {
    // The wheel is consumed only while the pointer is over the view, so elsewhere it stays
    // available to others.
    const ui::Vec2 wheel = context.consume_scroll();
    // Shift turns the vertical wheel sideways only if the device reports no sideways movement of
    // its own. A wheel of (0, -30) with Shift adds 30 to the x offset and leaves y alone; without
    // Shift it adds 30 to y.
    const bool across = wheel.x == 0.0f && context.modifiers().shift;
    offset.x -= across ? wheel.y : wheel.x;
    offset.y -= across ? 0.0f : wheel.y;
  }
  // The limit is the part of the text that doesn't fit: 900 points of text in a view of 500 can
  // scroll by 400, and text that fits can't scroll at all. Clamping on each frame, hovered or not,
  // also pulls an old offset back when the text gets shorter or the view larger.
  offset.x = std::clamp(offset.x, 0.0f, std::max(content.x - view.width(), 0.0f));
  offset.y = std::clamp(offset.y, 0.0f, std::max(content.y - view.height(), 0.0f));
  context.memory().insert_temp(key, offset);
  if (text && !body.is_sizing_pass()) {
    // Scrolled text starts above or to the left of the view. The narrowed clip keeps it from
    // painting over the hint and the buttons, and the intersection keeps it inside the window's
    // own clip.
    ui::Painter painter = body.painter().with_clip_rect(view.intersect(body.clip_rect()));
    kit::kit_paint_text_galley(painter, {view.min.x - offset.x, view.min.y - offset.y}, text,
                               theme.text);
  }
}

void patch_json_window(ui::Context& context, SoundEditorFrame& frame) {
  const ui::Response response = view_window_show(
      context, "patch-json-inspector", view_text(frame.language, "Patch JSON (Advanced)"),
      {560.0f, 760.0f}, frame.json_open, [&](ui::Ui& body) {
        const kit::KitTheme theme = kit::kit_theme_for_ui(body);
        ui::Painter painter = body.painter();
        const float width = std::max(body.max_rect().width(), 0.0f);
        // The hint is wrapped to the body's width before its space is allocated, because its
        // height depends on where the lines break.
        const kit::GalleyRef hint =
            kit::detail::wrapped_galley(painter, view_text(frame.language, kJsonHint),
                                        ui::FontId{12.0f, "proportional"}, width);
        const Rect hint_rect = body.allocate({width, hint ? hint->size.y : 0.0f});
        if (hint && !body.is_sizing_pass()) {
          kit::kit_paint_text_galley(painter, hint_rect.min, hint, theme.text_muted);
        }
        body.scope([&](ui::Ui& row) {
          row.set_horizontal(true);
          kit::KitButton refresh;
          refresh.label = std::string(view_text(frame.language, "Refresh JSON"));
          const ui::Response refreshed = kit::kit_button_show(row, refresh);
          record_named_widget(frame.output, "patch-json-refresh", refreshed);
          // Both buttons only push an action. The text shown below is still the editor's
          // patch_json as it stood when this frame began.
          if (refreshed.clicked) {
            frame.output.actions.push_back(app_action(AppActionKind::RefreshPatchJson));
          }
          kit::KitButton apply;
          apply.label = std::string(view_text(frame.language, "Apply JSON"));
          apply.variant = kit::ButtonVariant::Primary;
          const ui::Response applied = kit::kit_button_show(row, apply);
          record_named_widget(frame.output, "patch-json-apply", applied);
          if (applied.clicked) {
            frame.output.actions.push_back(app_action(AppActionKind::ApplyPatchJson));
          }
        });
        patch_json_text(body, frame);
      });
  // The caller comes here only while json_open is set, so this test fails just when the window was
  // closed during the call. A window closed in this frame is then not recorded.
  if (frame.json_open) record_named_widget(frame.output, "patch-json-inspector", response);
}

// The close prompt (kinds 32, 46, 47) and the open prompt (49, 48, 50).
void prompt(ui::Context& context, SoundEditorFrame& frame, std::string_view id,
            std::string_view title,
            const std::array<std::pair<std::string_view, AppActionKind>, 3>& buttons,
            const std::array<std::string_view, 3>& names, AppActionKind on_dismiss) {
  kit::ModalDialog dialog;
  dialog.id = ui::Id::make(id);
  dialog.title = std::string(view_text(frame.language, title));
  dialog.close_label = std::string(view_text(frame.language, "Keep editing"));
  dialog.icon = kit::KitIcon::Warning;
  dialog.intent = kit::DialogIntent::Warning;
  // The styles, the buttons and the recorded names are matched by index. Callers must therefore
  // list the confirming choice first, the discarding one second and the one that keeps editing
  // third, or the warning style lands on the wrong button.
  constexpr std::array<kit::ButtonVariant, 3> kVariants{
      kit::ButtonVariant::Primary, kit::ButtonVariant::DangerSoft, kit::ButtonVariant::Secondary};
  const kit::ModalOutcome outcome = kit::kit_modal_show(
      context, dialog, [&](ui::Ui& body) { workbench::unsaved_sound_body_show(body, 6.0f); },
      [&](ui::Ui& footer) {
        footer.set_horizontal(true);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
          kit::KitButton button;
          button.label = std::string(view_text(frame.language, buttons[i].first));
          button.variant = kVariants[i];
          const ui::Response response = kit::kit_button_show(footer, button);
          record_named_widget(frame.output, names[i], response);
          if (response.clicked) frame.output.actions.push_back(app_action(buttons[i].second));
        }
      });
  // Closing the dialog without pressing a footer button still has to answer the question. Both
  // callers pass the action of their third button, so a dismissal equals pressing Keep editing.
  if (outcome.dismissed) frame.output.actions.push_back(app_action(on_dismiss));
}

}  // namespace

void route_gesture_intents(SoundEditorFrame& frame, workbench::WorkbenchFrameEdits edits) {
  // The search has to come before the routing, which moves the batch away.
  const bool gesture_ended =
      std::any_of(edits.intents.begin(), edits.intents.end(), [](const auto& intent) {
        return std::holds_alternative<workbench::WorkbenchIntent::GestureEnd>(intent.kind);
      });
  workbench::route_workbench_intents(frame.output, std::move(edits),
                                     frame.editor.control_merge_key);
  // The key changes after the routing, so the edits of the finished gesture still go out under the
  // old key and those that follow get a new one. With key 4, the batch that holds the gesture's
  // end is routed with 4 and the next with 5, which keeps two successive drags apart.
  if (gesture_ended) ++frame.editor.control_merge_key;
}

// Returns the patch of the session's current program, rebuilt only when the program object is a
// different one; the test compares addresses, not contents. Several functions call it in each
// frame, and this makes the repeats cheap. The session must hold a program, since it is
// dereferenced on a rebuild. The reference points into the editor's cache, so don't keep it past a
// change of the session's program.
const synth::Patch& sound_editor_patch(SoundEditorViewState& editor,
                                       const sound::SoundEditSession& session) {
  const auto& program = session.current.patch();
  if (!editor.document_patch || editor.shown_program != program.get()) {
    editor.document_patch = std::make_shared<const synth::Patch>(sound::program_patch(*program));
    editor.shown_program = program.get();
  }
  return *editor.document_patch;
}

namespace {

// The macro bar, then the Macros window, routed with the merge key.
void macro_performance_header_show(ui::Ui& ui, SoundEditorFrame& frame) {
  SoundEditorViewState& editor = frame.editor;
  const workbench::PanelContext panel{frame.session, nullptr, frame.view_only};
  const workbench::MacroViewInputs inputs{panel, sound_editor_patch(editor, frame.session),
                                          editor.body_canvas.selected_module};
  // The bar and the window share one batch and one macro state. A gesture that ends in either of
  // them moves the merge key on once, through route_gesture_intents.
  workbench::WorkbenchFrameEdits edits;
  workbench::macro_bar_show(ui, inputs, editor.macros, edits);
  workbench::macro_editor_window_show(ui.ctx(), inputs, editor.macros, edits);
  route_gesture_intents(frame, std::move(edits));
}

}  // namespace

// Shares the body between the graph and the effects below it, with one point for the line between
// them. The effects get what is left after 160 points for the graph, at least 76 and at most the
// cap, which is lower for a serial chain. A body from 100 to 700 without a serial chain gives the
// effects 132 and ends the graph at 567; one only 240 high gives them 80.
EditorBodySplit editor_body_split(float top, float bottom, bool serial) {
  const float cap = serial ? 94.0f : 132.0f;
  float h = std::min(cap, std::max((bottom - top) - 160.0f, 76.0f));
  h = std::max(h, 72.0f);
  // The graph's minimum of 120 outranks the effects' height. In a body 150 high the effects ask
  // for 76, which would leave the graph 73; the graph takes 120 and the effects are drawn in the
  // remaining 29.
  return {h, top + std::max((bottom - top) - h - 1.0f, 120.0f)};
}

// Without a stored width the rail takes 16 % of the workspace, rounded, between 192 and 224: 1300
// points give 208. A stored finite width replaces that, and NaN or infinity is ignored. The last
// clamp applies to both cases, so a stored 600 comes back as 250.
float browser_rail_width(float width, std::optional<float> stored) {
  float rail = std::round(std::clamp(0.16f * width, 192.0f, 224.0f));
  if (stored && std::isfinite(*stored)) rail = *stored;
  return std::clamp(rail, 176.0f, 250.0f);
}

void draw_sound_editor_body(ui::Ui& ui, SoundEditorFrame& frame, float height_budget) {
  // The bottom of what was drawn before this call, kept so that the header's share of the height
  // budget can be measured later.
  const float start = ui.min_rect().max.y;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const float width = visible_rest(ui).width();
  const Rect header = ui.allocate({width, kHeaderHeight});
  record_named_widget(frame.output, "sound-header",
                      ui.ctx().interact(header, ui.id().with("sound-header"), ui::Sense::hover()));
  const float centre = header.center().y;
  const Rect performance{{header.min.x, centre - kPerformanceHeaderHeight / 2.0f},
                         {header.max.x, centre + kPerformanceHeaderHeight / 2.0f}};
  // The macro strip is laid over the header area that was just allocated and takes no further
  // height from the column.
  named_child_area(ui, frame.output, "sound-performance-header", performance,
                   [&](ui::Ui& strip, Rect) { macro_performance_header_show(strip, frame); });
  const Rect divider = ui.allocate({width, 1.0f});
  if (!ui.is_sizing_pass()) ui.painter().rect_filled(divider, {}, theme.border);

  // Measured rather than added up from the constants, so any spacing between the header and the
  // divider is counted as well. The body then gets the smaller of the visible space and what
  // remains of the budget.
  const float used = ui.min_rect().max.y - start;
  const float height = std::min(visible_rest(ui).height(), std::max(height_budget - used, 0.0f));
  const Rect body = ui.allocate({visible_rest(ui).width(), std::max(height, 0.0f)});
  const auto& effects = frame.session.current.effects();
  // A chain counts as serial when its effects can be put into a single order. Without effects the
  // result is false, and the split uses the higher cap.
  const bool serial = effects && sound::project_effect_chain_order(*effects).has_value();
  const EditorBodySplit split = editor_body_split(body.min.y, body.max.y, serial);
  const Rect graph{body.min, {body.max.x, split.graph_bottom}};
  const synth::Patch& patch = sound_editor_patch(frame.editor, frame.session);
  named_child_area(ui, frame.output, "sound-graph-body", graph, [&](ui::Ui& pane, Rect rect) {
    workbench::WorkbenchFrameEdits edits;
    workbench::connections_window_body_show(pane, window_context(frame, patch, theme.dark),
                                            frame.editor.body_canvas, frame.editor.inspector, edits,
                                            rect.height(), frame.hooks);
    workbench::route_workbench_intents(frame.output, std::move(edits),
                                       frame.editor.control_merge_key);
  });
  if (!ui.is_sizing_pass()) {
    // The half point centres a one-point line in the row between the graph, which ends at
    // graph_bottom, and the effects, which begin one point lower.
    ui.painter().line_segment({body.min.x, split.graph_bottom + 0.5f},
                              {body.max.x, split.graph_bottom + 0.5f}, {1.0f, theme.border});
  }
  const Rect effects_rect{{body.min.x, split.graph_bottom + 1.0f}, body.max};
  const ui::Response effects_response =
      named_child_area(ui, frame.output, "sound-effects-body", effects_rect,
                       [&](ui::Ui& pane, Rect) { draw_sound_effects_body(pane, frame); });
  // The same area is recorded a second time under another name, so either name finds it.
  record_named_widget(frame.output, "sound-output-effects-panel", effects_response);
}

void draw_inspector_parameter_section(ui::Ui& ui, SoundEditorFrame& frame, float height) {
  SoundEditorViewState& editor = frame.editor;
  const synth::Patch& patch = sound_editor_patch(editor, frame.session);
  // With no inspected module, or with one that is no longer in the patch, the section draws
  // nothing. The iterator found below points into the cached patch and is used until the end of
  // the function, so the session must not change in between.
  if (!editor.inspected_module) return;
  const auto node =
      std::find_if(patch.nodes.begin(), patch.nodes.end(),
                   [&](const synth::NodeSpec& n) { return n.id == *editor.inspected_module; });
  if (node == patch.nodes.end()) return;
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  workbench::WorkbenchFrameEdits edits;
  const workbench::PanelContext panel{frame.session, nullptr, frame.view_only};
  // The rows always get a positive sample rate: 48000 stands in while the frame has none.
  workbench::ParameterRowInputs inputs{panel,
                                       editor.parameter_drafts,
                                       catalogue,
                                       edits,
                                       frame.sample_rate > 0.0f ? frame.sample_rate : 48000.0f,
                                       {}};
  // Both the pointer and the function behind it may be empty. The menu is attached only when there
  // is something to call, so rows without one have no actions menu set.
  if (frame.parameter_actions != nullptr && *frame.parameter_actions) {
    inputs.actions_menu = [&](ui::Ui& menu, const workbench::ParameterActionsRow& row) {
      (*frame.parameter_actions)(menu, row, frame.output);
    };
  }
  // This is the top of the whole pane, not the place where this section begins. The heading,
  // choices and topology drawn earlier by draw_module_inspector are therefore subtracted too: with
  // a height of 600 and 140 points used in all, 460 remain. That is why the caller passes the full
  // height.
  const float start = ui.max_rect().min.y;
  ui.scope([&](ui::Ui& header) {
    header.set_horizontal(true);
    // The id for the filter's open state is made from the outer ui, the one the parameter list is
    // drawn in, and not from this row's inner scope.
    workbench::draw_parameter_filter_toggle(header, catalogue, editor.parameter_filter_marked,
                                            workbench::parameter_filter_open_id(ui, node->id),
                                            edits);
  });
  const float used = std::max(ui.min_rect().max.y - start, 0.0f);
  const float available = std::max(height - used, 0.0f);
  if (workbench::is_sequencer_kind(node->kind)) {
    // The sequencer's own editor takes the section; its advanced view is
    // the ordinary list.
    workbench::SequencerPanelResult result;
    const float before = ui.min_rect().max.y;
    workbench::sequencer_editor_compact_scope(ui, [&](ui::Ui& pane) {
      const workbench::SequencerPanelContext context{*node, patch, frame.session, frame.view_only};
      result = workbench::show_sequencer_editor(pane, context, editor.sequencer, edits, available);
    });
    // The label and the list of changes are worked out while the commit is still whole, because
    // its baseline is moved into the intent afterwards. The baseline and revision travel along to
    // show which state the edit was made against. A view-only editor drops the commit.
    if (result.commit && !frame.view_only) {
      std::string label = workbench::sequencer_commit_label(*result.commit);
      std::vector<sound::DesignEdit> changes = workbench::sequencer_commit_edits(*result.commit);
      edits.intents.push_back(workbench::WorkbenchIntent{workbench::WorkbenchIntent::AuthoredEdit{
          std::move(result.commit->baseline), std::move(label), std::move(changes),
          result.commit->revision}});
    }
    if (result.advanced) {
      // The advanced list gets what the sequencer left over, but at least 80 points: with 400
      // available and 350 taken it is given 80 rather than 50, and may reach past the section's
      // height.
      const float taken = std::max(ui.min_rect().max.y - before, 0.0f);
      workbench::parameter_filter_list_show(
          ui, inputs, editor.inspector, *node,
          std::max(available - taken, kSequencerListMinimumHeight));
    }
  } else {
    std::optional<workbench::MsegSegmentEdit> segment_edit;
    // The list calls this hook to draw the segment editor inside its own layout. The edit comes
    // out through the captured variable, and the returned flag tells the list whether its rows are
    // wanted as well.
    const workbench::SegmentEditorHook segment_editor = [&](ui::Ui& pane,
                                                            const synth::NodeSpec& shown, float) {
      workbench::MsegEditorOutput drawn = workbench::draw_mseg_editor_window(
          pane, panel, shown, editor.mseg_editor, editor.mseg_textures, edits);
      if (drawn.edit) segment_edit = std::move(drawn.edit);
      return drawn.show_parameter_list;
    };
    workbench::parameter_filter_list_show(ui, inputs, editor.inspector, *node, available,
                                          segment_editor);
    // A segment edit doesn't join the batch; it is queued on the output directly, ahead of the
    // intents routed below.
    if (segment_edit && !frame.view_only) {
      workbench::queue_mseg_segment_edit(frame.output, std::move(*segment_edit));
    }
  }
  workbench::route_workbench_intents(frame.output, std::move(edits), editor.control_merge_key);
}

void draw_module_inspector(ui::Ui& ui, SoundEditorFrame& frame, float height) {
  SoundEditorViewState& editor = frame.editor;
  const synth::Patch& patch = sound_editor_patch(editor, frame.session);
  if (!editor.inspected_module) return;
  const auto node =
      std::find_if(patch.nodes.begin(), patch.nodes.end(),
                   [&](const synth::NodeSpec& n) { return n.id == *editor.inspected_module; });
  if (node == patch.nodes.end()) return;
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  const std::string heading = workbench::module_label_text(catalogue, *node);
  const ModuleInspectorHooks* hooks = frame.module_inspector;
  // The topology can move into its own window only if the frame supplies a function for that
  // window and this kind of module has topology controls.
  const bool windowed = hooks != nullptr && hooks->topology_window &&
                        workbench::kind_has_topology_controls(node->kind);
  // The open window belongs to one module. It is dropped when another module is inspected or the
  // window is no longer possible. After this check a set topology_window implies that the hooks
  // exist, and the call further down relies on that without testing again.
  if (editor.topology_window && (!windowed || *editor.topology_window != node->id)) {
    editor.topology_window.reset();
  }
  // The heading, and at its right end the button that takes the module's
  // topology into a window of its own.
  ui::Response heading_response;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    const float width = ui.max_rect().width();
    const float button =
        windowed ? kit::icon_button_measures(kit::IconButtonSize::Small, false).width : 0.0f;
    // The label gives up the button's width and a gap of 4: a row of 300 with a button of 24
    // leaves it 272. Without a button it takes the full row.
    heading_response =
        workbench::fixed_width_label_cell(row, ui.id().with("module-numerics"), heading,
                                          windowed ? std::max(width - button - 4.0f, 0.0f) : width);
    if (!windowed) return;
    const Rect slot = row.allocate({button, heading_response.rect.height()});
    // The button is a square set at mid-height of the heading, so it stays centred whatever height
    // the label turns out to have.
    const float top = slot.center().y - button / 2.0f;
    row.scope(ui::Id::make("module-topology-open"),
              Rect{{slot.min.x, top}, {slot.max.x, top + button}}, [&](ui::Ui& cell) {
                kit::KitIconButton open;
                open.tooltip = std::string(view_text(frame.language, "Module topology"));
                open.icon = kit::KitIcon::AppWindow;
                open.size = kit::IconButtonSize::Small;
                open.selected = editor.topology_window.has_value();
                const ui::Response response = kit::kit_icon_button_show(cell, open);
                record_named_widget(frame.output, "module-topology-open", response);
                // The button is a toggle. The topology section is drawn later in this function, so
                // a click moves it into the window, or back into the pane, within the same frame.
                if (response.clicked) {
                  if (editor.topology_window) {
                    editor.topology_window.reset();
                  } else {
                    editor.topology_window = node->id;
                  }
                }
              });
  });
  record_named_widget(frame.output, "module-numerics", heading_response);
  // Resting on the heading shows what the compiled program makes of the
  // module's interface.
  if (heading_response.hovered && hooks != nullptr && hooks->boundaries_card) {
    // The card describes the compiled program and needs one; without it no tooltip opens.
    if (const synth::SharedProgram& program = frame.session.current.patch()) {
      ui::tooltip(ui.ctx(), [&](ui::Ui& tip) {
        hooks->boundaries_card(tip, *program, node->id);
        // The card isn't a control and yields no response of its own. One is put together by hand
        // after drawing, when min_rect covers the finished card, so that its area can be recorded.
        ui::Response card;
        card.id = tip.id().with("signal-boundaries-card");
        card.rect = tip.min_rect();
        card.interact_rect = card.rect;
        record_named_widget(frame.output, "signal-boundaries-card", card);
      });
    }
  }
  // The sequencers keep their choices in their own editors.
  const synth::NodeKindTag tag = node->kind.tag();
  const bool sequencer =
      tag == synth::NodeKindTag::StepSequencer || tag == synth::NodeKindTag::ControlSequencer;
  if (!sequencer && workbench::kind_has_module_choices(node->kind)) {
    workbench::WorkbenchFrameEdits edits;
    const workbench::PanelContext panel{frame.session, nullptr, frame.view_only};
    ui.scope([&](ui::Ui& choices) {
      auto edit = workbench::draw_module_specific_controls(choices, catalogue, *node, edits);
      if (edit && !frame.view_only) {
        workbench::queue_authored_edit(panel, edits, edit->label, std::move(edit->edit));
      }
      // The frame is drawn last because the size of the choices is known only then. It sits 2
      // points outside them, and the small allocation after the scope keeps the next section clear
      // of it.
      if (!choices.is_sizing_pass()) {
        const kit::KitTheme& theme = kit::kit_theme_for_ui(choices);
        const Rect drawn = choices.min_rect();
        choices.painter().rect_stroke(
            {{drawn.min.x - 2.0f, drawn.min.y - 2.0f}, {drawn.max.x + 2.0f, drawn.max.y + 2.0f}},
            ui::CornerRadius::same(4.0f), {1.0f, theme.border});
      }
    });
    ui.allocate({0.0f, 4.0f});
    workbench::route_workbench_intents(frame.output, std::move(edits), editor.control_merge_key);
  }
  {
    workbench::WorkbenchFrameEdits edits;
    const workbench::PanelContext panel{frame.session, nullptr, frame.view_only};
    const workbench::TopologyInputs inputs{catalogue, editor.parameter_drafts,
                                           frame.session.revision, edits, &patch};
    // Filled from whichever place the section is drawn in, the pane or the window, so that one
    // check below serves both. The section is drawn in just one of them per frame.
    std::optional<synth::NodeSpec> changed;
    if (!editor.topology_window) {
      changed = workbench::draw_module_topology_section(ui, inputs, *node);
    } else {
      // The flag is passed in set, and the window clears it when it is closed. The section then
      // returns to the pane in the next frame, since its place in this one is already decided.
      bool open = true;
      const ui::Response window =
          hooks->topology_window(ui.ctx(), node->id, open, [&](ui::Ui& body) {
            changed = workbench::draw_module_topology_section(body, inputs, *node);
          });
      record_named_widget(frame.output, "module-topology-window", window);
      if (!open) editor.topology_window.reset();
    }
    // The edit replaces the whole node with the changed copy instead of naming the single setting
    // that differs. In a view-only editor the copy is discarded.
    if (changed && !frame.view_only) {
      workbench::queue_authored_edit(panel, edits, workbench::kModuleTopologyLabel,
                                     sound::DesignEdit{sound::DesignEdit::ReplaceNode{*changed}});
    }
    workbench::route_workbench_intents(frame.output, std::move(edits), editor.control_merge_key);
  }
  draw_inspector_parameter_section(ui, frame, height);
}

void draw_sound_workspace(ui::Ui& ui, SoundEditorFrame& frame, float max_height) {
  Rect area = visible_rest(ui);
  // NaN stands for no height limit. The test keeps it out of the arithmetic, and any other value
  // can shrink the area but not enlarge it.
  if (!std::isnan(max_height)) area.max.y = std::min(area.max.y, area.min.y + max_height);
  const Rect rect = ui.allocate({area.width(), area.height()});
  ui.ctx().interact(rect, ui.id().with("sound-workspace"), ui::Sense::hover());
  FrameOutput local;
  FrameOutput& outer = frame.output;
  // Everything below pushes into the local lists first.
  workbench::WorkspacePaneContents contents;
  const auto circuit = [&](ui::Ui& pane, Rect r) {
    // A copy of the frame that differs in one field: its output is the local one. The fields are
    // given by position, so a field added to SoundEditorFrame must be added here and in the
    // inspector's copy below, in the same order.
    SoundEditorFrame pane_frame{frame.language,
                                local,
                                frame.session,
                                frame.editor,
                                frame.views,
                                frame.json_open,
                                frame.close_prompt_open,
                                frame.open_pending,
                                frame.unsaved,
                                frame.view_only,
                                frame.audio_live,
                                frame.sample_rate,
                                frame.scope,
                                frame.hooks,
                                frame.floating_windows,
                                frame.docked_keyboard,
                                frame.parameter_actions,
                                frame.library_rail,
                                frame.has_library_folder,
                                frame.effects,
                                frame.loaded,
                                frame.module_inspector};
    draw_sound_editor_body(pane, pane_frame, r.height());
  };
  contents.circuit = circuit;
  contents.inspector = [&](ui::Ui& pane, Rect r) {
    SoundEditorFrame pane_frame{frame.language,
                                local,
                                frame.session,
                                frame.editor,
                                frame.views,
                                frame.json_open,
                                frame.close_prompt_open,
                                frame.open_pending,
                                frame.unsaved,
                                frame.view_only,
                                frame.audio_live,
                                frame.sample_rate,
                                frame.scope,
                                frame.hooks,
                                frame.floating_windows,
                                frame.docked_keyboard,
                                frame.parameter_actions,
                                frame.library_rail,
                                frame.has_library_folder,
                                frame.effects,
                                frame.loaded,
                                frame.module_inspector};
    // The selected effect's page while the output effects are shown, the
    // module inspector otherwise. A module the graph selected in this frame
    // (the circuit pane draws first) is inspected in this frame: no later
    // frame need come.
    if (inspector_shows_effect(frame)) {
      // The effect page and the module inspector share this pane and exclude each other. While an
      // effect is shown, the inspected module stays as it was.
      effect_inspector_show(pane, pane_frame);
    } else {
      inspected_module_check(frame, sound_editor_patch(frame.editor, frame.session));
      draw_module_inspector(pane, pane_frame, r.height());
    }
  };
  contents.monitor = frame.scope;
  const bool wide = rect.width() >= kWideWorkspace;
  if (wide) {
    const ui::Id key = ui.id().with(kBrowserWidthKey);
    float rail = browser_rail_width(rect.width(), ui.ctx().memory().get_persisted<float>(key));
    // The width the rail has without a stored value, handed to the splitter as its default. The
    // check for a finite number replaces an unusable result with 204.
    const float fallback = std::round(std::clamp(0.16f * rect.width(), 192.0f, 224.0f));
    ui.scope(ui::Id::make("vt-browser-split"), rect, [&](ui::Ui& split) {
      const workbench::SplitterConfig config{kBrowserWidthKey,
                                             std::isfinite(fallback) ? fallback : 204.0f, 176.0f,
                                             820.0f, workbench::SplitterSide::Left};
      // The splitter changes rail in place while its handle is dragged. The width is stored only
      // after such a change, so a rail that was never dragged keeps following 16 % of the
      // workspace.
      const float before = rail;
      const workbench::SplitterLayout layout = workbench::workspace_splitter_show(
          split, config, rail,
          [&](ui::Ui& pane, Rect r) {
            // Without a library to show, the column keeps its place and is filled with the plain
            // surface colour.
            if (frame.library_rail != nullptr && *frame.library_rail) {
              pane.scope(ui::Id::make("vt-library-column"), r,
                         [&](ui::Ui& column) { (*frame.library_rail)(column, local); });
            } else if (!pane.is_sizing_pass()) {
              pane.painter().rect_filled(r, {}, kit::kit_theme_for_ui(pane).surface);
            }
          },
          [&](ui::Ui& pane, Rect r) { workbench::workspace_split_show(pane, r, contents, local); });
      if (rail != before) ui.ctx().memory().insert_persisted(key, rail);
      record_named_widget(local, "library-rail-resize", layout.handle_response);
    });
  } else {
    // Below the wide limit there is no rail at all: the panes take the full width and the library
    // function isn't called.
    workbench::workspace_split_show(ui, rect, contents, local);
  }
  // The local records are appended in the order they were made, after what the outer output
  // already holds. These two lists are all that is carried over, so anything else a pane writes
  // into the local output ends with this function.
  for (AppAction& action : local.actions) outer.actions.push_back(std::move(action));
  for (NamedWidgetRecord& record : local.named_widgets) {
    outer.named_widgets.push_back(std::move(record));
  }
}

void draw_sound_editor_pane(ui::Ui& ui, SoundEditorFrame& frame) {
  ui::Context& context = ui.ctx();
  const synth::Patch& patch = sound_editor_patch(frame.editor, frame.session);
  // Run before anything is drawn, so that the toolbar and windows don't meet an id that has left
  // the patch. The workspace repeats the check after the graph has had its chance to change the
  // selection.
  inspected_module_check(frame, patch);
  frame.editor.text_focus_count = 0;
  // The sequencer editor marks itself shown when it draws; an editor not
  // drawn this frame lets its drag and staged values go.
  frame.editor.sequencer.shown = false;
  // View › Graph asks the graph body to fit the modules into view.
  if (std::exchange(frame.views.graph_fit_requested, false)) {
    frame.editor.body_canvas.fit_pending = true;
  }
  sound_editor_toolbar_show(ui, frame.output, [&](ui::Ui& strip, bool compact) {
    header_controls(strip, frame, compact);
  });
  // Drawn ahead of the workspace, so it copies the module positions as they were before the graph
  // body handles this frame.
  connections_window(context, frame, patch);
  if (frame.floating_windows != nullptr) {
    for (const FloatingWindowHook& window : *frame.floating_windows) {
      if (window) window(context, frame.output);
    }
  }
  const Rect available = visible_rest(ui);
  // The strip appears only if the pane is tall enough, and its height is then taken from the
  // workspace. Below the limit the workspace keeps everything and the keyboard isn't drawn.
  const bool keyboard = available.height() >= kKeyboardStripPane;
  Rect pane = available;
  if (keyboard) pane.max.y -= kKeyboardStripHeight;
  ui.scope(ui::Id::make("sound-editor-pane"), pane,
           [&](ui::Ui& inner) { draw_sound_workspace(inner, frame, pane.height()); });
  ui.allocate({pane.width(), pane.height()});
  if (keyboard) {
    // The strip starts 2 points below the workspace and runs to the end of the available area. It
    // is recorded even when there is no keyboard to draw in it.
    const Rect strip{{pane.min.x, pane.max.y + 2.0f}, available.max};
    record_named_widget(
        frame.output, "docked-keyboard-strip",
        context.interact(strip, ui.id().with("docked-keyboard-strip"), ui::Sense::hover()));
    if (frame.docked_keyboard != nullptr && *frame.docked_keyboard) {
      ui.scope(ui::Id::make("docked-keyboard"), strip, *frame.docked_keyboard);
    }
  }
  if (frame.json_open) patch_json_window(context, frame);
  // Closing and opening each have their own prompt with its own actions, because the choice must
  // lead on to the step that was interrupted. The buttons are in the order that the prompt's
  // styles expect.
  if (frame.close_prompt_open) {
    prompt(context, frame, "unsaved-design", kUnsavedSoundTitle,
           {{{"Save", AppActionKind::SaveSound},
             {"Discard and close", AppActionKind::DiscardAndClose},
             {"Keep editing", AppActionKind::KeepEditing}}},
           {"unsaved-design-save", "unsaved-design-discard", "unsaved-design-cancel"},
           AppActionKind::KeepEditing);
  }
  if (frame.open_pending) {
    prompt(context, frame, "unsaved-sound", kOpenPromptTitle,
           {{{"Save", AppActionKind::SaveAndOpen},
             {"Discard", AppActionKind::DiscardAndOpen},
             {"Keep editing", AppActionKind::CancelOpen}}},
           {"document-save", "document-discard", "document-cancel"}, AppActionKind::CancelOpen);
  }
  // This must stay behind all drawing. If the inspector showed another module, an effect or
  // nothing, the sequencer editor left the flag cleared, and a drag begun earlier would otherwise
  // stay pending with no editor to finish it.
  if (!frame.editor.sequencer.shown) workbench::cancel_sequencer_edit(frame.editor.sequencer);
}

void sound_editor_workspace_show(ui::Context& context, SoundEditorFrame& frame) {
  // Panels around the centre can use up all the room and leave crossed edges. They are closed to a
  // size of zero here, so the layout starts from a valid rectangle.
  Rect rect = context.available_rect();
  rect.max.x = std::max(rect.max.x, rect.min.x);
  rect.max.y = std::max(rect.max.y, rect.min.y);
  // Drawn into the central panel's own window, above its fill.
  ui::window_scope(context, [&](ui::Ui& panel) {
    panel.scope(ui::Id::make("workbench"), rect,
                [&](ui::Ui& ui) { draw_sound_editor_pane(ui, frame); });
  });
}

}  // namespace veltrane::app
