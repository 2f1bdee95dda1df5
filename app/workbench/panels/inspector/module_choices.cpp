/*
 * Draws the drop-downs for a module's saved numeric and rendering choices and turns a pick into a
 * document edit. draw_module_specific_controls selects the controls by node kind; each reads the
 * present choice from the node, lets a drop-down change a local byte and compares the two. An
 * unchanged byte gives no edit, so drawing alone never alters the node, and a call returns at most
 * one edit. Some edits carry a changed copy of the whole node, others only its id and the wanted
 * precision. The caller has to apply the edit: until then the next draw shows the old choice
 * again.
 */
#include "app/workbench/panels/inspector/module_choices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

using synth::NodeKindTag;

// The English wording of these tooltips is also what option_combo looks up in the catalogue, so a
// changed sentence here needs the same change in the translations.
constexpr std::string_view kEnvelopeTooltip =
    "Accurate keeps long and very quiet stages moving. Original preserves the response of older "
    "saved sounds. This choice is saved with the sound.";
constexpr std::string_view kWavetableRenderingTooltip =
    "Integrated rendering follows pitch, level, position and phase changes with checked "
    "precision. It uses more CPU and adds fixed latency. If its precision or work limit cannot "
    "be met, rendering stops with a reported error. Changing this choice rebuilds the source and "
    "saves the mode with the sound. Classic preserves the original rendering.";
constexpr std::string_view kOperatorRenderingTooltip =
    "Clean modulation smooths rapid pitch, level and phase-modulation changes. It uses more CPU "
    "and adds fixed latency. Changing this choice rebuilds the source and saves the mode with the "
    "sound. Classic preserves the original rendering.";
// The promise about Original pitch arithmetic is kept by draw_oscillator_timing_law, where picking
// Original timing sets the state to 0 and so resets the tuning as well.
constexpr std::string_view kTimingTooltip =
    "Accurate keeps very slow oscillator cycles moving. Original preserves the older phase "
    "recurrence and also selects Original pitch arithmetic. The choice is saved with this module "
    "and rebuilds its source.";
// Matches the combinations that oscillator_timing_choice accepts: Native64 counts only together
// with Accurate phase and Binary64 tuning.
constexpr std::string_view kPrecisionTooltip =
    "Native64 preserves wide initial phase, waveforms and modulation through the oscillator. "
    "Precise retains the earlier wide pitch and binary32 waveform. Reset reads the initial Phase; "
    "each new note reads it when Restart phase on note is enabled. Native64 also selects Accurate "
    "timing and the required signal and parameter paths. Changing this saved choice rebuilds the "
    "source.";
constexpr std::string_view kLfoTimingTooltip =
    "Accurate keeps very slow modulation moving at every render quality. Original preserves the "
    "timing of older saved sounds. This choice is saved with the module.";
constexpr std::string_view kFilterResponseTooltip =
    "Accurate keeps quiet signals and fine modulation moving. Original preserves older sounds. "
    "This saved choice rebuilds the filter and updates its signal and parameter paths together.";
constexpr std::string_view kSourceFilterTooltip =
    "Enhanced reduces digital foldback during hard sync and modulation. It can soften the upper "
    "harmonics. Changing this choice rebuilds the source and keeps it in the saved sound.";
constexpr std::string_view kOperatorPrecisionTooltip =
    "Accurate preserves fine pitch, phase modulation and level changes through operator "
    "rendering. Original preserves earlier sounds. The independent Rendering choice remains "
    "saved. Changing precision rebuilds this operator.";
constexpr std::string_view kFunctionResponseTooltip =
    "Accurate preserves fine breakpoint values, curve changes and timing. Original preserves "
    "earlier sounds. Switching response restarts this function generator.";

// "Caption: {value}" in the catalogue's language with the value's text.
std::string closed_face(const kit::Catalogue& catalogue, std::string_view key,
                        std::string_view value) {
  // The slot is searched for in the translated text, since a translation may place the value
  // elsewhere. In English "Timing: {value}" has it at position 8 and becomes "Timing: Accurate".
  std::string text(workbench_text(catalogue, key));
  const std::string_view slot = "{value}";
  const std::size_t at = text.find(slot);
  const std::string_view shown = workbench_text(catalogue, value);
  // A translation without the slot is shown as it stands, without the value.
  if (at == std::string::npos) return text;
  text.replace(at, slot.size(), shown);
  return text;
}

// A drop-down of options whose rows are recorded as `name:{option name}`;
// `current` follows the pick.
void option_combo(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view salt,
                  std::string_view name, std::string_view face, float width,
                  std::string_view tooltip, std::uint8_t& current,
                  std::span<const OptionChoice> options, WorkbenchFrameEdits& edits) {
  // Row ids are derived from the drop-down's own id, so "Accurate" in one list does not collide
  // with "Accurate" in another under the same parent.
  const ui::Id id = ui.id().with(salt);
  const ui::Response response = ui::combo_box(ui, id, face, width, [&](ui::Ui& list) {
    for (const OptionChoice& option : options) {
      const ui::Response row =
          ui::selectable_value(list, id.with(option.name), current, option.value,
                               workbench_text(catalogue, option.text));
      // The option's fixed name is recorded, not its shown text, so the record does not change
      // with the language. For node 7 the LFO row is "topology-lfo-timing:7:Accurate".
      record_named_widget_owned(edits, fmt::format("{}:{}", name, option.name), row);
    }
  });
  record_named_widget_owned(edits, std::string(name), response);
  if (!tooltip.empty()) {
    // The tooltip hangs on the closed control's response, not on the rows.
    kit::detail::hover_text_show(ui.ctx(), response, workbench_text(catalogue, tooltip));
  }
}

// Original and Accurate over one numeric-law byte, as wide as the room
// allows up to the style's control width.
constexpr std::array<OptionChoice, 2> kLawOptions{{
    {0, "LegacyF32", "Original"},
    {1, "Accurate", "Accurate"},
}};

// Three times the style's interaction width, or the room if that is less: with a width of 40 the
// control takes 120, but 90 in a panel 90 wide.
float control_width(const ui::Ui& ui) {
  const ui::Spacing& spacing = ui.style()->spacing;
  return std::min(ui.max_rect().width(), spacing.interact_size.x * 3.0f);
}

// Draws the choice and returns whether Accurate is picked after it.
bool numeric_law_choice(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view salt,
                        std::string_view prefix, std::string_view caption, std::string_view tooltip,
                        bool accurate, const std::string& node, WorkbenchFrameEdits& edits) {
  // These two values must agree with kLawOptions, where 0 is Original and 1 is Accurate; otherwise
  // the marked row and the returned answer would be swapped.
  std::uint8_t picked = accurate ? 1 : 0;
  option_combo(ui, catalogue, salt, fmt::format("{}{}", prefix, node),
               closed_face(catalogue, caption, accurate ? "Accurate" : "Original"),
               control_width(ui), tooltip, picked, kLawOptions, edits);
  return picked != 0;
}

// A node copy with one change, as the replace-node edit.
template <class Change>
ModuleChoiceEdit replaced(const synth::NodeSpec& node, std::string_view label, Change change) {
  // The node is passed as const and stays untouched; the change is made on a full copy, which
  // keeps every other setting in the edit as it was. The label has to outlive this call, which the
  // literals passed by the callers do.
  synth::NodeSpec copy = node;
  change(copy);
  return {sound::DesignEdit{sound::DesignEdit::ReplaceNode{std::move(copy)}}, label};
}

// Covers the kinds whose choice is a plain pair of Original and Accurate. The tag is passed in so
// that the caller's switch and this one work on the same value; other kinds draw nothing and
// return none.
std::optional<ModuleChoiceEdit> per_node_law(ui::Ui& ui, const kit::Catalogue& catalogue,
                                             const synth::NodeSpec& node, NodeKindTag tag,
                                             WorkbenchFrameEdits& edits) {
  const std::string id = std::to_string(node.id);
  switch (tag) {
    case NodeKindTag::Lfo: {
      const bool accurate = node.lfo_phase_law == synth::RecurrenceLaw::Accurate;
      const bool picked =
          numeric_law_choice(ui, catalogue, "lfo-timing", "topology-lfo-timing:", "Timing: {value}",
                             kLfoTimingTooltip, accurate, id, edits);
      // Picking the row that is already chosen counts as no change and produces no edit, so it
      // adds nothing to the document's edits.
      if (picked == accurate) return std::nullopt;
      return replaced(node, "Timing", [&](synth::NodeSpec& n) {
        n.lfo_phase_law = picked ? synth::RecurrenceLaw::Accurate : synth::RecurrenceLaw::LegacyF32;
      });
    }
    case NodeKindTag::StateVariableFilter:
    case NodeKindTag::LadderFilter: {
      const bool accurate = node.filter_numerics == synth::NodeNumerics::Binary64;
      const bool picked =
          numeric_law_choice(ui, catalogue, "topology-filter-numerics",
                             "topology-filter-numerics:", "Filter response: {value}",
                             kFilterResponseTooltip, accurate, id, edits);
      if (picked == accurate) return std::nullopt;
      // Both filter kinds share this edit, which names only the node and the wanted numerics.
      // Unlike the LFO case it does not prepare the changed node here, so whatever goes with the
      // numerics is left to the code that applies the selection.
      return ModuleChoiceEdit{
          sound::DesignEdit{sound::FilterNumericsSelection{
              node.id, picked ? synth::NodeNumerics::Binary64 : synth::NodeNumerics::Original}},
          "Filter response"};
    }
    case NodeKindTag::FunctionGenerator:
      // The shared function returns a bare design edit, because it can also be called on its own;
      // the label is added here.
      if (auto edit = show_function_response_choice(ui, catalogue, node, edits)) {
        return ModuleChoiceEdit{std::move(*edit), "Function response"};
      }
      return std::nullopt;
    case NodeKindTag::FmOperator:
      if (auto edit = show_operator_precision_choice(ui, catalogue, node, edits)) {
        return ModuleChoiceEdit{std::move(*edit), "Operator precision"};
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Accurate stands first in this list, unlike in kLawOptions. The order affects only the rows,
// while the values keep their meaning: 1 is Accurate and 0 is Original.
constexpr std::array<OptionChoice, 2> kEnvelopeOptions{{
    {1, "Accurate", "Accurate"},
    {0, "LegacyF32", "Original"},
}};

// The values are the numbers of PhaseSourceLaw, since rendering_choice_show casts the picked byte
// straight back to that enum. Wavetables therefore go from 0 to 2, and operators from 0 to 1;
// renumbering a list on its own would store a different law.
constexpr std::array<OptionChoice, 2> kWavetableRendering{{
    {0, "LegacyPoint", "Classic"},
    {2, "Moment20", "Integrated"},
}};
constexpr std::array<OptionChoice, 2> kOperatorRendering{{
    {0, "LegacyPoint", "Classic"},
    {1, "Reconstructed20", "Clean modulation"},
}};

std::string_view phase_source_text(synth::PhaseSourceLaw law) {
  switch (law) {
    case synth::PhaseSourceLaw::LegacyPoint:
      return "Classic";
    case synth::PhaseSourceLaw::Reconstructed20:
      return "Clean modulation";
    case synth::PhaseSourceLaw::Moment20:
      return "Integrated";
  }
  // Reached only by a value outside the enumerators, which then reads as Classic. Leaving out a
  // default case lets the compiler warn when a new law has no text.
  return "Classic";
}

// The widest closed face of a drop-down with its arrow and margins.
float face_width(const ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view key,
                 std::span<const std::string_view> values) {
  // Measures every value and not just the current one, so the control keeps its width when the
  // choice changes. With a widest text of 80.3, an arrow of 14, a gap of 4 and margins of 4 on
  // each side the sum is 106.3, rounded up to 107.
  const ui::Spacing& spacing = ui.style()->spacing;
  float widest = 0.0f;
  for (std::string_view value : values) {
    widest = std::max(widest, kit::kit_text_width(ui.painter(), closed_face(catalogue, key, value),
                                                  ui.style()->text_styles.body));
  }
  const float width = std::ceil(
      std::max(widest + spacing.icon_width + spacing.icon_spacing + 2.0f * spacing.button_padding.x,
               spacing.interact_size.x));
  // The room has the last word, even over the minimum taken from the style: in a space 100 wide
  // the 107 above becomes 100.
  return std::min(width, ui.max_rect().width());
}

}  // namespace

std::optional<sound::DesignEdit> show_operator_precision_choice(ui::Ui& ui,
                                                                const kit::Catalogue& catalogue,
                                                                const synth::NodeSpec& node,
                                                                WorkbenchFrameEdits& edits) {
  // Binary64 is what the user sees as Accurate; any other value of the field reads as Original.
  const bool accurate = node.fm_numerics == synth::NodeNumerics::Binary64;
  const bool picked = numeric_law_choice(
      ui, catalogue, "topology-fm-numerics", "topology-fm-numerics:", "Operator precision: {value}",
      kOperatorPrecisionTooltip, accurate, std::to_string(node.id), edits);
  // Compared with the node's own state, so an edit is returned only in the pass in which the pick
  // differs from it.
  if (picked == accurate) return std::nullopt;
  return sound::DesignEdit{sound::FmNumericsSelection{
      node.id, picked ? synth::NodeNumerics::Binary64 : synth::NodeNumerics::Original}};
}

std::optional<sound::DesignEdit> show_function_response_choice(ui::Ui& ui,
                                                               const kit::Catalogue& catalogue,
                                                               const synth::NodeSpec& node,
                                                               WorkbenchFrameEdits& edits) {
  const bool accurate = node.function_numerics == synth::NodeNumerics::Binary64;
  const bool picked =
      numeric_law_choice(ui, catalogue, "topology-function-numerics",
                         "topology-function-numerics:", "Function response: {value}",
                         kFunctionResponseTooltip, accurate, std::to_string(node.id), edits);
  if (picked == accurate) return std::nullopt;
  // Carries the node's id and the wanted numerics, not a node copy; the change takes effect only
  // when the caller applies it.
  return sound::DesignEdit{sound::FunctionNumericsSelection{
      node.id, picked ? synth::NodeNumerics::Binary64 : synth::NodeNumerics::Original}};
}

// Folds three separate fields into one ladder in which each step needs the ones below it: Accurate
// phase, then Binary64 tuning, then Binary64 precision. Four of the eight combinations are valid.
// The rest, such as Binary64 tuning over a LegacyF32 phase, end in an internal error, so code that
// writes these fields must set them together.
OscillatorTimingChoice oscillator_timing_choice(const synth::NodeSpec& node) {
  const bool phase = node.oscillator_phase_law == synth::RecurrenceLaw::Accurate;
  const bool tuning = node.oscillator_tuning_law == synth::NumericPrecision::Binary64;
  const bool native = node.oscillator_precision == synth::NodeNumerics::Binary64;
  if (!phase && !tuning && !native) return OscillatorTimingChoice::Original;
  if (phase && !tuning && !native) return OscillatorTimingChoice::Accurate;
  if (phase && tuning && !native) return OscillatorTimingChoice::PrecisePitch;
  if (phase && tuning && native) return OscillatorTimingChoice::Native64;
  base::internal_error("compiled ordinary oscillator has a valid numerical construction");
}

void draw_option_choice_row(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& current,
                            std::span<const OptionChoice> options, std::string_view widget_prefix,
                            WorkbenchFrameEdits& edits) {
  // Without options nothing is drawn, and no empty scope is opened that could take up space.
  if (options.empty()) return;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    for (const OptionChoice& option : options) {
      const ui::Response response =
          ui::selectable_value(row, row.id().with(option.name), current, option.value,
                               workbench_text(catalogue, option.text));
      // An empty prefix means the caller does not want the buttons recorded; they are drawn and
      // work as usual.
      if (!widget_prefix.empty()) {
        record_named_widget_owned(edits, fmt::format("{}{}", widget_prefix, option.name), response);
      }
    }
  });
}

std::uint8_t draw_envelope_law_choice(ui::Ui& ui, const kit::Catalogue& catalogue,
                                      std::string_view name, synth::RecurrenceLaw current,
                                      WorkbenchFrameEdits& edits) {
  // The law is mapped to the option values by hand here, but draw_module_specific_controls casts
  // the result back to RecurrenceLaw, so the enum's numbers have to be 0 for LegacyF32 and 1 for
  // Accurate.
  const std::uint8_t before = current == synth::RecurrenceLaw::Accurate ? 1 : 0;
  std::uint8_t picked = before;
  option_combo(ui, catalogue, name, name,
               closed_face(catalogue, "Envelope: {value}", before != 0 ? "Accurate" : "Original"),
               0.0f, kEnvelopeTooltip, picked, kEnvelopeOptions, edits);
  // 2 stands for no change, as 0 and 1 are both real picks. A caller must test for it before it
  // converts the result to a law.
  return picked == before ? 2 : picked;
}

std::optional<ModuleChoiceEdit> draw_oscillator_timing_law(ui::Ui& ui,
                                                           const kit::Catalogue& catalogue,
                                                           const synth::NodeSpec& node,
                                                           WorkbenchFrameEdits& edits) {
  const OscillatorTimingChoice before = oscillator_timing_choice(node);
  // From here on the ladder is handled as a number: 0 Original, 1 Accurate timing, 2 Precise
  // pitch, 3 Native64. The comparisons below rely on the enum having these values.
  std::uint8_t state = static_cast<std::uint8_t>(before);
  constexpr std::array<std::string_view, 2> timing_values{"Original", "Accurate"};
  constexpr std::array<std::string_view, 3> precision_values{"Original", "Precise pitch",
                                                             "Native64"};
  const float timing_width = face_width(ui, catalogue, "Timing: {value}", timing_values);
  const float precision_width = face_width(ui, catalogue, "Precision: {value}", precision_values);
  // Both faces and the gap between them must fit, or the drop-downs are stacked. Widths of 120 and
  // 150 with a gap of 8 need 278.
  const bool side_by_side =
      ui.max_rect().width() >= timing_width + precision_width + ui.style()->spacing.item_spacing.x;
  const std::string id = std::to_string(node.id);
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(side_by_side);
    // Each step from 1 upwards includes Accurate timing, so Precise pitch and Native64 show
    // Accurate here as well.
    std::uint8_t timing = state >= 1 ? 1 : 0;
    constexpr std::array<OptionChoice, 2> timing_options{{
        {1, "Accurate", "Accurate"},
        {0, "LegacyF32", "Original"},
    }};
    option_combo(row, catalogue, "oscillator-timing",
                 fmt::format("topology-oscillator-timing:{}", id),
                 closed_face(catalogue, "Timing: {value}", timing != 0 ? "Accurate" : "Original"),
                 timing_width, kTimingTooltip, timing, timing_options, edits);
    // Only a real switch to Accurate moves 0 to 1. Without the test for 0, merely drawing a node
    // at 2 or 3 would throw its precision away.
    if (timing == 1 && state == 0) state = 1;
    // Original timing allows no higher precision, so it leads to 0 from any step: a node at
    // Native64 goes from 3 to 0 and loses both precision settings.
    if (timing == 0) state = 0;
    // The precision offers Original at the timing just chosen.
    const std::uint8_t original = state >= 1 ? 1 : 0;
    // Starts from the state after the timing pick, so both drop-downs agree within one pass. The
    // Original row carries 0 or 1 according to the timing; a fixed 0 would switch Accurate timing
    // off whenever precision is set back.
    std::uint8_t precision = state;
    if (precision < 2) precision = original;
    const std::array<OptionChoice, 3> precision_options{{
        {3, "Native64", "Native64"},
        {2, "Binary64", "Precise pitch"},
        {original, "LegacyF32", "Original"},
    }};
    const std::string_view shown = state == 3   ? "Native64"
                                   : state == 2 ? "Precise pitch"
                                                : "Original";
    option_combo(row, catalogue, "oscillator-pitch",
                 fmt::format("topology-oscillator-pitch:{}", id),
                 closed_face(catalogue, "Precision: {value}", shown), precision_width,
                 kPrecisionTooltip, precision, precision_options, edits);
    // Precision has the final say. A pick of Precise pitch at Original timing lifts the state from
    // 0 to 2 and so brings Accurate timing with it.
    state = precision;
  });
  if (state == static_cast<std::uint8_t>(before)) return std::nullopt;
  // Native64 is requested through its own selection edit and leaves before the field-by-field copy
  // below, which therefore deals only with states 0 to 2.
  if (state == 3) {
    return ModuleChoiceEdit{sound::DesignEdit{sound::OscillatorPrecisionSelection{
                                node.id, synth::NodeNumerics::Binary64}},
                            "Precision"};
  }
  // True when the move enters or leaves state 0. Going from 0 to 2 is labelled "Timing", since the
  // timing changes too, while 1 to 2 and 3 to 1 are labelled "Precision".
  const bool timing_changed = (state == 0) != (before == OscillatorTimingChoice::Original);
  return replaced(node, timing_changed ? "Timing" : "Precision", [&](synth::NodeSpec& n) {
    n.oscillator_phase_law =
        state != 0 ? synth::RecurrenceLaw::Accurate : synth::RecurrenceLaw::LegacyF32;
    n.oscillator_tuning_law =
        state >= 2 ? synth::NumericPrecision::Binary64 : synth::NumericPrecision::LegacyF32;
    // Needed when Native64 is left. Going from 3 to 1 with this field still at Binary64 would give
    // Accurate phase, LegacyF32 tuning and native precision, a combination that
    // oscillator_timing_choice answers with an internal error on the next draw.
    n.oscillator_precision = synth::NodeNumerics::Original;
  });
}

std::optional<ModuleChoiceEdit> rendering_choice_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                                                      const synth::NodeSpec& node,
                                                      WorkbenchFrameEdits& edits) {
  const NodeKindTag tag = node.kind.tag();
  // Other kinds return before anything is drawn, so the choice between the two option lists below
  // needs only one flag.
  if (tag != NodeKindTag::Wavetable && tag != NodeKindTag::FmOperator) return std::nullopt;
  const bool wavetable = tag == NodeKindTag::Wavetable;
  // The raw number of the law is the starting value. If the list for this kind has no such value,
  // no row is marked, and the node stays as it is until a row is picked.
  const std::uint8_t before = static_cast<std::uint8_t>(node.phase_source_law);
  std::uint8_t picked = before;
  const float width = std::min(ui.style()->spacing.interact_size.x * 3.0f, ui.max_rect().width());
  option_combo(
      ui, catalogue, "phase-source", fmt::format("topology-phase-source:{}", node.id),
      closed_face(catalogue, "Rendering: {value}", phase_source_text(node.phase_source_law)), width,
      wavetable ? kWavetableRenderingTooltip : kOperatorRenderingTooltip, picked,
      wavetable ? std::span<const OptionChoice>(kWavetableRendering)
                : std::span<const OptionChoice>(kOperatorRendering),
      edits);
  if (picked == before) return std::nullopt;
  return replaced(node, "Rendering", [&](synth::NodeSpec& n) {
    n.phase_source_law = static_cast<synth::PhaseSourceLaw>(picked);
  });
}

std::optional<ModuleChoiceEdit> draw_source_filter_choice(ui::Ui& ui,
                                                          const kit::Catalogue& catalogue,
                                                          const synth::NodeSpec& node,
                                                          WorkbenchFrameEdits& edits) {
  constexpr std::array<OptionChoice, 2> options{{
      {0, "Triangle", "Classic"},
      {1, "Cubic", "Enhanced"},
  }};
  // These bytes belong to the local options and not to the SyncFilter enum, so both directions are
  // mapped by name and the enum's numbering does not matter here.
  const std::uint8_t before = node.sync_filter == synth::SyncFilter::Cubic ? 1 : 0;
  std::uint8_t picked = before;
  option_combo(
      ui, catalogue, "source-filter", fmt::format("topology-source-filter:{}", node.id),
      closed_face(catalogue, "Anti-aliasing: {value}", before != 0 ? "Enhanced" : "Classic"),
      control_width(ui), kSourceFilterTooltip, picked, options, edits);
  if (picked == before) return std::nullopt;
  return replaced(node, "Anti-aliasing", [&](synth::NodeSpec& n) {
    n.sync_filter = picked != 0 ? synth::SyncFilter::Cubic : synth::SyncFilter::Triangle;
  });
}

std::optional<ModuleChoiceEdit> draw_module_specific_controls(ui::Ui& ui,
                                                              const kit::Catalogue& catalogue,
                                                              const synth::NodeSpec& node,
                                                              WorkbenchFrameEdits& edits) {
  const NodeKindTag tag = node.kind.tag();
  switch (tag) {
    case NodeKindTag::Oscillator:
      return draw_oscillator_timing_law(ui, catalogue, node, edits);
    case NodeKindTag::Envelope: {
      const std::uint8_t picked =
          draw_envelope_law_choice(ui, catalogue, fmt::format("topology-envelope-law:{}", node.id),
                                   node.envelope_law, edits);
      // Must precede the cast below, because 2 is the marker for no change and not a law.
      if (picked == 2) return std::nullopt;
      return replaced(node, "Envelope", [&](synth::NodeSpec& n) {
        n.envelope_law = static_cast<synth::RecurrenceLaw>(picked);
      });
    }
    case NodeKindTag::FmOperator: {
      // A precision change rebuilds the operator: its rendering waits a frame.
      if (auto edit = per_node_law(ui, catalogue, node, tag, edits)) return edit;
      return rendering_choice_show(ui, catalogue, node, edits);
    }
    case NodeKindTag::Wavetable:
      return rendering_choice_show(ui, catalogue, node, edits);
    case NodeKindTag::SyncOscillator:
    case NodeKindTag::MultiWaveOscillator:
      return draw_source_filter_choice(ui, catalogue, node, edits);
    case NodeKindTag::Lfo:
    case NodeKindTag::StateVariableFilter:
    case NodeKindTag::LadderFilter:
    case NodeKindTag::FunctionGenerator:
      return per_node_law(ui, catalogue, node, tag, edits);
    default:
      return std::nullopt;
  }
}

// Lists the same kinds as the switch in draw_module_specific_controls, and the two must be changed
// together: a kind missing here is reported as having no choices although its controls exist. The
// answer depends on the kind alone, so it can be asked without drawing.
bool kind_has_module_choices(const synth::NodeKind& kind) noexcept {
  switch (kind.tag()) {
    case NodeKindTag::Oscillator:
    case NodeKindTag::Envelope:
    case NodeKindTag::FmOperator:
    case NodeKindTag::Wavetable:
    case NodeKindTag::SyncOscillator:
    case NodeKindTag::MultiWaveOscillator:
    case NodeKindTag::Lfo:
    case NodeKindTag::StateVariableFilter:
    case NodeKindTag::LadderFilter:
    case NodeKindTag::FunctionGenerator:
      return true;
    default:
      return false;
  }
}

}  // namespace veltrane::workbench
