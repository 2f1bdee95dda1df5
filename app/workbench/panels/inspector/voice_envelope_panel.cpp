/*
 * Draws the voice envelope rows and turns what is committed in them into queued edits. The patch
 * to read is picked once per call; the law choice is queued on its own, while the number fields
 * work on one running copy of the control state, so several commits in a frame leave as a single
 * change from `before` to `after`. The baseline in the panel state is settled before the rows are
 * drawn, since the fields and the final queueing both use that state.
 */
#include "app/workbench/panels/inspector/voice_envelope_panel.hpp"

#include <array>
#include <string_view>

#include "app/workbench/panels/inspector/module_choices.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::workbench {
namespace {

using synth::GlobalControlId;

struct VoiceRow {
  std::string_view id;
  std::string_view caption;
  GlobalControlId control;
};

constexpr std::array<VoiceRow, 6> kVoiceRows{{
    {"voice-attack", "Attack (ms)", GlobalControlId::Attack},
    {"voice-decay", "Decay (ms)", GlobalControlId::Decay},
    {"voice-sustain", "Sustain (0\u20131)", GlobalControlId::Sustain},
    {"voice-release", "Release (ms)", GlobalControlId::Release},
    {"voice-velocity", "Velocity amount (0\u20131)", GlobalControlId::VelocityAmount},
    {"voice-gain", "Voice gain (linear)", GlobalControlId::Gain},
}};

// The result refers either to the context's shown patch or to `holder`, which is filled from the
// session's current patch when nothing is shown. `holder` must therefore outlive the returned
// reference.
const synth::Patch& voice_panel_patch(const PanelContext& context, synth::Patch& holder) {
  if (context.shown_patch != nullptr) return *context.shown_patch;
  holder = sound::program_patch(*context.session.current.patch());
  return holder;
}

}  // namespace

void voice_envelope_panel_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const PanelContext& context, GlobalControlsPanelState& state,
                               WorkbenchFrameEdits& edits) {
  settle_global_controls_baseline(state, context);
  synth::Patch holder;
  const synth::Patch& patch = voice_panel_patch(context, holder);
  fixed_width_label_cell(ui, ui.id().with("voice-envelope-heading"),
                         workbench_text(catalogue, "Voice envelope"), ui.max_rect().width());

  const std::uint8_t law = draw_envelope_law_choice(ui, catalogue, "voice-envelope-law",
                                                    patch.voice_envelope_law, edits);
  // A result of 2 queues nothing; other values are cast straight to the law.
  if (law != 2 && !context.read_only) {
    queue_labelled_workbench_edit(edits, "Voice envelope response",
                                  sound::DesignEdit{sound::VoiceEnvelopeLawSelection{
                                      static_cast<synth::RecurrenceLaw>(law)}});
  }

  const synth::GlobalControlState before = synth::project_global_controls(patch);
  synth::GlobalControlState after = before;
  const bool wide = ui.max_rect().width() >= kVoiceRowWideWidth;
  for (const VoiceRow& row : kVoiceRows) {
    const synth::ControlDescriptor& descriptor = synth::control_descriptor(row.control);
    // Read from `after`, so the state already holds what earlier rows committed in this frame.
    double value = synth::global_control_value(after, row.control);
    bool committed = false;
    ui.scope([&](ui::Ui& line) {
      line.set_horizontal(wide);
      // At a width of 280 the caption takes 150 and leaves at most 130 for the field; at 279 it
      // takes the whole width and the field follows below.
      const float caption_width = wide ? 150.0f : line.max_rect().width();
      fixed_width_label_cell(line, line.id().with(row.id).with("caption"),
                             workbench_text(catalogue, row.caption), caption_width);
      committed =
          draw_global_control_number(state, line, context, row.id, value, descriptor, edits);
    });
    if (committed) synth::accept_global_control_update(after, row.control, value);
  }
  // Equal values push nothing: the queue compares bit for bit.
  queue_global_controls_change(state, context, edits, "Voice envelope", before, after);
}

}  // namespace veltrane::workbench
