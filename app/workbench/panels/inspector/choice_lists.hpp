// Short lists the workbench picks one item from: each option a selectable
// row bound to its owner's value and recorded under a fixed prefix and the
// option, drawn inside the owner's drop-down (the toolkit's combo box: at
// least 64 points wide, at most 220 tall, scrolling beyond). The asset bank
// choice that the inspector and the sources window share lives here too.
// UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// "#" and the node's identity, a space and the module's display label.
std::string module_label_text(const kit::Catalogue& catalogue, const synth::NodeSpec& node);

// The identities of a bank list in list order.
std::vector<std::uint32_t> bank_identities(std::span<const synth::WavetableSpec> banks);
std::vector<std::uint32_t> bank_identities(std::span<const synth::SampleSpec> banks);
std::vector<std::uint32_t> bank_identities(std::span<const synth::SpectrumSpec> banks);

// A drop-down "{label} #{id}" over the banks, recorded as "bank-menu:" and
// the English label, each bank's row as "bank-choice:", the label, ":" and
// its identity.
// A selection that names no bank first becomes the first bank's identity
// (0 without banks). The response is changed when a row was picked.
ui::Response draw_bank_choice(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label,
                              std::uint32_t& selected, std::span<const std::uint32_t> banks,
                              WorkbenchFrameEdits& edits);

// Every module of the patch, "signals-node:{id}"; a click stores its id.
void signals_node_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                               const synth::Patch& patch, synth::NodeId& node,
                               WorkbenchFrameEdits& edits);

// "Track 1" … for each track, "automation-track:{index}" counted from 0.
void automation_track_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::size_t tracks,
                                   std::uint8_t& track, WorkbenchFrameEdits& edits);

// The three curve shapes Step, Linear and Exponential (0, 1, 2),
// "automation-curve:{shape}"; Linear and Exponential are enabled only when
// `curve_allowed`. A pick marks `edited`.
void automation_curve_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& curve,
                                   bool curve_allowed, bool& edited, WorkbenchFrameEdits& edits);

// The tempo map's curve values Step, Linear and Exponential (0, 1, 2),
// "tempo-curve:{name}". A pick marks `edited`.
void tempo_curve_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& curve,
                              bool& edited, WorkbenchFrameEdits& edits);

// Each port name, "midi-port:{name}".
void midi_port_choices_show(ui::Ui& ui, std::span<const std::string> ports, std::string& port,
                            WorkbenchFrameEdits& edits);

// The soft clipper's four modes, "effect-clip-mode:{mode}".
void effect_clip_mode_choices_show(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& mode,
                                   WorkbenchFrameEdits& edits);

// The function-segment editor's selectors: the check box "All parameters"
// ("mseg:{node}:all-parameters") and, while it is clear, the drop-down
// "Segment {index} / {count}" ("mseg:{node}:segment", each entry
// "segment:{i}" from 0). True when either changed, so that the editor drops
// its drafts and reads the module again.
bool function_segment_selectors_show(ui::Ui& ui, const kit::Catalogue& catalogue,
                                     synth::NodeId node, std::size_t segments, bool& all_parameters,
                                     std::size_t& segment, WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
