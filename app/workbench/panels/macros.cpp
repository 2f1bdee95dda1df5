/*
 * Draws the macros in two places and turns what the user does there into queued intents and edits;
 * the document itself is not written here. The bar holds a scrolling strip of faders and a
 * launcher that opens the floating editor, which has a block of controls for each macro. Both
 * share one panel state and settle it against the session's baseline before drawing, which drops
 * stale drafts and ends gestures that cannot go on. Slider and fader movements leave as control
 * adjustments inside a gesture, exact values and resets as control batches, and names, routes,
 * additions and removals as design edits.
 */
#include "app/workbench/panels/macros.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "app/workbench/panels/fader.hpp"
#include "app/workbench/panels/workspace.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/placement.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {
namespace {

using ui::Rect;
using ui::Vec2;

// The editor's preferred size. The window is shrunk from it where the main window has less room,
// so the body cannot count on getting all of it.
constexpr float kEditorWidth = 440.0f;
constexpr float kEditorHeight = 340.0f;
constexpr float kStripSpacing = 14.0f;
// Bounds a route's depth on both sides of zero, for existing routes and for the one being
// prepared.
constexpr double kDepthLimit = 1000000.0;

// Compares at the stored precision and by bits, not with ==: 0.0 and -0.0 differ, a NaN matches
// the same NaN, and a binary32 value never equals a binary64 one even when the numbers agree. This
// is what decides whether a field's commit is worth an edit.
bool same_mapping(const synth::MappingValue& a, const synth::MappingValue& b) {
  if (a.is_binary64() != b.is_binary64()) return false;
  if (a.is_binary64()) {
    return std::bit_cast<std::uint64_t>(a.widened()) == std::bit_cast<std::uint64_t>(b.widened());
  }
  return std::bit_cast<std::uint32_t>(static_cast<float>(a.widened())) ==
         std::bit_cast<std::uint32_t>(static_cast<float>(b.widened()));
}

// Every precision other than LegacyF32 counts as binary64, so a further enumerator would too.
bool mapping_binary64(const synth::Patch& patch) {
  return patch.mapping_precision != synth::NumericPrecision::LegacyF32;
}

// The kind and the value must agree on precision. For binary32 the value is rounded through float
// before it is widened again, so 0.1 is sent as about 0.100000001 and matches what a float can
// hold.
ControlValue macro_control(synth::MacroId id, bool binary64, double value) {
  ControlValue control;
  control.kind = binary64 ? kControlMacro64 : kControlMacro32;
  control.index = id;
  control.value = binary64 ? value : static_cast<double>(static_cast<float>(value));
  return control;
}

// The pointer leads into `patch` and is good only as long as its node list is left alone; null
// means that no node has this id.
const synth::NodeSpec* macro_node(const synth::Patch& patch, synth::NodeId id) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

const synth::MacroSpec* macro_by_id(const synth::Patch& patch, synth::MacroId id) {
  for (const synth::MacroSpec& macro : patch.macros) {
    if (macro.id == id) return &macro;
  }
  return nullptr;
}

// The macro's value as the shown patch holds it, else the authored one.
synth::MappingValue shown_value(const MacroViewInputs& inputs, const synth::MacroSpec& macro) {
  const synth::MacroSpec* shown = macro_by_id(inputs.shown(), macro.id);
  return shown != nullptr ? shown->value : macro.value;
}

// Room is allocated even in a sizing pass, so that the measured layout matches the drawn one; only
// the painting and the label record are left out. The returned response senses hover alone.
ui::Response text_line(ui::Ui& ui, std::string_view text, ui::Color32 color, float size = 12.0f) {
  const auto galley =
      ui::layout_text(ui.ctx().fonts(), text, ui::FontId{size, "proportional"}, color);
  const Rect rect = ui.allocate(galley->size);
  if (!ui.is_sizing_pass()) {
    ui.painter().galley(rect.min, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
  return ui.ctx().interact(rect, ui.next_auto_id(), ui::Sense::hover());
}

ui::Response weak_line(ui::Ui& ui, std::string_view text) {
  return text_line(ui, text, kit::kit_theme_for_ui(ui).text_muted);
}

ui::Response plain_button(ui::Ui& ui, std::string_view text) {
  kit::KitButton button;
  button.label = std::string(text);
  return kit::kit_button_show(ui, button);
}

// Takes 7 units of height and draws the line through the middle of them, which leaves a gap on
// both sides.
void macro_separator(ui::Ui& ui) {
  const float width = std::max(ui.max_rect().width(), 0.0f);
  const Rect rect = ui.allocate({width, 7.0f});
  if (ui.is_sizing_pass()) return;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui.painter().line_segment({rect.min.x, rect.center().y}, {rect.max.x, rect.center().y},
                            {1.0f, theme.border});
}

// A child below what `ui` placed so far, with its own id, that takes the
// room its content used.
void stacked_scope(ui::Ui& ui, ui::Id salt, bool horizontal,
                   const std::function<void(ui::Ui&)>& body) {
  const Rect max = ui.max_rect();
  // Nothing placed yet means that the child starts at the parent's top without spacing. Otherwise
  // it starts one item spacing below: with content down to 140 and a spacing of 4, the child's top
  // is 144.
  const bool placed = ui.min_rect().max.y > max.min.y || ui.min_rect().width() > 0.0f;
  const float top = placed ? ui.min_rect().max.y + ui.style()->spacing.item_spacing.y : max.min.y;
  Vec2 used{0.0f, 0.0f};
  // The bottom is raised to `top` when earlier content already runs past the parent's end, as it
  // can in the scrolling editor; without this the child would get a rectangle of negative height.
  ui.scope(salt, {{max.min.x, top}, {max.max.x, std::max(max.max.y, top)}}, [&](ui::Ui& child) {
    child.set_horizontal(horizontal);
    body(child);
    used = {child.min_rect().width(), child.min_rect().height()};
  });
  // Claims the used size in the parent, so that the next stacked scope finds a larger min_rect and
  // starts below this one. An empty child claims nothing and adds no gap.
  if (used.y > 0.0f || used.x > 0.0f) ui.allocate(used);
}

// A press that has not moved past the drag threshold yet is already a drag
// in the making; a click or a key press is not.
bool held(const ui::Response& response) {
  return (response.dragged || response.is_pointer_button_down_on) && !response.drag_stopped;
}

std::string macro_name(std::string_view prefix, synth::MacroId id) {
  return fmt::format("{}{}", prefix, id);
}

// The route's parameter as the catalogue labels it, else the key's name.
std::string route_parameter_name(const kit::Catalogue& catalogue, const synth::Patch& patch,
                                 const synth::ParameterKey& target) {
  // The target may name a node that is not in the patch or a parameter its kind does not list.
  // Both cases fall through to the key's own name, so a route always gets a caption.
  if (const synth::NodeSpec* node = macro_node(patch, target.node)) {
    if (const synth::ParameterDescriptor* descriptor =
            synth::parameter_descriptor_for(node->kind, target.parameter)) {
      return std::string(workbench_text(catalogue, descriptor->label.text()));
    }
  }
  return synth::parameter_name(target.parameter);
}

// True also means that the kind has a descriptor for `id`, which draw_macro_route_target relies on
// when it reads the label of the chosen parameter.
bool jack_capable(const synth::NodeKind& kind, synth::ParameterId id) {
  const synth::ParameterDescriptor* descriptor = synth::parameter_descriptor_for(kind, id);
  return descriptor != nullptr && parameter_is_target_eligible(*descriptor);
}

// An exact field over a mapping value in its own precision; whether the
// value was written.
bool mapping_field(ui::Ui& ui, MacroPanelState& state, const PanelContext& context,
                   ColdNumberSpec spec, synth::MappingValue& value) {
  // The field edits a double whatever the stored precision. On a commit the number goes back in
  // the kind `value` already had, so typing never turns a binary32 value into a binary64 one;
  // without a commit `value` is untouched.
  double wide = value.widened();
  const ColdNumberResult result =
      cold_number_field_show(ui, state.cold_numbers, context.session.revision, spec, wide);
  if (!result.committed) return false;
  value = value.is_binary64() ? synth::MappingValue::binary64(wide)
                              : synth::MappingValue::binary32(static_cast<float>(wide));
  return true;
}

}  // namespace

// "No target" is a reserved kind number inside the key, not a separate flag. Test this before
// using the key as a real parameter.
bool macro_target_chosen(const MacroPanelState& state) noexcept {
  return state.target_parameter.kind_number() != kNoMacroTargetKind;
}

void clear_macro_target(MacroPanelState& state) noexcept {
  state.target_parameter = {static_cast<synth::ParameterKind>(kNoMacroTargetKind), 0};
}

// Throws away half-typed numbers and names. The new generation also becomes part of the key of the
// new-route depth field, so that field does not carry on under its former identity. The chosen
// target and the new route's depth are not drafts and stay.
void reset_macro_drafts(MacroPanelState& state) {
  state.cold_numbers = ColdNumberDrafts{};
  state.rename_drafts.clear();
  ++state.generation;
}

// Runs at the start of both the strip and the editor body, so it may run twice in a frame. It must
// come before the widgets, because they read the drafts, the gesture and the new route's depth
// that it may replace.
void settle_macro_panel_against_baseline(MacroPanelState& state, const ui::Ui& ui,
                                         const MacroViewInputs& inputs,
                                         WorkbenchFrameEdits& edits) {
  // The new route's depth lives in the panel, outside the document, so it has to follow a change
  // of mapping precision here. Going to binary32 rounds it; going back to binary64 widens the
  // rounded number and does not restore lost digits.
  const bool binary64 = mapping_binary64(inputs.document);
  if (binary64 && !state.new_route_depth.is_binary64()) {
    state.new_route_depth = synth::MappingValue::binary64(state.new_route_depth.widened());
  } else if (!binary64 && state.new_route_depth.is_binary64()) {
    state.new_route_depth =
        synth::MappingValue::binary32(static_cast<float>(state.new_route_depth.widened()));
  }
  const sound::SoundEditSession& session = inputs.panel.session;
  // With no transaction yet there is no baseline that a draft or gesture could belong to, so both
  // are cleared before the first one begins.
  if (!state.transaction) {
    end_gesture(state.active_gesture, edits);
    reset_macro_drafts(state);
    state.transaction = sound::begin_sound_edit_transaction(session, kAuthoringBaselineLabel);
  } else {
    const bool current = sound::sound_transaction_is_current(*state.transaction, session);
    const bool focused = ui.ctx().viewport().focused;
    // Drafts survive only while the baseline is current, the panel is editable and the window has
    // focus. Losing any one of these drops them, but a new transaction is begun only for a stale
    // baseline; read-only mode or lost focus keeps the current one.
    if (!(current && !inputs.panel.read_only && focused)) {
      // A running fader or slider drag moves the document on in every frame
      // (each adjustment is applied at once), so a stale baseline alone does
      // not end it: the drag stays one gesture and one history step. A
      // removed macro ends it below.
      if (inputs.panel.read_only || !focused) end_gesture(state.active_gesture, edits);
      reset_macro_drafts(state);
      if (!current) {
        state.transaction = sound::begin_sound_edit_transaction(session, kAuthoringBaselineLabel);
      }
    }
  }
  const GestureTarget& gesture = state.active_gesture;
  if (gesture.is_none()) return;
  // The gesture goes on only if it is a macro gesture and its macro is still in the shown patch.
  // Any other gesture is ended, so a drag cannot keep adjusting a macro that is gone.
  if (gesture.kind == GestureTarget::Kind::Macro &&
      macro_by_id(inputs.shown(), gesture.index) != nullptr) {
    return;
  }
  end_gesture(state.active_gesture, edits);
}

// Gives the smallest id not in use: 0 for an empty patch, 2 for ids 3, 0 and 1. Duplicate ids do
// no harm, since an id below the candidate is passed over.
std::optional<synth::MacroId> next_free_macro_id(const synth::Patch& patch) {
  std::vector<synth::MacroId> used;
  used.reserve(patch.macros.size());
  for (const synth::MacroSpec& macro : patch.macros) used.push_back(macro.id);
  // The walk depends on ascending order: the first id above the candidate proves a gap, which
  // would not hold for an unsorted list.
  std::sort(used.begin(), used.end());
  synth::MacroId candidate = 0;
  for (const synth::MacroId id : used) {
    if (id > candidate) break;
    if (id == candidate) {
      // Every id from 0 to the largest is taken. Returning here keeps the increment from wrapping
      // round to 0, which is in use.
      if (candidate == std::numeric_limits<synth::MacroId>::max()) return std::nullopt;
      ++candidate;
    }
  }
  return candidate;
}

// ---- the window ------------------------------------------------------------------

Vec2 macro_editor_default_position(const std::optional<Rect>& launcher, Rect content) {
  // Lines the window's right edge up with the launcher's and sets it 8 below: a launcher ending at
  // x 800 gives a left edge of 360. Without a launcher rectangle of real size, as before the bar
  // was first drawn, the window opens near the content's top left corner.
  if (launcher && launcher->width() > 0.0f && launcher->height() > 0.0f) {
    return {std::max(launcher->max.x - kEditorWidth, content.min.x + 12.0f),
            launcher->max.y + 8.0f};
  }
  return {content.min.x + 28.0f, content.min.y + 24.0f};
}

void macro_editor_window_show(ui::Context& context, const MacroViewInputs& inputs,
                              MacroPanelState& state, WorkbenchFrameEdits& edits) {
  if (!state.editor_open) return;
  // The main window below its title bar and above its status line: the
  // window opens below its launcher inside it, and on every frame one the
  // main window was made too small for moves back in, shrunk where it is
  // larger (and back to its own size once there is room again).
  Rect content = context.screen_rect();
  // The clamps keep the top from passing the bottom when the main window is shorter than its two
  // bars together; the content is then empty, not inverted.
  content.min.y = std::min(content.min.y + kit::kTitleBarHeight, content.max.y);
  content.max.y = std::max(content.max.y - kit::kStatusBarHeight, content.min.y);
  const Rect opening = ui::rect_fit_within(
      Rect::from_min_size(macro_editor_default_position(state.launcher_rect, content),
                          {kEditorWidth, kEditorHeight}),
      content);
  const Vec2 size{opening.width(), opening.height()};
  const kit::Catalogue catalogue = workbench_catalogue(context);
  ui::AreaOptions options;
  options.default_pos = opening.min;
  options.fixed_size = size;
  // The last frame's position is fitted into the content again, and a position is forced only if
  // that moved it. Setting fixed_pos in every frame would pin the window and defeat `movable`.
  if (const std::optional<Rect> last = ui::area_rect(context, "macro-editor")) {
    const Rect placed = ui::rect_fit_within(Rect::from_min_size(last->min, size), content);
    if (placed.min.x != last->min.x || placed.min.y != last->min.y) options.fixed_pos = placed.min;
  }
  options.movable = true;
  bool close = false;
  ui::area(context, "macro-editor", options, [&](ui::Ui& ui) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
    const Rect frame = ui.max_rect();
    record_named_widget(edits, "macro-editor-window",
                        context.interact(frame, ui.id().with("frame"), ui::Sense::hover()));
    if (!ui.is_sizing_pass()) {
      ui.painter().rect(frame, ui::CornerRadius::same(6.0f), theme.surface,
                        ui::Stroke{1.0f, theme.border});
    }
    const Rect title = ui.allocate({frame.width(), 24.0f});
    const Rect close_rect{{title.max.x - 24.0f, title.min.y}, title.max};
    if (!ui.is_sizing_pass()) {
      const auto heading = ui::layout_text(context.fonts(), workbench_text(catalogue, "Macros"),
                                           ui::FontId{13.0f, "proportional"}, theme.text);
      ui.painter().galley({title.min.x + 10.0f, title.min.y + 4.0f}, heading);
      ui::record_drawn_text(
          ui, heading->text, heading->size.x, false,
          Rect{{title.min.x + 10.0f, title.min.y}, {close_rect.min.x, title.max.y}});
    }
    const ui::Response closer =
        context.interact(close_rect, ui.id().with("macro-editor-close"), ui::Sense::click_only());
    if (!ui.is_sizing_pass()) {
      ui.painter().galley({close_rect.min.x + 7.0f, close_rect.min.y + 4.0f},
                          ui::layout_text(context.fonts(), "\u00D7",
                                          ui::FontId{13.0f, "proportional"}, theme.text_muted));
    }
    record_named_widget(edits, "macro-editor-close", closer);
    // Only noted here and acted on after the area has been drawn, so the body still completes this
    // frame and may begin a gesture, which the closing code then ends.
    close = closer.clicked;
    const Rect body{{frame.min.x + 10.0f, title.max.y + 4.0f},
                    {frame.max.x - 10.0f, frame.max.y - 8.0f}};
    // The body scrolls: one row as high as the content measured last frame
    // (the view's height at first).
    const ui::Id measured = ui.id().with("macro-editor-content");
    // The height is one frame late by nature: the scroller needs it before the body has been
    // drawn. At least 1 is passed on, so the row is never empty.
    const float content_height = context.memory().get_temp<float>(measured).value_or(body.height());
    const float rows[] = {std::max(content_height, 1.0f)};
    ui.scope(ui::Id::make("macro-editor-body"), body, [&](ui::Ui& scroller) {
      ui::scroll_rows(scroller, "macro-editor-body", {body.width(), body.height()}, rows, 0.0f,
                      [&](ui::Ui& inner, std::size_t, std::size_t) {
                        const float top = inner.max_rect().min.y;
                        draw_macro_editor_body(inner, inputs, state, edits);
                        const float bottom =
                            inner.min_rect().is_valid() ? inner.min_rect().max.y : top;
                        // Measured from the top of the inner area, not the window, so scrolling
                        // does not change the result. Invalid bounds mean that nothing was placed
                        // and count as height 1.
                        const float used = std::max(bottom - top, 1.0f);
                        context.memory().insert_temp(measured, used);
                        // A changed height scrolls as it should from the
                        // next frame, drawn at once.
                        if (used != rows[0]) context.request_repaint();
                      });
    });
  });
  // The body will not be drawn again to see the release of a running drag, so the gesture has to
  // end together with the window.
  if (close) {
    end_gesture(state.active_gesture, edits);
    state.editor_open = false;
  }
}

void draw_macro_editor_body(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                            WorkbenchFrameEdits& edits) {
  // Settled before the controls are disabled and drawn, so that the rows start from drafts that
  // fit the current baseline.
  settle_macro_panel_against_baseline(state, ui, inputs, edits);
  ui::Context& context = ui.ctx();
  context.begin_disabled(inputs.panel.read_only);
  draw_macros_panel_header(ui, inputs, edits);
  draw_macro_rows(ui, inputs, edits, state);
  context.end_disabled();
}

void draw_macros_panel_header(ui::Ui& ui, const MacroViewInputs& inputs,
                              WorkbenchFrameEdits& edits) {
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(context);
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  text_line(ui, workbench_text(catalogue, "Macros"), theme.text, 14.0f);
  // Adding needs both room below the maximum and a free id. When the list is full, the hover text
  // gives that reason even if no id is free either.
  const std::size_t count = inputs.document.macros.size();
  const std::optional<synth::MacroId> fresh = next_free_macro_id(inputs.document);
  const bool enabled = count < kMaximumMacros && fresh.has_value();
  context.begin_disabled(!enabled);
  const ui::Response response = plain_button(ui, workbench_text(catalogue, "New macro"));
  context.end_disabled();
  record_named_widget(edits, "macro-add", response);
  if (!enabled) {
    kit::detail::hover_text_show(
        context, response,
        workbench_text(catalogue,
                       count < kMaximumMacros ? kNoMacroIdentityText : kEightMacrosText));
    return;
  }
  if (!response.clicked || inputs.panel.read_only) return;
  // The number in the name comes from the count, not from the id: with two macros left the new one
  // is "Macro 3", whatever id was free. Names are labels here; lookups go by id.
  synth::MacroSpec macro;
  macro.id = *fresh;
  macro.name = fmt::format("Macro {}", count + 1);
  macro.value = mapping_binary64(inputs.document) ? synth::MappingValue::binary64(0.0)
                                                  : synth::MappingValue::binary32(0.0f);
  queue_authored_edit(inputs.panel, edits, "New macro",
                      sound::DesignEdit{sound::DesignEdit::AddMacro{std::move(macro)}});
}

void draw_macro_rows(ui::Ui& ui, const MacroViewInputs& inputs, WorkbenchFrameEdits& edits,
                     MacroPanelState& state) {
  for (const synth::MacroSpec& macro : inputs.document.macros) {
    // Salted with the macro's id and not its position, so a macro's widgets keep their identity
    // when another macro is added or removed above it.
    stacked_scope(ui, ui::Id::make("macro").with(macro.id), false,
                  [&](ui::Ui& row) { draw_macros_panel(row, inputs, state, edits, macro); });
  }
}

void draw_macros_panel(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                       WorkbenchFrameEdits& edits, const synth::MacroSpec& macro) {
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(context);
  const PanelContext& panel = inputs.panel;
  // Read after the caller may have disabled the context, so it covers both ways of being locked.
  // The handlers below check it again before they queue anything.
  const bool editable = !panel.read_only && context.enabled();

  // 1. Name.
  auto draft = state.rename_drafts.try_emplace(macro.id, macro.name).first;
  ui::TextEditOptions name_options;
  name_options.id = ui.id().with("macro-name");
  name_options.text_color = kit::kit_theme_for_ui(ui).text;
  name_options.desired_width = std::max(std::min(ui.max_rect().width(), 240.0f), 60.0f);
  name_options.interactive = editable;
  // Edits the kept draft, which takes the document's name only when this macro has none yet.
  // Half-typed text thus lives across frames until reset_macro_drafts clears it.
  const ui::Response name = ui::text_edit_singleline(ui, draft->second, name_options);
  record_named_widget_owned(edits, macro_name("macro-name:", macro.id), name);
  // Enter gives the focus up inside the editor, after its response was made.
  const bool left = name.lost_focus || (name.has_focus && ui.ctx().focused() != name_options.id);
  // The name is queued once, on leaving the field, and not per keystroke. Leaving it unchanged
  // queues nothing, so tabbing through the names adds no edits.
  if (left && editable && draft->second != macro.name) {
    synth::MacroSpec renamed = macro;
    renamed.name = draft->second;
    queue_authored_edit(panel, edits, "Rename macro",
                        sound::DesignEdit{sound::DesignEdit::ReplaceMacro{std::move(renamed)}});
  }

  // 2, 3, 4. Live value, exact value, reset.
  const synth::MappingValue shown = shown_value(inputs, macro);
  stacked_scope(ui, ui::Id::make("macro-value"), true, [&](ui::Ui& line) {
    // The slider and the exact field both start from the `shown` value taken above, so a slider
    // movement in this frame is not mistaken for a change typed into the field.
    draw_macro_value_slider(line, state, macro.id, shown, edits);
    synth::MappingValue exact = shown;
    ColdNumberSpec spec = cold_tagged_spec(macro_name("macro-value:", macro.id), {macro.id},
                                           !shown.is_binary64(), 0.0, 1.0);
    // mapping_field stands first because it also draws the field. A commit that leaves the same
    // bits is dropped. Otherwise a running gesture is ended first, so the typed value goes out as
    // its own batch and not as part of a drag.
    if (mapping_field(line, state, panel, std::move(spec), exact) && !same_mapping(exact, shown)) {
      end_gesture(state.active_gesture, edits);
      queue_control_batch(panel, edits, "Macro value",
                          {macro_control(macro.id, exact.is_binary64(), exact.widened())});
    }
    const ui::Response reset = plain_button(line, workbench_text(catalogue, "Reset"));
    record_named_widget_owned(edits, macro_name("macro-reset:", macro.id), reset);
    if (reset.clicked && editable) {
      end_gesture(state.active_gesture, edits);
      // A reset means 0.0, in the precision of the document's mapping.
      queue_control_batch(panel, edits, "Reset macro",
                          {macro_control(macro.id, mapping_binary64(inputs.document), 0.0)});
    }
  });

  // 5. Routes.
  synth::MacroSpec copy = macro;
  // `copy` only collects what the depth fields write; `macro` stays as it was for comparison. Each
  // edit below starts from a fresh copy of `macro`, so it carries the change of one route. The
  // document is not altered during the loop, so the indexes hold to the end.
  for (std::size_t i = 0; i < macro.routes.size(); ++i) {
    bool remove = false;
    stacked_scope(ui, ui::Id::make("macro-route").with(i), true, [&](ui::Ui& line) {
      const synth::MacroRoute& route = macro.routes[i];
      weak_line(line, fmt::format("#{} {} depth", route.target.node,
                                  route_parameter_name(catalogue, inputs.document, route.target)));
      ColdNumberSpec spec =
          cold_tagged_spec(fmt::format("macro-route-depth:{}:{}", macro.id, i), {macro.id, i},
                           !route.depth.is_binary64(), -kDepthLimit, kDepthLimit);
      mapping_field(line, state, panel, std::move(spec), copy.routes[i].depth);
      const ui::Response removed = plain_button(line, workbench_text(catalogue, "Remove route"));
      record_named_widget_owned(edits, fmt::format("macro-route-remove:{}:{}", macro.id, i),
                                removed);
      // Noted inside the scope and handled after it. Removal is tested first, so a depth committed
      // in the same frame on a route being removed queues no edit of its own.
      remove = removed.clicked && editable;
    });
    if (remove) {
      synth::MacroSpec without = macro;
      // Later routes move up by one: after removing route 1 of 0, 1 and 2, the former route 2 is
      // route 1. Route widgets are named by index and follow the position, not the route.
      without.routes.erase(without.routes.begin() + static_cast<std::ptrdiff_t>(i));
      queue_authored_edit(panel, edits, "Remove macro route",
                          sound::DesignEdit{sound::DesignEdit::ReplaceMacro{std::move(without)}});
    } else if (!same_mapping(copy.routes[i].depth, macro.routes[i].depth) && editable) {
      synth::MacroSpec changed = macro;
      changed.routes[i].depth = copy.routes[i].depth;
      queue_authored_edit(panel, edits, "Macro route depth",
                          sound::DesignEdit{sound::DesignEdit::ReplaceMacro{std::move(changed)}});
    }
  }

  // 6. New route.
  const synth::NodeSpec* selected =
      inputs.selected_module ? macro_node(inputs.document, *inputs.selected_module) : nullptr;
  // Null covers both no selection and a selected id that the document does not contain. The target
  // is cleared then, so a parameter picked earlier is not carried over to the next module.
  if (selected != nullptr) {
    draw_macro_route_target(ui, inputs, state, edits, macro, *selected);
  } else {
    clear_macro_target(state);
    weak_line(ui, workbench_text(catalogue, kSelectModuleForRouteText));
  }

  // 7, 8. Remove, separator.
  const ui::Response remove = plain_button(ui, workbench_text(catalogue, "Remove macro"));
  record_named_widget_owned(edits, macro_name("macro-remove:", macro.id), remove);
  if (remove.clicked && editable) {
    queue_authored_edit(panel, edits, "Remove macro",
                        sound::DesignEdit{sound::DesignEdit::RemoveMacro{macro.id}});
  }
  macro_separator(ui);
}

void draw_macro_value_slider(ui::Ui& ui, MacroPanelState& state, synth::MacroId id,
                             const synth::MappingValue& value, WorkbenchFrameEdits& edits) {
  ui::SliderOptions options;
  options.id = ui.id().with(macro_name("macro:", id));
  options.width = 140.0f;
  ui::Response response;
  double next = value.widened();
  // The slider runs in the value's own precision, so a binary32 macro steps through floats and the
  // number sent is one that it can store.
  if (value.is_binary64()) {
    response = ui::slider_f64(ui, next, 0.0, 1.0, options);
  } else {
    float narrow = static_cast<float>(value.widened());
    response = ui::slider_f32(ui, narrow, 0.0f, 1.0f, options);
    next = narrow;
  }
  record_named_widget_owned(edits, macro_name("macro:", id), response);
  // A disabled slider is still drawn and recorded, but its response must not begin a gesture or
  // queue an adjustment.
  if (!ui.ctx().enabled()) return;
  if (response.drag_started) begin_macro_gesture(state.active_gesture, edits, id);
  if (response.changed) {
    // A change can come without a drag start, as from a click or a key, so the gesture is begun
    // here as well. It has to precede the intent, which belongs inside it.
    begin_macro_gesture(state.active_gesture, edits, id);
    edits.intents.push_back(WorkbenchIntent{
        WorkbenchIntent::ControlAdjust{macro_control(id, value.is_binary64(), next)}});
    // With no pointer holding the slider, no later release would end the gesture, so a single step
    // closes it at once.
    if (!held(response)) end_gesture(state.active_gesture, edits);
  }
  // The release of a press that never became a drag ends it too.
  if (response.drag_stopped || response.lost_focus || response.clicked) {
    end_gesture(state.active_gesture, edits);
  }
}

void draw_macro_route_target(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                             WorkbenchFrameEdits& edits, const synth::MacroSpec& macro,
                             const synth::NodeSpec& node) {
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(context);
  // The target module, parameter and depth are one set shared by all macro rows, so a parameter
  // picked in one row shows in the others. A parameter belongs to one module's kind, hence the
  // clearing when the selection moves.
  if (state.target_module != node.id) {
    clear_macro_target(state);
    state.target_module = node.id;
  }
  // The module may keep its id while its kind or the parameter's eligibility no longer fits the
  // choice. Dropping such a choice here also guarantees that the label lookup below finds a
  // descriptor.
  if (macro_target_chosen(state) && !jack_capable(node.kind, state.target_parameter)) {
    clear_macro_target(state);
  }
  // The parameter choice and the depth share a line; the Add button takes the
  // line below, where its label has the editor's whole width.
  stacked_scope(ui, ui::Id::make("macro-new-route"), true, [&](ui::Ui& line) {
    // 1, 2. The parameter choice.
    std::string closed(workbench_text(catalogue, "Choose parameter"));
    if (macro_target_chosen(state)) {
      closed = std::string(workbench_text(
          catalogue,
          synth::parameter_descriptor_for(node.kind, state.target_parameter)->label.text()));
    }
    const ui::Response combo =
        ui::combo_box(line, line.id().with("route-target"), closed, 160.0f, [&](ui::Ui& list) {
          for (const synth::ParameterDescriptor& descriptor :
               synth::parameter_catalog_for_node(node.kind)) {
            // The same eligibility test as in jack_capable; if the two differed, an entry could be
            // picked here and dropped again in the next frame.
            if (!parameter_is_target_eligible(descriptor)) continue;
            const std::string key = synth::parameter_name(descriptor.key);
            const std::string text = fmt::format(
                "{} \u00B7 {}", workbench_text(catalogue, descriptor.label.text()), key);
            // Picking an entry writes straight into the panel state. Nothing is queued until the
            // route is added.
            const ui::Response entry = ui::selectable_value(
                list, list.id().with(key), state.target_parameter, descriptor.key, text);
            record_named_widget_owned(
                edits, fmt::format("macro-target-choice:{}:{}:{}", macro.id, node.id, key), entry);
          }
        });
    record_named_widget_owned(edits, macro_name("macro-target:", macro.id), combo);
    // 3. The depth.
    ColdNumberSpec spec =
        cold_tagged_spec("macro-new-depth", {macro.id, state.generation},
                         !state.new_route_depth.is_binary64(), -kDepthLimit, kDepthLimit);
    // A committed depth stays in the panel state and makes no edit; the return value is not
    // needed.
    mapping_field(line, state, inputs.panel, std::move(spec), state.new_route_depth);
  });
  // 4. Add.
  const bool valid = macro_target_chosen(state);
  // `valid` is taken after the combo box has run, so a parameter chosen in this frame enables the
  // button at once.
  context.begin_disabled(!valid);
  const ui::Response add =
      plain_button(ui, workbench_text(catalogue, "Add route to selected module"));
  context.end_disabled();
  record_named_widget_owned(edits, macro_name("macro-route-add:", macro.id), add);
  if (!add.clicked || !valid || inputs.panel.read_only) return;
  // The whole macro is replaced by a copy with the route at the end, so existing route indexes do
  // not move. Target and depth stay chosen afterwards.
  synth::MacroSpec copy = macro;
  copy.routes.push_back(synth::MacroRoute{synth::ParameterKey{node.id, state.target_parameter},
                                          state.new_route_depth});
  queue_authored_edit(inputs.panel, edits, "Add macro route",
                      sound::DesignEdit{sound::DesignEdit::ReplaceMacro{std::move(copy)}});
}

// ---- the bar ---------------------------------------------------------------------

void macro_bar_show(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                    WorkbenchFrameEdits& edits) {
  const Rect max = ui.max_rect();
  // The bar spans only the visible part of its room, so the launcher at the right end stays in
  // view when the parent is clipped.
  const float left = std::max(max.min.x, ui.clip_rect().min.x);
  const float right = std::min(max.max.x, ui.clip_rect().max.x);
  const float width = std::max(right - left, 0.0f);
  const Rect row = ui.allocate({width, kMacroBarHeight});
  const float x0 = row.min.x;
  const float x1 = row.max.x;
  const float y0 = row.min.y;
  const float y1 = row.max.y;
  if (!ui.is_sizing_pass()) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
    ui.painter().rect_filled(
        row, {},
        kit::kit_color_lerp(theme.surface, ui::Color32::black(), theme.dark ? 0.24f : 0.03f));
    ui.painter().line_segment(
        {x0, y0 + 0.5f}, {x1, y0 + 0.5f},
        {1.0f, ui::Color32::from_premultiplied(0, 0, 0, theme.dark ? 48 : 14)});
  }
  // The pad grows with the bar and stops at 12: a width of 200 gives 8, and 300 or more gives 12.
  // For a bar from 0 to 1000 the launcher covers 960 to 988 and the strip 12 to 952. The max calls
  // keep both from turning inside out in a very narrow bar, where the strip shrinks to zero width.
  const float pad = std::min((x1 - x0) * 0.04f, 12.0f);
  const float launcher_right = std::max(x0, x1 - pad);
  const float launcher_left = std::max(x0, launcher_right - 28.0f);
  const float mid = (y0 + y1) / 2.0f;
  pane_area_show(ui, "macro-editor-launcher",
                 {{launcher_left, mid - 14.0f}, {launcher_right, mid + 14.0f}},
                 [&](ui::Ui& area, Rect) { draw_macro_editor_launcher(area, state, edits); });
  pane_area_show(ui, "macro-performance-controls",
                 {{x0 + pad, y0}, {std::max(x0 + pad, launcher_left - 8.0f), y1}},
                 [&](ui::Ui& area, Rect) { draw_macro_strip(area, inputs, state, edits); });
}

void draw_macro_editor_launcher(ui::Ui& ui, MacroPanelState& state, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  kit::KitIconButton button;
  button.tooltip = std::string(workbench_text(catalogue, kEditMacrosText));
  button.icon = kit::KitIcon::SlidersHorizontal;
  button.size = kit::IconButtonSize::Auto;
  const ui::Response response = kit::kit_icon_button_show(ui, button);
  record_named_widget(edits, "macro-editor-open", response);
  // Stored in every draw, because macro_editor_window_show works out its opening position from it.
  state.launcher_rect = response.rect;
  if (response.clicked) state.editor_open = true;
}

void draw_macro_strip(ui::Ui& ui, const MacroViewInputs& inputs, MacroPanelState& state,
                      WorkbenchFrameEdits& edits) {
  settle_macro_panel_against_baseline(state, ui, inputs, edits);
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(context);
  const std::vector<synth::MacroSpec>& macros = inputs.document.macros;
  std::vector<float> widths;
  widths.reserve(macros.size());
  float total = 0.0f;
  for (const synth::MacroSpec& macro : macros) {
    // Measured from the translated name, the same text the fader shows. Widths are collected
    // before drawing because the scroll range needs their total.
    widths.push_back(macro_fader_width(ui, workbench_text(catalogue, macro.name)));
    total += widths.back();
  }
  // The check for an empty list matters: size() - 1 is unsigned and would wrap to a huge number.
  if (!macros.empty()) total += kStripSpacing * static_cast<float>(macros.size() - 1);

  const Rect area = ui.max_rect();
  const Rect viewport{area.min, {area.max.x, area.max.y}};
  const float content_width = std::max(viewport.width(), total);
  // The faders get 38 to 46 units of height and are centred: a viewport of 60 leaves 7 above and
  // below, while one of 30 lets them stick out by 4 on each side, where the clip cuts them off.
  const float height = std::clamp(viewport.height(), 38.0f, 46.0f);
  const ui::Response view =
      context.interact(viewport, ui.id().with("sound-macro-strip"), ui::Sense::hover());
  // Three faders of 148 with two gaps of 14 need 472; in a viewport of 400 the overflow is 72, so
  // strip_scroll runs from 0 to 72. With room to spare it is 0 and the strip stays put.
  const float overflow = std::max(content_width - viewport.width(), 0.0f);
  if (view.hovered && overflow > 0.0f) {
    // The wheel is consumed only while the strip is hovered and has something to scroll; otherwise
    // it is left for others. A horizontal movement wins, and a vertical one serves as its
    // substitute.
    const Vec2 wheel = context.consume_scroll();
    state.strip_scroll -= wheel.x != 0.0f ? wheel.x : wheel.y;
  }
  // Clamped in every frame and not just after a wheel turn, so the strip moves back into range
  // when macros are removed or the bar grows.
  state.strip_scroll = std::clamp(state.strip_scroll, 0.0f, overflow);
  record_named_widget(edits, "sound-macro-viewport", view);
  const float top = viewport.min.y + (viewport.height() - height) / 2.0f;
  const Rect content{{viewport.min.x - state.strip_scroll, top},
                     {viewport.min.x - state.strip_scroll + content_width, top + height}};
  ui.scope(ui::Id::make("sound-macro-strip"), content, [&](ui::Ui& strip) {
    // Scrolled content starts left of the viewport and may end right of it; the clip keeps it from
    // painting over the launcher.
    strip.set_clip_rect(viewport);
    strip.set_horizontal(true);
    context.begin_disabled(inputs.panel.read_only);
    if (macros.empty()) {
      strip.allocate({0.0f, (height - 16.0f) / 2.0f});
      weak_line(strip, workbench_text(catalogue, kEditMacrosText));
    }
    float x = content.min.x;
    for (std::size_t i = 0; i < macros.size(); ++i) {
      const synth::MacroSpec& macro = macros[i];
      const Rect cell{{x, content.min.y}, {x + widths[i], content.max.y}};
      strip.scope(ui::Id::make("sound-macro").with(macro.id), cell, [&](ui::Ui& inner) {
        inner.set_clip_rect(viewport);
        draw_macro_fader(inner, state, macro.id, shown_value(inputs, macro),
                         workbench_text(catalogue, macro.name), widths[i], edits);
      });
      x += widths[i] + kStripSpacing;
    }
    context.end_disabled();
  });
}

// Room is kept for "100%", the longest text a value between 0 and 1 can show, so the width does
// not jump as the value moves. A name of 100 and a percentage of 30 give 146, which is raised to
// the minimum of 148; long names stop at 210.
float macro_fader_width(const ui::Ui& ui, std::string_view name) {
  const ui::Fonts& fonts = ui.ctx().fonts();
  const float name_width =
      ui::layout_text(fonts, name, ui::FontId{11.4f, "proportional"}, ui::Color32::white())->size.x;
  const float percent =
      ui::layout_text(fonts, "100%", ui::FontId{10.8f, "monospace"}, ui::Color32::white())->size.x;
  return std::clamp(std::ceil(name_width + percent + 16.0f), 148.0f, 210.0f);
}

void draw_macro_fader(ui::Ui& ui, MacroPanelState& state, synth::MacroId id,
                      const synth::MappingValue& value, std::string_view label, float width,
                      WorkbenchFrameEdits& edits) {
  ui::Context& context = ui.ctx();
  // Clamped for display only. The comparison further down uses the unclamped value, so a stored
  // 1.5 shown as 100% still counts as changed when the fader reports 1.0.
  const double v = std::clamp(value.widened(), 0.0, 1.0);
  double edited = v;
  FaderDescription fader{
      fmt::format("sound-macro-fader:{}", id),
      std::isfinite(width) ? std::max(width, kFaderMinimumWidth) : kFaderMinimumWidth,
      0.0,
      1.0,
      edited,
      {},
      {},
      std::nullopt,
      false,
      std::string(label),
      macro_fader_percent_text(v)};
  const ui::Response response = fader_show(fader, ui);
  kit::detail::hover_text_show(context, response, fmt::format("{}: {:.1f}%", label, v * 100.0));
  record_named_widget_owned(edits, macro_name("sound-macro:", id), response);
  if (!context.enabled()) return;
  if (response.drag_started) begin_macro_gesture(state.active_gesture, edits, id);
  if (response.changed) {
    const double r = std::clamp(edited, 0.0, 1.0);
    // Compared by bits at the stored precision. For a binary32 macro at 0.5, a result of
    // 0.50000001 rounds to the same float and queues nothing, so movements too small to store make
    // no adjustments.
    const bool differs =
        value.is_binary64()
            ? std::bit_cast<std::uint64_t>(r) != std::bit_cast<std::uint64_t>(value.widened())
            : std::bit_cast<std::uint32_t>(static_cast<float>(r)) !=
                  std::bit_cast<std::uint32_t>(static_cast<float>(value.widened()));
    if (differs) {
      begin_macro_gesture(state.active_gesture, edits, id);
      edits.intents.push_back(WorkbenchIntent{
          WorkbenchIntent::ControlAdjust{macro_control(id, value.is_binary64(), r)}});
      if (!held(response)) end_gesture(state.active_gesture, edits);
    }
  }
  // The release of a press that never became a drag ends it too.
  if (response.drag_stopped || response.lost_focus || response.clicked) {
    end_gesture(state.active_gesture, edits);
  }
}

// Rounds to whole percent, so 0.426 reads "43%"; the hover text of the fader keeps one decimal.
std::string macro_fader_percent_text(double value) { return fmt::format("{:.0f}%", value * 100.0); }

}  // namespace veltrane::workbench
