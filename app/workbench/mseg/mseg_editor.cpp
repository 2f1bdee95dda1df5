/*
 * Draws the editor for one envelope node's segments and turns a released drag or an entered value
 * into at most one MsegSegmentEdit per frame. Each frame builds a fresh model from the node,
 * settles or cancels the drafts held in MsegEditorState, then runs the header, the overview, the
 * plot's handles and, if no drag produced an edit, the exact fields. A drag lives in the state
 * across frames and is shown through the effective model, so the node itself is not written here.
 * The returned edit takes effect through queue_mseg_segment_edit, which puts it on the frame's
 * action list with the revision it was based on. Dropping field drafts sets a dirty flag, and the
 * next flush clears what the toolkit still holds for those fields.
 */
#include "app/workbench/mseg/mseg_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/state/shell/input_queries.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/mseg/mseg_model.hpp"
#include "app/workbench/mseg/mseg_state.hpp"
#include "app/workbench/panels/inspector/choice_lists.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_value.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {

namespace {

constexpr float kOverviewHeight = 52.0f;
constexpr float kPlotHeight = 156.0f;
// Half the side of a handle's square hit box, and also the margin that keeps the whole box inside
// the plot.
constexpr float kHandleReach = 10.0f;

// `outer` is the allocated area, used for hovering, clipping and the handles' reach; `inner` is
// the part the curve is mapped into. The viewport travels with them so that the drag and the
// painting use the same scale.
struct SegmentPlot {
  PlotViewport viewport;
  ui::Rect outer;
  ui::Rect inner;
};

// For node 7 and element "plot" the name is "mseg:7:plot", which keeps the widgets of different
// nodes apart.
std::string element_name(synth::NodeId node, std::string_view element) {
  return fmt::format("mseg:{}:{}", node, element);
}

synth::ParameterValue parameter_value_of(const DomainValue& value) {
  if (value.tag == DomainValue::kBinary64) return synth::ParameterValue::binary64(value.f64_value);
  return synth::ParameterValue::binary32(value.f32_value);
}

// The domain is kept in both directions, because mseg_segment_design_edits later chooses the
// 32-bit or 64-bit edit from the tag. A 32-bit value that was widened casts back without loss.
DomainValue domain_value_of(const synth::ParameterValue& value) {
  if (value.domain() == synth::ParameterDomain::Binary64) {
    return DomainValue::binary64(value.widened());
  }
  return DomainValue::binary32(static_cast<float>(value.widened()));
}

// A one-line text as wide as the row.
ui::Response editor_label(ui::Ui& ui, std::string_view salt, std::string_view text) {
  return fixed_width_label_cell(ui, ui.id().with(salt), text, ui.max_rect().width());
}

// Nothing is clamped here: a rect 20 wide with a margin of 14 comes back with its left edge at 14
// and its right at 6. Callers that search within the result have to cope with such an inverted
// range.
ui::Rect inset(const ui::Rect& rect, float x, float y) {
  return {{rect.min.x + x, rect.min.y + y}, {rect.max.x - x, rect.max.y - y}};
}

void paint_frame(ui::Painter& painter, const ui::Visuals& visuals, const ui::Rect& rect) {
  painter.rect(rect, ui::CornerRadius::same(3.0f), visuals.panel_fill,
               {1.0f, visuals.widgets.noninteractive.bg_stroke.color});
}

// Setting `invalidated` first makes every call release the cached textures, whereas the text
// fields are cleared only if the state is dirty.
void flush_points(MsegEditorState& state, EnvelopeEditorTextures& textures, ui::Context& context) {
  flush_mseg_editor_state(state, context);
  textures.invalidated = true;
  release_envelope_editor_textures(textures, context);
}

// The header row: "All parameters" and, while it is clear, the segment
// chooser. A change of either drops every draft and takes a new baseline.
void draw_mseg_header_row(ui::Ui& ui, const kit::Catalogue& catalogue, const PanelContext& context,
                          const MsegEditorModel& model, MsegEditorState& state,
                          WorkbenchFrameEdits& edits) {
  bool changed = false;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    std::size_t segment = static_cast<std::size_t>(state.selected_segment);
    changed = function_segment_selectors_show(row, catalogue, model.node_id, model.segments.size(),
                                              state.all_parameters, segment, edits);
    // Written back before the baseline is settled below, so that the settling sees the newly
    // chosen segment and not the previous one.
    state.selected_segment = segment;
  });
  if (changed) {
    cancel_parameter_edit_draft(state);
    settle_parameter_draft_against_baseline(state, context, model);
  }
}

void paint_mseg_overview(ui::Ui& ui, const kit::Catalogue& catalogue, const MsegEditorModel& model,
                         std::size_t selected, WorkbenchFrameEdits& edits) {
  editor_label(ui, "mseg-overview-label", workbench_text(catalogue, "Envelope overview"));
  const ui::Rect rect = ui.allocate({std::max(ui.max_rect().width(), 1.0f), kOverviewHeight});
  const ui::Response response =
      ui.ctx().interact(rect, ui.id().with("mseg-overview"), ui::Sense::hover());
  record_named_widget_owned(edits, element_name(model.node_id, "overview"), response);
  // The space is allocated and the widget recorded before this return, so the sizing pass measures
  // the same layout as the painting pass.
  if (ui.is_sizing_pass()) return;
  const ui::Visuals& visuals = ui.style()->visuals;
  ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(rect));
  paint_frame(painter, visuals, rect);
  const ui::Rect inner = inset(rect, 6.0f, 6.0f);
  const auto viewport = mseg_overview_viewport(model);
  if (!viewport) return;
  if (auto points = mseg_overview_polyline(model, inner, *viewport)) {
    painter.line(std::move(*points), {1.4f, visuals.text_color()});
  }
  const double total = model.start_time(model.segments.size());
  // Written as a negated comparison so that a NaN total is turned away too. Without a positive
  // length there is no span to mark.
  if (!(total > 0.0) || selected >= model.segments.size()) return;
  const double start = model.start_time(selected);
  const double end = start + model.segments[selected].duration.number();
  const ui::Stroke marker{1.0f, visuals.selection.stroke.color};
  for (const double time : {start, end}) {
    // Maps a time to its share of the visible span: with a viewport from 0 to 200, a time of 50
    // gives 0.25, which is 100 from the left of an area 400 wide.
    const double f = (time - viewport->time_from) / (viewport->time_to - viewport->time_from);
    const float x = inner.min.x + inner.width() * static_cast<float>(f);
    painter.line_segment({x, inner.min.y}, {x, inner.max.y}, marker);
  }
}

SegmentPlot allocate_mseg_segment_plot(ui::Ui& ui, const kit::Catalogue& catalogue,
                                       synth::NodeId node, const PlotViewport& viewport,
                                       WorkbenchFrameEdits& edits) {
  editor_label(ui, "mseg-plot-label", workbench_text(catalogue, "Selected segment"));
  SegmentPlot plot;
  plot.viewport = viewport;
  plot.outer = ui.allocate({std::max(ui.max_rect().width(), 1.0f), kPlotHeight});
  // The margins leave room for a handle at the very edge of the curve to be drawn in full.
  plot.inner = inset(plot.outer, 14.0f, 20.0f);
  // The plot as a whole senses only hovering; drags belong to the handle boxes that
  // draw_mseg_handles lays over it.
  const ui::Response response =
      ui.ctx().interact(plot.outer, ui.id().with("mseg-plot"), ui::Sense::hover());
  record_named_widget_owned(edits, element_name(node, "plot"), response);
  return plot;
}

// Runs the handles; the edit of a drag released in this frame, if any.
std::optional<MsegSegmentEdit> draw_mseg_handles(ui::Ui& ui, const PanelContext& context,
                                                 const MsegEditorModel& model,
                                                 const MsegEditorModel& effective,
                                                 std::size_t selected, const SegmentPlot& plot,
                                                 bool editable, MsegEditorState& state,
                                                 WorkbenchFrameEdits& edits) {
  ui::Context& ctx = ui.ctx();
  const auto positions = mseg_handle_positions(effective, selected, plot.inner, plot.viewport);
  if (!positions) return std::nullopt;
  struct Handle {
    std::string_view name;
    std::string_view tooltip;
    MsegHandleKind kind;
    ui::Vec2 at;
  };
  std::vector<Handle> handles;
  handles.push_back({"time-handle", "Drag duration", MsegHandleKind::Time, positions->time});
  if (positions->curve_shown) {
    handles.push_back({"curve-handle", "Drag curvature", MsegHandleKind::Curve, positions->curve});
  }
  handles.push_back({"point", "Drag duration and target", MsegHandleKind::Point, positions->point});
  // When the plot is narrower than the handles, the clamp settles on the
  // far edge of the range.
  const ui::Rect reach = inset(plot.outer, kHandleReach, kHandleReach);
  for (const Handle& handle : handles) {
    // The nested min and max also work when the range is inverted, which std::clamp does not
    // allow: with a reach from 10 to 6, a handle at 30 becomes 6 and then 10.
    const ui::Vec2 at{std::max(reach.min.x, std::min(handle.at.x, reach.max.x)),
                      std::max(reach.min.y, std::min(handle.at.y, reach.max.y))};
    const ui::Rect box{{at.x - kHandleReach, at.y - kHandleReach},
                       {at.x + kHandleReach, at.y + kHandleReach}};
    // Node and segment are part of the id, so after a change of selection the toolkit sees
    // different handles and carries no interaction over to them.
    const ui::Id id = ui::Id::make("mseg-handle")
                          .with(static_cast<std::uint64_t>(model.node_id))
                          .with(static_cast<std::uint64_t>(selected))
                          .with(handle.name);
    const ui::Response response =
        ctx.interact(box, id, editable ? ui::Sense::drag_only() : ui::Sense::hover());
    record_named_widget_owned(edits, element_name(model.node_id, handle.name), response);
    kit::detail::hover_text_show(ctx, response, handle.tooltip, true);
    // Testing state.drag inside the loop lets the first handle that starts win; the later ones in
    // this frame, and all of them while a drag runs, are passed over.
    if (!editable || state.drag || !response.drag_started ||
        !ctx.pointer_down(ui::PointerButton::Primary)) {
      continue;
    }
    // The drag is anchored where the button went down. The pointer may have moved since, and the
    // box may have been clamped away from the handle's true position.
    const std::optional<ui::Vec2> origin = ctx.press_origin();
    if (!origin) continue;
    auto drag = mseg_begin_drag(effective, selected, handle.kind, plot.viewport, plot.inner,
                                origin->x, origin->y);
    if (!drag) continue;
    state.drag = std::move(*drag);
    // A new drag replaces whatever was being typed. The dirty flag lets the flush at the end of
    // the plot stage clear the fields within this same frame.
    state.field_drafts.drafts.clear();
    state.field_drafts.revision_valid = false;
    state.dirty = true;
    state.preview = MsegPreview{};
    // Segment and viewport are frozen for the length of the drag. Later frames draw with this
    // viewport, so the scale does not shift under the pointer as the duration changes.
    state.drag_segment = selected;
    state.drag_viewport = plot.viewport;
  }
  // From here on the stored drag is followed, whichever frame started it, so the pointer may leave
  // the handle's box without ending it.
  if (!editable || !state.drag) return std::nullopt;
  const std::optional<ui::Vec2> pointer = ctx.pointer_position();
  // With no pointer position there is nothing to follow, so the drag is given up and not applied
  // at its last preview.
  if (!pointer) {
    cancel_parameter_edit_draft(state);
    return std::nullopt;
  }
  const auto preview = mseg_drag_preview(*state.drag, pointer->x, pointer->y);
  if (!preview) {
    cancel_parameter_edit_draft(state);
    return std::nullopt;
  }
  // Stored before the release is checked, so the position at which the button comes up is the one
  // applied.
  state.preview = *preview;
  if (app::primary_button_up(ctx)) {
    // The comparison is with `model`, built from the node, and not with `effective`, which also
    // depends on the editor state. The segment is the one the drag started on.
    const auto changes =
        mseg_segment_changes(model, static_cast<std::size_t>(state.drag_segment),
                             state.preview.duration, state.preview.target, state.preview.curve);
    // The release ends the drag even if nothing changed or there is no transaction; in those cases
    // no edit results.
    state.drag.reset();
    if (changes && !changes->empty() && state.transaction) {
      return MsegSegmentEdit{state.transaction, *changes, context.session.revision, model.node_id};
    }
  }
  return std::nullopt;
}

void paint_mseg_segment_plot(ui::Ui& ui, const MsegEditorModel& model, std::size_t selected,
                             const SegmentPlot& plot) {
  if (ui.is_sizing_pass()) return;
  const ui::Visuals& visuals = ui.style()->visuals;
  // Clipped to the outer rect and not the inner one, since handles on the border of the curve's
  // area would otherwise be cut in half.
  ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(plot.outer));
  paint_frame(painter, visuals, plot.outer);
  const ui::Stroke axis{1.0f, visuals.widgets.noninteractive.bg_stroke.color};
  const ui::Rect& inner = plot.inner;
  painter.line_segment({inner.min.x, inner.max.y}, {inner.max.x, inner.max.y}, axis);
  painter.line_segment({inner.min.x, inner.min.y}, {inner.min.x, inner.max.y}, axis);
  if (auto points = mseg_selected_segment_polyline(model, selected, inner, plot.viewport)) {
    painter.line(std::move(*points), {2.0f, visuals.selection.stroke.color});
  }
  const auto handles = mseg_handle_positions(model, selected, inner, plot.viewport);
  if (!handles) return;
  const ui::Color32 fill = visuals.selection.bg_fill;
  const ui::Stroke outline{1.5f, visuals.text_color()};
  painter.circle(handles->point, 5.5f, fill, outline);
  const ui::Vec2 t = handles->time;
  painter.rect({{t.x - 4.5f, t.y - 4.5f}, {t.x + 4.5f, t.y + 4.5f}}, ui::CornerRadius::same(1.0f),
               fill, outline);
  if (handles->curve_shown) {
    const ui::Vec2 c = handles->curve;
    painter.convex_polygon(
        {{c.x, c.y - 5.0f}, {c.x + 5.0f, c.y}, {c.x, c.y + 5.0f}, {c.x - 5.0f, c.y}}, fill,
        outline);
  }
}

std::optional<MsegSegmentEdit> draw_mseg_exact_fields(ui::Ui& ui, const kit::Catalogue& catalogue,
                                                      const PanelContext& context,
                                                      const MsegEditorModel& model,
                                                      std::size_t selected,
                                                      MsegEditorState& state) {
  if (selected >= model.segments.size()) return std::nullopt;
  // During a drag the fields stay visible but read-only, so they can follow the preview without
  // offering a second source of edits.
  const bool disabled = state.drag.has_value() || context.read_only;
  const MsegSegment& segment = model.segments[selected];
  const struct {
    std::string_view label;
    std::string_view element;
    const DomainValue& value;
    const synth::ParameterDescriptor* descriptor;
  } rows[] = {
      {"Duration (ms)", "exact-time", segment.duration, segment.duration_descriptor},
      {"Target", "exact-value", segment.target, segment.target_descriptor},
      {"Curve", "exact-curve", segment.curve, segment.curve_descriptor},
  };
  // A field without an edit leaves its entry default-constructed. All three entries go into one
  // mseg_segment_changes call, so values entered in the same frame become one edit.
  std::array<DomainValue, 3> proposals{};
  const float label_width = 96.0f;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = rows[i];
    ui.scope([&](ui::Ui& line) {
      line.set_horizontal(true);
      fixed_width_label_cell(line, line.id().with(row.element).with("label"),
                             workbench_text(catalogue, row.label), label_width);
      ExactParameterRequest request;
      request.current = parameter_value_of(row.value);
      request.descriptor = row.descriptor;
      request.read_only = disabled;
      request.name = element_name(model.node_id, row.element);
      // Drafts are told apart by node, parameter kind and index. The descriptor is dereferenced
      // here, so each segment in the model must carry all three.
      request.key = {model.node_id, row.descriptor->key.kind_number(), row.descriptor->key.index};
      const ExactParameterResult field =
          edit_exact_parameter_value(line, state.field_drafts, context.session.revision, request);
      // Kept because flush_mseg_editor_state runs outside this layout and needs the toolkit's ids
      // to clear the fields.
      state.field_ids[i] = field.response.id;
      if (field.edit) proposals[i] = domain_value_of(*field.edit);
    });
  }
  const auto changes =
      mseg_segment_changes(model, selected, proposals[0], proposals[1], proposals[2]);
  if (!changes || changes->empty() || disabled || !state.transaction) return std::nullopt;
  MsegSegmentEdit edit{state.transaction, *changes, context.session.revision, model.node_id};
  // The accepted text is dropped so that it cannot be proposed again. This runs after the frame's
  // last flush, so the dirty flag waits for the flush that opens the next draw of the editor.
  state.field_drafts.drafts.clear();
  state.field_drafts.revision_valid = false;
  state.dirty = true;
  return edit;
}

}  // namespace

void release_envelope_editor_textures(EnvelopeEditorTextures& cache, ui::Context& context) {
  // Does nothing until the cache has been marked invalid. Each freed handle is reset, so a
  // repeated call does not free a texture twice.
  if (!cache.invalidated) return;
  for (std::optional<ui::TextureId>& handle : cache.handles) {
    if (!handle) continue;
    context.free_texture(*handle);
    handle.reset();
  }
  cache.geometry.clear();
  cache.invalidated = false;
}

void flush_mseg_editor_state(MsegEditorState& state, ui::Context& context) {
  if (!state.dirty) return;
  for (const ui::Id id : state.field_ids) {
    // Entries still at the default id belong to fields that have not been drawn yet.
    if (id == ui::Id{}) continue;
    ui::store_text_edit_state(context, id, ui::TextEditState{});
    ui::drag_value_stop_typing(context, id);
    // Focus is given up only if this field has it, so clearing the drafts leaves focus on another
    // widget alone.
    if (context.focused() == id) context.surrender_focus(id);
  }
  state.field_drafts.drafts.clear();
  state.field_drafts.revision_valid = false;
  state.dirty = false;
}

MsegEditorOutput draw_mseg_editor_window(ui::Ui& ui, const PanelContext& context,
                                         const synth::NodeSpec& node, MsegEditorState& state,
                                         EnvelopeEditorTextures& textures,
                                         WorkbenchFrameEdits& edits) {
  ui::Context& ctx = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(ctx);
  state.seen = true;
  // Clears the fields left dirty by the previous frame's edit before anything is drawn from them.
  flush_points(state, textures, ctx);
  const std::optional<MsegEditorModel> model = build_mseg_editor_model(node);
  if (!model) {
    // The plain list still shows, so a stored value outside its range can be
    // corrected there.
    cancel_parameter_edit_draft(state);
    flush_points(state, textures, ctx);
    return {std::nullopt, true};
  }
  const std::size_t count = model->segments.size();
  // The node may have fewer segments than when the selection was made: a selection of 5 among 3
  // segments becomes 2. The count must be at least 1, as the subtraction is unsigned.
  state.selected_segment = std::min<std::uint64_t>(state.selected_segment, count - 1);
  const bool cancel_requested = app::edit_gesture_cancelled(ctx);
  if (context.read_only || cancel_requested) {
    cancel_parameter_edit_draft(state);
  } else {
    settle_parameter_draft_against_baseline(state, context, *model);
  }
  // Repeated so that drafts dropped by the cancelling or settling above are gone before the fields
  // are drawn.
  flush_points(state, textures, ctx);
  draw_mseg_header_row(ui, catalogue, context, *model, state, edits);
  if (state.all_parameters) return {std::nullopt, true};
  const std::size_t selected = static_cast<std::size_t>(state.selected_segment);
  // A running drag keeps the viewport it started with; otherwise the viewport is worked out anew
  // from the selected segment.
  const std::optional<PlotViewport> viewport =
      state.drag ? std::optional<PlotViewport>(state.drag_viewport)
                 : mseg_segment_viewport(*model, selected);
  if (!viewport) return {};
  paint_mseg_overview(ui, catalogue, effective_segment_model(state, *model), selected, edits);
  const SegmentPlot plot =
      allocate_mseg_segment_plot(ui, catalogue, model->node_id, *viewport, edits);
  // A cancel also blocks the handles for the rest of this frame, so the gesture that was just
  // cancelled cannot start again or be applied.
  const bool editable = !context.read_only && !cancel_requested;
  std::optional<MsegSegmentEdit> edit =
      draw_mseg_handles(ui, context, *model, effective_segment_model(state, *model), selected, plot,
                        editable, state, edits);
  // The effective model is computed again, because the handles may have started, moved or ended a
  // drag since it was passed to them. Painting after them shows this frame's position and not the
  // last one's.
  paint_mseg_segment_plot(ui, effective_segment_model(state, *model), selected, plot);
  flush_points(state, textures, ctx);
  // A released drag takes precedence, which keeps the result to one edit per frame.
  if (!edit) {
    edit = draw_mseg_exact_fields(ui, catalogue, context, effective_segment_model(state, *model),
                                  selected, state);
  }
  const ui::Response hint =
      editor_label(ui, "mseg-hint", workbench_text(catalogue, "Drag to shape · release to apply"));
  kit::detail::hover_text_show(
      ctx, hint,
      workbench_text(catalogue,
                     "The point sets duration and target; the square sets duration and the "
                     "diamond sets curvature. Right-click or Escape cancels. Values precede the "
                     "global time multiplier, gain and offset; the curve shows the authored "
                     "segment, not live modulation."));
  return {std::move(edit), false};
}

std::vector<sound::DesignEdit> mseg_segment_design_edits(const MsegSegmentEdit& edit) {
  std::vector<sound::DesignEdit> out;
  out.reserve(edit.changes.size());
  for (const ParameterChange& change : edit.changes) {
    // The value's own tag decides the kind of edit, so a parameter is written back in the
    // precision it was read in. The order of the changes is kept.
    if (change.value.tag == DomainValue::kBinary64) {
      out.push_back(sound::DesignEdit{
          sound::DesignEdit::Parameter64{edit.node_id, change.key, change.value.f64_value}});
    } else {
      out.push_back(sound::DesignEdit{
          sound::DesignEdit::Parameter32{edit.node_id, change.key, change.value.f32_value}});
    }
  }
  return out;
}

void queue_mseg_segment_edit(app::FrameOutput& lists, MsegSegmentEdit edit) {
  // An edit without a transaction or without changes queues nothing.
  if (!edit.transaction || edit.changes.empty()) return;
  std::vector<sound::DesignEdit> design = mseg_segment_design_edits(edit);
  // All changes go into a single action, together with the revision they were made against. The
  // design list is built first because the transaction is moved out of `edit` here.
  lists.actions.push_back(app::guarded_edit_batch_action(
      app::AppActionKind::EditDesignInBackgroundGuarded, edit.base_revision,
      std::string(kEditFunctionSegmentLabel), std::move(design), std::move(*edit.transaction)));
}

}  // namespace veltrane::workbench
