// The dedicated effect pages' shared services and plot pieces.
#include "app/workbench/effects/pages/page_services.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "app/workbench/effects/effect_kinds.hpp"
#include "app/workbench/effects/parameter_rows.hpp"
#include "app/workbench/panels/inspector/detail_controls.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::workbench {

// Gives each dedicated effect page its per-frame data and the pieces it draws with.
// begin_effect_page settles the rate, descriptors, shown node and catalogue first; the value and
// row helpers then read from that result. Tab and row helpers write edits through the shared
// EffectsEditorState and WorkbenchFrameEdits. The plot helpers keep no state of their own: a frame
// is allocated and sensed first, and painted only if visible, with axis, grid and text on top.
// Names recorded on the context identify the drawn widgets.
std::uint32_t effect_page_rate(std::uint32_t sample_rate) noexcept {
  // Both bounds are inclusive: 8000 and 384000 pass through unchanged, while 0 or 7999 gives
  // 48000.
  return sample_rate < 8000 || sample_rate > 384000 ? 48000 : sample_rate;
}

// Segment i carries label i, so the index a segmented control reports can be used directly as the
// position in the caller's label list.
std::vector<kit::KitSegment> translated_segments(std::initializer_list<std::string_view> labels,
                                                 const kit::Catalogue& catalogue) {
  std::vector<kit::KitSegment> segments;
  segments.reserve(labels.size());
  for (const std::string_view label : labels) {
    kit::KitSegment segment;
    segment.label.assign(workbench_text(catalogue, label));
    segments.push_back(std::move(segment));
  }
  return segments;
}

// Measures the text first, allocates exactly that width, then paints. The space and the hover area
// are registered in a sizing pass too; just the painting is skipped.
void draw_effect_page_heading(ui::Ui& ui, const fx::EffectNodeSpec& node) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  std::string text;
  text.assign(effect_slot_display_name(catalogue, node.kind.id()));
  text.append(fmt::format(" · #{}", node.id));
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const ui::Painter painter = ui.painter();
  const ui::FontId font{13.0f, "proportional"};
  // The text gets 2 points of slack, because painting is clipped to the allocated rectangle.
  const float width = kit::kit_text_width(painter, text, font) + 2.0f;
  const ui::Rect rect = ui.allocate({width, 20.0f});
  if (!ui.is_sizing_pass()) {
    // Intersecting with the current clip keeps the text inside both its own rectangle and whatever
    // region the surrounding ui already limits it to.
    ui::Painter clipped = painter.with_clip_rect(ui.clip_rect().intersect(rect));
    kit::kit_paint_centered_text(clipped, {rect.min.x, rect.center().y},
                                 {kit::KitAlign::Min, kit::KitAlign::Center}, text, font,
                                 theme.text);
  }
  ui.ctx().record_named_widget(
      "effect-page-heading", ui.ctx().interact(rect, ui.id().with("heading"), ui::Sense::hover()));
}

namespace {

// A one-line label of its natural width in `colour`.
ui::Response status_label(ui::Ui& ui, std::string_view text, ui::Color32 colour,
                          std::string_view salt) {
  // The salt separates labels drawn in the same ui: the wide status can show the latency and
  // monitor labels together, and equal ids would make them share one interaction.
  const ui::Painter painter = ui.painter();
  const ui::FontId font{11.0f, "proportional"};
  const float width = kit::kit_text_width(painter, text, font) + 2.0f;
  const ui::Rect rect = ui.allocate({width, 20.0f});
  if (!ui.is_sizing_pass()) {
    ui::Painter clipped = painter.with_clip_rect(ui.clip_rect().intersect(rect));
    kit::kit_paint_centered_text(clipped, {rect.min.x, rect.center().y},
                                 {kit::KitAlign::Min, kit::KitAlign::Center}, text, font, colour);
  }
  return ui.ctx().interact(rect, ui.id().with(salt), ui::Sense::hover());
}

}  // namespace

// Up to two labels come out of one call. With a signal, the wide layout draws the latency first
// and the signal second, while the narrow one goes straight to the signal. Without a signal, the
// function returns after the latency part.
void draw_effect_monitor_status(ui::Ui& ui, bool narrow, std::optional<std::string_view> signal,
                                const fx::EffectNodeSpec& node, std::uint32_t sample_rate,
                                const kit::Catalogue& catalogue) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const std::uint64_t frames = fx::effect_kind_own_latency(node.kind);
  if (!narrow) {
    // The wide layout leaves out a zero latency, whereas the narrow layout without a signal prints
    // "0 samples" and so keeps something in the status place.
    if (frames != 0) {
      std::string note;
      note.assign(workbench_text(catalogue, "Processing latency"));
      note.append(fmt::format(" · {} ", frames));
      note.append(workbench_text(catalogue, "samples"));
      const ui::Response response = status_label(ui, note, theme.text_muted, "latency");
      kit::detail::hover_text_show(ui.ctx(), response,
                                   processing_latency_help(catalogue, frames, sample_rate));
      ui.ctx().record_named_widget("effect-latency-note", response);
    }
  } else if (!signal) {
    // The short form drops the leading words, but hover still gives the full latency help. The
    // widget name matches the wide layout's; the branches exclude each other, so it is recorded at
    // most once per call.
    std::string note = fmt::format("{} ", frames);
    note.append(workbench_text(catalogue, "samples"));
    const ui::Response response = status_label(ui, note, theme.text_muted, "latency");
    kit::detail::hover_text_show(ui.ctx(), response,
                                 processing_latency_help(catalogue, frames, sample_rate));
    ui.ctx().record_named_widget("effect-latency-note", response);
  }
  if (!signal) return;
  // The signal arrives as an untranslated catalogue key. The translated name serves as the label,
  // as the end of the hover text and as the accessible description.
  const std::string_view name = workbench_text(catalogue, *signal);
  const ui::Response response = status_label(ui, name, theme.warning, "monitor");
  std::string hover;
  hover.assign(workbench_text(catalogue, "Monitoring"));
  hover.append(" · ");
  hover.append(name);
  kit::detail::hover_text_show(ui.ctx(), response, hover);
  kit::detail::describe_widget(ui.ctx(), response, "label", name);
  ui.ctx().record_named_widget("effect-monitor-status", response);
}

// The descriptors follow the kind of the node passed in, while the values come from the shown node
// with the same id. The result holds a plain pointer to a node it does not own, so it must not
// outlive the context's nodes or the argument.
std::optional<EffectPageNode> effect_page_node(const EffectPageContext& context,
                                               const fx::EffectNodeSpec& node, std::uint32_t rate) {
  auto descriptors = fx::effect_parameter_defaults_for_rate(node.kind, static_cast<float>(rate));
  if (!descriptors) return std::nullopt;
  EffectPageNode page;
  page.descriptors = std::move(*descriptors);
  page.node = find_effect_node(shown_effect_nodes(context), node.id);
  // Falling back to the argument keeps the pointer non-null, which is why effect_page_value and
  // the pages dereference it without a check.
  if (page.node == nullptr) page.node = &node;
  return page;
}

std::optional<EffectPageFrame> begin_effect_page(const ui::Ui& ui, const EffectPageContext& context,
                                                 const fx::EffectNodeSpec& node,
                                                 std::uint32_t sample_rate) {
  // The corrected rate is used for the descriptor lookup and also returned in the frame. Pages
  // should hand that one on to their rows, so that ranges and rows agree.
  const std::uint32_t rate = effect_page_rate(sample_rate);
  std::optional<EffectPageNode> page = effect_page_node(context, node, rate);
  if (!page) return std::nullopt;
  return EffectPageFrame{rate, std::move(*page), workbench_catalogue(ui.ctx())};
}

// Searches linearly and returns a reference into page.descriptors, so the reference is valid only
// while that vector is alive and unchanged.
const fx::EffectParameterDescriptor& effect_page_descriptor(const EffectPageNode& page,
                                                            fx::EffectParameterId key,
                                                            std::string_view what) {
  const auto found =
      std::find_if(page.descriptors.begin(), page.descriptors.end(),
                   [key](const fx::EffectParameterDescriptor& d) { return d.key == key; });
  // The negated comparison also rejects a range with a NaN bound, which a plain minimum > maximum
  // test would let through. Passing this check is what allows effect_page_value to call
  // std::clamp, which needs ordered bounds.
  if (found == page.descriptors.end() || !(found->minimum <= found->maximum)) {
    base::internal_error(what);
  }
  return *found;
}

double effect_page_value(const EffectPageNode& page, fx::EffectParameterId key,
                         std::string_view what) {
  const fx::EffectParameterDescriptor& descriptor = effect_page_descriptor(page, key, what);
  const auto stored = page.node->parameters.find(key);
  // The default is clamped as well as the stored value. With a range of 0 to 1, a stored 1.4 reads
  // as 1.
  const double value =
      stored != page.node->parameters.end() ? stored->second : descriptor.default_value;
  // NaN is passed on as it is instead of being turned into a bound, so a caller that converts the
  // result to an integer must handle it first.
  if (std::isnan(value)) return value;
  return std::clamp(value, descriptor.minimum, descriptor.maximum);
}

std::size_t effect_page_tabs_show(ui::Ui& ui, EffectsEditorState& state, EffectPageFamily family,
                                  std::string_view identity, const fx::EffectNodeSpec& node,
                                  std::initializer_list<std::string_view> labels,
                                  const kit::Catalogue& catalogue, std::string_view widget,
                                  WorkbenchFrameEdits& intents) {
  // A reference into the editor state, so the assignment below persists to later frames. The slot
  // belongs to the family: all nodes of that family share one selected tab.
  std::uint8_t& tab = state.page_tabs[static_cast<std::size_t>(family)];
  // A stored index past the last label is shown as the last tab. The list must hold at least one
  // label, since size() - 1 would wrap around on an empty one.
  std::size_t selected = std::min<std::size_t>(tab, labels.size() - 1);
  kit::KitSegmentedControl control;
  control.width = std::max(ui.max_rect().width(), 0.0f);
  // The node id is part of the salt, so the controls of two nodes of the same family keep separate
  // ids even though they share the tab index.
  control.id_salt = ui::Id::make(identity).with(static_cast<std::uint64_t>(node.id)).value();
  const ui::Response response = kit::kit_segmented_control_show(
      ui, control, selected, translated_segments(labels, catalogue));
  ui.ctx().record_named_widget(std::string(widget), response);
  // The comparison is with the stored index, not the clamped one. A stored 5 with four labels is
  // therefore replaced by 3 without a click, and that also ends the live gesture.
  if (selected != tab && selected < labels.size()) {
    tab = static_cast<std::uint8_t>(selected);
    end_live_effect_gesture(state, intents);
  }
  // Read again after the possible write, so a click already decides which tab the page draws in
  // this frame.
  return std::min<std::size_t>(tab, labels.size() - 1);
}

void set_effect_page_gap(ui::Ui& ui, float gap) {
  // The style is copied, changed and installed as a new shared const object, leaving the one other
  // holders may share untouched. Horizontal spacing is kept. Call this inside a scope to limit the
  // gap to a group of rows.
  ui::Style style = *ui.style();
  style.spacing.item_spacing.y = gap;
  ui.set_style(std::make_shared<const ui::Style>(style));
}

void effect_page_row_show(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                          const fx::EffectNodeSpec& node,
                          const fx::EffectParameterDescriptor& descriptor,
                          WorkbenchFrameEdits& intents, std::uint32_t sample_rate,
                          std::optional<std::string_view> disabled_hint) {
  ui.scope([&](ui::Ui& row) {
    ui::Context& ctx = row.ctx();
    // Called for enabled rows too, with false, so that the end_disabled below always has its
    // partner.
    ctx.begin_disabled(disabled_hint.has_value());
    draw_effect_parameter_row(row, context, state, node, descriptor, intents, sample_rate);
    ctx.end_disabled();
    if (!disabled_hint) return;
    const kit::Catalogue catalogue = workbench_catalogue(ctx);
    // The hint area is registered after the disabled stretch has ended, so it can still sense the
    // pointer. It must also follow the drawing of the row, because min_rect covers what has been
    // laid out so far.
    const ui::Response hint = ctx.interact(
        row.min_rect(), ui.id().with("silent-row").with(static_cast<std::uint64_t>(descriptor.key)),
        ui::Sense::hover());
    kit::detail::hover_text_show(ctx, hint, workbench_text(catalogue, *disabled_hint), true);
    std::string name;
    name.assign("effect-param-hint:");
    name.append(effect_parameter_key_name(descriptor.key));
    ctx.record_named_widget(std::move(name), hint);
  });
}

// Expects text that is already formatted as a number. Any catalogue that is not Chinese gets the
// English form.
std::string effect_page_number(const kit::Catalogue& catalogue, std::string text) {
  return kit::localize_number_text(
      catalogue_is_chinese(catalogue) ? kit::Language::SimplifiedChinese : kit::Language::English,
      std::move(text));
}

// Clamping happens before the narrowing cast: 200 times 1.5 is 300 and becomes 255, where the cast
// alone would wrap to 44. Halves round away from zero, so 25 times 0.5 gives 13.
ui::Color32 scaled_plot_colour(ui::Color32 colour, float factor) noexcept {
  const auto scale = [factor](std::uint8_t channel) {
    return static_cast<std::uint8_t>(
        std::clamp(std::lround(static_cast<float>(channel) * factor), 0L, 255L));
  };
  return ui::Color32{scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)};
}

PlotFrame allocate_plot_frame(ui::Ui& ui, std::string_view id, float height, std::string_view label,
                              std::string_view hover) {
  PlotFrame frame;
  // A negative available width becomes 0, so the rectangle is never inverted.
  frame.rect = ui.allocate({std::max(ui.max_rect().width(), 0.0f), height});
  frame.response = ui.ctx().interact(frame.rect, ui.id().with(id), ui::Sense::hover());
  kit::detail::hover_text_show(ui.ctx(), frame.response, hover.empty() ? label : hover);
  kit::detail::describe_widget(ui.ctx(), frame.response, "image", label);
  // Visibility is just reported here. Space, interaction and description are registered either
  // way, so layout and ids stay the same when the plot is scrolled out of view.
  frame.visible = kit::detail::is_visible(ui, frame.rect);
  return frame;
}

void paint_plot_frame(ui::Painter& painter, const kit::KitTheme& theme, ui::Rect rect,
                      float radius) {
  // The fill goes first, since it would otherwise cover the inner part of the outline.
  painter.rect_filled(rect, ui::CornerRadius::same(radius), theme.background);
  painter.rect_stroke(rect, ui::CornerRadius::same(radius), {1.0f, theme.border});
}

FramedPlot begin_framed_plot(ui::Ui& ui, const kit::KitTheme& theme, std::string_view id,
                             float height, std::string_view label, std::string_view widget,
                             std::string_view hover, float radius) {
  FramedPlot plot{allocate_plot_frame(ui, id, height, label, hover), std::nullopt};
  if (!widget.empty()) ui.ctx().record_named_widget(std::string(widget), plot.frame.response);
  // Leaves the painter empty for a plot out of view, so callers must test it before drawing. The
  // widget name has already been recorded by then.
  if (!plot.frame.visible) return plot;
  plot.painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(plot.frame.rect));
  paint_plot_frame(*plot.painter, theme, plot.frame.rect, radius);
  return plot;
}

void paint_frequency_grid(ui::Painter& painter, const kit::KitTheme& theme, const LogAxis& axis,
                          ui::Rect inner, float gap) {
  static constexpr std::array<std::pair<double, std::string_view>, 5> kFrequencies{
      {{50.0, "50"}, {200.0, "200"}, {1000.0, "1k"}, {4000.0, "4k"}, {16000.0, "16k"}}};
  const ui::Stroke grid{1.0f, theme.border};
  for (const auto& [f, text] : kFrequencies) {
    // A line exactly at the top is left out too: an axis ending at 16000 has no "16k" line, while
    // one ending at 20000 gets all five.
    if (!(f < axis.high)) continue;
    const float x = axis.x(f);
    painter.line_segment({x, inner.min.y}, {x, inner.max.y}, grid);
    paint_plot_text(painter, {x, inner.max.y + gap}, {kit::KitAlign::Center, kit::KitAlign::Min},
                    text, 9.0f, true, theme.text_muted);
  }
}

float LogAxis::x(double value) const noexcept {
  // The position is the share of the logarithmic distance: on an axis from 20 to 20000, 200 gives
  // log(10)/log(1000), a third of the way, or x = 100 between 0 and 300. The value and both ends
  // must be positive and the ends different. Nothing is clamped, so values off the axis land
  // outside x0..x1.
  const double t = (std::log(value) - std::log(low)) / (std::log(high) - std::log(low));
  return x0 + static_cast<float>(t) * (x1 - x0);
}

void paint_plot_text(ui::Painter& painter, ui::Vec2 pos, kit::KitAnchor anchor,
                     std::string_view text, float size, bool monospace, ui::Color32 colour) {
  kit::kit_paint_centered_text(painter, pos, anchor, text,
                               ui::FontId{size, monospace ? "monospace" : "proportional"}, colour);
}

}  // namespace veltrane::workbench
