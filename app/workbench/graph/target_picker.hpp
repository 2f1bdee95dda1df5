// The parameter-target picker of a module: the button in the module's band,
// its popup's placement, the searchable list of target choices and the rows
// that make a parameter the module's jack target. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr float kTargetPopupMargin = 4.0f;
inline constexpr float kTargetPopupMaxSide = 320.0f;

// The popup's rectangle for a button inside `clip`: below the button,
// moved up and left to stay 4 points inside the canvas; none when the
// canvas leaves 18 points or less.
std::optional<Rect> parameter_target_popup_rect(Rect button, Rect clip);

struct ParameterTargetChoice {
  std::string label;  // the catalogue label, English
  synth::ParameterId key;
};
// The eligible parameters of `kind` in catalogue order that match every
// word of `query`.
std::vector<ParameterTargetChoice> parameter_target_choices(const synth::NodeKind& kind,
                                                            std::string_view query,
                                                            const kit::Catalogue& catalogue);

// "{label} · {key}".
std::string parameter_target_row_text(const kit::Catalogue& catalogue,
                                      const ParameterTargetChoice& choice);
// Whether a row is the current jack target.
bool parameter_target_row_selected(const std::optional<synth::ParameterKey>& current,
                                   synth::NodeId node, synth::ParameterId key);

// Rows [first, end) of `choices`; a click sets the target and closes the
// enclosing popup. Returns whether a row was clicked.
bool parameter_target_rail_rows_show(ui::Ui& ui, std::size_t first, std::size_t end,
                                     const std::vector<ParameterTargetChoice>& choices,
                                     synth::NodeId node,
                                     std::optional<synth::ParameterKey>& current,
                                     const kit::Catalogue& catalogue, WorkbenchFrameEdits& edits);

// The search field, the count and the scrolling rows; returns true once a
// row was picked.
bool parameter_target_choices_show(ui::Ui& ui, const synth::Patch& patch, GraphCanvasState& state,
                                   synth::NodeId node, Vec2 max_size, WorkbenchFrameEdits& edits);

// The "Parameter target…" button in a module's band and its popup.
void parameter_target_picker_show(ui::Ui& ui, const synth::Patch& patch, GraphCanvasState& state,
                                  synth::NodeId node, Rect band, Rect clip, bool view_only,
                                  WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
