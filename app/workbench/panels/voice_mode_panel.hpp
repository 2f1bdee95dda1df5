// The voice block of the "Voice & performance" window: polyphonic or
// monophonic play, note priority, legato and glide, then the patch's
// performance law. Changes leave as one guarded global-controls intent
// against the panel's baseline, the law as a labelled design edit. UI
// thread only.
#pragma once

#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/global_controls.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kMonophonicHover =
    "Changing polyphonic/monophonic mode reloads the sound; playing notes and tails stop.";
inline constexpr std::string_view kLegatoHover =
    "Keep the envelope running during overlapping notes.";
inline constexpr std::string_view kTimeConstantNote =
    "A time constant is not a finite arrival time.";
inline constexpr std::string_view kZeroRateNote = "Zero holds pitch in that direction.";

// The note under the glide controls for glide law `law`.
std::string_view voice_glide_note(double law);

// The voice mode controls over the sound's global controls; with `enabled`
// false every control is drawn disabled.
void draw_voice_mode_panel(ui::Ui& ui, const kit::Catalogue& catalogue, const PanelContext& context,
                           GlobalControlsPanelState& state, WorkbenchFrameEdits& edits,
                           bool enabled);

// The "Performance law" choice: the patch's precise or original control
// arithmetic, the same edit as the Design menu's control response.
void draw_performance_law_choice(ui::Ui& ui, const kit::Catalogue& catalogue,
                                 const PanelContext& context, WorkbenchFrameEdits& edits,
                                 bool enabled);

// The performance controls section: its heading, the voice mode panel and
// the performance law.
void performance_controls_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const PanelContext& context, GlobalControlsPanelState& state,
                               WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
