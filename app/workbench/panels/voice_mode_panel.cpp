/*
 * Draws the voice and performance controls and turns what the user changes into queued edits; the
 * patch itself is never written here. Each frame the voice panel projects the patch's global
 * controls into one state, lets its rows write into a copy, and hands both to the queue once the
 * rows are done. The performance law stays out of that pair and queues a design edit of its own.
 * Both parts read the patch through the same helper, so they show the same source.
 */
#include "app/workbench/panels/voice_mode_panel.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/precision_rules.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::workbench {
namespace {

using synth::GlobalControlId;

// Shared by the choice rows, the number rows and the performance law row, so that their captions
// and fields line up in columns.
constexpr float kCaptionWidth = 170.0f;
constexpr float kChoiceWidth = 200.0f;

// The order is part of the stored data: choice_row writes the position itself as the control's
// value, so "Highest key" is stored as 1. Reordering entries in this or the other option arrays
// would change what existing sounds mean.
constexpr std::array<std::string_view, 3> kPriorityOptions{"Last played", "Highest key",
                                                           "Lowest key"};
constexpr std::array<std::string_view, 2> kVelocityOptions{"Keep first note", "Follow each note"};
constexpr std::array<std::string_view, 2> kApplicationOptions{"Every note",
                                                              "Overlapping notes only"};
// Positions 1 and 2 are also compared as numbers in draw_voice_mode_panel, which picks the rise
// and fall rows by them.
constexpr std::array<std::string_view, 3> kGlideOptions{"Off", "Linear rate",
                                                        "Exponential time constant"};

// The result refers either to the context's shown patch or to `holder`, which receives a patch
// built from the session. The caller owns `holder` and must keep it alive as long as it uses the
// reference; returning a local patch instead would leave the reference dangling.
const synth::Patch& panel_patch(const PanelContext& context, synth::Patch& holder) {
  if (context.shown_patch != nullptr) return *context.shown_patch;
  holder = synth::program_patch(*context.session.current.patch());
  return holder;
}

// The option shown for a stored choice value; out-of-range values show the
// first option.
std::size_t option_index(double value, std::size_t count) {
  // NaN and infinities leave before the cast, which has no defined result for them. Fractions are
  // cut off: with three options 1.9 selects 1, while 3.0 and -1.0 both select 0.
  if (!std::isfinite(value) || value < 0.0) return 0;
  const auto index = static_cast<std::size_t>(value);
  return index < count ? index : 0;
}

// A caption and a combo box of `options` on the control's value.
void choice_row(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view name,
                std::string_view caption, std::span<const std::string_view> options,
                synth::GlobalControlState& after, GlobalControlId control,
                WorkbenchFrameEdits& edits) {
  const double value = synth::global_control_value(after, control);
  std::size_t current = option_index(value, options.size());
  // The comparison below is between option positions, not stored values, so drawing alone never
  // rewrites the control. A stored 7 with three options shows the first one, and the 7 stays until
  // a different option is picked.
  const std::size_t before = current;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    fixed_width_label_cell(row, row.id().with(name).with("caption"),
                           workbench_text(catalogue, caption), kCaptionWidth);
    const ui::Id id = row.id().with(name);
    // The button text is looked up before the list runs, so it still shows the old option in the
    // frame of the pick. The list writes the picked position into `current`.
    const ui::Response response = ui::combo_box(
        row, id, workbench_text(catalogue, options[current]), kChoiceWidth, [&](ui::Ui& list) {
          for (std::size_t i = 0; i < options.size(); ++i) {
            const ui::Response option = ui::selectable_value(
                list, id.with(std::uint64_t{i}), current, i, workbench_text(catalogue, options[i]));
            // Each option's name is built here, such as "performance-priority:2", and lives only
            // for this iteration, so it is moved into the call instead of being passed like the
            // row's own name.
            std::string option_name(name);
            option_name.append(":");
            option_name.append(std::to_string(i));
            record_named_widget_owned(edits, std::move(option_name), option);
          }
        });
    record_named_widget(edits, name, response);
  });
  if (current != before) {
    synth::accept_global_control_update(after, control, static_cast<double>(current));
  }
}

// A check box on a choice control that is on when not 0.
void check_row(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view name,
               std::string_view text, std::string_view hover, synth::GlobalControlState& after,
               GlobalControlId control, WorkbenchFrameEdits& edits) {
  bool on = synth::global_control_value(after, control) != 0.0;
  const bool before = on;
  const ui::Response response =
      ui::checkbox(ui, ui.id().with(name), on, workbench_text(catalogue, text));
  kit::detail::hover_text_show(ui.ctx(), response, workbench_text(catalogue, hover));
  record_named_widget(edits, name, response);
  // Written only on a toggle. A stored 2.0 shows as checked and stays 2.0 while the row is merely
  // drawn; clearing the box stores 0.0.
  if (on != before) synth::accept_global_control_update(after, control, on ? 1.0 : 0.0);
}

// The field edits the local `value`, which reaches `after` only in a frame where
// draw_global_control_number returns true. Otherwise the local is dropped and the next frame
// starts from the projected control again.
void number_row(ui::Ui& ui, const kit::Catalogue& catalogue, GlobalControlsPanelState& state,
                const PanelContext& context, std::string_view name, std::string_view caption,
                synth::GlobalControlState& after, GlobalControlId control,
                WorkbenchFrameEdits& edits) {
  const synth::ControlDescriptor& descriptor = synth::control_descriptor(control);
  double value = synth::global_control_value(after, control);
  bool committed = false;
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    fixed_width_label_cell(row, row.id().with(name).with("caption"),
                           workbench_text(catalogue, caption), kCaptionWidth);
    committed = draw_global_control_number(state, row, context, name, value, descriptor, edits);
  });
  if (committed) synth::accept_global_control_update(after, control, value);
}

// The id is fixed, so a second note under the same parent would share it.
void weak_note(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view text) {
  const ui::Response response = fixed_width_label_cell(
      ui, ui.id().with("voice-mode-note"), workbench_text(catalogue, text), ui.max_rect().width());
  (void)response;
}

}  // namespace

std::string_view voice_glide_note(double law) {
  return law == 1.0 ? kZeroRateNote : kTimeConstantNote;
}

void draw_voice_mode_panel(ui::Ui& ui, const kit::Catalogue& catalogue, const PanelContext& context,
                           GlobalControlsPanelState& state, WorkbenchFrameEdits& edits,
                           bool enabled) {
  // Comes before anything is read or drawn, because the number rows and the queue call at the end
  // work with the same `state`.
  settle_global_controls_baseline(state, context);
  synth::Patch holder;
  const synth::Patch& patch = panel_patch(context, holder);
  const synth::GlobalControlState before = synth::project_global_controls(patch);
  synth::GlobalControlState after = before;
  // Must be matched by end_disabled below; an early return between the two would leave the
  // disabled state open for whatever is drawn next.
  ui.ctx().begin_disabled(!enabled);
  check_row(ui, catalogue, "performance-mono", "Monophonic", kMonophonicHover, after,
            GlobalControlId::PlayMode, edits);
  // Tests `before`, not `after`, so a click on the check box just above does not change the rows
  // in the same frame. They appear once the patch itself reports a mode other than 0.
  if (synth::global_control_value(before, GlobalControlId::PlayMode) != 0.0) {
    choice_row(ui, catalogue, "performance-priority", "Note priority", kPriorityOptions, after,
               GlobalControlId::Priority, edits);
    check_row(ui, catalogue, "performance-legato", "Legato", kLegatoHover, after,
              GlobalControlId::Legato, edits);
    choice_row(ui, catalogue, "performance-velocity", "Legato velocity", kVelocityOptions, after,
               GlobalControlId::LegatoVelocity, edits);
    choice_row(ui, catalogue, "performance-glide-application", "Glide applies", kApplicationOptions,
               after, GlobalControlId::GlideApplication, edits);
    choice_row(ui, catalogue, "performance-glide-law", "Glide", kGlideOptions, after,
               GlobalControlId::GlideMode, edits);
    const double law = synth::global_control_value(before, GlobalControlId::GlideMode);
    // The linear and exponential laws have separate rise and fall controls, so switching between
    // them does not read a rate as a time in milliseconds. The widget names are the same in both
    // branches, which works because at most one branch runs in a frame.
    if (law == 1.0) {
      number_row(ui, catalogue, state, context, "performance-glide-rise", "Rise (semitones/s)",
                 after, GlobalControlId::LinearGlideRise, edits);
      number_row(ui, catalogue, state, context, "performance-glide-fall", "Fall (semitones/s)",
                 after, GlobalControlId::LinearGlideFall, edits);
    } else if (law == 2.0) {
      number_row(ui, catalogue, state, context, "performance-glide-rise", "Rise time constant (ms)",
                 after, GlobalControlId::ExponentialGlideRise, edits);
      number_row(ui, catalogue, state, context, "performance-glide-fall", "Fall time constant (ms)",
                 after, GlobalControlId::ExponentialGlideFall, edits);
    }
    weak_note(ui, catalogue, voice_glide_note(law));
  }
  ui.ctx().end_disabled();
  // Reached in each enabled frame, also when no row changed and the two states are equal. While
  // disabled, nothing is queued whatever `after` holds.
  if (enabled) queue_global_controls_change(state, context, edits, "Voice mode", before, after);
}

void draw_performance_law_choice(ui::Ui& ui, const kit::Catalogue& catalogue,
                                 const PanelContext& context, WorkbenchFrameEdits& edits,
                                 bool enabled) {
  synth::Patch holder;
  const synth::Patch& patch = panel_patch(context, holder);
  const bool precise = patch.control_precision == synth::ControlPrecision::Precise;
  std::size_t current = precise ? 1 : 0;
  const std::size_t before = current;
  constexpr std::array<std::string_view, 2> kOptions{"Original", "Precise global controls"};
  // Runs parallel to kOptions: index 1 must be the precise law in both, since the same index is
  // turned into the edit's flag below.
  constexpr std::array<std::string_view, 2> kNames{"performance-law:original",
                                                   "performance-law:precise"};
  ui.ctx().begin_disabled(!enabled);
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    fixed_width_label_cell(row, row.id().with("performance-law-caption"),
                           workbench_text(catalogue, "Performance law"), kCaptionWidth);
    const ui::Id id = row.id().with("performance-law");
    const ui::Response response = ui::combo_box(
        row, id, workbench_text(catalogue, kOptions[current]), kChoiceWidth, [&](ui::Ui& list) {
          for (std::size_t i = 0; i < kOptions.size(); ++i) {
            record_named_widget(edits, kNames[i],
                                ui::selectable_value(list, id.with(std::uint64_t{i}), current, i,
                                                     workbench_text(catalogue, kOptions[i])));
          }
        });
    record_named_widget(edits, "performance-law", response);
  });
  ui.ctx().end_disabled();
  // Without the comparison an edit would be queued in every enabled frame.
  if (enabled && current != before) {
    queue_labelled_workbench_edit(
        edits, "Control response",
        sound::DesignEdit{sound::ControlPrecisionSelection{current == 1}});
  }
}

void performance_controls_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const PanelContext& context, GlobalControlsPanelState& state,
                               WorkbenchFrameEdits& edits) {
  fixed_width_label_cell(ui, ui.id().with("performance-heading"),
                         workbench_text(catalogue, "Performance"), ui.max_rect().width());
  // A read-only context still gets all the controls for viewing; the flag disables them and also
  // keeps both calls below from queueing an edit.
  const bool enabled = !context.read_only;
  draw_voice_mode_panel(ui, catalogue, context, state, edits, enabled);
  draw_performance_law_choice(ui, catalogue, context, edits, enabled);
}

}  // namespace veltrane::workbench
