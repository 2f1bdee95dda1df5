// The inspector's topology section: the settings that change a module's
// structure rather than a parameter value (its mode, shape or waveform, how
// many voices, partials, channels, steps or segments it has, the lowest
// pitch a comb holds). Picks rebuild the module, so each change leaves as
// one node replacement labelled "Module topology". UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/panels/inspector/module_choices.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kModuleTopologyLabel = "Module topology";

// What the section draws with: the catalogue, the inspector's exact-field
// drafts at the document's revision, the frame's named widgets and the
// patch whose wavetable, sample and spectrum banks the asset choices offer
// (none offers no bank).
struct TopologyInputs {
  const kit::Catalogue& catalogue;
  ColdNumberDrafts& drafts;
  std::uint64_t revision = 0;
  WorkbenchFrameEdits& edits;
  const synth::Patch* assets = nullptr;
};

// A labelled drop-down "Label: value" recorded as "topology:{node}:choice:{label}",
// each option as that name, ":" and the option's English name; a pick sets
// `current`.
void topology_choice_field(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label,
                           std::span<const OptionChoice> options, std::uint8_t& current,
                           synth::NodeId node, WorkbenchFrameEdits& edits);

// The same drop-down for a source panel's field (a sample's "Edge", a
// wavetable's "Source channel"): nothing is recorded.
void topology_choice_field(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label,
                           std::span<const OptionChoice> options, std::uint8_t& current);

// The source panels' option lists.
inline constexpr std::array<OptionChoice, 2> kSampleEdgeOptions{{
    {0, "Clamp", "Clamp"},
    {1, "Periodic", "Periodic"},
}};
inline constexpr std::array<OptionChoice, 3> kSourceChannelOptions{{
    {0, "Left", "Left"},
    {1, "Right", "Right"},
    {2, "Mean", "Mean"},
}};

// The label, then the exact count field "topology:{node}:count" taking whole
// numbers from 1 to `max`; `count` changes at the field's commit.
ColdNumberResult topology_count_field(ui::Ui& ui, const TopologyInputs& inputs, synth::NodeId node,
                                      std::string_view label, std::uint8_t& count,
                                      std::uint8_t max);

// The comb's mode drop-down "topology-comb-mode:{node}", with its help.
void comb_mode_field(ui::Ui& ui, const kit::Catalogue& catalogue, std::uint8_t& mode,
                     synth::NodeId node, WorkbenchFrameEdits& edits);

// Whether the section draws any control for a module of this kind.
bool kind_has_topology_controls(const synth::NodeKind& kind);

// The controls of the node's kind; the node with its new structure when a
// control changed it in this frame.
std::optional<synth::NodeSpec> draw_module_topology_section(ui::Ui& ui,
                                                            const TopologyInputs& inputs,
                                                            const synth::NodeSpec& node);

}  // namespace veltrane::workbench
