// Small controls and texts the inspector, the effect pages and the tuning
// view place beside their controls: the processing latency line, the effect
// the master pitch section and its controls, the history label of sequencer
// edits and which effect parameters take a full-width control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/global_controls.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// "At {rate} Hz the processing latency is {ms} ms", ms with two decimals;
// empty at rate 0.
std::string processing_latency_help(const kit::Catalogue& catalogue, std::uint64_t frames,
                                    std::uint32_t sample_rate);

// Transpose, fine tune and the reference override (disabled while the view
// is read-only); a change leaves as one "Master tuning" global-controls
// edit against the panel's baseline.
void draw_master_tuning_controls(ui::Ui& ui, const kit::Catalogue& catalogue,
                                 const PanelContext& context, GlobalControlsPanelState& state,
                                 WorkbenchFrameEdits& edits);
// The heading "Master pitch", the master tuning controls, then the note on
// how they apply.
void show_master_pitch_section(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const PanelContext& context, GlobalControlsPanelState& state,
                               WorkbenchFrameEdits& edits);

// "Edit sequencer {name}" for a parameter, else "Edit sequencer controls".
std::string sequencer_edit_label(const std::optional<synth::ParameterKey>& key);

// The effect parameters drawn full width besides those with a choice list.
bool effect_key_uses_wide_control(std::string_view key) noexcept;

}  // namespace veltrane::workbench
