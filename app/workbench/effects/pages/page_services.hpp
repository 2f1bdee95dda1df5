// What the dedicated effect pages share: the heading and the monitor
// status, the translated tab segments, the page's descriptor set, shown node
// and current values, the tab control, rows greyed with a hint, and the plot
// pieces drawn on the toolkit painter (framed area, log axis, labelled
// grid, faded colours). UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/effects/effect_edits.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The index of each page family's tab in `EffectsEditorState::page_tabs`.
enum class EffectPageFamily : std::uint8_t {
  AcousticRoom = 0,
  HarmonicDrive = 1,
  StereoPhaser = 2,
  RotarySpeaker = 3,
  PatternDelay = 4,
  Expander = 5,
  DynamicEq = 6,
  Multiband = 7,
  ResonanceSuppressor = 8,
};

// The broken-invariant text of the band pages' static tables.
inline constexpr std::string_view kMultibandControl = "multiband control";

// Rates outside 8000..=384000 Hz draw the 48 kHz page.
std::uint32_t effect_page_rate(std::uint32_t sample_rate) noexcept;
// Below this width a page uses its narrow layout.
inline constexpr float kEffectPageNarrowWidth = 340.0f;

// The segments of a tab control, each label translated, all enabled.
std::vector<kit::KitSegment> translated_segments(std::initializer_list<std::string_view> labels,
                                                 const kit::Catalogue& catalogue);

// "{kind name} · #{id}" in the heading text style.
void draw_effect_page_heading(ui::Ui& ui, const fx::EffectNodeSpec& node);
// Wide: the latency note of the node's kind, then the monitored signal (if
// any) in the warning colour with "Monitoring · {signal}" as hover text.
// Narrow: the signal alone when given, else "{frames} samples".
void draw_effect_monitor_status(ui::Ui& ui, bool narrow, std::optional<std::string_view> signal,
                                const fx::EffectNodeSpec& node, std::uint32_t sample_rate,
                                const kit::Catalogue& catalogue);

// One frame's view of the page's node.
struct EffectPageNode {
  const fx::EffectNodeSpec* node = nullptr;
  std::vector<fx::EffectParameterDescriptor> descriptors;
};
// The descriptor set at the rate and the shown node; none when the kind has
// no descriptor set at that rate.
std::optional<EffectPageNode> effect_page_node(const EffectPageContext& context,
                                               const fx::EffectNodeSpec& node, std::uint32_t rate);
// What a page draws from in a frame: the rate (outside 8000..=384000 Hz
// the 48 kHz one), the node with its descriptor set, the text catalogue.
struct EffectPageFrame {
  std::uint32_t rate = 48000;
  EffectPageNode page;
  kit::Catalogue catalogue;
};
// None when the kind has no descriptor set at that rate: the page draws
// nothing that frame.
std::optional<EffectPageFrame> begin_effect_page(const ui::Ui& ui, const EffectPageContext& context,
                                                 const fx::EffectNodeSpec& node,
                                                 std::uint32_t sample_rate);
// The descriptor of `key`; a key the static tables lack is a broken
// invariant that ends the program with `what`.
const fx::EffectParameterDescriptor& effect_page_descriptor(const EffectPageNode& page,
                                                            fx::EffectParameterId key,
                                                            std::string_view what);
// The stored value or the default, clamped to the descriptor's range.
double effect_page_value(const EffectPageNode& page, fx::EffectParameterId key,
                         std::string_view what);

// The page's tab control across the available width, bound to the family's
// tab, recorded as `widget`; a change ends any live gesture. The tab shown.
std::size_t effect_page_tabs_show(ui::Ui& ui, EffectsEditorState& state, EffectPageFamily family,
                                  std::string_view identity, const fx::EffectNodeSpec& node,
                                  std::initializer_list<std::string_view> labels,
                                  const kit::Catalogue& catalogue, std::string_view widget,
                                  WorkbenchFrameEdits& intents);

// Sets the vertical space between the page's items.
void set_effect_page_gap(ui::Ui& ui, float gap);

// A parameter row in its own scope; with a hint it is disabled and shows
// the hint while the pointer rests on it.
void effect_page_row_show(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                          const fx::EffectNodeSpec& node,
                          const fx::EffectParameterDescriptor& descriptor,
                          WorkbenchFrameEdits& intents, std::uint32_t sample_rate,
                          std::optional<std::string_view> disabled_hint = std::nullopt);

// The rows of tab `tab` in descriptor order, `tab_of` giving a key's tab
// (none: no row) and `hint_of` the hint of a row that cannot be heard
// (none: audible); 1 point between rows in the narrow layout, else 3.
template <typename TabOf, typename HintOf>
void effect_tab_rows_show(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                          const fx::EffectNodeSpec& node,
                          std::span<const fx::EffectParameterDescriptor> descriptors,
                          std::size_t tab, const TabOf& tab_of, const HintOf& hint_of,
                          WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  set_effect_page_gap(ui, ui.max_rect().width() < kEffectPageNarrowWidth ? 1.0f : 3.0f);
  for (const fx::EffectParameterDescriptor& descriptor : descriptors) {
    const std::optional<std::size_t> row_tab = tab_of(descriptor.key);
    if (!row_tab || *row_tab != tab) continue;
    effect_page_row_show(ui, context, state, node, descriptor, intents, sample_rate,
                         hint_of(descriptor.key));
  }
}
// For pages whose rows can all be heard.
inline std::optional<std::string_view> effect_row_always_audible(fx::EffectParameterId) noexcept {
  return std::nullopt;
}

// The number localised for the page's language.
std::string effect_page_number(const kit::Catalogue& catalogue, std::string text);

// ---- plot pieces -------------------------------------------------------------

// The colour with each channel (alpha too) multiplied by `factor`, rounded.
ui::Color32 scaled_plot_colour(ui::Color32 colour, float factor) noexcept;

// An area of the full available width and `height`, sensing hover, whose
// accessible label is `label` and hover text `hover` (or the label).
struct PlotFrame {
  ui::Rect rect;
  ui::Response response;
  bool visible = false;
};
PlotFrame allocate_plot_frame(ui::Ui& ui, std::string_view id, float height, std::string_view label,
                              std::string_view hover = {});
// Filled in `background`, outlined 1 point in `border`.
void paint_plot_frame(ui::Painter& painter, const kit::KitTheme& theme, ui::Rect rect,
                      float radius);
// A plot allocated as `allocate_plot_frame` does and recorded as `widget`;
// while it is visible, a painter clipped to it over its painted frame.
struct FramedPlot {
  PlotFrame frame;
  std::optional<ui::Painter> painter;
};
FramedPlot begin_framed_plot(ui::Ui& ui, const kit::KitTheme& theme, std::string_view id,
                             float height, std::string_view label, std::string_view widget,
                             std::string_view hover = {}, float radius = 6.0f);

// A logarithmic axis from `low` to `high` over x0..x1.
struct LogAxis {
  double low = 20.0;
  double high = 20000.0;
  float x0 = 0.0f;
  float x1 = 1.0f;
  float x(double value) const noexcept;
};

// Vertical lines over `inner` at 50 Hz, 200 Hz, 1, 4 and 16 kHz (those
// below the axis's top), each labelled "50" … "16k" centred `gap` points
// below it, monospace size 9, `text_muted`.
void paint_frequency_grid(ui::Painter& painter, const kit::KitTheme& theme, const LogAxis& axis,
                          ui::Rect inner, float gap);

// Text at `pos` with the anchor, in a proportional or monospace font.
void paint_plot_text(ui::Painter& painter, ui::Vec2 pos, kit::KitAnchor anchor,
                     std::string_view text, float size, bool monospace, ui::Color32 colour);

}  // namespace veltrane::workbench
