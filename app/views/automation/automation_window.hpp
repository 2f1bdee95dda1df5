// The Automation window: its Controls and Tempo tabs, the toolbar that
// queues the performance actions, the lane list, the lane's target
// selector, the curve plot with draggable vertices, the point fields and
// list, and the tempo map editor with its plot. Everything the user types
// goes into the editor's draft; the window changes no document and queues
// app actions only. GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/state/shell/frame_output.hpp"
#include "app/views/automation/automation_editor.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr ui::Color32 kCurveColor{173, 216, 230, 255};
inline constexpr ui::Color32 kSelectedVertexColor{255, 255, 0, 255};
inline constexpr ui::Color32 kMessageColor{255, 128, 128, 255};

struct AutomationFrame {
  kit::Language language = kit::Language::English;
  FrameOutput& output;
};

// What the curve plot reports: a point to select, and the values a finished
// drag gives its point.
struct PlotDragUpdate {
  std::size_t index = 0;
  std::uint64_t frame = 0;
  synth::AutomationValue value;
};
struct PlotResult {
  std::optional<std::size_t> select;
  std::optional<PlotDragUpdate> update;
};
struct TempoPlotResult {
  std::optional<std::size_t> select;
  std::optional<TempoDragUpdate> update;
};

// The window around the editor: adopts the performance first, then, while
// open, shows the window at (30, 60) on the screen's height less 100;
// a raise waits while a popup is open, and the close button is obeyed only
// without an unapplied draft.
void draw_automation_window_frame(ui::Context& context, const AutomationView& view,
                                  AutomationEditorState& editor, AutomationFrame& frame);
// The window's body.
void draw_automation_window(ui::Ui& ui, AutomationEditorState& editor, const AutomationView& view,
                            AutomationFrame& frame);
// The Controls tab's points column.
void draw_automation_points(ui::Ui& ui, AutomationEditorState& editor, const AutomationView& view,
                            AutomationFrame& frame);
PlotResult plot_automation_curve(ui::Ui& ui, LaneDraft& lane, const AutomationView& view,
                                 AutomationFrame& frame);
// "automation-track" and "automation-generation" on `target`; the sound is
// first limited to the track's last one.
void draw_automation_track_pickers(ui::Ui& ui, synth::LaneAddress& target,
                                   const synth::IndexedTimeline& timeline, AutomationFrame& frame);
// "automation-target-kind" and, for a module parameter, "automation-node" on
// `target`, already normalised to `patch`.
void draw_automation_target_pickers(ui::Ui& ui, synth::LaneAddress& target,
                                    const synth::Patch& patch, std::string& filter,
                                    AutomationFrame& frame);
// The lane's track and sound pickers, then its domain, module and control
// pickers; a target different from the lane's when the user chose one.
std::optional<synth::LaneAddress> select_automation_target(ui::Ui& ui, const LaneDraft& lane,
                                                           const synth::IndexedTimeline& timeline,
                                                           std::string& filter,
                                                           AutomationFrame& frame);
void draw_tempo_editor(ui::Ui& ui, AutomationEditorState& editor, AutomationFrame& frame);
TempoPlotResult plot_tempo_map(ui::Ui& ui, TempoDraft& tempo, AutomationFrame& frame);

// The third button's face: "Keep draft" while the service holds an
// unconfirmed curve update with audio stopped and the session still.
bool automation_keeps_draft(const AutomationView& view);

}  // namespace veltrane::app
