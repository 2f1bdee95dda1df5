// The voice envelope panel of the Voice & performance window: the sound's
// voice envelope response and its six voice controls (attack, decay,
// sustain, release, velocity amount, voice gain). The law leaves as the
// edit "Voice envelope response", the controls as one "Voice envelope"
// change against the panel's baseline. UI thread only.
#pragma once

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/global_controls.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// Narrower than this, each caption stands above its field.
inline constexpr float kVoiceRowWideWidth = 280.0f;

void voice_envelope_panel_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const PanelContext& context, GlobalControlsPanelState& state,
                               WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
