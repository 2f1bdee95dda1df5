// The shared effect parameter row and the mode selects.
#include "app/workbench/effects/parameter_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "app/state/shell/choice_labels.hpp"
#include "app/workbench/effects/effect_access.hpp"
#include "app/workbench/effects/effect_kinds.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/text/number_text.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/controls/toggle.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

using fx::EffectKindId;
using P = fx::EffectParameterId;

// Builds the row shared by the effect pages (label, optional slider, value cell, unit and reset)
// and the mode selects for kinds that carry a mode or stage count. Static tables supply choice
// names and hints, one function derives the cell widths, and another resolves the value and limits
// for the sample rate. The row drawer joins these: its controls write to one local value and a few
// flags, and at most one committed edit is queued after the row is laid out. Slider movement is
// sent separately as live adjustments while the pointer holds it.
constexpr float kEffectRowHeight = 22.0f;

// Both ends are included and the test uses the numeric values of the enumerators. Reordering
// EffectKindId, or inserting a kind between the two ends, changes which kinds match.
bool effect_kind_between(EffectKindId kind, EffectKindId first, EffectKindId last) {
  const auto n = static_cast<std::uint8_t>(kind);
  return n >= static_cast<std::uint8_t>(first) && n <= static_cast<std::uint8_t>(last);
}

// Effect parameters are binary32 values: the shortest plain decimal text that
// reads back to the value as binary32 ("0.2", "1000", never "1e3").
std::string effect_number_text(double value) { return format_plain_f32(static_cast<float>(value)); }

// Comparing bits makes a value that is not a number equal to itself when its bits agree, so it
// does not count as an edit in each frame. In return 0.0 and -0.0 count as different.
bool effect_same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The lists only refer to their elements. The table below is initialised in place at namespace
// scope, which keeps those elements alive for the whole program; a row built from a temporary list
// would not have that guarantee.
struct EffectChoiceTexts {
  P key;
  std::initializer_list<std::string_view> texts;
};

// The position of a text is the stored value, so entries cannot be reordered or removed without
// renaming existing settings. A PatternDivision of 4 reads "1/8", and a PhaserStages of 2 reads
// "8" because the stored number is the index and not the stage count.
const EffectChoiceTexts kEffectChoiceTexts[] = {
    {P::ListenBand, {"All bands", "Low band", "Mid band", "High band"}},
    {P::PhaserStages, {"4", "6", "8", "12"}},
    {P::PatternDivision, {"Free time", "1/4", "1/8D", "1/4T", "1/8", "1/16D", "1/8T", "1/16"}},
    {P::PatternFeedbackTap, {"A", "B", "C", "D", "E", "F", "G", "H"}},
    {P::DriveMonitor, {"Full mix", "Difference", "Low band", "Mid band", "High band"}},
    {P::LowDriveCurve, {"Round", "Firm", "Biased"}},
    {P::MidDriveCurve, {"Round", "Firm", "Biased"}},
    {P::HighDriveCurve, {"Round", "Firm", "Biased"}},
    {P::ImageMonitor, {"Stereo", "Mid solo", "Side solo"}},
    {P::ImageBassSlope, {"12 dB/oct", "24 dB/oct"}},
};

// Returns a pointer into the static table, or null for a parameter without named values. Callers
// then fall back to the plain number.
const EffectChoiceTexts* effect_choice_texts(P key) {
  for (const EffectChoiceTexts& row : kEffectChoiceTexts) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// A row applies when the effect's kind is in the first list and the parameter is in the second, so
// one hint can cover several kinds and several keys.
struct EffectHintRow {
  std::initializer_list<EffectKindId> kinds;
  std::initializer_list<P> keys;
  std::string_view hint;
};

constexpr std::string_view kEffectRmsHint = "Move from peak detection to averaged signal energy.";

// The kind is part of the match because one key can mean different things: LowCutHz filters the
// detector of an expander but has another hint on the phaser. No pair of kind and key occurs twice
// here; if one did, the earlier row would win. The texts are catalogue keys and are translated
// where they are shown.
const EffectHintRow kEffectHints[] = {
    {{EffectKindId::TruePeakLimiter},
     {P::GainContour},
     "Blend a linear ramp into a smooth gain transition."},
    {{EffectKindId::DynamicEqualizer},
     {P::RangeDb},
     "Negative cuts, positive boosts, and zero keeps the static bell."},
    {{EffectKindId::DynamicEqualizer},
     {P::ListenKey},
     "Listen to the isolated frequency band that triggers the effect."},
    {{EffectKindId::DynamicEqualizer}, {P::RmsBlend}, kEffectRmsHint},
    {{EffectKindId::MultibandCompressor, EffectKindId::HarmonicDrive},
     {P::LowCrossoverHz, P::HighCrossoverHz},
     "Keep the lower crossover at least two semitones below the upper one."},
    {{EffectKindId::MultibandCompressor},
     {P::LowRangeDb, P::MidRangeDb, P::HighRangeDb},
     "Maximum reduction for this band. Zero disables compression."},
    {{EffectKindId::MultibandCompressor},
     {P::LowRmsBlend, P::MidRmsBlend, P::HighRmsBlend},
     kEffectRmsHint},
    {{EffectKindId::MultibandCompressor, EffectKindId::HarmonicDrive},
     {P::Mix},
     "Blend with a dry signal that shares the crossover phase."},
    {{EffectKindId::Expander},
     {P::LowCutHz, P::HighCutHz},
     "Filters the detector only. Zero disables this cut."},
    {{EffectKindId::Expander},
     {P::HysteresisDb},
     "Lowers the closing threshold to keep the gate steady near the opening threshold."},
    {{EffectKindId::RotarySpeaker},
     {P::RotorBalance},
     "Left favors the drum. Right favors the horn."},
    {{EffectKindId::StereoPhaser}, {P::LowCutHz}, "Keeps the dry low end steady."},
    {{EffectKindId::StereoPhaser}, {P::CycleBeats}, "Zero uses the free rate in Hz."},
    {{EffectKindId::StereoPhaser},
     {P::PhaserEnvelope},
     "Positive follows input level upward. Negative reverses the sweep."},
    {{EffectKindId::HarmonicDrive},
     {P::DriveMonitor},
     "Difference plays the change against the phase-matched dry signal."},
    {{EffectKindId::HarmonicDrive},
     {P::LowTransientProtect, P::MidTransientProtect, P::HighTransientProtect},
     "Blend in more dry signal on rising peaks to preserve the attack."},
    {{EffectKindId::ResonanceSuppressor},
     {P::ResonanceProminenceDb},
     "The peak must rise above its neighboring frequencies by this amount."},
    {{EffectKindId::ResonanceSuppressor},
     {P::ResonancePersistenceMs},
     "How long a peak must persist before attenuation starts."},
    {{EffectKindId::ResonanceSuppressor},
     {P::ResonanceDifference},
     "Listen to the signal removed by the suppressor."},
};

template <class T>
bool effect_list_has(std::initializer_list<T> list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The page's slider sizes (u, t) beside the fixed width m.
struct EffectSliderBudget {
  // Width kept back for the label when the slider takes the rest.
  float u = 0.0f;
  // Smallest row width that still gets a slider.
  float t = 0.0f;
};

// The narrow threshold is the sum of the fixed width, the label share and the smallest useful
// slider, 26 or 32 units. For a narrow rotary row m is 108, so t is 128 + 108 + 26 = 262 and a
// slider starts at 26 units. Wide rows use a flat threshold of 340.
EffectSliderBudget effect_slider_budget(EffectKindId kind, bool narrow, float m) {
  if (kind == EffectKindId::RotarySpeaker) {
    const float u = narrow ? 128.0f : 140.0f;
    return {u, narrow ? u + m + 26.0f : 340.0f};
  }
  if (effect_kind_between(kind, EffectKindId::StereoPhaser, EffectKindId::ResonanceSuppressor)) {
    const float u = narrow ? 124.0f : 140.0f;
    return {u, narrow ? m + u + 26.0f : 340.0f};
  }
  const float u = narrow ? 94.0f : 120.0f;
  return {u, narrow ? m + u + 32.0f : 340.0f};
}

// A rect `width` wide at the row's cursor, as high as the row: at least
// the kit's control height, so its fields and buttons are not cut.
ui::Rect take_effect_cell(ui::Ui& ui, float width) {
  const float height = std::max(kEffectRowHeight, ui.style()->spacing.interact_size.y);
  return ui.allocate({std::max(width, 0.0f), height});
}

// Runs `body` in a scope over `rect`, clipped to it.
void in_effect_cell(ui::Ui& ui, ui::Id id, ui::Rect rect, const ui::UiBody& body) {
  ui.scope(id, rect, [&](ui::Ui& cell) {
    // The rect is intersected with the clip already in force, so a cell cannot draw outside what
    // its parent allows.
    cell.set_clip_rect(cell.clip_rect().intersect(rect));
    body(cell);
  });
}

}  // namespace

// The result becomes part of the row's widget ids and recorded names, so a changed name changes
// those too. The name from the effects core is used when the choice table has no label for the
// key.
std::string_view effect_parameter_key_name(fx::EffectParameterId key) {
  return app::choice_label(app::ChoiceEnumeration::EffectParameterKey,
                           static_cast<std::uint32_t>(key))
      .value_or(fx::effect_parameter_name(key));
}

// An empty result means that no unit is shown. A unit that no case handles, such as "Hz" or "ms",
// is returned as the view that was passed in, so it lives only as long as the caller's text.
std::string_view effect_unit_text(const kit::Catalogue& catalogue, std::string_view unit,
                                  fx::EffectKindId kind) {
  // Styled kinds write a ratio as ":1" and leave out the letter after a Q value. The remaining
  // kinds do the reverse: no text for a ratio, "Q" for a Q.
  const bool styled = kind == EffectKindId::DynamicEqualizer || effect_kind_is_dedicated(kind);
  if (unit == "semitones") return workbench_text(catalogue, "st");
  if (unit == "octaves") return workbench_text(catalogue, "oct");
  if (unit == "degrees") return "°";
  if (unit == "ratio") return styled ? std::string_view(":1") : std::string_view();
  if (unit == "Q") return styled ? std::string_view() : std::string_view("Q");
  if (unit == "s" || unit == "beats" || unit == "voices") return workbench_text(catalogue, unit);
  // These words name the type of a value and not a measure, so nothing is printed after the
  // number.
  if (unit == "band" || unit == "count" || unit == "linear" || unit == "choice" ||
      unit == "boolean") {
    return {};
  }
  return unit;
}

std::optional<std::string_view> effect_choice_text(fx::EffectParameterId key, std::int64_t value) {
  const EffectChoiceTexts* row = effect_choice_texts(key);
  // A value past the end of the list has no name: LowDriveCurve knows 0 to 2, so 3 gives none.
  // Negative values are turned away before the cast to an unsigned type.
  if (row == nullptr || value < 0 || static_cast<std::size_t>(value) >= row->texts.size()) {
    return std::nullopt;
  }
  // An initializer_list has no index operator, so the entry is reached from its first element. The
  // range test above keeps the offset inside the list.
  return *(row->texts.begin() + value);
}

// Returns the untranslated hint; the row drawer passes it through the catalogue before adding it
// to the hover text.
std::optional<std::string_view> effect_parameter_hint(fx::EffectKindId kind,
                                                      fx::EffectParameterId key) {
  for (const EffectHintRow& row : kEffectHints) {
    if (effect_list_has(row.kinds, kind) && effect_list_has(row.keys, key)) return row.hint;
  }
  return std::nullopt;
}

// Parameters that are not integers get a number field. An integer from 0 to 1 becomes a switch and
// other integers become a list. The choice reads the descriptor's own limits, so a range adapted
// to the sample rate does not change the type of control.
EffectValueCell effect_value_cell(const fx::EffectParameterDescriptor& descriptor) {
  if (!descriptor.integer) return EffectValueCell::Field;
  const bool two_way = descriptor.minimum == 0.0 && descriptor.maximum == 1.0;
  // These two keys have named values in the choice table, so they keep a list even with a range of
  // 0 to 1. A switch could not show "12 dB/oct" against "24 dB/oct".
  if (two_way && descriptor.key != P::ImageMonitor && descriptor.key != P::ImageBassSlope) {
    return EffectValueCell::Switch;
  }
  return EffectValueCell::Choice;
}

// Divides the row's width: fixed cells first, then the slider if there is room, then the label
// with what is left. The label can come out very small or negative on a tiny page, and the drawer
// raises it to at least 24.
EffectRowLayout effect_row_layout(fx::EffectKindId kind, float width) {
  EffectRowLayout layout;
  const bool dedicated = effect_kind_is_dedicated(kind);
  // Only dedicated kinds have the narrow form, with tighter gaps, smaller cells and an icon for
  // the reset button.
  layout.narrow = dedicated && width < 340.0f;
  if (layout.narrow) {
    if (kind == EffectKindId::MultibandCompressor || kind == EffectKindId::Expander) {
      layout.spacing = 4.0f, layout.value_cell = 54.0f, layout.unit = 29.0f, layout.reset = 28.0f;
    } else if (kind == EffectKindId::RotarySpeaker) {
      layout.spacing = 3.0f, layout.value_cell = 48.0f, layout.unit = 18.0f, layout.reset = 28.0f;
    } else {
      layout.spacing = 3.0f, layout.value_cell = 46.0f, layout.unit = 24.0f, layout.reset = 28.0f;
    }
  }
  // The four gaps between five cells, the three fixed cells and 2 units of slack. A narrow rotary
  // row gives 4 × 3 + 48 + 18 + 28 + 2 = 108.
  const float m = 4.0f * layout.spacing + layout.value_cell + layout.unit + layout.reset + 2.0f;
  if (kind == EffectKindId::DynamicEqualizer || dedicated) {
    const EffectSliderBudget budget = effect_slider_budget(kind, layout.narrow, m);
    // The slider takes what remains beyond the label's share, up to 104. A narrow rotary row of
    // 300 gives 300 - 108 - 128 = 64, which leaves the label exactly its 128.
    if (width >= budget.t) layout.slider = std::min(104.0f, width - m - budget.u);
    // A dedicated kind keeps the column form at any width, while the dynamic equalizer needs the
    // full slider threshold.
    layout.columns = dedicated || width >= budget.t;
  } else if (kind == EffectKindId::TruePeakLimiter) {
    // The limiter gets a quarter of the row: 85 at a width of 340, and the cap of 104 from 416
    // upwards.
    if (width >= 340.0f) layout.slider = std::min(104.0f, width / 4.0f);
  }
  // Without a slider there are four cells and three gaps, so the label takes back the spacing of
  // the missing one.
  layout.label = width - m - layout.slider + (layout.slider > 0.0f ? 0.0f : layout.spacing);
  return layout;
}

// Resolves what a row shows: the value, its limits, the default and the hover text. It gives none
// when the descriptor's limits are reversed, when the sample rate is not supported or when the
// descriptor cannot be adapted to that rate. A rate of 0 skips the adaptation and uses the
// descriptor as it is.
std::optional<EffectRowValue> effect_row_value(const kit::Catalogue& catalogue,
                                               const fx::EffectNodeSpec& node,
                                               const fx::EffectParameterDescriptor& descriptor,
                                               std::uint32_t sample_rate) {
  if (descriptor.minimum > descriptor.maximum) return std::nullopt;
  const EffectKindId kind = node.kind.id();
  fx::EffectParameterDescriptor effective = descriptor;
  bool adapted = false;
  if (sample_rate != 0) {
    const float rate = static_cast<float>(sample_rate);
    if (!fx::effect_sample_rate_supported(rate)) return std::nullopt;
    auto at_rate = fx::adapt_descriptor_to_rate(descriptor, rate);
    if (!at_rate) return std::nullopt;
    effective = *at_rate;
    // Tells whether the rate changed the descriptor at all; the narrower limits and the longer
    // hover text below depend on it.
    adapted = !(effective == descriptor);
  }
  const bool dedicated = effect_kind_is_dedicated(kind);
  EffectRowValue row;
  row.minimum = descriptor.minimum;
  row.maximum = descriptor.maximum;
  row.default_value = descriptor.default_value;
  // For these pairs of key and kind the upper limit follows the rate even where the general rule
  // for physical units does not apply.
  const bool takes_adapted_maximum =
      adapted &&
      ((descriptor.key == P::LowCrossoverHz &&
        (kind == EffectKindId::MultibandCompressor || kind == EffectKindId::HarmonicDrive)) ||
       (descriptor.key == P::ResonanceLowHz && kind == EffectKindId::ResonanceSuppressor));
  if (takes_adapted_maximum) row.maximum = effective.maximum;
  const bool physical =
      descriptor.unit == "Q" || descriptor.unit == "Hz" || descriptor.unit == "ms";
  // The limits become the overlap of the descriptor's range and the adapted one. A range of 20 to
  // 20000 with an adapted maximum of 9922 becomes 20 to 9922. The direct flag then makes the
  // slider run over the values themselves and not over a fraction from 0 to 1.
  if (adapted && physical && (dedicated || kind == EffectKindId::DynamicEqualizer)) {
    row.minimum = std::max(descriptor.minimum, effective.minimum);
    row.maximum = std::min(descriptor.maximum, effective.maximum);
    row.direct = true;
  }
  const auto stored = node.parameters.find(descriptor.key);
  // A parameter that the node does not store is shown at the descriptor's default, not at the
  // adapted one.
  row.value = stored != node.parameters.end() ? stored->second : descriptor.default_value;
  // Dedicated kinds show the value inside the limits, while other kinds show the stored number
  // unchanged. The inner maximum keeps the bounds ordered if the overlap above is empty, since
  // std::clamp requires a lower bound no greater than the upper. The node itself is not altered.
  if (dedicated) row.value = std::clamp(row.value, row.minimum, std::max(row.minimum, row.maximum));
  const std::string_view unit = effect_unit_text(catalogue, descriptor.unit, kind);
  const auto with_unit = [&](std::string text) {
    if (!unit.empty()) text += fmt::format(" {}", unit);
    return text;
  };
  // The long form is used when the default or a limit moved with the rate. A difference in another
  // descriptor field alone keeps the plain range text.
  const bool differs = effective.default_value != descriptor.default_value ||
                       effective.minimum != descriptor.minimum ||
                       effective.maximum != descriptor.maximum;
  if (adapted && differs) {
    row.hover = fmt::format("At {} Hz: {} · range {} … {}", sample_rate,
                            with_unit(effect_number_text(effective.default_value)),
                            effect_number_text(effective.minimum),
                            with_unit(effect_number_text(effective.maximum)));
  } else {
    row.hover = with_unit(fmt::format("Range: {} … {}", effect_number_text(descriptor.minimum),
                                      effect_number_text(descriptor.maximum)));
  }
  return row;
}

// Draws wrapped text centred in a block at least one row high. A width of 0 or less means the
// available width, with a floor of 24 so that wrapping has something to work with.
ui::Response effect_text_line(ui::Ui& ui, std::string_view text, float size, bool muted,
                              float width) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  const float w = width > 0.0f ? width : std::max(ui.max_rect().width(), 24.0f);
  const kit::GalleyRef galley =
      kit::detail::wrapped_galley(painter, text, ui::FontId{size, "proportional"}, w);
  const float h = galley ? std::max(galley->size.y, kEffectRowHeight) : kEffectRowHeight;
  const ui::Rect rect = ui.allocate({w, h});
  // The space is allocated in a sizing pass too, so the measured layout matches the drawn one, but
  // nothing is painted or recorded then.
  if (galley && !ui.is_sizing_pass()) {
    ui::Painter clipped = painter.with_clip_rect(ui.clip_rect().intersect(rect));
    kit::kit_paint_text_galley(clipped, {rect.min.x, rect.center().y - galley->size.y / 2.0f},
                               galley, muted ? theme.text_muted : theme.text);
    ui::record_drawn_text(ui, text, galley->size.x, false, rect);
  }
  return ui.ctx().interact(rect, ui.id().with(text), ui::Sense::hover());
}

// Draws one parameter and turns the user's action into intents. The controls change the local
// value; a held slider sends adjustments at once, while a finished change sets settled and a reset
// sets its own flag. The commit at the end reads those flags after the scopes are closed. Controls
// are disabled when the context is not editable, and the function leaves before queuing an edit.
void draw_effect_parameter_row(ui::Ui& ui, const EffectPageContext& context,
                               EffectsEditorState& state, const fx::EffectNodeSpec& node,
                               const fx::EffectParameterDescriptor& descriptor,
                               WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  ui::Context& ctx = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(ctx);
  const std::span<const fx::EffectNodeSpec> nodes = shown_effect_nodes(context);
  const fx::EffectNodeSpec* shown = find_effect_node(nodes, node.id);
  // The value comes from the node with the same id among the shown nodes, so the row follows what
  // the page currently displays. The node passed in serves when the id is not found there.
  const fx::EffectNodeSpec& source = shown != nullptr ? *shown : node;
  const std::optional<EffectRowValue> row =
      effect_row_value(catalogue, source, descriptor, sample_rate);
  if (!row) {
    // Reversed limits draw nothing. Any other reason for a missing row value, such as an
    // unsupported rate, gets the notice that the parameter is unavailable.
    if (descriptor.minimum <= descriptor.maximum) {
      effect_text_line(ui, workbench_text(catalogue, kEffectParameterUnavailable), 12.0f, true);
    }
    return;
  }
  const EffectKindId kind = node.kind.id();
  const float width = std::max(ui.max_rect().width(), 0.0f);
  const EffectRowLayout layout = effect_row_layout(kind, width);
  const std::string key_name(effect_parameter_key_name(descriptor.key));
  const std::string suffix = fmt::format("{}:{}", node.id, key_name);
  const bool editable = context.editable();
  const GestureTarget target =
      GestureTarget::effect(node.id, static_cast<std::uint8_t>(descriptor.key));
  // The starting value is kept so that the commit can tell a real change from a control that was
  // touched and left as it was.
  const double start = row->value;
  double value = start;
  bool settled = false;
  bool reset = false;

  // Every row has ids of its own: rows of one page share their parent area.
  const ui::Id row_id = ui::Id::make("effect-row").with(node.id).with(key_name);
  // This id must be popped after the row, and the disabled state opened inside must be closed too,
  // so a return added between them would leave the context unbalanced.
  ui.ctx().push_id(row_id);
  ui.scope([&](ui::Ui& line) {
    line.set_horizontal(true);
    // The style is copied before the spacing is changed, so the tighter gaps apply to this line
    // and not to the style it shares with its surroundings.
    ui::Style style = *line.style();
    style.spacing.item_spacing.x = layout.spacing;
    line.set_style(std::make_shared<const ui::Style>(style));
    ctx.begin_disabled(!editable);
    // Label with its range (and hint) as hover text.
    const std::string_view label = workbench_text(catalogue, descriptor.label);
    // The floor of 24 covers layouts where the fixed cells leave little or no room for the label.
    const ui::Rect label_rect = take_effect_cell(line, std::max(layout.label, 24.0f));
    const ui::Response label_response =
        ctx.interact(label_rect, row_id.with("label"), ui::Sense::hover());
    // A label longer than its cell ends in "…" and shows whole on hover.
    bool shortened = false;
    if (!line.is_sizing_pass()) {
      ui::Painter painter = line.painter().with_clip_rect(line.clip_rect().intersect(label_rect));
      const kit::KitTextGalley fitted = kit::kit_text_galley(
          painter, label, ui::FontId{12.0f, "proportional"}, label_rect.width());
      shortened = fitted.shortened;
      if (fitted.galley) {
        kit::kit_paint_text_galley(
            painter, {label_rect.min.x, label_rect.center().y - fitted.galley->size.y / 2.0f},
            fitted.galley, kit::kit_theme_for_ui(line).text);
        ui::record_drawn_text(line, label, fitted.galley->size.x, fitted.shortened, label_rect);
      }
    }
    // The hover text begins with the full label only if the cell had to cut it; the range and the
    // translated hint follow on lines of their own.
    std::string hover = shortened ? fmt::format("{}\n{}", label, row->hover) : row->hover;
    if (auto hint = effect_parameter_hint(kind, descriptor.key)) {
      hover += "\n";
      hover += workbench_text(catalogue, *hint);
    }
    kit::detail::hover_text_show(ctx, label_response, hover, true);

    // Slider: live values while held, one commit when it settles.
    if (layout.slider > 0.0f) {
      const double span = row->maximum - row->minimum;
      // Outside direct mode the slider works on a fraction of the range. With limits -60 and 0 a
      // value of -15 sits at 0.75, and a range without width sits at 0. The displayed position is
      // clamped although the value may lie outside.
      double position =
          row->direct ? std::clamp(value, row->minimum, row->maximum)
                      : (span > 0.0 ? std::clamp((value - row->minimum) / span, 0.0, 1.0) : 0.0);
      ui::SliderOptions options;
      options.id = row_id.with("slider");
      options.width = layout.slider;
      const ui::Response slider =
          row->direct ? ui::slider_f64(line, position, row->minimum, row->maximum, options)
                      : ui::slider_f64(line, position, 0.0, 1.0, options);
      record_named_widget_owned(intents, "effect-slider:" + suffix, slider);
      describe_effect_parameter_slider(ctx, slider.id, editable, descriptor.label, value);
      if (slider.drag_started && editable) set_live_effect_gesture(state, intents, target);
      if (slider.changed && editable) {
        // The inverse of the mapping above: -60 + 60 × 0.75 gives -15 again. Integer parameters
        // are rounded after the conversion, so 2.4 becomes 2.
        double moved = row->direct ? position : row->minimum + span * position;
        if (descriptor.integer) moved = std::round(moved);
        value = moved;
        // On the frame of release the pointer may still be reported as down, so the end of the
        // drag is tested as well. That frame, like a change made without the pointer, settles the
        // value instead of sending another live adjustment.
        const bool held = slider.is_pointer_button_down_on && !slider.drag_stopped;
        if (held) {
          set_live_effect_gesture(state, intents, target);
          intents.intents.push_back(WorkbenchIntent{WorkbenchIntent::ControlAdjust{
              effect_control_value(node.id, descriptor.key, value)}});
        } else {
          settled = true;
        }
      }
      // The gesture ends here even if the release brings no change in the same frame, in which
      // case settled stays false and no edit follows below.
      if (slider.drag_stopped || slider.lost_focus) end_live_effect_gesture(state, intents);
    }

    // The value cell.
    const ui::Rect cell = take_effect_cell(line, layout.value_cell);
    const std::string cell_name = "effect-param:" + suffix;
    in_effect_cell(line, row_id.with("eq-value-cell"), cell, [&](ui::Ui& inner) {
      switch (effect_value_cell(descriptor)) {
        case EffectValueCell::Switch: {
          // The stored value is a double, so 0.5 is the dividing line for the switch. Writing back
          // uses exactly 0.0 or 1.0.
          bool on = value >= 0.5;
          const kit::KitToggle toggle{std::string(label), on, kit::KitControlSize::Auto, false};
          const ui::Response response = kit::kit_toggle_show(inner, toggle);
          record_named_widget_owned(intents, cell_name, response);
          kit::detail::hover_text_show(ctx, response, workbench_text(catalogue, on ? "On" : "Off"));
          if (response.changed) {
            value = on ? 1.0 : 0.0;
            settled = true;
          }
          break;
        }
        case EffectValueCell::Choice: {
          const EffectChoiceTexts* texts = effect_choice_texts(descriptor.key);
          // Lists with named values fill the value cell; lists of plain numbers ask for a fixed 55
          // units. The surrounding cell still clips either one.
          const float choice_width =
              texts != nullptr || descriptor.key == P::PhaserStages ? layout.value_cell : 55.0f;
          const auto text_of = [&](std::int64_t v) -> std::string {
            if (auto named = effect_choice_text(descriptor.key, v)) {
              return std::string(workbench_text(catalogue, *named));
            }
            return std::to_string(v);
          };
          // The nearest whole number stands for the current value, as the list can only offer
          // whole ones.
          const auto current = static_cast<std::int64_t>(std::llround(value));
          std::int64_t picked = current;
          const ui::Id combo = row_id.with("choice");
          const ui::Response response =
              ui::combo_box(inner, combo, text_of(current), choice_width, [&](ui::Ui& list) {
                // Rounding inwards keeps each entry inside the limits: a range of 0.5 to 3.5
                // offers 1, 2 and 3.
                const auto low = static_cast<std::int64_t>(std::ceil(row->minimum));
                const auto high = static_cast<std::int64_t>(std::floor(row->maximum));
                // The list stops after 4096 entries, which bounds the work for an integer
                // parameter with a very wide range.
                for (std::int64_t v = low; v <= high && v - low < 4096; ++v) {
                  ui::selectable_value(list, combo.with(v), picked, v, text_of(v));
                }
              });
          record_named_widget_owned(intents, cell_name, response);
          describe_combo_box(ctx, response.id, editable, label);
          // The comparison is with the rounded value, so opening the list and leaving it alone
          // does not turn a stored 1.4 into 1.
          if (picked != current) {
            value = static_cast<double>(picked);
            settled = true;
          }
          break;
        }
        case EffectValueCell::Field: {
          // The field is keyed by node id and parameter, which keeps the draft of one row apart
          // from the others in the shared draft store. Its limits are the row's, so they include
          // any narrowing for the sample rate.
          ColdNumberSpec spec =
              cold_parameter_spec(cell_name, {node.id, static_cast<std::uint64_t>(descriptor.key)},
                                  false, row->minimum, row->maximum, false);
          spec.display = ColdNumberDisplay::PlainSingle;
          double typed = value;
          const ColdNumberResult result = cold_number_field_show(
              inner, state.parameter_drafts, state.draft_generation, spec, typed);
          describe_drag_value(ctx, result.response.id, editable, label, value);
          // Confirming the number that was already there is not a change, so it leaves settled
          // false.
          if (result.committed && !effect_same_bits(typed, value)) {
            value = typed;
            settled = true;
          }
          break;
        }
      }
    });

    // Unit, then reset.
    const ui::Rect unit_rect = take_effect_cell(line, layout.unit);
    if (!line.is_sizing_pass()) {
      const std::string_view unit = effect_unit_text(catalogue, descriptor.unit, kind);
      ui::Painter painter = line.painter().with_clip_rect(line.clip_rect().intersect(unit_rect));
      const kit::GalleyRef galley =
          kit::kit_text_galley_nowrap(painter, unit, ui::FontId{11.0f, "proportional"});
      if (galley) {
        kit::kit_paint_text_galley(painter,
                                   {unit_rect.min.x, unit_rect.center().y - galley->size.y / 2.0f},
                                   galley, kit::kit_theme_for_ui(line).text_muted);
        ui::record_drawn_text(line, unit, galley->size.x, false, unit_rect);
      }
    }
    const ui::Rect reset_rect = take_effect_cell(line, layout.reset);
    in_effect_cell(line, row_id.with("effect-reset"), reset_rect, [&](ui::Ui& inner) {
      ui::Response response;
      // The narrow reset column has no room for the word, so an icon is used and its tooltip
      // carries the meaning.
      if (layout.narrow) {
        kit::KitIconButton button;
        button.tooltip = std::string(workbench_text(catalogue, "Reset to default"));
        button.icon = kit::KitIcon::Undo;
        response = kit::kit_icon_button_show(inner, button);
      } else {
        kit::KitButton button;
        button.label = std::string(workbench_text(catalogue, "Reset"));
        // Small, so the plain button fits the reset column it is given.
        if (!layout.columns) button.size = kit::ButtonSize::Small;
        if (layout.columns) button.min_width = layout.reset;
        response = kit::kit_button_show(inner, button);
      }
      record_named_widget_owned(intents, "effect-reset:" + suffix, response);
      if (response.clicked && editable) reset = true;
    });
    ctx.end_disabled();
  });
  ui.ctx().pop_id();

  // The live slider steps have already been queued at this point; what follows is the single
  // committed edit. Without edit rights the function stops here.
  if (!editable) return;
  // An ordinary change must differ in its bits from the starting value. A reset skips that test
  // and is queued even when the value already equals the default.
  if ((settled && !effect_same_bits(value, start)) || reset) {
    // The live gesture is closed before the edit is queued, so the committed value comes after the
    // adjustments that led to it.
    end_live_effect_gesture(state, intents);
    const std::string label =
        fmt::format("Output effect {}", workbench_text(catalogue, descriptor.label));
    queue_effect_control_edit(
        context, intents, label,
        {effect_control_value(node.id, descriptor.key, reset ? descriptor.default_value : value)});
  }
}

// Works on a copy, so the caller's node is untouched; the id and the other settings go along with
// it.
fx::EffectNodeSpec effect_node_in_kind(const fx::EffectNodeSpec& node, const fx::EffectKind& kind) {
  fx::EffectNodeSpec next = node;
  next.kind = kind;
  // Equalizer modes do not all have to list the same parameters, so stored values that the new
  // mode does not describe are removed. Other kinds keep their stored parameters when the mode
  // changes.
  if (kind.id() == EffectKindId::Equalizer) {
    const std::vector<fx::EffectParameterDescriptor> keep =
        fx::effect_kind_parameter_descriptors(kind);
    std::erase_if(next.parameters, [&](const auto& entry) {
      return std::none_of(keep.begin(), keep.end(), [&](const fx::EffectParameterDescriptor& d) {
        return d.key == entry.first;
      });
    });
  }
  return next;
}

// Shows a list for the equalizer mode, the clipping mode or the number of phaser stages, and draws
// nothing for other kinds. The three cases share one local description, so the list, the recording
// and the test for a change are written once. A new choice replaces the whole node, because the
// mode is part of its kind and not a parameter.
void draw_effect_mode_selects(ui::Ui& ui, bool editable, const fx::EffectNodeSpec& node,
                              WorkbenchFrameEdits& intents, const sound::SoundEditSession& session,
                              EffectsEditorState&) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  struct Select {
    std::string_view id;
    std::string_view label;
    std::vector<std::string> options;
    std::size_t current = 0;
  };
  Select select;
  const fx::EffectKindPayload& payload = node.kind.payload;
  if (const auto* eq = std::get_if<fx::EqualizerKind>(&payload)) {
    select = {"effect-eq-mode", "Equalizer mode", {}, static_cast<std::size_t>(eq->mode)};
    // The index in this list is cast straight to EqualizerMode further down, so the names must
    // stay in the order of that enumeration.
    for (std::string_view name : {"Peak", "LowShelf", "HighShelf", "Lowpass", "Highpass"}) {
      select.options.emplace_back(workbench_text(catalogue, name));
    }
  } else if (const auto* clip = std::get_if<fx::SoftClipperKind>(&payload)) {
    select = {"effect-clip-mode", "Clipping mode", {}, static_cast<std::size_t>(clip->mode)};
    // As with the equalizer, the position of a name is the numeric value of its SoftClipperMode.
    for (std::string_view name : {"Cubic", "Tanh", "Hard", "Asymmetric"}) {
      select.options.emplace_back(workbench_text(catalogue, name));
    }
  } else if (const auto* phaser = std::get_if<fx::PhaserKind>(&payload)) {
    select = {"effect-phaser-stages", "Phaser stages", {}, 0};
    for (std::uint32_t stages = 2; stages <= 12; ++stages) {
      select.options.push_back(fmt::format("{} stages", stages));
    }
    // The list starts at 2 stages, so 6 stages are entry 4. Fewer than 2 would wrap below zero in
    // unsigned arithmetic and get the index past the end instead, which selects nothing.
    select.current = phaser->stages >= 2 ? phaser->stages - 2 : select.options.size();
  } else {
    return;
  }
  // An index without an entry, such as 14 stages giving 12 in a list of 11, leaves the closed box
  // empty instead of reading past the list.
  const std::string closed =
      select.current < select.options.size() ? select.options[select.current] : std::string();
  std::size_t picked = select.current;
  ui.ctx().begin_disabled(!editable);
  const ui::Id id = ui::Id::make(select.id).with(node.id);
  const ui::Response response = ui::combo_box(ui, id, closed, 160.0f, [&](ui::Ui& list) {
    for (std::size_t i = 0; i < select.options.size(); ++i) {
      ui::selectable_value(list, id.with(i), picked, i, select.options[i]);
    }
  });
  ui.ctx().end_disabled();
  record_named_widget(intents, select.id, response);
  // The index is compared, not the text, so a stage count outside the list stays as it is until
  // the user picks an entry.
  if (!editable || picked == select.current) return;
  // The copy is what changes; payload still refers to the node's own kind, so the tests below keep
  // seeing the original type.
  fx::EffectKind kind = node.kind;
  if (std::holds_alternative<fx::EqualizerKind>(payload)) {
    kind.payload = fx::EqualizerKind{static_cast<fx::EqualizerMode>(picked)};
  } else if (std::holds_alternative<fx::SoftClipperKind>(payload)) {
    kind.payload = fx::SoftClipperKind{static_cast<fx::SoftClipperMode>(picked)};
  } else {
    // Adds back the 2 that was taken off when the index was formed: entry 4 becomes 6 stages.
    kind.payload = fx::PhaserKind{static_cast<std::uint32_t>(picked + 2)};
  }
  queue_effect_chain_edit(
      session, intents, select.label,
      {sound::EffectEdit{sound::EffectEdit::ReplaceNode{effect_node_in_kind(node, kind)}}});
}

}  // namespace veltrane::workbench
