/*
 * Draws the step editor of one sequencer module and returns at most one commit per frame.
 * show_sequencer_editor first clears what was staged, cancels or syncs the baseline and wipes
 * flagged field texts, and only then draws the tabs, run controls, pager and grid. The bars,
 * number fields, mode buttons and choices read the module but never write to it; they stage values
 * in the shared SequencerEditState, which is emptied into the result after the last control. A bar
 * drag lives there as a preview across frames and is staged on release. Changing the tab, page or
 * layout cancels it.
 */
#include "app/workbench/sequencer/sequencer_editor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/shell/input_queries.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/number_text.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::workbench {
namespace {

using ui::Rect;
using ui::Vec2;

constexpr float kSeparatorHeight = 6.0f;
// The position in each table is the parameter's number, so Play is 0, Skip 1 and Stop 2.
// Reordering the entries would relabel stored values, and sequencer_next_mode counts on exactly
// three modes.
constexpr std::array<std::string_view, 3> kModeNames{"Play", "Skip", "Stop"};
constexpr std::array<std::string_view, 3> kDirectionNames{"Forward", "Reverse", "Ping-pong"};
constexpr std::array<std::string_view, 2> kTraversalNames{"Once", "Loop"};

std::string name_of(synth::ParameterId key) { return synth::parameter_name(key); }

// Replaces the first braced field in the text and leaves a text without it unchanged. The text
// "Step {step}" with the field step and the value 4 gives "Step 4".
std::string fill(std::string_view text, std::string_view field, std::string_view value) {
  std::string out(text);
  std::string braced("{");
  braced.append(field);
  braced.append("}");
  if (const std::size_t at = out.find(braced); at != std::string::npos) {
    out.replace(at, braced.size(), value);
  }
  return out;
}

// Appends the module's number to a prefix, which keeps the scroll areas, grids and recorded widget
// names of different modules apart: "sequencer:steps:" and 7 give "sequencer:steps:7".
std::string numbered(std::string_view prefix, synth::NodeId module) {
  std::string name(prefix);
  name.append(std::to_string(module));
  return name;
}

ui::Color32 strong_text(const ui::Ui& ui) {
  return ui.style()->visuals.widgets.active.fg_stroke.color;
}
ui::Color32 weak_text(const ui::Ui& ui) { return ui.style()->visuals.weak_text_color; }

// One line of text in `color`, at least `width` wide.
ui::Response text_line(ui::Ui& ui, ui::Id id, std::string_view text, ui::Color32 color,
                       float width = 0.0f) {
  const auto galley = ui::layout_text(ui.ctx().fonts(), text, ui.style()->text_styles.body, color);
  // The line takes at least the style's interactive height, and the text is centred in it below,
  // so captions line up with the controls beside them.
  const Rect rect = ui.allocate({std::max(width, galley->size.x),
                                 std::max(galley->size.y, ui.style()->spacing.interact_size.y)});
  const ui::Response response = ui.ctx().interact(rect, id, ui::Sense::hover());
  // A sizing pass only measures, and a line outside the clip has nothing to show. Both cases still
  // allocate and interact above, so skipping the paint does not change the layout.
  if (!ui.is_sizing_pass() && ui.clip_rect().intersect(rect).is_valid()) {
    ui.painter().galley({rect.min.x, rect.center().y - galley->size.y / 2.0f}, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
  return response;
}

void separator(ui::Ui& ui, float width) {
  const Rect rect = ui.allocate({std::max(width, 0.0f), kSeparatorHeight});
  if (ui.is_sizing_pass()) return;
  ui.painter().line_segment({rect.min.x, rect.center().y}, {rect.max.x, rect.center().y},
                            ui.style()->visuals.widgets.noninteractive.bg_stroke);
}

ui::Response small_button(ui::Ui& ui, std::string_view text, bool selected,
                          float min_width = 0.0f) {
  kit::KitButton button;
  button.label = std::string(text);
  button.selected = selected;
  button.min_width = min_width;
  return kit::kit_button_show(ui, button);
}

// True only in a frame whose events hold a primary press. A button that is merely still held gives
// false, which keeps a cancelled drag from starting again under the same press.
bool primary_pressed_this_frame(const ui::Context& context) {
  for (const ui::InputEvent& event : context.events()) {
    if (const auto* button = std::get_if<input::PointerButtonEvent>(&event)) {
      if (button->button == ui::PointerButton::Primary && button->pressed) return true;
    }
  }
  return false;
}

// Width of the overlap between the layout rectangle and the clip. A layout from 0 to 300 with a
// clip from 50 to 200 gives 150, and two that do not overlap give 0 instead of a negative width.
float visible_width(const ui::Ui& ui) {
  const Rect max = ui.max_rect();
  const Rect clip = ui.clip_rect();
  return std::max(std::min(max.max.x, clip.max.x) - std::max(max.min.x, clip.min.x), 0.0f);
}

bool same_key(synth::ParameterId a, synth::ParameterId b) {
  return a.kind == b.kind && a.index == b.index;
}

// Matches by name through the kind's input list, so callers need no port number. A cable whose
// port number lies beyond that list is skipped before the number is used as an index.
bool cable_ends_at(const synth::Patch& patch, const synth::NodeSpec& module,
                   std::string_view port) {
  const auto inputs = synth::node_input_ports(module.kind);
  for (const synth::Cable& cable : patch.cables) {
    if (cable.to.node != module.id || cable.to.port >= inputs.size()) continue;
    if (inputs[cable.to.port].name == port) return true;
  }
  return false;
}

// ---- the grid's captures ---------------------------------------------------------

struct GridCaptures {
  // The references must outlive the grid's callbacks; editor_body_show builds the struct on its
  // stack and passes it down within the same call.
  const SequencerPanelContext& context;
  const kit::Catalogue& catalogue;
  SequencerEditState& state;
  WorkbenchFrameEdits& edits;
  bool editable = false;
  std::uint64_t length = 0;
  // The steps of the visible page as a half-open range, first included and end not. Both stay 0
  // until the page is settled, so the controls row and the clock status, which are drawn earlier,
  // must not read them.
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

// The popup edits the caller's range in place and stages nothing, so changing the view does not
// become a sound edit. Its id holds the module and the lane, which gives each lane a popup of its
// own.
void view_range_popup_show(ui::Ui& ui, const GridCaptures& c, std::uint32_t lane,
                           const ui::Response& anchor, SequencerViewRange& range) {
  const synth::NodeSpec& module = c.context.module;
  const ui::Id popup = ui.id().with("sequencer-range-popup").with(module.id).with(lane);
  if (anchor.clicked) ui::open_popup(ui.ctx(), popup);
  ui::popup_below(ui.ctx(), popup, anchor, [&](ui::Ui& body) {
    text_line(body, body.id().with("range-note"),
              workbench_text(c.catalogue, "View only · does not change step values"),
              body.style()->visuals.text_color());
    body.scope([&](ui::Ui& row) {
      row.set_horizontal(true);
      text_line(row, row.id().with("min-caption"), workbench_text(c.catalogue, "Min"),
                row.style()->visuals.text_color());
      ui::DragValueOptions options;
      options.id = row.id().with("range-min");
      options.speed = 0.1;
      const ui::Response min = ui::drag_value(row, range.min, options);
      std::string min_name = "sequencer:range-min:";
      min_name.append(std::to_string(module.id)).append(":").append(std::to_string(lane));
      record_named_widget_owned(c.edits, std::move(min_name), min);
      text_line(row, row.id().with("max-caption"), workbench_text(c.catalogue, "Max"),
                row.style()->visuals.text_color());
      options.id = row.id().with("range-max");
      const ui::Response max = ui::drag_value(row, range.max, options);
      std::string max_name = "sequencer:range-max:";
      max_name.append(std::to_string(module.id)).append(":").append(std::to_string(lane));
      record_named_widget_owned(c.edits, std::move(max_name), max);
    });
    if (small_button(body, workbench_text(c.catalogue, "Fit all steps"), false).clicked) {
      // The same call supplies the range of a lane that has none stored, so this button returns
      // the lane to its starting rule.
      range = sequencer_step_value_range(module, lane);
      ui::close_popup(body.ctx(), popup);
    }
  });
}

void draw_sequencer_lane_header(ui::Ui& ui, const GridCaptures& c, std::uint32_t lane,
                                SequencerViewRange& range) {
  const synth::NodeSpec& module = c.context.module;
  ui.set_min_width(kSequencerLabelWidth);
  std::string caption;
  if (is_control_sequencer(module.kind)) {
    // Lanes count from 0 in the code and from 1 on screen, so lane 0 reads "CV 1".
    caption = "CV ";
    caption.append(std::to_string(lane + 1));
  } else {
    caption = std::string(workbench_text(c.catalogue, "Pitch · st"));
  }
  const ui::Response label =
      text_line(ui, ui.id().with("lane-caption").with(lane), caption, strong_text(ui));
  kit::detail::hover_text_show(
      ui.ctx(), label, sequencer_lane_routing_text(c.catalogue, c.context.patch, module, lane));
  const ui::Response button = small_button(ui, workbench_text(c.catalogue, "View range"), false);
  std::string name = "sequencer:range:";
  name.append(std::to_string(module.id)).append(":").append(std::to_string(lane));
  record_named_widget_owned(c.edits, std::move(name), button);
  view_range_popup_show(ui, c, lane, button, range);
  // Checked after the popup, so a range just edited into an unusable one is replaced before this
  // lane's value cells draw bars and map the pointer with it.
  if (!sequencer_view_range_usable(range)) range = sequencer_step_value_range(module, lane);
}

// Puts the bar and the number field of one parameter into the same cell. Both stage under one key,
// so the commit holds a single value for the step whichever was used. Steps at or beyond the
// length stay editable and are only drawn dim.
void draw_sequencer_value_cell(ui::Ui& ui, const GridCaptures& c, std::uint32_t lane,
                               std::uint32_t step, const SequencerViewRange& range) {
  const synth::NodeSpec& module = c.context.module;
  draw_sequencer_step_bar(ui, module, c.state, c.edits, lane, step, range.min, range.max,
                          step < c.length, c.editable, kSequencerBarHeight);
  std::string name = "sequencer:value:";
  name.append(std::to_string(module.id))
      .append(":")
      .append(std::to_string(lane))
      .append(":")
      .append(std::to_string(step));
  draw_sequencer_exact_value_field(ui, module,
                                   sequencer_step_parameter_key(module.kind, lane, step),
                                   std::move(name), c.state, c.context.session, c.editable);
}

// The strip only shows the gate, and the number field does the editing. A gate of 0.25 fills a
// quarter of the width, values outside 0 to 1 are clamped, and a value that is not finite draws as
// empty.
void draw_sequencer_gate_bar(ui::Ui& ui, const GridCaptures& c, std::uint32_t step) {
  const synth::NodeSpec& module = c.context.module;
  const double gate = sequencer_step_value(module, sequencer_gate_key(step)).widened();
  const Rect strip = ui.allocate({kSequencerBarWidth, 5.0f});
  ui.ctx().interact(strip, ui.id().with("gate-strip"), ui::Sense::hover());
  if (!ui.is_sizing_pass()) {
    const ui::Visuals& visuals = ui.style()->visuals;
    ui::Painter painter = ui.painter();
    painter.rect_filled(strip, ui::CornerRadius::same(1.0f), visuals.extreme_bg_color);
    const double fraction = std::isfinite(gate) ? std::clamp(gate, 0.0, 1.0) : 0.0;
    if (fraction > 0.0) {
      const Rect filled{strip.min,
                        {strip.min.x + static_cast<float>(fraction) * strip.width(), strip.max.y}};
      painter.rect_filled(filled, ui::CornerRadius::same(1.0f), visuals.selection.bg_fill);
    }
  }
  std::string name = "sequencer:gate:";
  name.append(std::to_string(module.id)).append(":").append(std::to_string(step));
  draw_sequencer_exact_value_field(ui, module, sequencer_gate_key(step), std::move(name), c.state,
                                   c.context.session, c.editable);
}

void draw_sequencer_mode_cell(ui::Ui& ui, const GridCaptures& c, std::uint32_t step) {
  const synth::NodeSpec& module = c.context.module;
  const synth::ParameterId key = sequencer_mode_key(step);
  const double mode = sequencer_step_value(module, key).widened();
  const std::uint32_t index = sequencer_mode_index(mode);
  // Clicks are refused while a bar is being dragged: a commit that moved the session's revision at
  // that point would make the next sync drop the drag.
  const bool enabled = c.editable && !c.state.preview;
  ui.ctx().begin_disabled(!enabled);
  const ui::Response response = small_button(ui, workbench_text(c.catalogue, kModeNames[index]),
                                             index != 0, kSequencerBarWidth);
  ui.ctx().end_disabled();
  kit::detail::hover_text_show(
      ui.ctx(), response,
      workbench_text(c.catalogue, "Click: Play → Skip → Stop · latched on stage entry"), true);
  std::string name = "sequencer:mode:";
  name.append(std::to_string(module.id)).append(":").append(std::to_string(step));
  record_named_widget_owned(c.edits, std::move(name), response);
  if (enabled && response.clicked) {
    // The change is only staged, so the button keeps its label until the module itself carries the
    // new mode.
    stage_sequencer_step_value(c.state, module, key,
                               sequencer_value_in_domain(module, sequencer_next_mode(mode)));
  }
}

// A label cell of the grid, with a hover text when given.
void row_label(ui::Ui& ui, const GridCaptures& c, std::string_view english,
               std::string_view hover = {}) {
  ui.set_min_width(kSequencerLabelWidth);
  const ui::Response label =
      text_line(ui, ui.id().with("row-label").with(english), workbench_text(c.catalogue, english),
                strong_text(ui), kSequencerLabelWidth);
  if (!hover.empty()) {
    kit::detail::hover_text_show(ui.ctx(), label, workbench_text(c.catalogue, hover));
  }
}

// Each row is a label cell followed by one cell per step from first to end; the columns line up
// only while every row keeps that count. The value rows come first, one per lane, and control
// sequencers add gate, time and mode rows.
void draw_sequencer_grid_rows(const GridCaptures& c, ui::GridRows& rows) {
  const synth::NodeSpec& module = c.context.module;
  const synth::NodeId id = module.id;
  rows.cell([&](ui::Ui& ui) { row_label(ui, c, "Step"); });
  for (std::uint32_t step = c.first; step < c.end; ++step) {
    rows.cell([&](ui::Ui& ui) {
      char digits[8];
      // Steps count from 0 inside and from 1 on screen, padded to two digits: step 0 shows as 01
      // and step 11 as 12.
      std::snprintf(digits, sizeof digits, "%02u", step + 1);
      text_line(ui, ui.id().with("step-number"), digits,
                step < c.length ? strong_text(ui) : weak_text(ui), kSequencerBarWidth);
    });
  }
  rows.end_row();

  const std::uint32_t lanes = sequencer_lane_count(module.kind);
  for (std::uint32_t lane = 0; lane < lanes; ++lane) {
    // The header cell may change this local copy through its popup, and the value cells after it
    // read the result, so the header has to be drawn first.
    const auto stored = c.state.view_ranges.find({id, lane});
    SequencerViewRange range = stored != c.state.view_ranges.end()
                                   ? stored->second
                                   : sequencer_step_value_range(module, lane);
    rows.cell([&](ui::Ui& ui) {
      ui.scope(ui::Id::make("sequencer-lane-header").with(id).with(lane), ui.max_rect(),
               [&](ui::Ui& cell) { draw_sequencer_lane_header(cell, c, lane, range); });
      ui.allocate({kSequencerLabelWidth, 0.0f});
    });
    // Stored even when nobody touched it. The range found at the first draw therefore stays in
    // force, and later edits to the steps do not rescale the bars under the user.
    c.state.view_ranges[{id, lane}] = range;
    for (std::uint32_t step = c.first; step < c.end; ++step) {
      rows.cell([&](ui::Ui& ui) {
        // The id is made from the module, lane and step instead of the surrounding layout, so the
        // widgets in a cell keep their identity when the page starts at another step.
        ui.scope(ui::Id::make("sequencer-value-cell").with(id).with(lane).with(step), ui.max_rect(),
                 [&](ui::Ui& cell) {
                   draw_sequencer_value_cell(cell, c, lane, step, range);
                   // Claims the size of the drawn content in the outer cell, because the scope was
                   // handed an explicit rectangle. The gate, time and mode cells below do the
                   // same.
                   ui.allocate({cell.min_rect().width(), cell.min_rect().height()});
                 });
      });
    }
    rows.end_row();
  }
  // The other kinds have no gate, time or mode per step; controls_row_show gives them one gate
  // field for the whole sequence instead.
  if (!is_control_sequencer(module.kind)) return;

  rows.cell([&](ui::Ui& ui) {
    row_label(ui, c, "Gate", "Gate fraction of each stage · external clock owns gate width");
  });
  for (std::uint32_t step = c.first; step < c.end; ++step) {
    rows.cell([&](ui::Ui& ui) {
      ui.scope(ui::Id::make("sequencer-gate-cell").with(id).with(step), ui.max_rect(),
               [&](ui::Ui& cell) {
                 draw_sequencer_gate_bar(cell, c, step);
                 ui.allocate({cell.min_rect().width(), cell.min_rect().height()});
               });
    });
  }
  rows.end_row();
  rows.cell([&](ui::Ui& ui) {
    row_label(ui, c, "Time ×", "Stage duration multiplier · latched when the stage starts");
  });
  for (std::uint32_t step = c.first; step < c.end; ++step) {
    rows.cell([&](ui::Ui& ui) {
      ui.scope(ui::Id::make("sequencer-time-cell").with(id).with(step), ui.max_rect(),
               [&](ui::Ui& cell) {
                 std::string name = "sequencer:time:";
                 name.append(std::to_string(id)).append(":").append(std::to_string(step));
                 draw_sequencer_exact_value_field(cell, module, sequencer_time_key(step),
                                                  std::move(name), c.state, c.context.session,
                                                  c.editable);
                 ui.allocate({cell.min_rect().width(), cell.min_rect().height()});
               });
    });
  }
  rows.end_row();
  rows.cell([&](ui::Ui& ui) { row_label(ui, c, "Mode"); });
  for (std::uint32_t step = c.first; step < c.end; ++step) {
    rows.cell([&](ui::Ui& ui) {
      ui.scope(ui::Id::make("sequencer-mode-cell").with(id).with(step), ui.max_rect(),
               [&](ui::Ui& cell) {
                 draw_sequencer_mode_cell(cell, c, step);
                 ui.allocate({cell.min_rect().width(), cell.min_rect().height()});
               });
    });
  }
  rows.end_row();
}

// Scrolls sideways so that a page wider than the panel stays reachable, as happens when not even
// one step fits. The names carry the module number, so two modules do not share a scroll area or a
// grid.
void draw_sequencer_steps(ui::Ui& ui, const GridCaptures& c, float width) {
  const synth::NodeId id = c.context.module.id;
  ui::scroll_horizontal(ui, numbered("sequencer-steps", id), width, [&](ui::Ui& strip) {
    ui::grid(strip, numbered("sequencer-grid", id),
             ui::GridOptions{kSequencerBarWidth, kSequencerSpacing, 4.0f},
             [&](ui::GridRows& rows) { draw_sequencer_grid_rows(c, rows); });
  });
}

// The recorded name is built from the parameter and not from the caption, so it does not change
// with the wording the catalogue supplies.
void draw_sequencer_labelled_field(ui::Ui& ui, const GridCaptures& c, synth::ParameterId key,
                                   std::string_view label) {
  const synth::NodeSpec& module = c.context.module;
  text_line(ui, ui.id().with("run-caption").with(label), workbench_text(c.catalogue, label),
            ui.style()->visuals.text_color());
  std::string name = "sequencer:run:";
  name.append(std::to_string(module.id)).append(":").append(name_of(key));
  draw_sequencer_exact_value_field(ui, module, key, std::move(name), c.state, c.context.session,
                                   c.editable);
}

void controls_row_show(ui::Ui& ui, const GridCaptures& c) {
  const synth::NodeSpec& module = c.context.module;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    draw_sequencer_labelled_field(row, c, kSequencerRateKey, "Rate · Hz");
    draw_sequencer_labelled_field(row, c, kSequencerLengthKey, "Length");
    if (!is_control_sequencer(module.kind)) {
      draw_sequencer_labelled_field(row, c, kSequencerGateKey, "Gate · 0–1");
    }
  });
  if (!is_control_sequencer(module.kind)) return;
  // The choices take a row of their own, so a narrow inspector keeps them.
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    draw_sequencer_choice(row, c.catalogue, module, kSequencerDirectionKey, kDirectionNames,
                          c.state, c.edits, c.editable);
    draw_sequencer_choice(row, c.catalogue, module, kSequencerTraversalKey, kTraversalNames,
                          c.state, c.edits, c.editable);
  });
}

// Chooses its sentences from the patch's cables alone: one that ends at the input named "clock" or
// "enable" switches the text. The mention of gate width is kept for control sequencers.
void clock_status_show(ui::Ui& ui, const GridCaptures& c) {
  const synth::NodeSpec& module = c.context.module;
  std::string_view clock = "Internal clock advances at Rate";
  if (cable_ends_at(c.context.patch, module, "clock")) {
    clock = is_control_sequencer(module.kind)
                ? "External clock connected · rising edges advance steps and own gate width"
                : "External clock connected · rising edges advance steps";
  }
  text_line(ui, ui.id().with("clock-status"), workbench_text(c.catalogue, clock), weak_text(ui));
  const std::string_view enable = cable_ends_at(c.context.patch, module, "enable")
                                      ? "Enable input controls playback"
                                      : "Play a key to run";
  text_line(ui, ui.id().with("enable-status"), workbench_text(c.catalogue, enable), weak_text(ui));
}

// Ends the current edit and, if editing is allowed, opens a new baseline at once. Without that,
// take_sequencer_commit would find no baseline at the end of this frame and drop whatever the
// controls still to come had staged. The typed texts are wiped last, before the fields of the new
// layout are drawn. Values staged earlier in the frame are dropped as well.
void layout_changed(SequencerEditState& state, const SequencerPanelContext& context, bool editable,
                    ui::Context& gui) {
  cancel_sequencer_edit(state);
  if (editable) sync_sequencer_baseline(state, context.module, context.session);
  clear_sequencer_field_memory(state, gui);
}

// The order of drawing matters: the pager settles the page before the grid is drawn, and a change
// of page or layout cancels the old edit before a step field of the new page appears.
void editor_body_show(ui::Ui& ui, const SequencerPanelContext& context,
                      const kit::Catalogue& catalogue, SequencerEditState& state,
                      WorkbenchFrameEdits& edits, bool editable, float panel_width) {
  const synth::NodeSpec& module = context.module;
  const float width = std::max(std::min(panel_width, visible_width(ui)), 0.0f);
  ui.set_min_width(width);
  const std::uint32_t steps = sequencer_step_count(module.kind);
  GridCaptures captures{context, catalogue, state, edits, editable, sequencer_length(module), 0, 0};
  controls_row_show(ui, captures);
  clock_status_show(ui, captures);
  separator(ui, width);

  const std::uint32_t per_view = sequencer_steps_per_view(width);
  // Rounds up so that a partly filled last page counts: 10 steps at 4 per view give (10 + 3) / 4 =
  // 3 pages. The lower bound of 1 keeps pages - 1 below from wrapping when there are no steps.
  const std::uint32_t pages = std::max<std::uint32_t>((steps + per_view - 1) / per_view, 1);
  const auto stored = state.pages.find(module.id);
  // A remembered page can lie past the end once the panel has grown wider. With 16 steps, page 3
  // at 4 per view becomes page 1 at 8 per view, the last one there.
  std::uint32_t page = std::min(stored != state.pages.end() ? stored->second : 0u, pages - 1);
  bool page_changed = false;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    text_line(row, row.id().with("pager-caption"), workbench_text(catalogue, "Steps"),
              row.style()->visuals.text_color());
    for (std::uint32_t p = 0; p < pages; ++p) {
      const ui::Response response =
          small_button(row, sequencer_page_label(p, per_view, steps), p == page);
      std::string name = "sequencer:page:";
      name.append(std::to_string(module.id)).append(":").append(std::to_string(p));
      record_named_widget_owned(edits, std::move(name), response);
      // A click on the page already shown is ignored, since treating it as a change would throw
      // away a drag or unfinished typing for nothing.
      if (response.clicked && p != page) {
        page = p;
        page_changed = true;
      }
    }
  });
  state.pages[module.id] = page;
  // A drag remembers its bar's rectangle, and typed texts belong to the fields on screen, so
  // neither may survive another module, page or number of steps per view. The layout comparison is
  // skipped while the memory is invalid, as on the first draw or after a cancel, because there is
  // nothing to compare with.
  if (page_changed || (state.layout.valid &&
                       (state.layout.module != module.id ||
                        state.layout.steps_per_view != per_view || state.layout.page != page))) {
    layout_changed(state, context, editable, ui.ctx());
  }
  // Written after layout_changed, because the cancel inside it marks the layout memory invalid.
  state.layout = SequencerLayoutMemory{true, per_view, module.id, page};

  // Both ends are held to the step count, so the last page may be short: page 2 at 4 per view with
  // 10 steps runs from 8 up to, but not including, 10.
  captures.first = std::min(page * per_view, steps);
  captures.end = std::min(steps, captures.first + per_view);
  draw_sequencer_steps(ui, captures, width);
  ui.allocate({0.0f, kSequencerSpacing});
  text_line(ui, ui.id().with("sequencer-hint"),
            workbench_text(catalogue,
                           "Drag a bar to preview · release to apply · type a number for "
                           "precision · dim steps are outside Length"),
            weak_text(ui));
}

}  // namespace

// ---- small rules ---------------------------------------------------------------

std::uint32_t sequencer_steps_per_view(float width) noexcept {
  // Takes the largest of four sizes that fits. A view of t steps needs t bars, the label column
  // and t + 1 gaps, so 4 steps need 4 bars and 5 gaps beside the label.
  for (const std::uint32_t t : {8u, 4u, 2u, 1u}) {
    const float need = kSequencerBarWidth * static_cast<float>(t) + kSequencerLabelWidth +
                       kSequencerSpacing * static_cast<float>(t + 1);
    if (width >= need) return t;
  }
  // A panel too narrow for one step still gets 1, and the grid scrolls instead. The result is
  // never 0, which the page count relies on when it divides by it.
  return 1;
}

// Gives the page's steps counted from 1, with the end cut to the step count. Page 2 at 4 per view
// of 10 steps starts at 2 x 4 + 1 = 9 and ends at min(10, 12), so it reads 9–10. The products are
// formed in 64 bits so that a large page number cannot wrap.
std::string sequencer_page_label(std::uint32_t page, std::uint32_t steps_per_view,
                                 std::uint32_t step_count) {
  const std::uint64_t first = static_cast<std::uint64_t>(page) * steps_per_view + 1;
  const std::uint64_t last =
      std::min<std::uint64_t>(step_count, (static_cast<std::uint64_t>(page) + 1) * steps_per_view);
  std::string label = std::to_string(first);
  label.append("–");
  label.append(std::to_string(last));
  return label;
}

// Lists where a lane's output goes, first the cables and then the parameter modulations, each in
// patch order. The lane number is compared directly with the output port number, so the two must
// stay in step. A cable from this lane to the clock input of node 3 reads "→ #3 clock", and
// further targets follow after commas.
std::string sequencer_lane_routing_text(const kit::Catalogue& catalogue, const synth::Patch& patch,
                                        const synth::NodeSpec& module, std::uint32_t lane) {
  std::vector<std::string> entries;
  for (const synth::Cable& cable : patch.cables) {
    if (cable.from.node != module.id || cable.from.port != lane) continue;
    std::string entry = "#";
    entry.append(std::to_string(cable.to.node));
    entry.append(" ");
    for (const synth::NodeSpec& node : patch.nodes) {
      if (node.id != cable.to.node) continue;
      const auto inputs = synth::node_input_ports(node.kind);
      // A target port beyond the kind's input list adds no name; the entry then still shows the
      // node number.
      if (cable.to.port < inputs.size()) entry.append(inputs[cable.to.port].name);
    }
    entries.push_back(std::move(entry));
  }
  for (const synth::ParameterModulation& route : patch.modulations) {
    if (route.from.node != module.id || route.from.port != lane) continue;
    const synth::NodeSpec* target = nullptr;
    for (const synth::NodeSpec& node : patch.nodes) {
      if (node.id == route.target.node) target = &node;
    }
    // Unlike a cable, a modulation is left out completely when its target node is absent or has no
    // such parameter, because its text is built from the parameter's descriptor.
    if (target == nullptr) continue;
    const synth::ParameterDescriptor* descriptor =
        synth::parameter_descriptor_for(target->kind, route.target.parameter);
    if (descriptor == nullptr) continue;
    std::string entry = "#";
    entry.append(std::to_string(route.target.node));
    entry.append(" ");
    entry.append(descriptor->label.text());
    entry.append(" · ");
    synth::write_parameter_name(route.target.parameter, entry);
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return std::string(workbench_text(catalogue, "Unpatched CV"));
  std::string text = "→ ";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text.append(", ");
    text.append(entries[i]);
  }
  return text;
}

// Looks up the two sentences with their placeholders still in them and fills in the numbers
// afterwards. The catalogue can thus place the numbers wherever its wording needs them.
std::string sequencer_bar_hover_text(const kit::Catalogue& catalogue, std::uint32_t step,
                                     double value, double view_min, double view_max) {
  std::string text(workbench_text(catalogue, "Step {step} · {value}"));
  text.append("\n");
  text.append(workbench_text(
      catalogue, "View {min} … {max} · drag to preview, release to apply; exact number below"));
  // The step is counted from 1 here, as in the grid's heading.
  text = fill(text, "step", std::to_string(step + 1));
  text = fill(text, "value", format_plain_f64(value));
  text = fill(text, "min", format_plain_f64(view_min));
  text = fill(text, "max", format_plain_f64(view_max));
  return text;
}

// Limits the mode to the three entries of kModeNames, so a stored 5 is shown as 2, Stop, and
// cannot index past the table.
std::uint32_t sequencer_mode_index(double value) noexcept {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sequencer_count_from(value), 2));
}

// Steps through 0, 1, 2 and back to 0. The value is limited to 2 before the addition, so an
// oversized 5 counts as Stop and leads to (2 + 1) % 3 = 0, Play.
double sequencer_next_mode(double value) noexcept {
  return static_cast<double>((std::min<std::uint64_t>(sequencer_count_from(value), 2) + 1) % 3);
}

// ---- the controls ----------------------------------------------------------------

void draw_sequencer_step_bar(ui::Ui& ui, const synth::NodeSpec& module, SequencerEditState& state,
                             WorkbenchFrameEdits& edits, std::uint32_t lane, std::uint32_t step,
                             double view_min, double view_max, bool inside_length, bool editable,
                             float bar_height) {
  ui::Context& context = ui.ctx();
  const synth::ParameterId key = sequencer_step_parameter_key(module.kind, lane, step);
  const Rect rect = ui.allocate({kSequencerBarWidth, bar_height});
  const ui::Sense sense = editable ? ui::Sense{true, true, false} : ui::Sense::hover();
  // The id does not depend on the surrounding layout, so it names the same bar from frame to frame
  // while a drag runs.
  const ui::Id id = ui::Id::make("sequencer-bar").with(module.id).with(lane).with(step);
  const ui::Response response = context.interact(rect, id, sense);
  std::string name = "sequencer:bar:";
  name.append(std::to_string(module.id))
      .append(":")
      .append(std::to_string(lane))
      .append(":")
      .append(std::to_string(step));
  record_named_widget_owned(edits, std::move(name), response);

  const bool previewing = state.preview && same_key(state.preview->key, key);
  // The pointer is mapped through the rectangle saved at the press. If scrolling or a new layout
  // has moved the bar since then, the same pointer height would stand for another value, so the
  // drag is cancelled on any difference, however small.
  if (previewing &&
      (state.preview->bar.min.x != rect.min.x || state.preview->bar.min.y != rect.min.y ||
       state.preview->bar.max.x != rect.max.x || state.preview->bar.max.y != rect.max.y)) {
    cancel_sequencer_edit(state);
    clear_sequencer_field_memory(state, context);
  }
  if (editable) {
    // Only one bar can be previewed at a time, and a drag needs a press event in this very frame.
    // A held pointer that slides onto another bar, or stays down after a cancel, starts nothing.
    if (!state.preview && response.is_pointer_button_down_on &&
        primary_pressed_this_frame(context)) {
      // Unfinished drafts of the number fields are dropped when a drag begins; the fields turn
      // read-only for as long as the preview lasts.
      state.drafts.drafts.clear();
      const synth::ParameterValue current = sequencer_step_value(module, key);
      // The current value is stored twice: the first copy follows the pointer, while the second
      // stays as the start value that sync_sequencer_baseline compares with the module. The view
      // range and the rectangle are frozen too, so the mapping cannot shift during the drag.
      state.preview =
          SequencerPreview{current, current, SequencerViewRange{view_min, view_max}, rect, key};
    }
    if (state.preview && same_key(state.preview->key, key)) {
      const std::optional<Vec2> pointer = context.pointer_position();
      // Without a pointer position there is no value to compute, so the drag ends and stages
      // nothing.
      if (!pointer) {
        cancel_sequencer_edit(state);
      } else {
        const synth::ParameterDescriptor* descriptor =
            synth::parameter_descriptor_for(module.kind, key);
        // std::clamp is undefined when its lower bound exceeds the upper one, so a reversed
        // catalogue range must stop here, as must a missing descriptor.
        if (descriptor == nullptr || descriptor->minimum > descriptor->maximum) {
          base::internal_error("sequencer step has a catalogue range");
        }
        const SequencerPreview& preview = *state.preview;
        // Screen y grows downwards, so the distance is taken from the bar's bottom. For a bar from
        // y 100 to 200 and a pointer at 125, t is 75 / 100 = 0.75; in a view from −12 to 12 that
        // becomes −12 + 0.75 x 24 = 6.
        float t = (preview.bar.max.y - pointer->y) / (preview.bar.max.y - preview.bar.min.y);
        // A bar without height can give 0 / 0, and std::clamp would pass the NaN through, so it is
        // turned into 0 first. A pointer above or below the bar holds the value at the end of the
        // view.
        t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
        double v =
            preview.range.min + static_cast<double>(t) * (preview.range.max - preview.range.min);
        // The view range is the user's choice and may be wider than the parameter allows.
        // stage_sequencer_step_value refuses values outside the catalogue range, so they are
        // limited here instead of being lost on release.
        v = std::clamp(v, static_cast<double>(descriptor->minimum),
                       static_cast<double>(descriptor->maximum));
        state.preview->value = sequencer_value_in_domain(module, v);
        // Runs after the value was updated, so the release position counts. A press and release
        // without any movement also sets the step, because the value comes from where the pointer
        // is and not from how far it moved.
        if (!context.pointer_down(ui::PointerButton::Primary)) {
          // Copied before the reset, which destroys the preview that holds it.
          const synth::ParameterValue staged = state.preview->value;
          state.preview.reset();
          stage_sequencer_step_value(state, module, key, staged);
        }
      }
    }
  }

  const double shown = sequencer_display_value(state, module, key).widened();
  if (!ui.is_sizing_pass()) {
    const ui::Visuals& visuals = ui.style()->visuals;
    ui::Painter painter = ui.painter();
    painter.rect_filled(rect, ui::CornerRadius::same(3.0f), visuals.extreme_bg_color);
    const double range = view_max - view_min;
    // Turns a value into a y coordinate within the bar, limited to its edges. In a view from −12
    // to 12 the value 6 lies at (6 + 12) / 24 = 0.75 of the height. An empty view range can give
    // NaN, which is drawn at the bottom.
    const auto level = [&](double value) {
      const double fraction = std::clamp((value - view_min) / range, 0.0, 1.0);
      return rect.max.y - static_cast<float>(std::isnan(fraction) ? 0.0 : fraction) * rect.height();
    };
    const float y0 = level(0.0);
    const float y1 = level(shown);
    // The bar grows from the zero line towards the value. The two heights are sorted because a
    // negative value lies below that line, and an unsorted rectangle would be inverted. If zero is
    // outside the view, its line sits on the nearer edge.
    const Rect fill{{rect.min.x + 3.0f, std::min(y0, y1)}, {rect.max.x - 3.0f, std::max(y0, y1)}};
    painter.rect_filled(
        fill, ui::CornerRadius::same(2.0f),
        inside_length ? visuals.selection.bg_fill : visuals.widgets.inactive.bg_fill);
    painter.line_segment({rect.min.x, y0}, {rect.max.x, y0}, {1.0f, visuals.weak_text_color});
    painter.line_segment(
        {rect.min.x, y1}, {rect.max.x, y1},
        {2.0f, inside_length ? visuals.selection.stroke.color : visuals.weak_text_color});
    // Asked again instead of reusing the earlier flag, since the code above may have started,
    // staged or cancelled the drag in between.
    const bool dragged = state.preview && same_key(state.preview->key, key);
    if (response.hovered || dragged) {
      painter.rect_stroke(rect, ui::CornerRadius::same(3.0f), visuals.selection.stroke);
    }
  }
  kit::detail::hover_text_show(
      context, response,
      sequencer_bar_hover_text(workbench_catalogue(context), step, shown, view_min, view_max),
      true);
}

// Wraps the shared number editor for one sequencer parameter. The field shows the module's own
// value even while a bar previews another one, and a finished entry goes through the same staging
// checks as a drag.
ui::Response draw_sequencer_exact_value_field(ui::Ui& ui, const synth::NodeSpec& module,
                                              synth::ParameterId key, std::string widget_name,
                                              SequencerEditState& state,
                                              const sound::SoundEditSession& session,
                                              bool editable) {
  const synth::ParameterDescriptor* descriptor = synth::parameter_descriptor_for(module.kind, key);
  if (descriptor == nullptr) base::internal_error("sequencer field has a catalogue entry");
  ExactParameterRequest request;
  request.current = sequencer_step_value(module, key);
  request.descriptor = descriptor;
  // Locked during a drag on any bar, not just the one for this parameter, so a typed number cannot
  // be committed in the middle of a preview.
  request.read_only = !editable || state.preview.has_value();
  request.name = std::move(widget_name);
  request.key = {ui::Id::make("sequencer-exact").value(), module.id, key.kind_number(), key.index};
  request.width = kSequencerBarWidth;
  const ExactParameterResult result =
      edit_exact_parameter_value(ui, state.drafts, session.revision, request);
  // The id is computed from the same name and key that the editor received. A difference between
  // them would make clear_sequencer_field_memory wipe the wrong field and leave old text standing
  // in this one.
  register_sequencer_field(state, cold_number_id(request.name, request.key));
  if (editable && result.edit) stage_sequencer_step_value(state, module, key, *result.edit);
  return result.response;
}

void draw_sequencer_choice(ui::Ui& ui, const kit::Catalogue& catalogue,
                           const synth::NodeSpec& module, synth::ParameterId key,
                           std::span<const std::string_view> options, SequencerEditState& state,
                           WorkbenchFrameEdits& edits, bool editable) {
  // The size minus one below would wrap around for an empty list, so that case must not go on.
  if (options.empty()) base::internal_error("sequencer choice has options");
  const std::uint64_t index = sequencer_count_from(sequencer_step_value(module, key).widened());
  // Only the closed box uses the limited index. A stored 5 with two options shows the second as
  // its text, while the open list marks neither, since the marks compare with the stored number.
  const std::size_t shown =
      static_cast<std::size_t>(std::min<std::uint64_t>(index, options.size() - 1));
  const std::string parameter = name_of(key);
  const ui::Id id = ui::Id::make("sequencer-choice").with(parameter).with(module.id);
  const bool enabled = editable && !state.preview;
  ui.ctx().begin_disabled(!enabled);
  const ui::Response response =
      ui::combo_box(ui, id, workbench_text(catalogue, options[shown]), 90.0f, [&](ui::Ui& list) {
        for (std::size_t i = 0; i < options.size(); ++i) {
          const ui::Response option = ui::selectable_label(list, id.with(i), i == index,
                                                           workbench_text(catalogue, options[i]));
          std::string name = "sequencer:choice:";
          name.append(std::to_string(module.id))
              .append(":")
              .append(parameter)
              .append(":")
              .append(std::to_string(i));
          record_named_widget_owned(edits, std::move(name), option);
          if (enabled && option.clicked) {
            // The option's position is the value that gets staged, which is why the name tables
            // must keep the parameter's numbering.
            stage_sequencer_step_value(state, module, key,
                                       sequencer_value_in_domain(module, static_cast<double>(i)));
          }
        }
      });
  ui.ctx().end_disabled();
  std::string name = "sequencer:choice:";
  name.append(std::to_string(module.id)).append(":").append(parameter);
  record_named_widget_owned(edits, std::move(name), response);
}

// Works as a pair of exclusive buttons backed by the set of modules in the advanced view, so each
// module remembers its own choice. Returns true only when this frame changed that choice; a click
// on the active tab returns false and leaves the current edit alone.
bool draw_sequencer_editor_tabs(ui::Ui& ui, const kit::Catalogue& catalogue, synth::NodeId module,
                                SequencerEditState& state, WorkbenchFrameEdits& edits) {
  const bool advanced = state.advanced.count(module) > 0;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    const ui::Response steps =
        small_button(row, workbench_text(catalogue, "Step editor"), !advanced);
    record_named_widget_owned(edits, numbered("sequencer:steps:", module), steps);
    const ui::Response exact =
        small_button(row, workbench_text(catalogue, "Advanced & exact controls"), advanced);
    record_named_widget_owned(edits, numbered("sequencer:advanced:", module), exact);
    if (steps.clicked) state.advanced.erase(module);
    if (exact.clicked) state.advanced.insert(module);
  });
  return (state.advanced.count(module) > 0) != advanced;
}

// ---- the panel -------------------------------------------------------------------

SequencerPanelResult show_sequencer_editor(ui::Ui& ui, const SequencerPanelContext& context,
                                           SequencerEditState& state, WorkbenchFrameEdits& edits,
                                           float offered_height) {
  state.shown = true;
  // Staged values live for one frame. Anything left from an earlier frame without a commit is
  // dropped before the controls can stage anew.
  state.staged.clear();
  const synth::NodeSpec& module = context.module;
  if (!is_sequencer_kind(module.kind)) {
    // The state is shared between modules, so a drag or baseline from a sequencer shown before
    // must not outlive a switch to another kind.
    cancel_sequencer_edit(state);
    return {};
  }
  ui::Context& gui = ui.ctx();
  // A cancelled gesture makes the whole frame read-only: the drag and the baseline go, no control
  // stages anything and no commit is taken. Editing resumes with a new baseline in the next frame
  // that allows it.
  const bool editable = !context.read_only && !app::edit_gesture_cancelled(gui);
  if (!editable) {
    cancel_sequencer_edit(state);
  } else {
    sync_sequencer_baseline(state, module, context.session);
  }
  // Must follow the cancel or sync above, which may set the flag, and precede the first field,
  // which would otherwise show the old text. It also serves the commit taken at the end of an
  // earlier frame.
  clear_sequencer_field_memory(state, gui);

  const kit::Catalogue catalogue = workbench_catalogue(gui);
  const float width = visible_width(ui);
  ui.set_min_width(width);
  if (draw_sequencer_editor_tabs(ui, catalogue, module.id, state, edits)) {
    layout_changed(state, context, editable, gui);
  }
  separator(ui, width);
  // The step view ends here, so no commit is taken while the advanced controls are chosen.
  if (state.advanced.count(module.id) > 0) return SequencerPanelResult{std::nullopt, true};

  const std::string name = numbered("sequencer-editor", module.id);
  const ui::Id height_key = ui::Id::make("sequencer-editor-height").with(module.id);
  // The content's height is known only after it has been drawn, so the value measured earlier is
  // used. The first draw of a module finds none and starts from 0.
  const float content = gui.memory().get_temp<float>(height_key).value_or(0.0f);
  // Leaves 30 units of the offered height unused but keeps at least 80: an offer of 200 gives 170,
  // and an offer of 100 gives 80 instead of 70. Content taller than this scrolls.
  const float limit = std::max(offered_height - 30.0f, 80.0f);
  const float view = std::min(content, limit);
  // The body is a single scroll row; its height and the viewport's are kept at 1 or more, so the
  // body is given room even before it has been measured.
  const std::array<float, 1> heights{std::max(content, 1.0f)};
  const ui::ScrollOutput scrolled = ui::scroll_rows(
      ui, name, {width, std::max(view, 1.0f)}, heights, 0.0f,
      [&](ui::Ui& body, std::size_t, std::size_t) {
        float measured = 0.0f;
        body.scope([&](ui::Ui& inner) {
          editor_body_show(inner, context, catalogue, state, edits, editable, width);
          measured = inner.min_rect().height();
        });
        // A new height is stored and the pass is asked to be discarded, because it was laid out
        // with the old one. If the next pass measures the same height again, the two agree and no
        // further request is made.
        if (measured != content) {
          gui.memory().insert_temp(height_key, measured);
          gui.request_discard("sequencer editor resized");
        }
      });
  record_named_widget_owned(
      edits, numbered("sequencer:viewport:", module.id),
      gui.interact(scrolled.inner_rect, ui::Id::make("sequencer-viewport").with(module.id),
                   ui::Sense::hover()));
  SequencerPanelResult result;
  // Taken last, when the controls of this frame have had their turn to stage, so edits made
  // together leave as one commit.
  if (editable) result.commit = take_sequencer_commit(state, module, context.session);
  return result;
}

// Runs the body with tighter spacing that ends with the scope. Each measure is the smaller of the
// current one and a limit, so a style that is already denser stays as it is: an item spacing of 8
// across becomes 5, while 3 remains 3.
void sequencer_editor_compact_scope(ui::Ui& ui, const std::function<void(ui::Ui&)>& body) {
  ui.scope([&](ui::Ui& scope) {
    scope.set_style(ui::rewrite_style(*scope.style(), [](ui::Style& style) {
      ui::Spacing& spacing = style.spacing;
      spacing.item_spacing.x = std::min(spacing.item_spacing.x, 5.0f);
      spacing.item_spacing.y = std::min(spacing.item_spacing.y, 4.0f);
      spacing.button_padding.x = std::min(spacing.button_padding.x, 2.5f);
      spacing.button_padding.y = std::min(spacing.button_padding.y, 3.0f);
      spacing.interact_size.y = std::min(spacing.interact_size.y, 24.0f);
    }));
    body(scope);
  });
}

}  // namespace veltrane::workbench
