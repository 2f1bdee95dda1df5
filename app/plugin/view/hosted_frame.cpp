/*
 * Draws one frame of the hosted editor and gathers what the user asked for into a
 * HostedFrameOutcome for the caller to carry out. The header, status bar and diagnostics take
 * their room first, the workspace gets the rest, and the Live signals window and import dialog
 * follow once the frame's selections are settled. What must last between frames is in
 * HostedWorkbench, above all a copy of the session's patch that is renewed before anything reads
 * it. Parameter rows write their inputs straight into the outcome, while the shared workbench
 * panels write into a WorkbenchFrameEdits that is emptied into the outcome at the end.
 */
#include "app/plugin/view/hosted_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/plugin/controller/source_health_state.hpp"
#include "app/plugin/view/host_status_indicator.hpp"
#include "app/plugin/view/import_dialog.hpp"
#include "app/workbench/effects/chain_pane.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/context_menus.hpp"
#include "app/workbench/graph/window.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/hosted/hosted_support.hpp"
#include "app/workbench/panels/inspector/choice_lists.hpp"
#include "app/workbench/panels/parameter_list.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/panels/workspace.hpp"
#include "app/workbench/signals/live_signals.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::plugin::view {

// Serves both as the column's first width and as the splitter's default size, so the two stay
// equal.
constexpr float kColumnWidth = 360.0f;

// What the editor remembers from one frame to the next. `patch`, `document` and `shown_program`
// belong together and are replaced only as a set, by refresh_document.
struct HostedWorkbench {
  workbench::GraphCanvasState canvas;
  workbench::ConnectionsInspectorState inspector;
  workbench::GraphCanvasHooks hooks;
  // The patch the canvas shows, kept while the session's program is the same.
  const void* shown_program = nullptr;
  // Null until the first frame with a session, and kept when a later frame has none. Code that
  // draws the sound therefore tests data.session and does not take a patch here as a sign of one.
  std::shared_ptr<const synth::Patch> patch;
  std::shared_ptr<const sound::SealedSoundDocument> document;
  // The Watch buttons of the parameter rows and the Live signals window work on this same state,
  // so a change in one shows in the other.
  app::LiveSignalsState signals;
  // The header's menu, a row's Watch, the setter below and the window itself can all change this.
  bool signals_open = false;
  // The selection the pane last asked for while open.
  std::optional<std::optional<app::ObservationSelection>> watched;
  // The width of the column beside the circuit: wide enough at the default
  // size for the Host automation panel's lines and chips, and for an effect
  // page's rows with their sliders.
  float column = kColumnWidth;
  // Handed to the import dialog in each frame that shows it, so what the user set there lasts
  // between frames.
  workbench::ImportPanelState import;
  workbench::ExposureDraft exposure;
  // The module rows' one open gesture and their exact fields' drafts.
  HostedGestureTracker rows;
  workbench::ColdNumberDrafts drafts;
  // The output effects strip under the circuit.
  workbench::EffectsEditorState effects;
  // The Parameters tab shows the selected effect's page instead of the
  // module's parameters, from a slot's selection in the strip until the
  // canvas selects a module.
  bool inspect_effect = false;
  // The canvas selection as update_inspected last saw it; a difference from the canvas means the
  // user changed the selection since.
  std::optional<synth::NodeId> inspected_module;
  // The module the Parameters tab shows: the selected one, else the one it
  // showed last while that is still in the patch, else the patch's first.
  std::optional<synth::NodeId> shown_module;
};

// Defined here, where HostedWorkbench is complete; deleting it through an incomplete type would
// not run the members' destructors.
void HostedWorkbenchDeleter::operator()(HostedWorkbench* workbench) const noexcept {
  delete workbench;
}

// The hooks made here keep the address of the new object, so it has to stay in its place on the
// heap: moving or copying it would leave them pointing at the old one.
HostedWorkbenchPtr hosted_workbench_new() {
  HostedWorkbenchPtr made(new HostedWorkbench());
  HostedWorkbench* self = made.get();
  // The patch is looked up at each call, so the menus follow refresh_document to a new patch. A
  // call before the first session would dereference null; circuit passes the hooks on only when
  // there is a session.
  made->hooks =
      workbench::graph_canvas_menu_hooks([self]() -> const synth::Patch& { return *self->patch; });
  return made;
}

bool hosted_signals_open(const HostedWorkbench& workbench) noexcept {
  return workbench.signals_open;
}

void hosted_signals_set_open(HostedWorkbench& workbench, bool open) noexcept {
  workbench.signals_open = open;
}

// This is the same notice row_watch sets, so whichever of the two wrote last is what stays.
void hosted_watch_answer(HostedWorkbench& workbench, std::string text) {
  // A refused selection is asked for again once the user changes it.
  workbench.signals.notice = std::move(text);
}

namespace {

constexpr float kHeaderHeight = 40.0f;
constexpr float kStatusHeight = 26.0f;
// This height, the button's and the padding make up the first estimate of the diagnostics section,
// before its real height is known.
constexpr float kDiagnosticsLineHeight = 18.0f;
constexpr float kDiagnosticsButtonHeight = 28.0f;
constexpr float kDiagnosticsPadding = 10.0f;

// Records a workbench panel's named widgets in the frame's own record.
void record_all(ui::Context& context, const std::vector<ui::NamedWidgetRecord>& records) {
  // The panels only collect their names in the frame's edits; until this loop runs the context
  // knows nothing of them.
  for (const ui::NamedWidgetRecord& record : records) {
    context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
  }
}

// Copies the session's patch and document only when the program has changed, so an ordinary frame
// costs one pointer comparison.
void refresh_document(HostedWorkbench& workbench, const sound::SoundEditSession& session) {
  const auto& program = session.current.patch();
  // The program's identity decides, not its content: an edit has to give the session a new program
  // object to be seen here. The stored pointer is only compared and never dereferenced.
  if (workbench.patch && workbench.shown_program == program.get()) return;
  workbench.patch = std::make_shared<const synth::Patch>(sound::program_patch(*program));
  workbench.document = std::make_shared<const sound::SealedSoundDocument>(session.current);
  workbench.shown_program = program.get();
}

// `label` is what the user reads and `name` what the frame's record calls the button, so two
// buttons may share a label. The header and the status bar's menu both use this.
ui::Response header_button(ui::Ui& ui, std::string_view label, ui::Context& context,
                           std::string_view name) {
  kit::KitButton button;
  button.label = std::string(label);
  button.variant = kit::ButtonVariant::Ghost;
  const ui::Response response = kit::kit_button_show(ui, button);
  context.record_named_widget(std::string(name), response);
  return response;
}

// Fills the header strip from left to right and sets the outcome's undo, redo and import flags
// from this frame's clicks.
void header(ui::Context& context, HostedWorkbench& workbench, const HostedFrameData& data,
            HostedFrameOutcome& outcome) {
  ui::window_scope(context, [&](ui::Ui& strip) {
    strip.set_horizontal(true);
    const kit::KitTheme theme = kit::kit_theme_for_ui(strip);
    // The sound's name, then the menu and the buttons beside it.
    ui::Painter painter = strip.painter();
    const kit::GalleyRef name =
        kit::kit_text_galley_nowrap(painter, data.sound_name, ui::FontId{15.0f, "proportional"});
    // A name 50 points wide gets 92, from the least width of 80 and 12 of padding; one of 200 gets
    // 212. A missing galley counts as 0.
    const float width = std::max(name ? name->size.x : 0.0f, 80.0f) + 12.0f;
    const ui::Rect name_rect = strip.allocate({width, 28.0f});
    // The name is painted by hand and is no widget, so a hover-only interaction gives it an id and
    // a rectangle to record.
    context.record_named_widget(
        "workbench-sound-name",
        context.interact(name_rect, strip.id().with("workbench-sound-name"), ui::Sense::hover()));
    // A sizing pass only measures. The room was allocated above in either case, so both passes lay
    // out the strip alike.
    if (name && !strip.is_sizing_pass()) {
      kit::kit_paint_text_galley(
          painter, {name_rect.min.x + 6.0f, name_rect.center().y - name->size.y / 2.0f}, name,
          theme.text);
    }
    const kit::KitMenuButtonOutput design = kit::kit_menu_button_show_body(
        strip, "Design", [&](ui::Ui& menu, const kit::MenuBodyContext&) {
          const ui::Response signals =
              kit::kit_menu_item_show(menu, true, kit::kit_menu_row_new("Live signals"));
          context.record_named_widget("signals-open", signals);
          if (signals.clicked) {
            // live_signals runs later in hosted_frame, so the window can appear in the same frame
            // as the click.
            workbench.signals_open = true;
            ui::close_enclosing_menu(menu);
          }
        });
    context.record_named_widget("workbench-menu-design", design.response);
    outcome.undo = header_button(strip, "Undo", context, "workbench-undo").clicked;
    outcome.redo = header_button(strip, "Redo", context, "workbench-redo").clicked;
    // Assigned outright, so the header must run before the status bar, whose menu only ever raises
    // this flag. In the other order a click in that menu would be cleared here.
    outcome.import_sound =
        header_button(strip, "Import sound", context, "workbench-import-sound").clicked;
  });
}

// The circuit's pane: the connections window's body (toolbar, canvas and
// the connection inspector) over the session's document.
void circuit(ui::Ui& pane, ui::Rect rect, HostedWorkbench& workbench, const HostedFrameData& data,
             workbench::WorkbenchFrameEdits& edits) {
  // Without a session the pane shows a line of text and stops, which also keeps the dereferences
  // of the session and patch below from meeting null.
  if (data.session == nullptr) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(pane);
    ui::Painter painter = pane.painter();
    const kit::GalleyRef text = kit::kit_text_galley_nowrap(painter, "Waiting for the host's sound",
                                                            ui::FontId{13.0f, "proportional"});
    if (text && !pane.is_sizing_pass()) {
      kit::kit_paint_text_galley(painter, {rect.min.x + 12.0f, rect.min.y + 12.0f}, text,
                                 theme.text_muted);
    }
    return;
  }
  const bool dark = kit::kit_theme_for_ui(pane).dark;
  workbench::ConnectionsWindowContext context{*data.session,
                                              *workbench.patch,
                                              nullptr,
                                              data.view_only,
                                              static_cast<float>(data.sample_rate),
                                              false,
                                              false,
                                              dark};
  // A rate of 0 stands for unknown, and then host_rate keeps its initial value.
  if (data.sample_rate != 0) context.host_rate = data.sample_rate;
  workbench::connections_window_body_show(pane, context, workbench.canvas, workbench.inspector,
                                          edits, rect.height(), workbench.hooks);
}

// The circuit above the session's output effects strip.
void circuit_and_effects(ui::Ui& pane, ui::Rect rect, HostedWorkbench& workbench,
                         const HostedFrameData& data, workbench::WorkbenchFrameEdits& edits) {
  // Gives the area a name without taking clicks: the interaction only senses hovering.
  pane.ctx().record_named_widget(
      "workbench-circuit-split",
      pane.ctx().interact(rect, pane.id().with("workbench-circuit-split"), ui::Sense::hover()));
  workbench::circuit_effects_split_show(
      pane, rect.height(), edits,
      [&](ui::Ui& upper) { circuit(upper, upper.max_rect(), workbench, data, edits); },
      [&](ui::Ui& lower) {
        // The split is laid out even without a session; only the strip's content is left out.
        if (data.session == nullptr) return;
        // No page keeps a multi-value draft here, so no draft nodes.
        const workbench::EffectPageContext page{*data.session, std::nullopt, data.sample_rate,
                                                data.view_only};
        workbench::output_effects_pane_show(lower, page, workbench.effects, edits);
      });
}

constexpr float kRowLine = 28.0f;
// 64 points: two lines of 28 and 8 to spare, of which 2 part the lines and 6 part the row from the
// next.
constexpr float kRowHeight = 2.0f * kRowLine + 8.0f;
constexpr float kRowExactWidth = 92.0f;
constexpr float kRowActionsWidth = 28.0f;
constexpr float kRowResetWidth = 56.0f;
constexpr float kRowWatchWidth = 72.0f;
// Only used to work out where the actions menu starts, so that its right edge meets the button's.
constexpr float kRowMenuWidth = 216.0f;

// Joins prefix, module number and parameter name, as in "watch:7:" followed by the name, so the
// same control in two rows never shares a name.
std::string row_widget(std::string_view prefix, synth::NodeId node, synth::ParameterId key) {
  return fmt::format("{}:{}:{}", prefix, node, synth::parameter_name(key));
}

// A change of the row's value in the module's precision, as the session
// sends it.
ViewInput row_value(const synth::ParameterKey& key, synth::ParameterDomain domain, double value) {
  using Update = synth_host::PrivateControlUpdate;
  // A 64-bit module gets the double as it is; any other gets it narrowed to float.
  return ViewInput{
      ViewInput::SetValue{domain == synth::ParameterDomain::Binary64
                              ? Update{Update::Parameter64{key, value}}
                              : Update{Update::Parameter{key, static_cast<float>(value)}}}};
}

// Clears the authored value: a step of the sound's history named after the
// parameter. An open gesture on it ends first.
void row_reset(HostedWorkbench& workbench, const HostedFrameData& data, const synth::NodeSpec& node,
               const synth::ParameterDescriptor& descriptor, HostedFrameOutcome& outcome) {
  // The same target the row's slider uses, so a drag still open on this parameter is the one that
  // gets ended before the edit is queued.
  const synth_host::Target target{
      synth_host::Target::Parameter{synth::ParameterKey{node.id, descriptor.key}}};
  hosted_parameter_gesture_end(workbench.rows, outcome.row_inputs, target);
  // An edit with no value is what clears the parameter. Its form follows the module's precision,
  // as in row_value.
  sound::DesignEdit edit =
      node.parameters.domain() == synth::ParameterDomain::Binary64
          ? sound::DesignEdit{sound::DesignEdit::Parameter64{node.id, descriptor.key, std::nullopt}}
          : sound::DesignEdit{
                sound::DesignEdit::Parameter32{node.id, descriptor.key, std::nullopt}};
  std::string label = "Reset ";
  label.append(descriptor.label.text());
  // The edit carries the revision of the session the row was drawn from.
  outcome.row_inputs.push_back(ViewInput{ViewInput::Edit{
      DocumentEdit{DocumentEdit::Design{data.session != nullptr ? data.session->revision : 0,
                                        std::move(label),
                                        {std::move(edit)}}}}});
}

// Watches the parameter in the Live signals window, or stops; watching opens
// the window, whose selection then becomes the pane's Watch request.
void row_watch(HostedWorkbench& workbench, const synth::ParameterKey& key) {
  // The call switches watching on or off and may return a text to show. When it returns none, the
  // notice is emptied, so an earlier message does not linger.
  workbench.signals.notice =
      std::string(app::watch_signal_parameter(workbench.signals.live, key).value_or(""));
  // Asked after the switch, so only a parameter that is now watched opens the window. Unwatching
  // leaves the window as it was.
  if (app::is_parameter_watched(workbench.signals.live, key)) workbench.signals_open = true;
}

// The "…" menu of a row: watch or unwatch the parameter, reset it.
void row_actions_menu(ui::Ui& menu, HostedWorkbench& workbench, const HostedFrameData& data,
                      const synth::NodeSpec& node, const synth::ParameterDescriptor& descriptor,
                      ui::Id popup, HostedFrameOutcome& outcome) {
  ui::Context& context = menu.ctx();
  const kit::Catalogue catalogue = workbench::workbench_catalogue(context);
  const synth::ParameterKey key{node.id, descriptor.key};
  // One menu item serves both ways: this picks its label, and row_watch does the switching.
  const bool watched = app::is_parameter_watched(workbench.signals.live, key);
  const ui::Response watch = kit::kit_menu_item_show(
      menu, true,
      kit::kit_menu_row_new(std::string(workbench::workbench_text(
          catalogue, watched ? "Unwatch live signal" : "Watch live signal"))));
  context.record_named_widget(row_widget("watch", node.id, descriptor.key), watch);
  if (watch.clicked) {
    row_watch(workbench, key);
    ui::close_popup(context, popup);
  }
  kit::kit_separator_show(menu);
  // A view-only editor may still watch a parameter, as that leaves the sound alone, but it may not
  // reset one.
  const bool editable = !data.view_only;
  const ui::Response reset = kit::kit_menu_item_show(
      menu, editable,
      kit::kit_menu_row_new(std::string(workbench::workbench_text(catalogue, "Reset to default"))));
  context.record_named_widget(row_widget("default", node.id, descriptor.key), reset);
  // Tested again at the click, so no edit is queued on the strength of the item's look alone.
  if (reset.clicked && editable) {
    row_reset(workbench, data, node, descriptor, outcome);
    ui::close_popup(context, popup);
  }
}

// One parameter row: the label with the Watch toggle, Reset and the "…"
// menu beside it, then the slider and the exact field. A slider drag is one
// gesture (begun at the press, a value for each frame that moves it, ended
// at the release); a committed field is a begin, its value and an end.
void hosted_parameter_row(ui::Ui& row, HostedWorkbench& workbench, const HostedFrameData& data,
                          const synth::NodeSpec& node, const synth::ParameterDescriptor& descriptor,
                          HostedFrameOutcome& outcome, std::optional<synth_host::Target>& held) {
  ui::Context& context = row.ctx();
  const kit::Catalogue catalogue = workbench::workbench_catalogue(context);
  const ui::Rect rect = row.max_rect();
  const float spacing = row.style()->spacing.item_spacing.x;
  const synth::ParameterKey key{node.id, descriptor.key};
  const synth_host::Target target{synth_host::Target::Parameter{key}};
  const synth::ParameterValue value = workbench::node_parameter_value(node, descriptor);
  const synth::ParameterDomain domain = node.parameters.domain();
  const bool editable = !data.view_only;
  // True when the module holds a value of its own for this parameter; without one there is nothing
  // to reset.
  const bool authored = synth::parameter_values_get(node.parameters, descriptor.key).has_value();
  // The slider needs a rate even before the host has reported one, so 48000 is used until then.
  const float rate = static_cast<float>(data.sample_rate != 0 ? data.sample_rate : 48000);

  // First line: label, Watch, Reset and the actions button at the right.
  const ui::Rect top{rect.min, {rect.max.x, rect.min.y + kRowLine}};
  const float buttons = kRowWatchWidth + kRowResetWidth + kRowActionsWidth + 2.0f * spacing;
  // With a spacing of 8 the buttons take 72 + 56 + 28 + 16 = 172, so a row 352 wide leaves 172 for
  // the label. In a narrow row the width stops at 0 and does not go negative.
  const float label_width = std::max(top.width() - buttons - spacing, 0.0f);
  workbench::fixed_width_label_cell(row, row.id().with("label"),
                                    workbench::workbench_text(catalogue, descriptor.label.text()),
                                    label_width);
  float left = top.min.x + label_width + spacing;
  // Each call moves `left` on by the cell's width and a spacing, so the order of the calls is the
  // order on screen. A cell that draws nothing still takes its room and the others keep their
  // places.
  const auto cell = [&](std::string_view salt, float width, const auto& body) {
    const ui::Rect area{{left, top.min.y}, {left + width, top.max.y}};
    left += width + spacing;
    row.scope(ui::Id::make(salt), area, body);
  };
  cell("watch", kRowWatchWidth, [&](ui::Ui& inner) {
    kit::KitButton button;
    button.label = std::string(workbench::workbench_text(catalogue, "Watch"));
    button.variant = kit::ButtonVariant::Ghost;
    button.size = kit::ButtonSize::Small;
    // Read before this frame's click is handled, so the button shows the change from the next
    // frame on.
    button.selected = app::is_parameter_watched(workbench.signals.live, key);
    const ui::Response response = kit::kit_button_show(inner, button);
    context.record_named_widget(row_widget("signals-watch", node.id, descriptor.key), response);
    if (response.clicked) row_watch(workbench, key);
  });
  cell("reset", kRowResetWidth, [&](ui::Ui& inner) {
    // The cell stays empty in a view-only editor.
    if (!editable) return;
    kit::KitButton button;
    button.label = std::string(workbench::workbench_text(catalogue, "Reset"));
    button.variant = kit::ButtonVariant::Ghost;
    button.size = kit::ButtonSize::Small;
    // Disabling covers just this button; the matching end has to come before anything else is
    // drawn, or that would be disabled too.
    context.begin_disabled(!authored);
    const ui::Response response = kit::kit_button_show(inner, button);
    context.end_disabled();
    context.record_named_widget(row_widget("parameter-reset", node.id, descriptor.key), response);
    if (response.clicked && authored) row_reset(workbench, data, node, descriptor, outcome);
  });
  cell("actions", kRowActionsWidth, [&](ui::Ui& inner) {
    const std::string name = row_widget("workbench-parameter-actions", node.id, descriptor.key);
    // Made from the row's own widget name, so each parameter of each module has a separate menu
    // and opening one does not open another.
    const ui::Id popup = ui::popup_id(name);
    kit::KitButton button;
    button.label = "\u2026";
    button.variant = kit::ButtonVariant::Ghost;
    const ui::Response response = kit::kit_button_show(inner, button);
    context.record_named_widget(name, response);
    if (response.clicked) {
      if (ui::is_popup_open(context, popup)) {
        ui::close_popup(context, popup);
      } else {
        ui::open_popup(context, popup);
      }
    }
    // Tested after the click was handled, so the menu shows in the frame that opens it and is gone
    // in the frame that closes it.
    if (!ui::is_popup_open(context, popup)) return;
    // Right-aligned under the button, so the menu stays in the window.
    ui::Response anchor = response;
    // With the button's right edge at 900 the menu starts at 684. With the edge at 150 it would
    // start at -66, so it is held at the screen's left edge.
    anchor.rect.min.x = std::max(response.rect.max.x - kRowMenuWidth, context.screen_rect().min.x);
    ui::popup_below(context, popup, anchor, [&](ui::Ui& menu) {
      row_actions_menu(menu, workbench, data, node, descriptor, popup, outcome);
    });
  });

  // Second line: the slider and the exact field.
  const float second = top.max.y + 2.0f;
  const ui::Rect bottom{{rect.min.x, second}, {rect.max.x, second + kRowLine}};
  // In a row 352 wide with a spacing of 8 the slider gets 252 points and the field 92. At least 1
  // point is kept, so the slider's rectangle never turns inside out.
  const float slider_right = std::max(bottom.max.x - kRowExactWidth - spacing, bottom.min.x + 1.0f);
  row.scope(ui::Id::make("slider"), {bottom.min, {slider_right, bottom.max.y}}, [&](ui::Ui& inner) {
    std::string name = row_widget("parameter-value", node.id, descriptor.key);
    // The name is still needed for the slider's id here; it is given away only when the widget is
    // recorded.
    const workbench::ParameterSliderResult slider =
        workbench::normalized_parameter_slider(inner, descriptor, inner.id().with(name),
                                               static_cast<float>(value.widened()), editable, rate);
    context.record_named_widget(std::move(name), slider.response);
    // Noted on each frame the slider is pressed, moved or not. module_rows reads it after the list
    // to tell whether the gesture goes on, so a pointer held still does not end the drag.
    if (slider.response.is_pointer_button_down_on || slider.response.dragged) held = target;
    if (slider.edit) {
      // The begin is queued ahead of the value. A press that changes nothing has no edit and sends
      // nothing from here.
      hosted_parameter_gesture_begin(workbench.rows, outcome.row_inputs, target);
      outcome.row_inputs.push_back(row_value(key, domain, static_cast<double>(*slider.edit)));
    }
  });
  row.scope(ui::Id::make("exact"), {{slider_right + spacing, bottom.min.y}, bottom.max},
            [&](ui::Ui& inner) {
              workbench::ExactParameterRequest request;
              request.current = value;
              request.descriptor = &descriptor;
              request.read_only = !editable;
              request.name = row_widget("parameter", node.id, descriptor.key);
              request.key = {node.id, descriptor.key.kind_number(), descriptor.key.index};
              request.width = kRowExactWidth;
              const workbench::ExactParameterResult exact = workbench::edit_exact_parameter_value(
                  inner, workbench.drafts, data.session->revision, request);
              // Nothing is sent while the user is still typing; only a committed value comes back
              // as an edit.
              if (!exact.edit || !editable) return;
              // All three are queued in one frame, so the gesture is closed again before
              // module_rows looks for one left open.
              hosted_parameter_gesture_begin(workbench.rows, outcome.row_inputs, target);
              outcome.row_inputs.push_back(row_value(key, domain, exact.edit->widened()));
              hosted_parameter_gesture_end(workbench.rows, outcome.row_inputs, target);
            });
}

// The selected module's parameters, one row each, in a list that draws only
// the rows in view.
void module_rows(ui::Ui& column, HostedWorkbench& workbench, const HostedFrameData& data,
                 HostedFrameOutcome& outcome) {
  if (data.session == nullptr || !workbench.patch) return;
  const synth::Patch& patch = *workbench.patch;
  // Only a real selection is copied, so clearing it on the canvas leaves the last module on show.
  if (workbench.canvas.selected_module) workbench.shown_module = workbench.canvas.selected_module;
  // Searched by id in each frame, since a new patch may have replaced the one the id came from.
  auto node = std::find_if(patch.nodes.begin(), patch.nodes.end(), [&](const auto& n) {
    return workbench.shown_module && n.id == *workbench.shown_module;
  });
  // With modules 3, 5 and 8 and module 5 on show, deleting 5 brings up 3. If the patch has no
  // modules the iterator is still at the end and the function returns.
  if (node == patch.nodes.end()) node = patch.nodes.begin();
  if (node == patch.nodes.end()) return;
  // Stored back so that a module reached by the fallback stays on show in later frames.
  workbench.shown_module = node->id;
  // The module's heading "#id kind" over its rows.
  const kit::Catalogue catalogue = workbench::workbench_catalogue(column.ctx());
  column.ctx().record_named_widget(
      "workbench-module-numerics",
      workbench::fixed_width_label_cell(column, column.id().with("workbench-module-numerics"),
                                        workbench::module_label_text(catalogue, *node),
                                        column.max_rect().width()));
  const auto parameters = synth::parameter_catalog_for_node(node->kind);
  // Starts empty in each frame and is set only by a row that is drawn and pressed, so it never
  // carries an old press over.
  std::optional<synth_host::Target> held;
  const ui::Rect area = column.max_rect();
  const float width = std::max(area.width(), 40.0f);
  // At least one full row, so the list keeps a usable height in a column with no room left.
  const float height = std::max(area.height(), kRowHeight);
  (void)ui::scroll_rows(
      column, fmt::format("hosted-parameters:{}", node->id), {width, height}, kRowHeight,
      parameters.size(), [&](ui::Ui& list, std::size_t first, std::size_t end) {
        const ui::Rect shown = list.max_rect();
        // The list asks only for rows `first` up to `end`; the second test keeps the index inside
        // the parameters whatever range arrives.
        for (std::size_t i = first; i < end && i < parameters.size(); ++i) {
          // The list's rectangle begins at the first row drawn, not at row 0: with `first` at 3,
          // row 5 sits 2 × 64 = 128 points down.
          const float top = shown.min.y + static_cast<float>(i - first) * kRowHeight;
          const ui::Rect rect{{shown.min.x + 4.0f, top},
                              {shown.max.x - 4.0f, top + kRowHeight - 8.0f}};
          // Built from the parameter's name and the module's id, not from the row's place, so a
          // row keeps its identity while the list scrolls and is not mixed up with the same
          // parameter of another module.
          const ui::Id salt = ui::Id::make("hosted-parameter")
                                  .with(synth::parameter_name(parameters[i].key))
                                  .with(static_cast<std::uint64_t>(node->id));
          list.scope(salt, rect, [&](ui::Ui& row) {
            hosted_parameter_row(row, workbench, data, *node, parameters[i], outcome, held);
          });
        }
      });
  // Released (or the module went): the slider's gesture ends.
  if (workbench.rows.open && !(held && *held == *workbench.rows.open)) {
    // A row scrolled out of view is not drawn and cannot report a press, so its gesture ends here
    // as well.
    hosted_parameter_gesture_end(workbench.rows, outcome.row_inputs, *workbench.rows.open);
  }
}

// Whether the Parameters tab shows the selected output effect's page.
bool effect_inspected(const HostedWorkbench& workbench, const HostedFrameData& data) {
  // The wish to see an effect outlives the selection: when the slot goes the tab falls back to the
  // module's parameters, and it returns to the effect once a slot is selected again. The session
  // test lets inspector_body dereference it.
  return data.session != nullptr && workbench.inspect_effect && workbench.effects.selection_present;
}

// After the frame drew: a slot selected in the strip turns the Parameters
// tab to its effect; a module the canvas selected turns it back.
void update_inspected(HostedWorkbench& workbench) {
  // The exchange clears the flag as it reads it, so one selection turns the tab once. The canvas
  // comes second, so a module selected in the same frame wins.
  if (std::exchange(workbench.effects.selection_changed, false)) workbench.inspect_effect = true;
  if (workbench.canvas.selected_module != workbench.inspected_module) {
    workbench.inspected_module = workbench.canvas.selected_module;
    // Going from no module to module 4 turns the tab back; going from 4 to none is noted but
    // leaves the effect's page where it is.
    if (workbench.inspected_module) workbench.inspect_effect = false;
  }
}

// The Parameters tab's body: the open effect's page (its edits go out with
// the strip's), or the selected module's parameters. The page scrolls by
// itself, so it takes the column's room down to `bottom` and no more.
void inspector_body(ui::Ui& column, HostedWorkbench& workbench, const HostedFrameData& data,
                    workbench::WorkbenchFrameEdits& edits, HostedFrameOutcome& outcome,
                    float bottom) {
  if (effect_inspected(workbench, data)) {
    const workbench::EffectPageContext page{*data.session, std::nullopt, data.sample_rate,
                                            data.view_only};
    const ui::Rect top = column.max_rect();
    // With the column's top at 120 and `bottom` at 700 the page gets 580 points. Both sides stay
    // at 1 or more when the column is squeezed.
    const ui::Vec2 size{std::max(top.width(), 1.0f), std::max(bottom - top.min.y, 1.0f)};
    column.scope(ui::Id::make("hosted-effect-details"), ui::Rect::from_min_size(top.min, size),
                 [&](ui::Ui& panel) {
                   workbench::effect_details_panel_show(panel, page, workbench.effects, edits);
                 });
    // The page was drawn in a rectangle of its own, so the column is told here how much room it
    // took.
    column.allocate(size);
    return;
  }
  module_rows(column, workbench, data, outcome);
}

// Splits what the panels left between the circuit with its effects on the left and the inspector
// column on the right. Both panes write into the same edits.
void workspace(ui::Context& context, HostedWorkbench& workbench, const HostedFrameData& data,
               workbench::WorkbenchFrameEdits& edits, HostedFrameOutcome& outcome) {
  ui::window_scope(context, [&](ui::Ui& panel) {
    ui::Rect rect = panel.max_rect();
    // Panels that used up the whole window can leave a rectangle whose far edge lies before its
    // near one; it becomes empty here instead of having a negative size.
    rect.max.x = std::max(rect.max.x, rect.min.x);
    rect.max.y = std::max(rect.max.y, rect.min.y);
    panel.scope(ui::Id::make(workbench::kWorkspaceRootId), rect, [&](ui::Ui& root) {
      context.record_named_widget(
          std::string(workbench::kWorkspaceRootId),
          context.interact(rect, root.id().with("bounds"), ui::Sense::hover()));
      workbench::SplitterConfig split;
      split.id = "workbench-circuit-split";
      split.default_size = kColumnWidth;
      split.min_size = 160.0f;
      split.other_min_size = 320.0f;
      split.side = workbench::SplitterSide::Right;
      // The column's width is kept in the workbench, so it carries over from frame to frame.
      const workbench::SplitterLayout layout = workbench::workspace_splitter_show(
          root, split, workbench.column,
          [&](ui::Ui& pane, ui::Rect area) {
            // The column for the host's own panels beside the circuit.
            workbench::pane_area_show(pane, "workspace-inspector-pane", area,
                                      [&](ui::Ui& inner, ui::Rect inner_rect) {
                                        workbench::hosted_inspector_show(
                                            inner, data.automation, data.automation_busy,
                                            workbench.exposure, workbench.canvas.selected_module,
                                            edits, inner_rect.height(), [&](ui::Ui& parameters) {
                                              // The pane's lower edge is passed on because the
                                              // effect page needs a fixed height to scroll within.
                                              inspector_body(parameters, workbench, data, edits,
                                                             outcome, inner_rect.max.y);
                                            });
                                      });
          },
          [&](ui::Ui& pane, ui::Rect area) {
            context.record_named_widget(
                "workspace-circuit-pane",
                workbench::pane_area_show(
                    pane, "workspace-circuit-pane", area, [&](ui::Ui& inner, ui::Rect inner_rect) {
                      circuit_and_effects(inner, inner_rect, workbench, data, edits);
                    }));
          });
      (void)layout;
    });
  });
}

// The section's height for its lines: the header, the body's note and
// status line when they show, and the events' menu button.
float render_diagnostics_height(const HostedDiagnostics& diagnostics) {
  // One line and the padding: 18 + 10 = 28 points.
  if (diagnostics.section == RenderDiagnosticsSection::unavailable_label) {
    return kDiagnosticsLineHeight + kDiagnosticsPadding;
  }
  std::size_t lines = diagnostics.header.size();
  if (diagnostics.unavailable) ++lines;
  // A failure and a stop share one line. Three header lines with the unavailable note and this one
  // give 5 × 18 + 28 + 10 = 128 points.
  if (diagnostics.state.latest_failure != 0 || diagnostics.state.stopped) ++lines;
  return static_cast<float>(lines) * kDiagnosticsLineHeight + kDiagnosticsButtonHeight +
         kDiagnosticsPadding;
}

// The section fits itself to its content over two frames: it draws at the height it knows,
// measures what the content took, and stores the difference for the next frame.
void render_diagnostics(ui::Context& context, const HostedDiagnostics& diagnostics) {
  if (diagnostics.section == RenderDiagnosticsSection::hidden) return;
  // The estimate serves the first frame of a section with these lines; the
  // height they took then, kept in the GUI's memory, the frames after.
  const float estimate = render_diagnostics_height(diagnostics);
  // The estimate is part of the key, so a different number of lines starts from its own estimate
  // and not from a height measured for other content.
  const ui::Id fitted = ui::Id::make(kRenderDiagnosticsSectionId)
                            .with("fitted")
                            .with(static_cast<std::uint64_t>(estimate));
  const float height = context.memory().get_temp<float>(fitted).value_or(estimate);
  // The upper limit is kept at 0 or more, since std::clamp needs its limits in order.
  const float shown = std::clamp(height, 0.0f, std::max(context.available_rect().height(), 0.0f));
  // Stands as the answer if the section's body does not run.
  float needed = shown;
  ui::bottom_panel(context, kRenderDiagnosticsSectionId, height, [&] {
    ui::window_scope(context, [&](ui::Ui& section) {
      context.record_named_widget(
          std::string(kRenderDiagnosticsSectionId),
          context.interact(section.max_rect(), section.id().with(kRenderDiagnosticsSectionId),
                           ui::Sense::hover()));
      if (diagnostics.section == RenderDiagnosticsSection::unavailable_label) {
        workbench::hosted_detail::hosted_line(section, kRenderDiagnosticsUnavailableText);
      } else {
        for (const std::string& line : diagnostics.header) {
          workbench::hosted_detail::hosted_line(section, line);
        }
        workbench::source_health_body_show(section, diagnostics.unavailable, diagnostics.state,
                                           diagnostics.current);
      }
      // How far the content ran past the section's end is added, or taken off when it fell short:
      // from 128 shown, 10 points over gives 138 and 6 points spare gives 122.
      needed = shown + (section.min_rect().max.y - section.max_rect().max.y);
    });
  });
  // Compared with the height asked for, not the one shown: if 128 is asked for and only 50 fits,
  // an overflow of 78 gives 128 again and nothing changes. The half point keeps rounding from
  // causing a repaint in every frame.
  if (std::abs(needed - height) > 0.5f) {
    context.memory().insert_temp(fitted, needed);
    context.request_repaint();
  }
}

// Draws the Live signals window and turns a change in its selection, or its closing, into one
// watch request for the caller.
void live_signals(ui::Context& context, ui::Rect area, HostedWorkbench& workbench,
                  const HostedFrameData& data, workbench::WorkbenchFrameEdits& edits,
                  HostedFrameOutcome& outcome) {
  // Taken before the drawing, because the window can clear the flag itself when the user closes
  // it.
  const bool was_open = workbench.signals_open;
  workbench::LiveSignalsWindowInputs inputs;
  // The window floats over the workspace between the header and the status
  // line; what is left of the screen after the central panel is empty.
  inputs.area = area;
  inputs.document = workbench.document;
  // The workbench keeps its last patch after a session ends, so the window is given none in that
  // case.
  inputs.patch = data.session != nullptr ? workbench.patch.get() : nullptr;
  inputs.canvas_module = workbench.canvas.selected_module;
  inputs.snapshot = data.signals;
  inputs.hosted = true;
  const std::optional<app::ObservationSelection> selection = workbench::draw_live_signals_window(
      context, inputs, workbench.signals, workbench.signals_open, edits);
  if (!workbench.signals_open) {
    // Close: the pane goes.
    if (was_open) outcome.watch = WatchRequest{data.pane, std::nullopt, false, false};
    // Forgetting the last request makes a reopened window ask again, even for the same selection.
    workbench.watched.reset();
    return;
  }
  // The outer optional tells whether anything was asked since the window opened, the inner one
  // whether a selection was in it. The first open frame therefore sends a request even with
  // nothing selected, and later frames send one only on a change.
  if (workbench.watched && *workbench.watched == selection) return;
  workbench.watched = selection;
  outcome.watch = WatchRequest{data.pane, hosted_watch_selection(selection), true, true};
}

}  // namespace

// A null snapshot leaves the header empty and the state at its initial values; the section to show
// is still decided from both arguments.
HostedDiagnostics hosted_diagnostics(const bridge::RenderDiagnosticSnapshot* snapshot,
                                     bool unavailable,
                                     std::optional<workbench::SoundIdentity> current) {
  HostedDiagnostics diagnostics;
  diagnostics.section = render_diagnostics_section_state(snapshot, unavailable);
  diagnostics.unavailable = unavailable;
  diagnostics.current = current;
  if (snapshot != nullptr) {
    diagnostics.header = render_diagnostics_header_lines(*snapshot);
    diagnostics.state = source_health_state(*snapshot);
  }
  return diagnostics;
}

std::uint32_t hosted_sample_rate(std::optional<double> rate) noexcept {
  // NaN and infinity are turned away before the conversion below, which would be undefined for
  // them.
  if (!rate || !std::isfinite(*rate) || *rate <= 0.0) return 0;
  // 44100.4 becomes 44100, 4000 is raised to 8000 and 500000 lowered to 384000. The range also
  // ensures that the result fits 32 bits and is not 0, which stands for unknown.
  return static_cast<std::uint32_t>(std::clamp(std::round(*rate), 8000.0, 384000.0));
}

// Translates the window's selection into the form the observation request carries; no selection
// stays none.
std::optional<WatchSelection> hosted_watch_selection(
    const std::optional<app::ObservationSelection>& selection) {
  if (!selection) return std::nullopt;
  bridge::ObservationProbe probe;
  // The copy has no bounds check of its own, so `taps` must have at least as many places as
  // `targets`.
  std::copy(selection->probe.targets.begin(), selection->probe.targets.end(), probe.taps.begin());
  const auto& voice = selection->probe.voice.probe;
  // A voice chosen in any other way matches neither branch and leaves the probe's voice kind as it
  // was initialised.
  if (const auto* slot = std::get_if<synth::VoiceProbe::Slot>(&voice)) {
    probe.voice.kind = bridge::ObservedVoice::Slot{slot->index};
  } else if (const auto* note = std::get_if<synth::VoiceProbe::Identified>(&voice)) {
    probe.voice.kind = bridge::ObservedVoice::Identified{note->id};
  }
  return WatchSelection{probe, 0, selection->track};
}

// The caller gets one outcome for each frame, and a request that was not made stays at its initial
// value there.
HostedFrameOutcome hosted_frame(ui::Context& context, HostedWorkbench& workbench,
                                const HostedFrameData& data) {
  HostedFrameOutcome outcome;
  // Comes before all drawing, since the circuit and the menu hooks dereference the patch whenever
  // there is a session.
  if (data.session != nullptr) refresh_document(workbench, *data.session);
  // Each panel takes its strip from the room still free, so the order of these calls is the
  // layout: header at the top, status bar at the bottom, diagnostics above it.
  ui::top_panel(context, "workbench-header", kHeaderHeight,
                [&] { header(context, workbench, data, outcome); });
  ui::bottom_panel(context, "host-editor-status-bar", kStatusHeight, [&] {
    // The host's actions: the same import the header offers.
    const ui::UiBody host_actions = [&](ui::Ui& menu) {
      const kit::Catalogue catalogue = workbench::hosted_detail::hosted_catalogue(context);
      if (header_button(menu, workbench::workbench_text(catalogue, "Import sound"), context,
                        "host-editor-action:import-sound")
              .clicked) {
        // Only ever raised here, so it adds to the header's button and does not overwrite it.
        outcome.import_sound = true;
        ui::close_enclosing_menu(menu);
      }
    };
    context.record_named_widget(
        "host-editor-status",
        host_status_indicator(context, data.status, data.sample_rate,
                              data.observation_stop_unconfirmed, host_actions));
  });
  if (data.diagnostics != nullptr) render_diagnostics(context, *data.diagnostics);
  workbench::WorkbenchFrameEdits edits;
  // Read before the central panel takes the rest, because the Live signals window needs this area
  // afterwards.
  const ui::Rect workspace_area = context.available_rect();
  ui::central_panel(context, "workspace-split-root",
                    [&] { workspace(context, workbench, data, edits, outcome); });
  // Runs after the workspace has drawn, when both the strip and the canvas have this frame's
  // selection. The tab itself turns in the next frame.
  update_inspected(workbench);
  live_signals(context, workspace_area, workbench, data, edits, outcome);
  // Drawn after the workspace and the Live signals window. When it is skipped, the outcome's
  // import actions stay as they were initialised.
  if (data.import != nullptr && data.import->preparing != 2) {
    outcome.import_actions =
        workbench::sound_import_dialog_show(context, *data.import, workbench.import, data.session);
  }
  // Done once every panel that writes into the edits has drawn; names added later would not be
  // recorded.
  record_all(context, edits.named_widgets);
  // The edits end with this call, so the intents are moved out and not copied.
  outcome.intents = std::move(edits.intents);
  return outcome;
}

}  // namespace veltrane::plugin::view
