/*
 * Lays out the rows for a module's parameters and turns what the user does in them into authored
 * edits. parameter_filter_list_show stacks the filter field, an optional segment editor and a
 * scrolling list in one given height; the list calls draw_physical_parameter_rows for the visible
 * range, which gives each row its own scope and calls draw_parameter_exact_row. Slider and number
 * field both end in queue_parameter_edit, which picks the edit kind from the module's precision.
 * State that outlives a frame (open flags, slider previews, measured editor height) sits in the
 * context's memory under ids, so the ids must stay the same from frame to frame.
 */
#include "app/workbench/panels/parameter_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "app/workbench/graph/window.hpp"
#include "app/workbench/panels/inspector/compiled_boundaries.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {
namespace {

constexpr std::string_view kFilterHint = "Find a parameter or index";
constexpr float kLineHeight = 28.0f;
constexpr float kPrecisionWidth = 56.0f;
constexpr float kActionsWidth = 28.0f;
constexpr float kExactWidth = 96.0f;
constexpr float kUnitWidth = 68.0f;
// Menu rows are at least 200 wide, plus the popup's frame.
constexpr float kActionsMenuWidth = 216.0f;

// What a slider drag shows until it is released.
struct SliderPreview {
  // In the parameter's own units, not the slider's 0..1 position; normalized_parameter_slider
  // converts it.
  float value = 0.0f;
};

// With prefix "slider" and node 7 this gives "slider:7:" followed by the parameter's name.
// Recorded widget names and popup ids are built from it, so two modules of the same kind do not
// share a popup.
std::string widget_name(std::string_view prefix, synth::NodeId node, synth::ParameterId key) {
  return fmt::format("{}:{}:{}", prefix, node, synth::parameter_name(key));
}

// A click on the precision text opens what the compiled program makes of
// the parameter.
void precision_boundaries_popup_show(ui::Ui& ui, const ParameterRowInputs& inputs,
                                     const synth::NodeSpec& node,
                                     const synth::ParameterDescriptor& descriptor,
                                     const ui::Response& text) {
  ui::Context& context = ui.ctx();
  const ui::Id popup = ui::popup_id(widget_name("compiled-boundaries", node.id, descriptor.key));
  // The text cell itself senses only hover, so the click is sensed by a second interaction over
  // the same rectangle with its own id.
  const ui::Response click =
      context.interact(text.rect, ui.id().with("precision-click"), ui::Sense::click_only());
  if (click.clicked) {
    if (ui::is_popup_open(context, popup)) {
      ui::close_popup(context, popup);
    } else {
      ui::open_popup(context, popup);
    }
  }
  // The boundaries are worked out on each frame the popup is open and not at all while it is
  // closed. With no program, or no boundaries for this parameter, nothing is drawn.
  if (!ui::is_popup_open(context, popup)) return;
  const synth::SharedProgram& program = inputs.panel.session.current.patch();
  if (!program) return;
  const auto bounds = compiled_control_boundaries(*program, node.id, descriptor.key);
  if (!bounds) return;
  ui::popup_below(context, popup, click, [&](ui::Ui& body) {
    draw_compiled_control_boundaries(body, inputs.catalogue, *bounds);
  });
}

}  // namespace

std::string_view parameter_precision_text(const synth::NodeSpec& node) {
  return node.parameters.domain() == synth::ParameterDomain::Binary64 ? "64-bit" : "32-bit";
}

synth::ParameterValue node_parameter_value(const synth::NodeSpec& node,
                                           const synth::ParameterDescriptor& descriptor) {
  if (auto value = synth::parameter_values_get(node.parameters, descriptor.key)) return *value;
  // The default is put in the module's domain because draw_parameter_exact_row takes the domain of
  // its slider edits, and of the exact field, from the value returned here.
  if (node.parameters.domain() == synth::ParameterDomain::Binary64) {
    return synth::ParameterValue::binary64(static_cast<double>(descriptor.default_value));
  }
  return synth::ParameterValue::binary32(descriptor.default_value);
}

void queue_parameter_edit(const ParameterRowInputs& inputs, const synth::NodeSpec& node,
                          const synth::ParameterDescriptor& descriptor,
                          const synth::ParameterValue& value) {
  const std::string label = fmt::format("Edit parameter {}", descriptor.label.text());
  // The module's domain picks the edit kind, not the domain of the value. A value of the other
  // domain is converted on the way: a 64-bit 0.1 queued for a 32-bit module leaves as the nearest
  // float.
  sound::DesignEdit edit = node.parameters.domain() == synth::ParameterDomain::Binary64
                               ? sound::DesignEdit{sound::DesignEdit::Parameter64{
                                     node.id, descriptor.key, value.widened()}}
                               : sound::DesignEdit{sound::DesignEdit::Parameter32{
                                     node.id, descriptor.key, static_cast<float>(value.widened())}};
  queue_authored_edit(inputs.panel, inputs.edits, label, std::move(edit));
}

// The two lines of a row take 28 + 2 + 28 = 58, so they fit whole once the interaction height is
// at least 2. At 20 the row is 76 high and 18 of it stays free below the second line.
float parameter_row_height(const ui::Ui& ui) { return ui.style()->spacing.interact_size.y + 56.0f; }

void draw_parameter_exact_row(ui::Ui& ui, const ParameterRowInputs& inputs,
                              const synth::NodeSpec& node,
                              const synth::ParameterDescriptor& descriptor) {
  ui::Context& context = ui.ctx();
  const ui::Rect rect = ui.max_rect();
  const float spacing = ui.style()->spacing.item_spacing.x;
  const synth::ParameterValue current = node_parameter_value(node, descriptor);
  // A read-only panel still draws the whole row; this flag disables the slider and the exact field
  // and keeps either from queuing an edit.
  const bool editable = !inputs.panel.read_only;

  // First line: label, precision and the actions button at the right edge.
  const ui::Rect top{rect.min, {rect.max.x, rect.min.y + kLineHeight}};
  // The label gets what the fixed columns leave. For a row 400 wide and a spacing of 8 that is 400
  // - 56 - 28 - 16 = 300, which puts the precision at 308 to 364 and the button at 372 to 400. A
  // row too narrow for the columns gives a label of width 0, not a negative one.
  const float label_width =
      std::max(top.width() - kPrecisionWidth - kActionsWidth - 2.0f * spacing, 0.0f);
  const std::string_view label = workbench_text(inputs.catalogue, descriptor.label.text());
  const ui::Response label_response =
      fixed_width_label_cell(ui, ui.id().with("label"), label, label_width);
  kit::detail::hover_text_show(context, label_response,
                               parameter_range_tooltip(inputs.catalogue, descriptor));
  ui.scope(ui::Id::make("precision"), {{top.min.x + label_width + spacing, top.min.y}, top.max},
           [&](ui::Ui& cell) {
             const ui::Response text = fixed_width_label_cell(
                 cell, cell.id().with("text"), parameter_precision_text(node), kPrecisionWidth);
             precision_boundaries_popup_show(cell, inputs, node, descriptor, text);
           });
  const std::string actions_name = widget_name("parameter-actions", node.id, descriptor.key);
  // The button, the popup and the menu body share this id; it is handed on in ParameterActionsRow
  // so that the menu can close itself.
  const ui::Id popup = ui::popup_id(actions_name);
  ui.scope(ui::Id::make("actions"), {{top.max.x - kActionsWidth, top.min.y}, top.max},
           [&](ui::Ui& cell) {
             kit::KitButton button;
             button.label = "\u2026";
             button.variant = kit::ButtonVariant::Ghost;
             const ui::Response response = kit::kit_button_show(cell, button);
             record_named_widget_owned(inputs.edits, actions_name, response);
             kit::detail::hover_text_show(
                 context, response,
                 fmt::format("{} {}", workbench_text(inputs.catalogue, "Actions for"), label));
             if (response.clicked) {
               if (ui::is_popup_open(context, popup)) {
                 ui::close_popup(context, popup);
               } else {
                 ui::open_popup(context, popup);
               }
             }
             if (inputs.actions_menu && ui::is_popup_open(context, popup)) {
               // The row points at the descriptor and does not copy it, so a menu body that keeps
               // the row past this call also depends on the descriptor staying alive.
               const ParameterActionsRow row{node.id, descriptor.key, &descriptor, popup};
               // Right-aligned under the button, so a row at the window's edge
               // keeps its menu on screen.
               ui::Response anchor = response;
               // With the button's right edge at 1000 the menu starts at 784. With the edge at 150
               // it would start at -66, so the left edge of the screen is used instead.
               anchor.rect.min.x =
                   std::max(response.rect.max.x - kActionsMenuWidth, context.screen_rect().min.x);
               ui::popup_below(context, popup, anchor,
                               [&](ui::Ui& menu) { inputs.actions_menu(menu, row); });
             }
           });

  // Second line: slider, exact field and unit.
  const float second = top.max.y + 2.0f;
  // The bottom is cut at the row's own edge, so a row given less height shrinks its second line
  // and does not run into the row below.
  const ui::Rect bottom{{rect.min.x, second},
                        {rect.max.x, std::min(rect.max.y, second + kLineHeight)}};
  const std::string_view unit = parameter_unit_label(inputs.catalogue, descriptor);
  // One column for every row's unit, so the fields line up.
  const float unit_width = kUnitWidth;
  // In a row from 0 to 400 with a spacing of 8 the slider ends at 400 - 96 - 68 - 16 = 220. In a
  // very narrow row it keeps a width of 1, and the field and unit are pushed to the right.
  const float slider_right =
      std::max(bottom.max.x - kExactWidth - unit_width - 2.0f * spacing, bottom.min.x + 1.0f);
  const std::string slider_name = widget_name("slider", node.id, descriptor.key);
  const ui::Id slider_id = ui.id().with(slider_name);
  // Read before the slider is drawn, because during a drag the slider has to show the preview; the
  // module's stored value has not changed yet.
  const std::optional<SliderPreview> preview = context.memory().get_temp<SliderPreview>(slider_id);
  ui.scope(ui::Id::make("slider"), {bottom.min, {slider_right, bottom.max.y}}, [&](ui::Ui& cell) {
    const float shown = preview ? preview->value : static_cast<float>(current.widened());
    const ParameterSliderResult slider = normalized_parameter_slider(
        cell, descriptor, slider_id, shown, editable, inputs.sample_rate_hz);
    record_named_widget_owned(inputs.edits, slider_name, slider.response);
    // A screen reader reads the row's label and the value the slider shows.
    kit::detail::describe_widget(context, slider.response, "slider", label);
    if (ui::AccessNode* access = context.accessibility_node(slider.response.id)) {
      access->disabled = access->disabled || !editable;
      // Uses this frame's new value when there is one, so the reported number does not lag a frame
      // behind the drag.
      access->numeric_value = static_cast<double>(slider.edit.value_or(shown));
    }
    // The preview of earlier frames stands unless this frame brings a newer value. The frame of
    // the release may bring none, and the dragged value is then taken from the preview.
    std::optional<float> pending = preview ? std::optional<float>(preview->value) : std::nullopt;
    if (slider.edit) pending = *slider.edit;
    // While held the slider only previews; the release writes once.
    if (pending && editable && slider.response.is_pointer_button_down_on &&
        !slider.response.drag_stopped) {
      context.memory().insert_temp(slider_id, SliderPreview{*pending});
      return;
    }
    // Reached when no held drag is in progress, which includes the release and a panel that turned
    // read-only during a drag. Without the removal the row would go on showing the preview in
    // place of the stored value.
    context.memory().remove<SliderPreview>(slider_id);
    if (!pending || !editable) return;
    // The slider works in floats, so in a 64-bit module its value is a widened float; finer values
    // come from the exact field.
    const synth::ParameterValue value =
        current.domain() == synth::ParameterDomain::Binary64
            ? synth::ParameterValue::binary64(static_cast<double>(*pending))
            : synth::ParameterValue::binary32(*pending);
    // A drag that ends on the stored value queues nothing and so adds no empty edit.
    if (!(value == current)) queue_parameter_edit(inputs, node, descriptor, value);
  });
  ui.scope(ui::Id::make("exact"), {{slider_right + spacing, bottom.min.y}, bottom.max},
           [&](ui::Ui& cell) {
             // Places the unit to the right of the field.
             cell.set_horizontal(true);
             ExactParameterRequest request;
             request.current = current;
             request.descriptor = &descriptor;
             request.read_only = !editable;
             request.name = widget_name("parameter", node.id, descriptor.key);
             // Node, parameter kind and index identify the field's draft, since all rows share one
             // set of drafts.
             request.key = {node.id, descriptor.key.kind_number(), descriptor.key.index};
             const ExactParameterResult exact = edit_exact_parameter_value(
                 cell, inputs.drafts, inputs.panel.session.revision, request);
             kit::detail::describe_widget(context, exact.response, "drag value", label);
             if (ui::AccessNode* access = context.accessibility_node(exact.response.id)) {
               access->disabled = access->disabled || !editable;
               // This is the stored value; text still being typed is not reported until it is
               // committed.
               access->numeric_value = current.widened();
             }
             if (exact.edit) queue_parameter_edit(inputs, node, descriptor, *exact.edit);
             // A parameter without a unit leaves its column blank. The slider's right edge was
             // computed with the column included, so the fields of all rows still line up.
             if (!unit.empty()) {
               const ui::Response unit_response =
                   fixed_width_label_cell(cell, cell.id().with("unit"), unit, unit_width);
               kit::detail::hover_text_show(
                   context, unit_response,
                   parameter_unit_explanation(inputs.catalogue, descriptor.unit));
             }
           });
}

void draw_physical_parameter_rows(ui::Ui& ui, std::size_t first, std::size_t end,
                                  std::span<const synth::ParameterDescriptor* const> parameters,
                                  const synth::NodeSpec& node, const ParameterRowInputs& inputs,
                                  float row_height) {
  // The rows above keep the automatic ids they would have had when drawn.
  for (std::size_t i = 0; i < first; ++i) ui.next_auto_id();
  const ui::Rect area = ui.max_rect();
  // The range may reach past the list: an end of 12 with 10 parameters draws up to index 9.
  end = std::min(end, parameters.size());
  for (std::size_t i = first; i < end; ++i) {
    const synth::ParameterDescriptor& descriptor = *parameters[i];
    // Offsets count from the first drawn row, not from the start of the list. With first = 20 and
    // a row height of 76, row 22 lies 152 below the top of the area.
    const float top = area.min.y + static_cast<float>(i - first) * row_height;
    const ui::Rect rect{{area.min.x, top}, {area.max.x, top + row_height}};
    ui.next_auto_id();
    // The id comes from the parameter and the node, not from the row's position, so a row that
    // moves when the filter changes keeps its own slider and field state.
    const ui::Id salt = ui::Id::make("physical-parameter")
                            .with(synth::parameter_name(descriptor.key))
                            .with(static_cast<std::uint64_t>(node.id));
    ui.scope(salt, rect,
             [&](ui::Ui& row) { draw_parameter_exact_row(row, inputs, node, descriptor); });
  }
}

// The id depends on the id of the given area. The flag is shared only if the toggle's memory_id
// was made from an area with the same id as the one passed to parameter_filter_list_show.
ui::Id parameter_filter_open_id(const ui::Ui& ui, synth::NodeId node) {
  return ui.id().with("inspector-filter-open").with(static_cast<std::uint64_t>(node));
}

bool draw_parameter_filter_toggle(ui::Ui& ui, const kit::Catalogue& catalogue, bool& active_mark,
                                  ui::Id memory_id, WorkbenchFrameEdits& edits) {
  ui::Context& context = ui.ctx();
  bool open = context.memory().get_temp<bool>(memory_id).value_or(false);
  kit::KitButton button;
  button.label = std::string(workbench_text(catalogue, kFilterHint));
  button.variant = kit::ButtonVariant::Ghost;
  // The button is drawn before the click is handled, so its selected look follows a click one
  // frame later, while the returned flag already has the new state.
  button.selected = open || active_mark;
  const ui::Response response = kit::kit_button_show(ui, button);
  record_named_widget(edits, "parameter-filter-toggle", response);
  if (response.clicked) {
    // Only the open flag is flipped: a click while the button is lit by active_mark alone opens
    // the filter and leaves the mark set.
    open = !open;
    if (!open) active_mark = false;
    context.memory().insert_temp(memory_id, open);
  }
  return open;
}

// The result points into the kind's catalogue and copies no descriptors, so it is meant for use
// within the frame. The query must already be in lower case.
std::vector<const synth::ParameterDescriptor*> filtered_node_parameters(
    const kit::Catalogue& catalogue, const synth::NodeSpec& node, std::string_view query) {
  std::vector<const synth::ParameterDescriptor*> kept;
  for (const synth::ParameterDescriptor& descriptor :
       synth::parameter_catalog_for_node(node.kind)) {
    if (matches_parameter_query(query, catalogue, ParameterEntry{descriptor.label, descriptor})) {
      kept.push_back(&descriptor);
    }
  }
  return kept;
}

void parameter_filter_list_show(ui::Ui& ui, const ParameterRowInputs& inputs,
                                ConnectionsInspectorState& inspector, const synth::NodeSpec& node,
                                float available_height, const SegmentEditorHook& segment_editor) {
  ui::Context& context = ui.ctx();
  // The lower edge of what was drawn in this area before the call, or the top of the area if
  // nothing was. The heights used below are measured from here, so earlier content is not charged
  // against available_height.
  const float start =
      ui.min_rect().max.y > ui.max_rect().min.y ? ui.min_rect().max.y : ui.max_rect().min.y;
  const float width = std::max(ui.max_rect().width(), 0.0f);
  const bool open =
      context.memory().get_temp<bool>(parameter_filter_open_id(ui, node.id)).value_or(false);
  // Text left in the filter keeps the field visible even when the toggle is closed, since the list
  // is still filtered by it.
  if (open || !inspector.filter_text.empty()) {
    ui::TextEditOptions options;
    options.id = ui.id().with("parameter-filter").with(static_cast<std::uint64_t>(node.id));
    options.hint = workbench_text(inputs.catalogue, kFilterHint);
    options.text_color = ui.style()->visuals.text_color();
    options.desired_width = width;
    options.interactive = true;
    const ui::Response field = ui::text_edit_singleline(ui, inspector.filter_text, options);
    record_named_widget(inputs.edits, "parameter-filter", field);
  }
  // The text is checked after the field was drawn, so the first typed letter hides the editor in
  // the same frame.
  if (node.kind.tag() == synth::NodeKindTag::FunctionGenerator && inspector.filter_text.empty() &&
      segment_editor) {
    const float used = std::max(ui.min_rect().max.y - start, 0.0f);
    const float room = std::max(available_height - used, 0.0f);
    bool follow = true;
    // The editor scrolls within the room left when it is taller: its
    // height is the one it took in the last layout.
    const std::string name = fmt::format("mseg-editor-scroll:{}", node.id);
    const ui::Id key = ui::Id::make(name).with("content-height");
    // Before the first measurement the editor is assumed to fill the room exactly.
    const float content = std::max(context.memory().get_temp<float>(key).value_or(room), 1.0f);
    const float visible = std::max(std::min(room, content), 1.0f);
    const float heights[1] = {content};
    float taken = content;
    const ui::ScrollOutput scrolled = ui::scroll_rows(
        ui, name, {width, visible}, std::span<const float>(heights, 1), 0.0f,
        [&](ui::Ui& rows, std::size_t first, std::size_t end) {
          // With no row in view the editor is not run; follow stays true and taken stays equal to
          // content, so the remembered height is kept.
          if (first >= end) return;
          // The cell is far taller than needed so that the editor can take its natural height,
          // which is then measured; a cell of the remembered height could limit it.
          const ui::Rect cell =
              ui::Rect::from_min_size(rows.max_rect().min, {rows.max_rect().width(), 100000.0f});
          rows.scope(ui::Id::make("mseg-editor").with(static_cast<std::uint64_t>(node.id)), cell,
                     [&](ui::Ui& editor) {
                       follow = segment_editor(editor, node, room);
                       taken = editor.min_rect().is_valid() ? editor.min_rect().height() : 0.0f;
                     });
          rows.allocate({rows.max_rect().width(), content});
        });
    // With a room of 400 and an editor that takes 520, the first frame lays out 400, stores 520
    // and asks for a repaint; the next scrolls 520 within 400. Once both heights agree no more
    // repaints are requested. A zero or non-finite height is not stored.
    if (std::isfinite(taken) && taken > 0.0f && taken != content) {
      context.memory().insert_temp(key, taken);
      context.request_repaint();
    }
    // The scroll area hands back no widget response here, so one is built by hand to record the
    // viewport. Its interaction part is cut to what is visible.
    ui::Response pane;
    pane.id = ui.id().with(name);
    pane.rect = scrolled.inner_rect;
    pane.interact_rect = scrolled.inner_rect.intersect(ui.clip_rect());
    pane.enabled = true;
    record_named_widget(inputs.edits, "mseg-editor-viewport", pane);
    // The editor can claim the section for itself: on false neither the list nor its viewport
    // record is made this frame.
    if (!follow) return;
  }
  const std::string query = lower_case_text(inspector.filter_text);
  const std::vector<const synth::ParameterDescriptor*> rows =
      filtered_node_parameters(inputs.catalogue, node, query);
  // Measured again because the filter field and the editor may have taken height since start. With
  // 600 available and 236 used, the list gets 364.
  const float used = ui.min_rect().max.y > start ? ui.min_rect().max.y - start : 0.0f;
  const float height = std::max(available_height - used, 0.0f);
  const float row_height = parameter_row_height(ui);
  const std::string name = fmt::format("parameters:{}", node.id);
  // All rows have the same height, so the scroll area can work out the visible range from the
  // count alone and rows out of view cost no drawing.
  const ui::ScrollOutput scroll = ui::scroll_rows(
      ui, name, {width, height}, row_height, rows.size(),
      [&](ui::Ui& list, std::size_t first, std::size_t end) {
        draw_physical_parameter_rows(list, first, end, rows, node, inputs, row_height);
      });
  ui::Response viewport;
  viewport.id = ui.id().with(name);
  viewport.rect = scroll.inner_rect;
  viewport.interact_rect = scroll.inner_rect.intersect(ui.clip_rect());
  viewport.enabled = true;
  record_named_widget(inputs.edits, "module-parameters-viewport", viewport);
}

}  // namespace veltrane::workbench
