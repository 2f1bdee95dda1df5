/*
 * Draws the master tuning controls and supplies a few small text and layout helpers for detail
 * views. The tuning code settles the panel's baseline, projects the patch into a `before` state
 * and lets the widgets alter a copy of it. The difference between the two is handed over once at
 * the end, so the patch itself is never written here. The remaining functions keep no state and
 * depend on their arguments alone.
 */
#include "app/workbench/panels/inspector/detail_controls.hpp"

#include <fmt/format.h>

#include <array>

#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

// Fills the first occurrence of the slot; text without it is returned unchanged.
std::string latency_text_filled(std::string text, std::string_view slot, std::string_view value) {
  if (const std::size_t at = text.find(slot); at != std::string::npos) {
    text.replace(at, slot.size(), value);
  }
  return text;
}

}  // namespace

std::string processing_latency_help(const kit::Catalogue& catalogue, std::uint64_t frames,
                                    std::uint32_t sample_rate) {
  // A rate of zero would make the division below meaningless, so the help is left empty. Otherwise
  // 256 frames at 48000 Hz give 256 * 1000 / 48000, shown as 5.33 ms.
  if (sample_rate == 0) return {};
  const double ms = static_cast<double>(frames) * 1000.0 / static_cast<double>(sample_rate);
  std::string text(workbench_text(catalogue, "At {rate} Hz the processing latency is {ms} ms"));
  text = latency_text_filled(std::move(text), "{rate}", std::to_string(sample_rate));
  return latency_text_filled(std::move(text), "{ms}", fmt::format("{:.2f}", ms));
}

void draw_master_tuning_controls(ui::Ui& ui, const kit::Catalogue& catalogue,
                                 const PanelContext& context, GlobalControlsPanelState& state,
                                 WorkbenchFrameEdits& edits) {
  using synth::GlobalControlId;
  // Has to come before the fields are drawn: it may reset their drafts and open the baseline that
  // the queued change at the end is made against.
  settle_global_controls_baseline(state, context);
  // Declared at function scope because `patch` may refer to it until the function ends. It is
  // filled only when the context shows no patch of its own.
  synth::Patch holder;
  if (context.shown_patch == nullptr)
    holder = sound::program_patch(*context.session.current.patch());
  const synth::Patch& patch = context.shown_patch != nullptr ? *context.shown_patch : holder;
  const float width = ui.max_rect().width();
  // `before` stays untouched as the reference for the comparison. The rows read and write `after`,
  // so changes to several controls in one frame leave together as one intent.
  const synth::GlobalControlState before = synth::project_global_controls(patch);
  synth::GlobalControlState after = before;
  ui.ctx().begin_disabled(context.read_only);
  const auto number_row = [&](std::string_view caption, std::string_view id,
                              GlobalControlId control) {
    fixed_width_label_cell(ui, ui.id().with(id).with("caption"), workbench_text(catalogue, caption),
                           width);
    double value = synth::global_control_value(after, control);
    // The field works on a local copy, which enters `after` only when the field commits. A number
    // still being typed changes nothing.
    if (draw_global_control_number(state, ui, context, id, value,
                                   synth::control_descriptor(control), edits)) {
      synth::accept_global_control_update(after, control, value);
    }
  };
  number_row("Transpose (semitones)", "tuning-transpose", GlobalControlId::Transpose);
  number_row("Fine tune (cents)", "tuning-fine", GlobalControlId::Fine);
  // The switch is held as a number like the other controls: any value but 0 counts as on, and 1 or
  // 0 is written back.
  bool reference = synth::global_control_value(after, GlobalControlId::ReferenceEnabled) != 0.0;
  const bool was_reference = reference;
  const ui::Response toggle = ui::checkbox(ui, ui.id().with("tuning-reference-enable"), reference,
                                           workbench_text(catalogue, "Override reference (Hz)"));
  record_named_widget(edits, "tuning-reference-enable", toggle);
  if (reference != was_reference) {
    synth::accept_global_control_update(after, GlobalControlId::ReferenceEnabled,
                                        reference ? 1.0 : 0.0);
  }
  // Tests the local value after the check box has run, so the frequency field appears or
  // disappears in the same frame as the click.
  if (reference) {
    double hz = synth::global_control_value(after, GlobalControlId::ReferenceHz);
    if (draw_global_control_number(state, ui, context, "tuning-reference-hz", hz,
                                   synth::control_descriptor(GlobalControlId::ReferenceHz),
                                   edits)) {
      synth::accept_global_control_update(after, GlobalControlId::ReferenceHz, hz);
    }
  }
  ui.ctx().end_disabled();
  // Called each frame without a test of its own, since equal states push nothing. The label is the
  // same whichever control changed.
  queue_global_controls_change(state, context, edits, "Master tuning", before, after);
}

void show_master_pitch_section(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const PanelContext& context, GlobalControlsPanelState& state,
                               WorkbenchFrameEdits& edits) {
  const float width = ui.max_rect().width();
  // The heading and the closing note are added here, so draw_master_tuning_controls can also be
  // used without them.
  fixed_width_label_cell(ui, ui.id().with("master-pitch-heading"),
                         workbench_text(catalogue, "Master pitch"), width);
  draw_master_tuning_controls(ui, catalogue, context, state, edits);
  fixed_width_label_cell(ui, ui.id().with("master-pitch-note"),
                         workbench_text(catalogue,
                                        "Reference changes apply one common ratio; transpose and "
                                        "fine tune preserve the authored key intervals."),
                         width);
}

std::string sequencer_edit_label(const std::optional<synth::ParameterKey>& key) {
  // Without a key the label stays general. With one, the name is written behind the prefix already
  // in the string, so the call below has to append and not replace.
  if (!key) return "Edit sequencer controls";
  std::string label = "Edit sequencer ";
  synth::write_parameter_name(key->parameter, label);
  return label;
}

// Compares whole names, case included: "drive_monitor" matches, "drive" does not. A key that is
// not listed gives false.
bool effect_key_uses_wide_control(std::string_view key) noexcept {
  constexpr std::array<std::string_view, 7> wide{
      "listen_band",     "pattern_division", "pattern_feedback_tap", "drive_monitor",
      "low_drive_curve", "mid_drive_curve",  "high_drive_curve"};
  for (std::string_view name : wide) {
    if (name == key) return true;
  }
  return false;
}

}  // namespace veltrane::workbench
