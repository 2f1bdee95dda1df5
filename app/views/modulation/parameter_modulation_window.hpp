// The "Parameter modulation" window: the patch's modulation routes newest
// first, each with its scale and offset and a Remove button, and the editor
// of a new route from a source output to the target picked beside a
// parameter. Nothing changes while drawing: route edits leave as guarded
// labelled edits (they address routes by index), a new route as a labelled
// edit. UI thread only.
#pragma once

#include "app/state/shell/frame_output.hpp"
#include "app/state/signals/modulation_route_draft.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

struct ParameterModulationWindowInputs {
  const sound::SoundEditSession& session;
  // The session document's patch.
  const synth::Patch& patch;
  // A design edit is being prepared: the editors are disabled.
  bool busy = false;
};

// The window while `open`; its Close button and close control clear it.
void parameter_modulation_window_show(ui::Context& context, bool& open,
                                      const ParameterModulationWindowInputs& inputs,
                                      ModulationRouteDraft& draft, FrameOutput& output);
// The body alone, queuing into `output`.
void parameter_modulation_body_show(ui::Ui& ui, bool& open,
                                    const ParameterModulationWindowInputs& inputs,
                                    ModulationRouteDraft& draft, FrameOutput& output);

}  // namespace veltrane::app
