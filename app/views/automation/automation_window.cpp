/*
 * Draws the floating window in which a performance's control curves and tempo map are edited. The
 * frame function places the window and hands its body to the main draw function, which shows the
 * tabs, the toolbar and either the tempo editor or the lane list beside the points of one lane.
 * Edits land in a draft inside AutomationEditorState, where points are kept as the text the user
 * typed; the plots are drawn from previews of that draft and report selections and drags back for
 * their callers to write in. Toolbar buttons and lane clicks change nothing themselves and instead
 * queue actions in the frame's output. The editor's dirty flag ties it together: it enables
 * applying and discarding, and blocks lane selection, undo, redo and closing.
 */
#include "app/views/automation/automation_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/actions/performance_payloads.hpp"
#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/tempo_map/tempo_handles.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/inspector/choice_lists.hpp"
#include "app/workbench/panels/inspector/filtered_pickers.hpp"
#include "app/workbench/text/number_text.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_target_values.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/placement.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::app {
namespace {

using Kind = AppActionKind;
using ui::Rect;
using ui::Vec2;

// Names the area itself, the lookup of its last position and the raise to the top. These calls
// must agree on the name, or the window's earlier place would not be found.
constexpr std::string_view kEditorWindowName = "automation-window";
constexpr float kEditorTitleStrip = 36.0f;
constexpr float kEditorPadding = 12.0f;
constexpr float kEditorRowHeight = 26.0f;
constexpr float kEditorFieldWidth = 95.0f;
constexpr float kEditorStepFieldWidth = 80.0f;
constexpr float kEditorLaneListWidth = 150.0f;
constexpr float kEditorLaneListHeight = 310.0f;
// A lower bound, not a fixed width: the points column takes whatever the lane list leaves over and
// falls back to this when that is less.
constexpr float kEditorPointsColumnWidth = 320.0f;
// An upper bound shared by the automation and tempo point lists. A list with few rows takes less
// height, and a longer one scrolls.
constexpr float kEditorPointListHeight = 90.0f;
constexpr ui::Color32 kEditorPlotFill{24, 24, 24, 255};
constexpr ui::Color32 kEditorPlotGrid{45, 45, 45, 255};

// The key is the English phrase itself, so the strings passed in from this code must match the
// catalogue's entries to the letter.
std::string_view editor_text(const AutomationFrame& frame, std::string_view key) {
  return view_text(frame.language, key);
}

// The catalogue template of `key` in the frame's language with its named
// values filled in.
std::string editor_filled(const AutomationFrame& frame, std::string_view key,
                          std::initializer_list<kit::CatalogueValue> values) {
  // The span refers to the initializer list's own array, which lives until the end of the caller's
  // full expression. That is enough here because the filled text is returned as a string of its
  // own.
  return kit::catalog_format_text(
      editor_text(frame, key), std::span<const kit::CatalogueValue>(values.begin(), values.size()));
}

// A one-line label of its own width, for rows.
void editor_inline_label(ui::Ui& ui, std::string_view text, ui::Color32 color, float size = 13.0f) {
  ui::Painter painter = ui.painter();
  const ui::Fonts* fonts = painter.fonts();
  // Without fonts the label still takes up space, so the rest of the row is laid out roughly as
  // usual. The width is estimated at half the font size per byte: ten bytes at size 13 give 65 by
  // 16.9.
  if (fonts == nullptr) {
    ui.allocate({static_cast<float>(text.size()) * size * 0.5f, size * 1.3f});
    return;
  }
  const auto galley =
      ui::layout_text(*fonts, text, ui::FontId{size, "proportional"}, color, ui::TextLayout{});
  const Rect rect = ui.allocate(galley->size);
  // The space is allocated in both kinds of pass, so a sizing pass measures the same row as the
  // real one. Painting and recording are left to the real pass.
  if (!ui.is_sizing_pass()) {
    painter.galley(rect.min, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
}

void editor_line(ui::Ui& ui, std::string_view text, ui::Color32 color, float size = 12.5f) {
  view_label_show(ui, text, color, size);
}

// Reserves the full width and the given height in the parent first, then runs the body from left
// to right inside that rectangle. The height is the caller's choice and is not measured from the
// widgets, so it has to be large enough for them.
void editor_row(ui::Ui& ui, std::string_view id, float height,
                const std::function<void(ui::Ui&)>& body) {
  const Rect rect = ui.allocate({std::max(ui.max_rect().width(), 0.0f), height});
  ui.scope(ui::Id::make(id), rect, [&](ui::Ui& inner) {
    inner.set_horizontal(true);
    body(inner);
  });
}

// Shows a button that queues its action when clicked. The label is a catalogue key and is
// translated here, while the hover text is shown as passed, so callers translate it beforehand. An
// empty action is never queued, which lets the toolbar pass one when there is nothing to act on.
ui::Response editor_action_button(ui::Ui& ui, AutomationFrame& frame, std::string_view id,
                                  std::string_view label, AppAction action, bool enabled,
                                  std::optional<std::string_view> hover = std::nullopt) {
  kit::KitButton button;
  button.label = std::string(editor_text(frame, label));
  // The disabled state is held on the context, so it is ended right after this one button;
  // otherwise the widgets drawn next would be disabled as well.
  ui.ctx().begin_disabled(!enabled);
  ui::Response response = kit::kit_button_show(ui, button);
  ui.ctx().end_disabled();
  // Set before the response goes to the hover text and the widget record, so both receive the
  // state the caller asked for.
  response.enabled = enabled;
  if (hover) kit::detail::hover_text_show(ui.ctx(), response, *hover);
  record_named_widget(frame.output, id, response);
  if (enabled && response.clicked && !action.is_none())
    frame.output.actions.push_back(std::move(action));
  return response;
}

// The counterpart of editor_action_button for edits made to the draft itself: nothing is queued,
// and the caller gets the click back and applies it once the drawing that depends on the rows is
// over.
bool editor_button(ui::Ui& ui, AutomationFrame& frame, std::string_view id, std::string_view label,
                   bool enabled) {
  kit::KitButton button;
  button.label = std::string(editor_text(frame, label));
  ui.ctx().begin_disabled(!enabled);
  ui::Response response = kit::kit_button_show(ui, button);
  ui.ctx().end_disabled();
  response.enabled = enabled;
  record_named_widget(frame.output, id, response);
  return enabled && response.clicked;
}

// Edits the caller's string in place and reports through `changed` whether it was touched this
// frame. Nothing is parsed here, so half-typed or invalid numbers stay in the draft exactly as
// entered.
ui::Response editor_text_field(ui::Ui& ui, AutomationFrame& frame, std::string_view id,
                               std::string& text, float width, std::string_view hint = {}) {
  ui::TextEditOptions options;
  // The field's identity hangs on the enclosing scope. Callers use this by putting the lane target
  // or the tempo row into the scope's id, so that one field's cursor and selection are not carried
  // over to another value.
  options.id = ui.id().with(id);
  options.hint = hint;
  options.text_color = ui.style()->visuals.text_color();
  options.desired_width = width;
  // Follows the context's disabled state, so the fields become read-only when the window disables
  // its whole content.
  options.interactive = ui.ctx().enabled();
  const ui::Response response = ui::text_edit_singleline(ui, text, options);
  record_named_widget(frame.output, id, response);
  return response;
}

// A vertically scrolling column whose content height is the one it took in
// the previous frame.
void editor_scroll_column(ui::Ui& ui, std::string_view name, Vec2 size,
                          const std::function<void(ui::Ui&)>& body) {
  // The height is stored per name, so columns with different names keep separate heights. Until
  // one has been stored, the visible height stands in. If a 400 high column turns out to hold 620
  // of content, the first frame scrolls over 400, stores 620 and asks for a repaint, and the next
  // frame scrolls over the right range.
  const ui::Id key = ui::Id::make(name).with("content-height");
  const float remembered = ui.ctx().memory().get_temp<float>(key).value_or(size.y);
  // The whole content is passed to the scroller as a single row. The lower bound of 1 keeps that
  // row from having no height when the column is given none.
  const float heights[1] = {std::max(remembered, 1.0f)};
  float taken = remembered;
  ui::scroll_rows(ui, name, size, std::span<const float>(heights, 1), 0.0f,
                  [&](ui::Ui& rows, std::size_t first, std::size_t end) {
                    // The one row is outside the visible part, so the body does not run and
                    // `taken` keeps the remembered height, which leaves the stored value alone.
                    if (first >= end) return;
                    const Rect cell = Rect::from_min_size(rows.max_rect().min,
                                                          {rows.max_rect().width(), heights[0]});
                    rows.scope(ui::Id::make(name).with("content"), cell, [&](ui::Ui& inner) {
                      body(inner);
                      taken = inner.min_rect().height();
                    });
                    // Reserves the height announced to the scroller rather than the one just
                    // measured, so this frame stays consistent with itself. The new height counts
                    // from the next frame on.
                    rows.allocate({rows.max_rect().width(), heights[0]});
                  });
  // Storing only a height that differs is what ends the repaints: once the content measures the
  // same twice in a row, no further frame is requested from here.
  if (std::isfinite(taken) && taken > 0.0f && taken != remembered) {
    ui.ctx().memory().insert_temp(key, taken);
    ui.ctx().request_repaint();
  }
}

// --- Lane list ---------------------------------------------------------------

void automation_lane_list_show(ui::Ui& ui, AutomationEditorState& editor,
                               const AutomationView& view, AutomationFrame& frame) {
  // Relies on draw_automation_window having checked that both the automation and the timeline are
  // present, since both are dereferenced here without a test.
  const std::vector<synth::AutomationLane>& lanes = view.automation->lanes;
  // One row of 22 plus the style's spacing. The scroller, the slot positions and the final
  // allocation must all use this pitch, or the rows would drift away from the scroll range. With a
  // spacing of 4 the pitch is 26, and the third visible row starts 52 below the first.
  const float pitch = 22.0f + ui.style()->spacing.item_spacing.y;
  const Rect area = ui.allocate({kEditorLaneListWidth, kEditorLaneListHeight});
  ui.scope(ui::Id::make("automation-lanes"), area, [&](ui::Ui& inside) {
    ui::scroll_rows(
        inside, "automation-lanes", {area.width(), area.height()}, pitch, lanes.size(),
        [&](ui::Ui& rows, std::size_t first, std::size_t end) {
          const Vec2 origin = rows.max_rect().min;
          // With unapplied edits in the draft, no other lane can be chosen; the user has to apply
          // or discard first. The click test further down repeats the condition.
          rows.ctx().begin_disabled(editor.dirty);
          for (std::size_t i = first; i < end; ++i) {
            // The origin is where the first visible row goes, so the offset counts from `first`
            // and not from the start of the list. If rows 10 to 20 are visible, row 12 sits two
            // pitches down.
            const Rect slot =
                Rect::from_min_size({origin.x, origin.y + static_cast<float>(i - first) * pitch},
                                    {rows.max_rect().width(), 22.0f});
            rows.scope(ui::Id::make("automation-lane").with(i), slot, [&](ui::Ui& cell) {
              const LaneLabel label =
                  automation_lane_label(*view.timeline, lanes[i], frame.language);
              // A draft_lane_kind of 1 means the draft stands for the lane saved at
              // draft_lane_index. With any other kind no row is highlighted, even if the index
              // happens to match one.
              const bool selected = editor.draft_lane_kind == 1 && editor.draft_lane_index == i;
              ui::Response response =
                  ui::selectable_label(cell, cell.id().with("row"), selected, label.text);
              response.enabled = !editor.dirty;
              if (label.hover) kit::detail::hover_text_show(cell.ctx(), response, *label.hover);
              record_named_widget_owned(frame.output, fmt::format("automation-lane:{}", i),
                                        response);
              if (response.clicked && !editor.dirty) {
                // Only a request is queued. The editor's lane index is not touched here, so the
                // highlight moves once that state has been changed elsewhere.
                frame.output.actions.push_back(
                    make_app_action<Kind::SelectCurveLane>(CurveLanePayload{i}));
              }
            });
          }
          rows.ctx().end_disabled();
          rows.allocate({rows.max_rect().width(), static_cast<float>(end - first) * pitch});
        });
  });
}

// --- Toolbar -----------------------------------------------------------------

void automation_toolbar_show(ui::Ui& ui, AutomationEditorState& editor, const AutomationView& view,
                             AutomationFrame& frame, bool editable) {
  // Tab 0 holds the control curves. Adding and removing lanes is limited to it, whereas apply,
  // discard, undo and redo are offered on both tabs.
  const bool controls = editor.tab == 0;
  const bool loaded = view.automation != nullptr;
  editor_row(ui, "automation-toolbar", 30.0f, [&](ui::Ui& bar) {
    // The order of the conditions matters: `loaded` comes before the lane count, so a null
    // automation is never dereferenced. The button also goes dead once the performance has
    // kMostEditorLanes lanes or the draft has unapplied edits.
    editor_action_button(bar, frame, "automation-new", "New lane",
                         app_action(Kind::ShowSavedControls),
                         editable && controls && !editor.dirty && loaded &&
                             view.automation->lanes.size() < kMostEditorLanes);
    editor_action_button(bar, frame, "automation-apply", "Apply changes",
                         app_action(Kind::ApplyCurveDraft), editable && editor.dirty);
    // One button with two faces. In the keep state it is enabled regardless of `editable` and the
    // dirty flag; otherwise it needs both. The same action is queued under either label.
    const bool keep = automation_keeps_draft(view);
    editor_action_button(bar, frame, "automation-discard", keep ? "Keep draft" : "Discard changes",
                         app_action(Kind::DiscardCurveDraft), keep || (editable && editor.dirty));
    // Stays the empty action unless the draft stands for a saved lane. In that case it carries a
    // single edit that removes the lane at the draft's index.
    AppAction remove;
    if (editor.draft_lane_kind == 1) {
      PerformanceCurveEditsPayload payload;
      payload.label = std::string(kRemoveLaneLabel);
      payload.edits.push_back(
          sound::PerformanceEdit{sound::PerformanceEdit::RemoveLane{editor.draft_lane_index}});
      remove = make_app_action<Kind::EditPerformanceCurves>(std::move(payload));
    }
    editor_action_button(bar, frame, "automation-remove", "Remove lane", std::move(remove),
                         editable && controls && !editor.dirty && editor.draft_lane_kind == 1);
    // Kept in named strings because the button takes its hover text as a view, which must stay
    // valid for the duration of the call. When there is no label for the step, a translated
    // explanation takes its place.
    const std::string undo_hover =
        view.undo_label.value_or(std::string(editor_text(frame, "No earlier performance edit")));
    const std::string redo_hover =
        view.redo_label.value_or(std::string(editor_text(frame, "No later performance edit")));
    editor_action_button(bar, frame, "automation-undo", "Undo",
                         app_action(Kind::UndoPerformanceEdit),
                         editable && !editor.dirty && view.undo_available, undo_hover);
    editor_action_button(bar, frame, "automation-redo", "Redo",
                         app_action(Kind::RedoPerformanceEdit),
                         editable && !editor.dirty && view.redo_available, redo_hover);
  });
}

// --- Points ------------------------------------------------------------------

std::string automation_target_heading(const synth::IndexedTimeline& timeline, const LaneDraft& lane,
                                      const LaneMapping& mapping, const AutomationFrame& frame) {
  // Builds one line from the target's label, its value range and the frames it covers, such as
  // "Level · 0 … 1 · frames 0 … 48000". A target without a label leaves the first part empty, and
  // the ranges are still shown.
  const auto label = synth::automation_target_label(timeline, lane.target);
  // Parameters and global controls bring their own minimum in the descriptor. Any other kind of
  // target, such as a macro, keeps this zero.
  double minimum = 0.0;
  if (const auto* parameter =
          std::get_if<synth::AutomationTargetDescriptor::Parameter>(&mapping.descriptor.kind)) {
    minimum = parameter->descriptor->minimum;
  } else if (const auto* global =
                 std::get_if<synth::AutomationTargetDescriptor::Global>(&mapping.descriptor.kind)) {
    minimum = global->descriptor->minimum;
  }
  // The upper limit is asked for together with the sample rate and not read from the descriptor,
  // because it can depend on that rate.
  const double maximum =
      synth::control_maximum_at_sample_rate(mapping.descriptor, mapping.sample_rate);
  std::string text = label ? *label : std::string();
  text.append(" · ")
      .append(workbench::format_value_adaptive_precision(minimum, lane.binary64))
      .append(" … ")
      .append(workbench::format_value_adaptive_precision(maximum, lane.binary64))
      .append(" · ")
      .append(editor_filled(frame, "frames {start} … {end}",
                            {{"start", std::to_string(mapping.range.start)},
                             {"end", std::to_string(mapping.range.end)}}));
  return text;
}

// The named choices of a choice target (a global control's options).
std::span<const synth::ControlOption> automation_target_choices(const LaneMapping& mapping) {
  // An empty result has a meaning for the caller: the value is then a free number with a text
  // field and selectable curves, whereas a non-empty one turns the value into a list of choices.
  // Parameters and macros give an empty result.
  if (const auto* global =
          std::get_if<synth::AutomationTargetDescriptor::Global>(&mapping.descriptor.kind)) {
    return global->descriptor->options;
  }
  return {};
}

// Draws the frame, value and curve of the selected point and returns whether any of them changed.
// The lane must have rows and `selected` must be within them; draw_automation_points clamps it
// beforehand. The point is edited directly, but marking the lane as changed is left to the caller.
// Without a mapping the value is treated as a free number, so the point can still be corrected.
bool automation_point_block_show(ui::Ui& ui, LaneDraft& lane,
                                 const std::optional<LaneMapping>& mapping,
                                 AutomationFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  // This reference is used by all three rows below. It stays valid because nothing in this
  // function adds or removes points.
  PointRow& point = lane.rows[lane.selected];
  bool changed = false;
  editor_row(ui, "automation-point-frame-row", kEditorRowHeight, [&](ui::Ui& fields) {
    editor_inline_label(fields,
                        editor_filled(frame, "Point {number} · frame",
                                      {{"number", std::to_string(lane.selected + 1)}}),
                        theme.text);
    changed |=
        editor_text_field(fields, frame, "automation-frame", point.frame_text, kEditorFieldWidth)
            .changed;
  });
  const std::span<const synth::ControlOption> choices =
      mapping ? automation_target_choices(*mapping) : std::span<const synth::ControlOption>{};
  editor_row(ui, "automation-point-value-row", kEditorRowHeight, [&](ui::Ui& fields) {
    editor_inline_label(fields, editor_text(frame, "Value"), theme.text);
    if (choices.empty()) {
      changed |=
          editor_text_field(fields, frame, "automation-value", point.value_text, kEditorFieldWidth)
              .changed;
      return;
    }
    // The text is compared with the options by exact numeric value, so "2" and "2.0" can select
    // the same option if both parse. Text that fails to parse or matches no option is shown as
    // invalid: "7" among the options 0, 1 and 2 gives "Invalid choice: 7".
    const std::optional<double> parsed = parse_physical_f64(point.value_text);
    std::string face =
        editor_filled(frame, "Invalid choice: {value}", {{"value", point.value_text}});
    for (const synth::ControlOption& option : choices) {
      if (parsed && *parsed == option.value) face = std::string(option.label);
    }
    const ui::Response combo = ui::combo_box(
        fields, fields.id().with("automation-value-choice"), face, 0.0f, [&](ui::Ui& list) {
          for (std::size_t i = 0; i < choices.size(); ++i) {
            const bool selected = parsed && *parsed == choices[i].value;
            const ui::Response option =
                ui::selectable_label(list, list.id().with(i), selected,
                                     workbench::workbench_text(catalogue, choices[i].label));
            record_named_widget_owned(frame.output, fmt::format("automation-value-choice:{}", i),
                                      option);
            if (option.clicked) {
              // The option's number is written back as text, so a picked value and a typed one are
              // stored in the same form and take the same path into the preview.
              point.value_text = format_tempo_number(choices[i].value);
              changed = true;
            }
          }
        });
    record_named_widget(frame.output, "automation-value", combo);
  });
  editor_row(ui, "automation-point-curve-row", kEditorRowHeight, [&](ui::Ui& fields) {
    // The last point has no following point for a curve to lead to, and a choice target has no
    // values in between, so curve choices are not allowed in either case. With three rows,
    // selecting index 2 gives 2 + 1 >= 3 and counts as last.
    const bool last = lane.selected + 1 >= lane.rows.size();
    const bool allowed = !last && choices.empty();
    workbench::WorkbenchFrameEdits edits;
    bool edited = false;
    const ui::Response combo = ui::combo_box(
        fields, fields.id().with("automation-curve"),
        workbench::workbench_text(catalogue, curve_name(point.curve)), 0.0f, [&](ui::Ui& list) {
          workbench::automation_curve_choices_show(list, catalogue, point.curve, allowed, edited,
                                                   edits);
        });
    record_named_widget(frame.output, "automation-curve", combo);
    // The choice list records its widgets in a collector of its own. They are handed on here,
    // after the combo box has run, or they would be lost with the local object.
    for (ui::NamedWidgetRecord& record : edits.named_widgets) {
      frame.output.named_widgets.push_back(std::move(record));
    }
    changed |= edited;
  });
  return changed;
}

// Lists the lane's points from the texts in the draft, so a point whose frame or value does not
// parse still appears and can be selected.
void automation_point_list_show(ui::Ui& ui, LaneDraft& lane, AutomationFrame& frame) {
  const float pitch = 22.0f + ui.style()->spacing.item_spacing.y;
  // Grows with the rows up to the limit. At a pitch of 26, three rows take 78, while four would
  // need 104 and are cut to 90 and scrolled.
  const float height =
      std::min(kEditorPointListHeight, static_cast<float>(lane.rows.size()) * pitch);
  const Rect area = ui.allocate({std::max(ui.max_rect().width(), 0.0f), height});
  ui.scope(ui::Id::make("automation-point-list"), area, [&](ui::Ui& inside) {
    ui::scroll_rows(
        inside, "automation-point-list", {area.width(), area.height()}, pitch, lane.rows.size(),
        [&](ui::Ui& rows, std::size_t first, std::size_t end) {
          const Vec2 origin = rows.max_rect().min;
          for (std::size_t i = first; i < end; ++i) {
            const PointRow& point = lane.rows[i];
            const Rect slot =
                Rect::from_min_size({origin.x, origin.y + static_cast<float>(i - first) * pitch},
                                    {rows.max_rect().width(), 22.0f});
            rows.scope(ui::Id::make("automation-point-row").with(i), slot, [&](ui::Ui& cell) {
              const std::string text =
                  editor_filled(frame, "{number} · frame {frame} · {value} · {curve}",
                                {{"number", std::to_string(i + 1)},
                                 {"frame", point.frame_text},
                                 {"value", point.value_text},
                                 {"curve", editor_text(frame, curve_name(point.curve))}});
              const ui::Response response =
                  ui::selectable_label(cell, cell.id().with("row"), i == lane.selected, text);
              record_named_widget_owned(frame.output, fmt::format("automation-point-row:{}", i),
                                        response);
              // Takes effect on the draft at once and does not count as a change. The fields above
              // the list were already drawn for the previous point, so they follow in the next
              // frame.
              if (response.clicked) lane.selected = i;
            });
          }
          rows.allocate({rows.max_rect().width(), static_cast<float>(end - first) * pitch});
        });
  });
}

// Maps a frame linearly to the plot's width and pins frames outside the range to its edges. The
// comparison with the start comes before the unsigned subtraction, which would otherwise wrap, and
// an empty range uses a span of 1 to avoid dividing by zero. For the range 1000 to 3000 and an
// inner width from 8 to 408, frame 1500 lies at 0.25 and lands on x = 108.
float plot_x_of_frame(const TargetRange& range, const PlotRect& inner, std::uint64_t frame) {
  const double span = range.end > range.start ? static_cast<double>(range.end - range.start) : 1.0;
  const double offset = frame > range.start ? static_cast<double>(frame - range.start) : 0.0;
  return inner.left + static_cast<float>(std::min(1.0, offset / span)) * (inner.right - inner.left);
}

// Screen coordinates grow downwards, so unit 1 is at the top and 0 at the bottom. Values outside
// that range are pinned, and a value that is not finite is drawn at the bottom. Between top 10 and
// bottom 140, a unit of 0.25 gives y = 107.5.
float plot_y_of_unit(const PlotRect& inner, double unit) {
  const double clamped = std::isfinite(unit) ? std::clamp(unit, 0.0, 1.0) : 0.0;
  return inner.bottom - static_cast<float>(clamped) * (inner.bottom - inner.top);
}

// The curve's value at `frame`, or none before the first point and after
// the last.
std::optional<synth::AutomationValue> automation_curve_sample(
    std::span<const synth::AutomationPoint> points, std::uint64_t frame) {
  // Finds the first point strictly after `frame`, which needs the points sorted by frame. A frame
  // that falls exactly on a middle point therefore belongs to the segment starting there. With
  // points at 100 and 200, frame 150 is evaluated between them and frame 99 gives none.
  const auto next = std::upper_bound(
      points.begin(), points.end(), frame,
      [](std::uint64_t f, const synth::AutomationPoint& point) { return f < point.frame; });
  // This also covers an empty list, where begin and end are the same, so back() below is reached
  // only when there is a point.
  if (next == points.begin()) return std::nullopt;
  if (next == points.end()) {
    // The last point starts no segment, so its own frame needs this extra case; without it the
    // curve would stop just short of its final value.
    if (points.back().frame == frame) return points.back().value;
    return std::nullopt;
  }
  return synth::evaluate_automation_segment(*(next - 1), *next, frame);
}

}  // namespace

// True when an update has not been confirmed while audio is stopped and no change is under way.
// The toolbar uses it to turn its discard button into one that keeps the draft.
bool automation_keeps_draft(const AutomationView& view) {
  return view.update_not_confirmed && !view.audio_running && !view.changing;
}

// Draws the curve and its handles and reports what the user did, without writing to the lane's
// rows. Across frames it keeps just the drag in progress, in lane.drag. While dragging, the point
// is moved only in a local copy; the caller receives an update once, when the button is released.
PlotResult plot_automation_curve(ui::Ui& ui, LaneDraft& lane, const AutomationView& view,
                                 AutomationFrame& frame) {
  PlotResult result;
  const std::optional<LaneMapping> mapping =
      lane_mapping(*view.timeline, lane.target, lane.binary64, view.sample_rate);
  if (!mapping) {
    // A drag is tied to the mapping and the points it started from. When either cannot be had this
    // frame, it is dropped instead of being resumed later against different data.
    lane.drag.reset();
    return result;
  }
  const auto& preview = lane_preview(lane);
  if (!preview) {
    lane.drag.reset();
    editor_line(
        ui,
        editor_text(frame, "Enter chronological frames and finite values to preview the curve."),
        kit::kit_theme_for_ui(ui).text_muted);
    return result;
  }
  // A copy, because a drag shifts one of the points for drawing. The preview itself stays as the
  // rows describe it, and the drag is compared with that on the next frame.
  std::vector<synth::AutomationPoint> points = *preview;
  const Rect area = ui.allocate({std::max(ui.max_rect().width(), 120.0f), 150.0f});
  const ui::Id plot_id = ui.id().with("automation-plot");
  const ui::Response plot = ui.ctx().interact(area, plot_id, ui::Sense::hover());
  record_named_widget(frame.output, "automation-plot", plot);
  // The margins exceed the handles' half width of 6, so a handle at the first or last frame or at
  // an extreme value still lies fully inside the plot area.
  const PlotRect inner{area.min.x + 8.0f, area.min.y + 10.0f, area.max.x - 8.0f,
                       area.max.y - 10.0f};
  const std::uint64_t frame_number = ui.ctx().frame_nr();
  const std::size_t selected = std::min(lane.selected, points.size() - 1);

  // A drag in progress continues only while nothing it depends on moved.
  std::optional<PlotDrag> drag = std::exchange(lane.drag, std::nullopt);
  const std::optional<Vec2> pointer = ui.ctx().pointer_position();
  const bool button_down = ui.ctx().pointer_down(ui::PointerButton::Primary);
  if (drag) {
    // The drag goes on only if the plot, its size, the target, the number format and the dragged
    // point are the same as when it began. An edit to the rows or a resized window would make its
    // stored positions meaningless. The pointer must be known as well.
    const bool same =
        drag->widget == plot_id.value() && drag->inner == inner && drag->index < points.size() &&
        drag->count == points.size() && lane_targets_equal(drag->target, lane.target) &&
        mapping->binary64 == drag->start.value.is_binary64() &&
        points[drag->index].frame == drag->start.frame &&
        synth::automation_values_identical(points[drag->index].value, drag->start.value) &&
        points[drag->index].curve == drag->start.curve && pointer.has_value();
    const std::uint64_t lowest =
        drag->index == 0 ? mapping->range.start : points[drag->index - 1].frame + 1;
    const std::uint64_t highest =
        drag->index + 1 == points.size() ? mapping->range.end : points[drag->index + 1].frame - 1;
    // The tests run from left to right, and update_plot_drag comes last. It is reached only when
    // `same` holds, which includes a known pointer, so the pointer may be dereferenced there.
    if (!same || lowest != drag->lowest || highest != drag->highest ||
        !update_plot_drag(*drag, *mapping, pointer->x, pointer->y, frame_number)) {
      drag.reset();
    }
  }
  if (drag) {
    if (button_down) {
      // While the button is held, the moved position goes into the copy, so the curve and handle
      // below follow the pointer before the draft has changed.
      points[drag->index].frame = drag->frame;
      points[drag->index].value = drag->value;
    } else {
      // Released (or the button is up without a release): the drag ends.
      if (drag->frame != drag->start.frame ||
          !synth::automation_values_identical(drag->value, drag->start.value)) {
        // Reported only when the frame or the value differs from the start. A plain click on a
        // handle therefore selects the point without marking the draft as edited.
        result.update = PlotDragUpdate{drag->index, drag->frame, drag->value};
      }
      drag.reset();
    }
  }

  // Skipping the painting does not skip the handles further down, whose interaction is registered
  // whether or not the plot is in view.
  if (kit::detail::is_visible(ui, area)) {
    ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(area));
    painter.rect_filled(area, ui::CornerRadius::same(2.0f), kEditorPlotFill);
    for (const float f : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      const float y = inner.bottom - f * (inner.bottom - inner.top);
      painter.line_segment({inner.left, y}, {inner.right, y}, ui::Stroke{1.0f, kEditorPlotGrid});
    }
    const float width = inner.right - inner.left;
    // Roughly one sample per unit of width, at least one step and at most kMostCurveSamples. The
    // width is raised to zero first because converting a negative float to an unsigned type is
    // undefined.
    const std::size_t n = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(width, 0.0f)),
                                                  1, kMostCurveSamples);
    const TargetRange& range = mapping->range;
    std::vector<Vec2> run;
    run.reserve(n + 1);
    // Paints the samples collected so far as one line and starts a new one. A single sample makes
    // no line and is dropped. The vector is cleared explicitly because its content is unspecified
    // after being moved from.
    const auto flush = [&] {
      if (run.size() >= 2) painter.line(std::move(run), ui::Stroke{2.0f, kCurveColor});
      run.clear();
    };
    // Spreads n + 1 frames evenly over the range, both ends included: a range of 0 to 1000 with n
    // = 4 samples 0, 250, 500, 750 and 1000.
    for (std::size_t k = 0; k <= n; ++k) {
      const double span = static_cast<double>(range.end - range.start);
      std::uint64_t f = range.start + static_cast<std::uint64_t>(std::round(
                                          static_cast<double>(k) * span / static_cast<double>(n)));
      // Keeps rounding in floating point from pushing a sample past the end of the range.
      f = std::min(f, range.end);
      const std::optional<synth::AutomationValue> value = automation_curve_sample(points, f);
      if (!value) {
        // There is no value before the first point or after the last, so the line is broken here
        // and not drawn across the gap.
        flush();
        continue;
      }
      run.push_back({plot_x_of_frame(range, inner, f),
                     plot_y_of_unit(inner, lane_value_to_unit(*mapping, *value))});
    }
    flush();
  }
  // Not every point need have a handle: the indices come from the point count and the selected
  // point. Positions are taken from the copied points, so a dragged handle is drawn where the
  // pointer has taken it.
  for (const std::size_t i : plot_vertex_indices(points.size(), selected)) {
    const Vec2 center{plot_x_of_frame(mapping->range, inner, points[i].frame),
                      plot_y_of_unit(inner, lane_value_to_unit(*mapping, points[i].value))};
    // The sensitive square is 12 wide, larger than the painted circle of radius 3 or 4.5, which
    // makes small points easier to hit.
    const Rect handle{{center.x - 6.0f, center.y - 6.0f}, {center.x + 6.0f, center.y + 6.0f}};
    // The track, the sound and the index are part of the identity, so the handles of another sound
    // count as different widgets and do not inherit a press from these.
    const ui::Id id = ui::Id::make("automation-vertex")
                          .with(lane.target.track)
                          .with(lane.target.generation)
                          .with(i);
    const ui::Response response = ui.ctx().interact(handle, id, ui::Sense{true, true, false});
    record_named_widget_owned(frame.output, fmt::format("automation-point:{}", i), response);
    if (response.clicked || response.drag_started) result.select = i;
    // A new drag begins only if none is running and none has just been finished in this frame. The
    // coordinates are tested for being finite before they go into the drag's starting position.
    if (!drag && !result.update && response.is_pointer_button_down_on &&
        (response.drag_started || response.dragged) && pointer && std::isfinite(pointer->x) &&
        std::isfinite(pointer->y)) {
      // Started from the preview, because the next frame checks the point's starting frame, value
      // and curve against a preview again.
      drag = start_plot_drag(*mapping, *preview, i, lane.target, inner, plot_id.value(),
                             frame_number, pointer->x, pointer->y);
    }
    if (kit::detail::is_visible(ui, handle)) {
      ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(area));
      const bool is_selected = i == selected;
      painter.circle(center, is_selected ? 4.5f : 3.0f,
                     is_selected ? kSelectedVertexColor : kCurveColor, {});
    }
  }
  // The drag was taken out of the lane near the top, so this line is what keeps it alive for the
  // next frame. If it was reset on the way, none is stored and the drag is over.
  lane.drag = std::move(drag);
  return result;
}

void draw_automation_track_pickers(ui::Ui& ui, synth::LaneAddress& copy,
                                   const synth::IndexedTimeline& timeline, AutomationFrame& frame) {
  // Changes only the address passed in, which is the caller's working copy. The sound combo box
  // comes second because its choices depend on the track just chosen.
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  workbench::WorkbenchFrameEdits edits;
  // Track and sound.
  editor_row(ui, "automation-track-row", kEditorRowHeight, [&](ui::Ui& pickers) {
    const ui::Response track = ui::combo_box(
        pickers, pickers.id().with("automation-track"),
        editor_filled(frame, "Track {number}", {{"number", std::to_string(copy.track + 1u)}}), 0.0f,
        [&](ui::Ui& list) {
          workbench::automation_track_choices_show(list, catalogue, timeline.tracks.size(),
                                                   copy.track, edits);
        });
    record_named_widget(frame.output, "automation-track", track);
    // Read after the track list has run, so a track picked in this frame already counts. A track
    // number outside the timeline gives no sounds, and the loop below then indexes nothing.
    const std::size_t sounds =
        copy.track < timeline.tracks.size() ? timeline.tracks[copy.track].size() : 0;
    // Keeps the sound valid for the new track. Going from the fourth sound to a track that has two
    // moves index 3 to 1, and a track without sounds gives 0.
    copy.generation = sounds == 0 ? 0 : std::min<std::uint64_t>(copy.generation, sounds - 1);
    const ui::Response sound = ui::combo_box(
        pickers, pickers.id().with("automation-generation"),
        editor_filled(frame, "Sound {number}", {{"number", std::to_string(copy.generation + 1)}}),
        0.0f, [&](ui::Ui& list) {
          for (std::size_t i = 0; i < sounds; ++i) {
            const synth::TrackGeneration& generation = timeline.tracks[copy.track][i];
            // A sound with no end frame of its own is shown as lasting until the end of the
            // timeline.
            const std::string text = editor_filled(
                frame, "Sound {number} · {start}–{end} frames",
                {{"number", std::to_string(i + 1)},
                 {"start", std::to_string(generation.start_frame)},
                 {"end", std::to_string(generation.end_frame.value_or(timeline.end_frame))}});
            std::uint64_t value = i;
            const ui::Response option =
                ui::selectable_value(list, list.id().with(i), copy.generation, value, text);
            record_named_widget_owned(frame.output, fmt::format("automation-generation:{}", i),
                                      option);
          }
        });
    record_named_widget(frame.output, "automation-generation", sound);
  });
  for (ui::NamedWidgetRecord& record : edits.named_widgets) {
    frame.output.named_widgets.push_back(std::move(record));
  }
}

void draw_automation_target_pickers(ui::Ui& ui, synth::LaneAddress& copy,
                                    const synth::Patch& patch_ref, std::string& filter,
                                    AutomationFrame& frame) {
  // Offers the kind of target and, for a parameter target, the module it belongs to. As with the
  // track pickers, only the working copy changes; the picker for the individual parameter, macro
  // or control follows in select_automation_target.
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  const synth::Patch* patch = &patch_ref;
  // Domain and module.
  const std::size_t domain = copy.target.kind.index();
  editor_row(ui, "automation-domain-row", kEditorRowHeight, [&](ui::Ui& pickers) {
    // Indexed by the position of the current alternative in the target's variant, so the order
    // here must match the order of those alternatives. The ids and the `firsts` array below follow
    // the same order.
    static constexpr std::string_view kDomains[3] = {"Module parameter", "Macro",
                                                     "Voice & performance"};
    static constexpr std::string_view kDomainIds[3] = {"automation-target-kind:parameter",
                                                       "automation-target-kind:macro",
                                                       "automation-target-kind:global"};
    const ui::Response kind = ui::combo_box(
        pickers, pickers.id().with("automation-target-kind"), editor_text(frame, kDomains[domain]),
        0.0f, [&](ui::Ui& list) {
          // The target to start with when a kind is chosen. A patch without parameters or macros
          // leaves its entry empty, and that choice is then disabled. The global controls do not
          // depend on the patch, so their entry is never empty.
          const std::optional<synth::AutomationTarget> firsts[3] = {
              first_parameter_target(*patch), first_macro_target(*patch),
              synth::AutomationTarget::global(synth::GlobalControlId::Attack)};
          for (std::size_t i = 0; i < 3; ++i) {
            list.ctx().begin_disabled(!firsts[i]);
            const ui::Response option = ui::selectable_label(
                list, list.id().with(kDomainIds[i]), i == domain, editor_text(frame, kDomains[i]));
            list.ctx().end_disabled();
            record_named_widget(frame.output, kDomainIds[i], option);
            // Clicking the kind already in use does nothing, so the chosen target is not reset to
            // the first one. On a real change the filter is cleared, since it was typed for the
            // other kind's list and could hide the entries of the new one.
            if (option.clicked && firsts[i] && i != domain) {
              copy.target = *firsts[i];
              filter.clear();
            }
          }
        });
    record_named_widget(frame.output, "automation-target-kind", kind);
    // Looked up after the combo box above, because a click there may have replaced the target with
    // another kind in this very frame. Macros and global controls have no module, so the row ends
    // here for them.
    auto* parameter = std::get_if<synth::AutomationTarget::Parameter>(&copy.target.kind);
    if (parameter == nullptr) return;
    const ui::Response node = ui::combo_box(
        pickers, pickers.id().with("automation-node"),
        editor_filled(frame, "Module #{id}", {{"id", std::to_string(parameter->key.node)}}), 0.0f,
        [&](ui::Ui& list) {
          for (const synth::NodeSpec& spec : patch->nodes) {
            // Modules whose kind has no parameters in the catalogue are left out, as there would
            // be nothing to automate once they were chosen.
            if (synth::parameter_catalog_for_node(spec.kind).empty()) continue;
            const ui::Response option =
                ui::selectable_label(list, list.id().with(spec.id), spec.id == parameter->key.node,
                                     workbench::module_label_text(catalogue, spec));
            record_named_widget_owned(frame.output, fmt::format("automation-node:{}", spec.id),
                                      option);
            if (option.clicked && spec.id != parameter->key.node) {
              parameter->key.node = spec.id;
              // The key still names a parameter chosen for the previous module, so the target is
              // normalised against the patch before anything else uses it.
              copy.target = normalise_automation_target(*patch, copy.target);
            }
          }
        });
    record_named_widget(frame.output, "automation-node", node);
  });
}

// Runs the pickers on a copy of the lane's address and returns the new address, or none if it is
// the same as before. The lane is left alone, so the caller can finish drawing the current frame
// with the old target and switch afterwards. The filter text is kept by the caller between frames.
std::optional<synth::LaneAddress> select_automation_target(ui::Ui& ui, const LaneDraft& lane,
                                                           const synth::IndexedTimeline& timeline,
                                                           std::string& filter,
                                                           AutomationFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  synth::LaneAddress copy = lane.target;
  workbench::WorkbenchFrameEdits edits;
  // Both ways out go through this, so the widget records are handed on even when the sound has no
  // modular patch. Each path calls it exactly once, since it moves the records away.
  const auto finish = [&]() -> std::optional<synth::LaneAddress> {
    for (ui::NamedWidgetRecord& record : edits.named_widgets) {
      frame.output.named_widgets.push_back(std::move(record));
    }
    if (lane_targets_equal(copy, lane.target)) return std::nullopt;
    return copy;
  };
  draw_automation_track_pickers(ui, copy, timeline, frame);
  // Looked up with the copied address, so a track or sound picked a moment ago decides which patch
  // is shown. Without a patch the remaining pickers are skipped, but the new track and sound are
  // still returned.
  const synth::Patch* patch = modular_patch_at(timeline, copy.track, copy.generation);
  if (patch == nullptr) {
    editor_line(ui, editor_text(frame, "This sound has no modular controls."), theme.text_muted);
    return finish();
  }
  // A target that fits one sound need not exist in the patch of another. Because this changes the
  // copy, a target altered here is returned as a new one even if the user clicked nothing in the
  // pickers that follow.
  copy.target = normalise_automation_target(*patch, copy.target);

  draw_automation_target_pickers(ui, copy, *patch, filter, frame);

  // The domain's picker.
  editor_row(ui, "automation-picker-row", kEditorRowHeight, [&](ui::Ui& pickers) {
    if (auto* parameter = std::get_if<synth::AutomationTarget::Parameter>(&copy.target.kind)) {
      // The module is searched for by its id. If the patch has no such node, the row stays empty
      // and the parameter is left as it is.
      const auto node =
          std::find_if(patch->nodes.begin(), patch->nodes.end(),
                       [&](const synth::NodeSpec& n) { return n.id == parameter->key.node; });
      if (node != patch->nodes.end()) {
        workbench::draw_automation_parameter_picker(pickers, catalogue, filter, edits, *node,
                                                    parameter->key.parameter);
      }
    } else if (auto* macro = std::get_if<synth::AutomationTarget::Macro>(&copy.target.kind)) {
      workbench::draw_automation_macro_picker(pickers, catalogue, filter, edits, *patch, macro->id,
                                              macro->id);
    } else {
      auto& global = std::get<synth::AutomationTarget::Global>(copy.target.kind);
      // The picker works on a plain index, which is turned back into a control id afterwards. An
      // index that belongs to no control, or to PlayMode, is ignored, and the previous control
      // stays selected.
      auto current = static_cast<std::uint8_t>(global.id);
      workbench::draw_automation_global_picker(pickers, catalogue, filter, edits, current);
      if (const auto id = synth::global_control_id_from_index(current);
          id && *id != synth::GlobalControlId::PlayMode) {
        global.id = *id;
      }
    }
  });
  if (std::holds_alternative<synth::AutomationTarget::Global>(copy.target.kind)) {
    editor_line(
        ui,
        editor_text(frame,
                    "Saved instrument controls for this track and sound. Inactive mono, glide and "
                    "reference settings remain editable without activating them."),
        theme.text_muted, 11.5f);
  }
  return finish();
}

// Draws the points column and then applies what happened in it, in a fixed order: added or removed
// points, selection and drag from the plot, the changed marks, and last the new target. Drawing
// first means that the plot, the fields and the list all work on the same lane within one frame.
void draw_automation_points(ui::Ui& ui, AutomationEditorState& editor, const AutomationView& view,
                            AutomationFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  if (!editor.lane) {
    editor_line(ui, editor_text(frame, "Choose New lane to automate a saved sound parameter."),
                theme.text_muted);
    return;
  }
  LaneDraft& lane = *editor.lane;
  const synth::IndexedTimeline& timeline = *view.timeline;
  const std::optional<synth::LaneAddress> new_target =
      select_automation_target(ui, lane, timeline, editor.target_filter_text, frame);
  // Taken from the lane's present target and not from the one just picked, which is applied at the
  // end. The mapping, the plot and the rows therefore belong together for the whole frame.
  const std::optional<LaneMapping> mapping =
      lane_mapping(timeline, lane.target, lane.binary64, view.sample_rate);
  PlotResult plot;
  if (mapping) {
    editor_line(ui, automation_target_heading(timeline, lane, *mapping, frame), theme.text, 12.0f);
    plot = plot_automation_curve(ui, lane, view, frame);
  } else {
    lane.drag.reset();
  }
  bool add = false;
  bool remove = false;
  editor_row(ui, "automation-point-buttons", 30.0f, [&](ui::Ui& buttons) {
    add = editor_button(buttons, frame, "automation-add-point", "Add point", true);
    // Removal needs at least two points, so this button cannot empty a lane.
    remove = editor_button(buttons, frame, "automation-remove-point", "Remove point",
                           lane.rows.size() > 1);
  });
  bool changed = false;
  if (!lane.rows.empty()) {
    // The point fields index the rows with this number without a check of their own, so it has to
    // be brought into range first.
    lane.selected = std::min(lane.selected, lane.rows.size() - 1);
    // The fields keep their editing state per lane target.
    const float spacing = ui.style()->spacing.item_spacing.y;
    // Room for the three rows of the point fields and the two gaps between them: with a spacing of
    // 4 that is 3 × 26 + 2 × 4 = 86. A further row in automation_point_block_show needs this sum
    // changed too.
    const Rect fields_rect = ui.allocate(
        {std::max(ui.max_rect().width(), 0.0f), 3.0f * kEditorRowHeight + 2.0f * spacing});
    ui.scope(ui::Id::make("automation-point-fields")
                 .with(lane.target.track)
                 .with(lane.target.generation)
                 .with(static_cast<std::uint64_t>(lane.target.target.kind.index())),
             fields_rect, [&](ui::Ui& fields) {
               changed |= automation_point_block_show(fields, lane, mapping, frame);
             });
    automation_point_list_show(ui, lane, frame);
  }
  if (add) {
    // The sampling step is free text and may not be a valid number at this moment; adding a point
    // then uses kFallbackAddStep.
    const std::uint32_t step =
        parse_frame_count_u32(editor.sampling_step_text).value_or(kFallbackAddStep);
    changed |= add_automation_point(lane, timeline, step);
  }
  if (remove) changed |= remove_automation_point(lane);
  // The plot's index was taken before points were added or removed above, so it is clamped to the
  // rows that exist now.
  if (plot.select && !lane.rows.empty()) {
    lane.selected = std::min(*plot.select, lane.rows.size() - 1);
  }
  // Checked again for the same reason. The dragged position is written as text into the row, the
  // same form in which typed values are held, so later steps need not know where it came from.
  if (plot.update && plot.update->index < lane.rows.size()) {
    PointRow& dragged = lane.rows[plot.update->index];
    dragged.frame_text = std::to_string(plot.update->frame);
    dragged.value_text = format_automation_value(plot.update->value);
    changed = true;
  }
  // The rows above were drawn before the change: the next frame shows it.
  if (changed || plot.select) ui.ctx().request_repaint();
  if (changed) {
    // Marking the rows tells the lane that its texts have moved on, while the dirty flag enables
    // applying and locks the lane list. Any earlier message is dropped because it referred to the
    // draft before this edit.
    mark_lane_rows_changed(lane);
    editor.dirty = true;
    editor.message.reset();
  }
  // Done last because it alters the lane that everything above was drawn from.
  if (new_target) {
    ui.ctx().request_repaint();
    // There are three outcomes: an error becomes the message shown below the content, true means
    // the lane did change and makes the draft dirty, and false leaves both the dirty flag and the
    // message untouched.
    auto outcome = change_lane_target(lane, *new_target, timeline, view.sample_rate);
    if (!outcome) {
      editor.message = std::move(outcome.error());
    } else if (*outcome) {
      editor.dirty = true;
      editor.message.reset();
    }
  }
}

// Draws the tempo curve with its handles. Unlike the lane plot it keeps no drag state: while a
// handle is dragged, an update is returned in each such frame, and the caller writes it into the
// rows.
TempoPlotResult plot_tempo_map(ui::Ui& ui, TempoDraft& tempo, AutomationFrame& frame) {
  TempoPlotResult result;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const auto& preview = tempo_preview(tempo);
  if (!preview || !tempo.preview_map) {
    editor_line(
        ui,
        editor_text(frame,
                    "Enter ordered positions starting at 0 and positive BPM values to preview."),
        theme.text_muted);
    return result;
  }
  const std::vector<rhythm::TempoPoint>& points = preview->points;
  const TempoScales scales = tempo_plot_scales(points);
  const Rect area = ui.allocate({std::max(ui.max_rect().width(), 0.0f), 170.0f});
  const ui::Response plot = ui.ctx().interact(area, ui.id().with("tempo-plot"), ui::Sense::hover());
  record_named_widget(frame.output, "tempo-plot", plot);
  // The deeper margin at top and bottom leaves a strip below the curve for the quarter-note label.
  const PlotRect inner{area.min.x + 8.0f, area.min.y + 18.0f, area.max.x - 8.0f,
                       area.max.y - 18.0f};
  // Positions start at 0, so dividing by the last one shown gives the share of the width: beat 4
  // of 16 lies a quarter of the way across.
  const auto x_of = [&](double beat) {
    return inner.left + static_cast<float>(beat / scales.end) * (inner.right - inner.left);
  };
  // If the scale has no height, the line is drawn at the bottom and nothing is divided by zero.
  // With limits of 100 and 140, a tempo of 110 lies a quarter of the way up. Nothing is clamped
  // here; the painter's clip rectangle cuts off what falls outside the plot.
  const auto y_of = [&](double bpm) {
    const double span = scales.upper - scales.lower;
    const double t = span > 0.0 ? (bpm - scales.lower) / span : 0.0;
    return inner.bottom - static_cast<float>(t) * (inner.bottom - inner.top);
  };
  if (kit::detail::is_visible(ui, area)) {
    ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(area));
    painter.rect_filled(area, ui::CornerRadius::same(2.0f), ui.style()->visuals.extreme_bg_color);
    const ui::Color32 grid = theme.border;
    for (const float f : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      const float y = inner.bottom - f * (inner.bottom - inner.top);
      painter.line_segment({inner.left, y}, {inner.right, y}, ui::Stroke{1.0f, grid});
    }
    const ui::FontId small{10.0f, "proportional"};
    const ui::Color32 weak = ui.style()->visuals.weak_text_color;
    kit::kit_paint_centered_text(
        painter, {inner.left, inner.bottom}, {kit::KitAlign::Min, kit::KitAlign::Max},
        editor_filled(frame, "{bpm} BPM", {{"bpm", fmt::format("{:.1f}", scales.lower)}}), small,
        weak);
    kit::kit_paint_centered_text(
        painter, {inner.left, inner.top}, {kit::KitAlign::Min, kit::KitAlign::Min},
        editor_filled(frame, "{bpm} BPM", {{"bpm", fmt::format("{:.1f}", scales.upper)}}), small,
        weak);
    kit::kit_paint_centered_text(painter, {area.max.x, area.max.y},
                                 {kit::KitAlign::Max, kit::KitAlign::Max},
                                 editor_filled(frame, "0 … {end} quarter notes",
                                               {{"end", fmt::format("{:.2f}", scales.end)}}),
                                 small, weak);
    // The same sampling as in the automation plot, with beats in place of frames: roughly one
    // sample per unit of width, within 1 and kMostCurveSamples.
    const std::size_t n = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(inner.right - inner.left, 0.0f)), 1, kMostCurveSamples);
    std::vector<Vec2> run;
    run.reserve(n + 1);
    const auto flush = [&] {
      if (run.size() >= 2) painter.line(std::move(run), ui::Stroke{2.0f, kCurveColor});
      run.clear();
    };
    for (std::size_t k = 0; k <= n; ++k) {
      // Runs from 0 to scales.end inclusive. With an end of 16 and n = 4 the samples are 0, 4, 8,
      // 12 and 16.
      const double beat = static_cast<double>(k) * scales.end / static_cast<double>(n);
      const auto bpm = rhythm::tempo_map_bpm_at_beat(*tempo.preview_map, beat);
      // Where the map gives no tempo, the line is interrupted, and a new one begins at the next
      // beat that has a value.
      if (!bpm) {
        flush();
        continue;
      }
      run.push_back({x_of(beat), y_of(*bpm)});
    }
    flush();
  }
  const std::size_t count = points.size();
  const std::size_t stride = tempo_handle_stride(count);
  const std::size_t selected = std::min(tempo.selected, count - 1);
  for (std::size_t i = 0; i < count; ++i) {
    // A long map would crowd the plot with handles, so they are thinned by a stride that depends
    // on the point count. Points passed over here are neither drawn nor draggable, but they can
    // still be selected in the list.
    if (!tempo_point_handle_rule(stride, selected, count, i)) continue;
    const Vec2 center{x_of(points[i].beat), y_of(points[i].bpm)};
    const Rect handle{{center.x - 7.0f, center.y - 7.0f}, {center.x + 7.0f, center.y + 7.0f}};
    const ui::Response response = ui.ctx().interact(handle, ui::Id::make("tempo-point").with(i),
                                                    ui::Sense{true, true, false});
    record_named_widget_owned(frame.output, fmt::format("tempo-point:{}", i), response);
    if (response.clicked || response.drag_started) result.select = i;
    // The new position is worked out from the points and scales of this frame. The caller's
    // rewritten rows lead to a new preview, so the scales may be different in the next frame.
    if (response.dragged && response.pointer_position) {
      const std::optional<Vec2> pointer = ui.ctx().pointer_position();
      if (pointer) {
        result.update = tempo_drag_update(points, i, scales, inner, pointer->x, pointer->y);
      }
    }
    if (kit::detail::is_visible(ui, handle)) {
      ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(area));
      const bool is_selected = i == selected;
      painter.circle(center, is_selected ? 5.0f : 3.5f,
                     is_selected ? kSelectedVertexColor : kCurveColor, {});
    }
  }
  return result;
}

// Edits the tempo draft in place and gathers in `changed` whether anything was touched, so the
// draft is marked once at the end. It shares the dirty flag and the message with the control
// curves, which means that a tempo edit also blocks lane selection.
void draw_tempo_editor(ui::Ui& ui, AutomationEditorState& editor, AutomationFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  TempoDraft& tempo = editor.tempo;
  bool changed = false;
  editor_line(
      ui, editor_text(frame, "Synced modules follow this tempo. Recorded notes keep their timing."),
      theme.text_muted);
  const ui::Response enabled = ui::checkbox(ui, ui.id().with("tempo-enabled"), tempo.enabled,
                                            editor_text(frame, "Use a tempo map"));
  record_named_widget(frame.output, "tempo-enabled", enabled);
  changed |= enabled.changed;
  // Read after the checkbox, so a click switches the view in the same frame. Nothing here clears
  // the rows when the map is turned off.
  if (!tempo.enabled) {
    editor_line(ui, editor_text(frame, "The recorded tempo and transport are used."),
                theme.text_muted);
  } else {
    const TempoPlotResult plot = plot_tempo_map(ui, tempo, frame);
    bool add = false;
    bool remove = false;
    editor_row(ui, "tempo-point-buttons", 30.0f, [&](ui::Ui& buttons) {
      add = editor_button(buttons, frame, "tempo-add-point", "Add point",
                          tempo.rows.size() < kMostTempoRows);
      // The first point cannot be removed, because a tempo map has to begin at position 0.
      remove = editor_button(buttons, frame, "tempo-remove-point", "Remove point",
                             tempo.selected != 0 && tempo.selected < tempo.rows.size());
    });
    // Points are added and removed before a reference to the selected row is taken below, since
    // changing the vector could invalidate it.
    bool acted = false;
    if (add) acted |= add_tempo_point(tempo);
    if (remove) acted |= remove_tempo_point(tempo);
    changed |= acted;
    if (!tempo.rows.empty()) {
      // Removing a point may have left the selection past the end, and the row is indexed with it
      // on the next line.
      tempo.selected = std::min(tempo.selected, tempo.rows.size() - 1);
      TempoRow& selected = tempo.rows[tempo.selected];
      const Rect fields_rect =
          ui.allocate({std::max(ui.max_rect().width(), 0.0f), kEditorRowHeight});
      // The selected index is part of the scope's id, so the text fields of one point do not pass
      // their cursor or selection on to another.
      ui.scope(ui::Id::make("tempo-point-fields").with(tempo.selected), fields_rect,
               [&](ui::Ui& fields) {
                 fields.set_horizontal(true);
                 editor_inline_label(fields, editor_text(frame, "Quarter notes"), theme.text);
                 changed |= editor_text_field(fields, frame, "tempo-beat", selected.beat_text,
                                              kEditorFieldWidth)
                                .changed;
                 editor_inline_label(fields, editor_text(frame, "BPM"), theme.text);
                 changed |= editor_text_field(fields, frame, "tempo-bpm", selected.bpm_text,
                                              kEditorFieldWidth)
                                .changed;
                 workbench::WorkbenchFrameEdits edits;
                 bool edited = false;
                 const ui::Response combo =
                     ui::combo_box(fields, fields.id().with("tempo-curve"),
                                   workbench::workbench_text(catalogue, curve_name(selected.curve)),
                                   0.0f, [&](ui::Ui& list) {
                                     workbench::tempo_curve_choices_show(
                                         list, catalogue, selected.curve, edited, edits);
                                   });
                 record_named_widget(frame.output, "tempo-curve", combo);
                 for (ui::NamedWidgetRecord& record : edits.named_widgets) {
                   frame.output.named_widgets.push_back(std::move(record));
                 }
                 changed |= edited;
               });
      const float pitch = 22.0f + ui.style()->spacing.item_spacing.y;
      // The same limit as for the automation points: the list grows with its rows up to 90 and
      // scrolls beyond that.
      const float height =
          std::min(kEditorPointListHeight, static_cast<float>(tempo.rows.size()) * pitch);
      const Rect area = ui.allocate({std::max(ui.max_rect().width(), 0.0f), height});
      ui.scope(ui::Id::make("tempo-point-list"), area, [&](ui::Ui& inside) {
        ui::scroll_rows(
            inside, "tempo-point-list", {area.width(), area.height()}, pitch, tempo.rows.size(),
            [&](ui::Ui& rows, std::size_t first, std::size_t end) {
              const Vec2 origin = rows.max_rect().min;
              for (std::size_t i = first; i < end; ++i) {
                const TempoRow& point = tempo.rows[i];
                const Rect slot = Rect::from_min_size(
                    {origin.x, origin.y + static_cast<float>(i - first) * pitch},
                    {rows.max_rect().width(), 22.0f});
                rows.scope(ui::Id::make("tempo-point-row").with(i), slot, [&](ui::Ui& cell) {
                  const std::string text =
                      editor_filled(frame, "{number} · quarter {beat} · {bpm} BPM · {curve}",
                                    {{"number", std::to_string(i + 1)},
                                     {"beat", point.beat_text},
                                     {"bpm", point.bpm_text},
                                     {"curve", editor_text(frame, curve_name(point.curve))}});
                  const ui::Response response =
                      ui::selectable_label(cell, cell.id().with("row"), i == tempo.selected, text);
                  record_named_widget_owned(frame.output, fmt::format("tempo-point-row:{}", i),
                                            response);
                  if (response.clicked) tempo.selected = i;
                });
              }
              rows.allocate({rows.max_rect().width(), static_cast<float>(end - first) * pitch});
            });
      });
    }
    editor_line(ui, editor_text(frame, "Precision"), theme.text, 12.5f);
    // The tempo map has its own step text, separate from the sampling step of the control curves.
    // It is stored as typed and not checked here.
    editor_row(ui, "tempo-quantum-row", kEditorRowHeight, [&](ui::Ui& fields) {
      editor_inline_label(fields, editor_text(frame, "Update every (frames)"), theme.text);
      changed |= editor_text_field(fields, frame, "tempo-quantum", tempo.sampling_step_text,
                                   kEditorStepFieldWidth)
                     .changed;
    });
    editor_line(
        ui,
        editor_text(frame,
                    "1 updates each audio frame. Smaller steps create larger performance files."),
        theme.text_muted, 11.5f);
    // The plot was drawn before the buttons were handled, so its indices refer to the old rows.
    // After a point has been added or removed they could name a different one, and they are
    // ignored for this frame.
    if (!acted && !tempo.rows.empty()) {
      if (plot.select) tempo.selected = std::min(*plot.select, tempo.rows.size() - 1);
      if (plot.update && plot.update->index < tempo.rows.size()) {
        TempoRow& dragged = tempo.rows[plot.update->index];
        dragged.beat_text = format_tempo_number(plot.update->beat);
        dragged.bpm_text = format_tempo_number(plot.update->bpm);
        changed = true;
      }
    }
  }
  // Collects the checkbox, the buttons, the fields, the curve and the plot drag. Selecting another
  // point is not among them, so browsing the map leaves the draft clean.
  if (changed) {
    ui.ctx().request_repaint();
    mark_tempo_changed(tempo);
    editor.dirty = true;
    editor.message.reset();
  }
}

void draw_automation_window(ui::Ui& ui, AutomationEditorState& editor, const AutomationView& view,
                            AutomationFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // The functions called below dereference both pointers, so this test has to stay ahead of them.
  if (view.automation == nullptr || view.timeline == nullptr) {
    editor_line(ui, editor_text(frame, "Record or open a performance to edit its control curves."),
                theme.text_muted);
    return;
  }
  // Two tab labels side by side, each in a cell of its own.
  editor_row(ui, "automation-tabs", kEditorRowHeight, [&](ui::Ui& tabs) {
    const std::pair<std::string_view, std::string_view> kTabs[2] = {
        {"automation-tab-parameters", "Controls"}, {"automation-tab-tempo", "Tempo"}};
    // Index 0 is the controls tab and 1 the tempo tab, and the rest of the code compares
    // editor.tab with these numbers. The tabs lie outside the disabled part below, so switching
    // stays possible while the content is read-only.
    for (std::uint8_t i = 0; i < 2; ++i) {
      const Rect cell = tabs.allocate({120.0f, kEditorRowHeight});
      tabs.scope(ui::Id::make(kTabs[i].first), cell, [&](ui::Ui& tab) {
        const ui::Response response = ui::selectable_label(
            tab, tab.id().with("tab"), editor.tab == i, editor_text(frame, kTabs[i].second));
        record_named_widget(frame.output, kTabs[i].first, response);
        if (response.clicked && editor.tab != i) {
          editor.tab = i;
          tab.ctx().request_repaint();
        }
      });
    }
  });
  // Read after the tabs: the Tempo tab is read-only while audio runs.
  const bool editable = automation_editor_editable(editor, view);
  automation_toolbar_show(ui, editor, view, frame, editable);
  editor_line(
      ui,
      editor_text(
          frame,
          "Edit or drag points, then Apply curve. Saving keeps the original performance and "
          "editable curves."),
      theme.text_muted, 11.5f);
  std::optional<std::string_view> note;
  constexpr std::string_view kLive = "Changes affect upcoming audio; buffered audio plays first.";
  constexpr std::string_view kStop = "Stop audio to edit saved performance curves.";
  // While audio runs, the tempo tab has a note of its own, and the controls tab says either that
  // edits reach upcoming audio or that audio must be stopped. With audio stopped the tab makes no
  // difference: live changes take precedence over a change in progress, and with neither there is
  // no note.
  if (view.audio_running) {
    note = editor.tab == 1 ? "Stop audio to edit tempo." : view.live_changes ? kLive : kStop;
  } else if (view.live_changes) {
    note = kLive;
  } else if (view.changing) {
    note = kStop;
  }
  if (note) editor_line(ui, editor_text(frame, *note), theme.warning, 12.0f);

  // Keeps 22 free for each line drawn under the content. With both a message and a running task,
  // 44 is held back, so 500 of remaining height leaves 456 for the content. The content is never
  // given less than 60.
  const float reserve = (editor.message ? 22.0f : 0.0f) + (view.task_running ? 22.0f : 0.0f);
  const Rect rest{{ui.max_rect().min.x, ui.min_rect().max.y + ui.style()->spacing.item_spacing.y},
                  ui.max_rect().max};
  const float height = std::max(rest.height() - reserve, 60.0f);
  const Rect content = ui.allocate({std::max(ui.max_rect().width(), 0.0f), height});
  // Disables the whole content at once when editing is not allowed. It is ended before the message
  // and the progress line, so those two are not shown as disabled.
  ui.ctx().begin_disabled(!editable);
  ui.scope(ui::Id::make("automation-content"), content, [&](ui::Ui& body) {
    if (editor.tab == 1) {
      // The performance's identity is part of the name, so the remembered content height belongs
      // to one performance and is not reused for the next one opened.
      editor_scroll_column(body, fmt::format("tempo-editor:{}", view.identity),
                           {content.width(), content.height()},
                           [&](ui::Ui& column) { draw_tempo_editor(column, editor, frame); });
      return;
    }
    editor_row(body, "automation-quantum-row", kEditorRowHeight, [&](ui::Ui& fields) {
      editor_inline_label(fields, editor_text(frame, "Sampling step (frames)"), theme.text);
      if (editor_text_field(fields, frame, "automation-quantum", editor.sampling_step_text,
                            kEditorStepFieldWidth)
              .changed) {
        // The step belongs to the draft as well, so changing it alone is enough to enable
        // applying. No rows have changed, so the lane needs no mark.
        editor.dirty = true;
        editor.message.reset();
        fields.ctx().request_repaint();
      }
    });
    const Rect split{{content.min.x, body.min_rect().max.y + body.style()->spacing.item_spacing.y},
                     content.max};
    const Rect lanes{split.min, {split.min.x + kEditorLaneListWidth, split.max.y}};
    // Takes the width left beside the lane list, but at least kEditorPointsColumnWidth, even if
    // that reaches beyond the content's right edge. Measured from the left edge, a content width
    // of 700 gives the column 158 to 700, and a width of 400 gives it 158 to 478.
    const Rect points{
        {lanes.max.x + 8.0f, split.min.y},
        {std::max(split.max.x, lanes.max.x + 8.0f + kEditorPointsColumnWidth), split.max.y}};
    body.scope(ui::Id::make("automation-lane-column"), lanes,
               [&](ui::Ui& column) { automation_lane_list_show(column, editor, view, frame); });
    body.scope(ui::Id::make("automation-points-column"), points, [&](ui::Ui& column) {
      editor_scroll_column(column, fmt::format("performance-editor:{}", view.identity),
                           {points.width(), points.height()}, [&](ui::Ui& inner) {
                             draw_automation_points(inner, editor, view, frame);
                           });
    });
  });
  ui.ctx().end_disabled();
  if (editor.message) editor_line(ui, *editor.message, kMessageColor, 12.0f);
  if (view.task_running) {
    // The stage text, when there is one, is shown as it stands; the general phrase goes through
    // the catalogue.
    editor_line(ui,
                view.stage_text ? std::string_view(*view.stage_text)
                                : editor_text(frame, "Preparing performance…"),
                theme.accent_text, 12.0f);
  }
}

void draw_automation_window_frame(ui::Context& context, const AutomationView& view,
                                  AutomationEditorState& editor, AutomationFrame& frame) {
  // Called before the test for an open window, so it runs in frames where nothing is drawn as
  // well.
  adopt_performance(editor, view);
  if (!editor.open) return;
  const kit::KitTheme theme = kit::kit_theme_for_ctx(context);
  const Rect screen = context.screen_rect();
  // The window leaves a margin to the screen but keeps a least size of 300 by 600, even on a
  // smaller screen. A screen 1280 wide gives the full 900, one of 800 gives 730, and one of 600
  // still gives 600.
  const float height = std::max(screen.height() - 100.0f, 300.0f);
  const float widest = std::max(screen.width() - 70.0f, 600.0f);
  const Vec2 size{std::min(900.0f, widest), height};
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.default_pos = {30.0f, 60.0f};
  options.fixed_size = size;
  // Moved back in when the main window was made smaller than where it was left.
  if (const std::optional<ui::Rect> last = ui::area_rect(context, kEditorWindowName)) {
    // The position is fixed only in a frame where the fitted rectangle differs from the last one.
    // Otherwise it is left unset, so the window stays where the user dragged it.
    const ui::Rect placed = ui::rect_fit_within(*last, screen);
    if (placed.min.x != last->min.x || placed.min.y != last->min.y) options.fixed_pos = placed.min;
  }
  options.movable = true;
  bool close = false;
  ui::Response window;
  ui::area(context, kEditorWindowName, options, [&](ui::Ui& area) {
    const Rect rect = Rect::from_min_size(area.max_rect().min, size);
    ui::Painter painter = area.painter();
    painter.rect(rect, ui::CornerRadius::same(10.0f), theme.surface_raised,
                 ui::Stroke{1.0f, theme.border});
    kit::kit_paint_centered_text(
        painter, {rect.min.x + kEditorPadding, rect.min.y + kEditorTitleStrip / 2.0f},
        {kit::KitAlign::Min, kit::KitAlign::Center}, editor_text(frame, "Automation"),
        ui::FontId{14.0f, "proportional"}, theme.text);
    const Rect close_rect{{rect.max.x - 8.0f - 28.0f, rect.min.y + 4.0f},
                          {rect.max.x - 8.0f, rect.min.y + 32.0f}};
    area.scope(ui::Id::make("automation-window-close"), close_rect, [&](ui::Ui& inner) {
      kit::KitIconButton button;
      button.icon = kit::KitIcon::Close;
      button.tooltip = std::string(workbench::interface_text(frame.language, "window.close"));
      const ui::Response response = kit::kit_icon_button_show(inner, button);
      record_named_widget(frame.output, "automation-close", response);
      // Only remembered here and acted on after the body has run, so an edit made in the same
      // frame still counts as an unapplied draft.
      close = response.clicked;
    });
    const Rect body{{rect.min.x + kEditorPadding, rect.min.y + kEditorTitleStrip},
                    {rect.max.x - kEditorPadding, rect.max.y - kEditorPadding}};
    area.scope(ui::Id::make("automation-window-body"), body,
               [&](ui::Ui& inner) { draw_automation_window(inner, editor, view, frame); });
    // Painting takes up no space by itself, so the full window size is allocated explicitly.
    area.allocate(size);
    window = context.interact(rect, ui::Id::make(kEditorWindowName), ui::Sense::hover());
  });
  record_named_widget(frame.output, "automation-window", window);
  // The request stays pending while a popup, such as an open combo box, is shown, and is honoured
  // and cleared in the first frame without one.
  if (editor.raise_requested && !ui::any_popup_open(context)) {
    editor.raise_requested = false;
    ui::raise_to_top(context, kEditorWindowName);
  }
  // A window with an unapplied draft stays open.
  if (close && !editor.dirty) {
    editor.open = false;
    context.request_repaint();
  }
}

}  // namespace veltrane::app
