// Parameter targets of a module: which parameters cables and modulations may
// target, which one the module's jack shows, where the jack sits and how
// many other parameters of the module are modulated.
#pragma once

#include <cstddef>
#include <optional>

#include "app/workbench/graph/canvas_state.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::workbench {

// The descriptor when the key's node is in the patch and the parameter may
// be targeted.
const synth::ParameterDescriptor* eligible_target_descriptor(const synth::Patch& patch,
                                                             const synth::ParameterKey& key);
// The canvas's own target for this node, else the first modulation's
// target on it, else the first eligible parameter of its kind.
std::optional<synth::ParameterKey> jack_target_of_module(const synth::Patch& patch,
                                                         const synth::NodeSpec& node,
                                                         const GraphCanvasState& state);
// Distinct parameters of `node` that modulations target, the jack's own
// key left out.
std::size_t other_modulated_parameter_count(const synth::Patch& patch, synth::NodeId node,
                                            const synth::ParameterKey& jack);
std::optional<Vec2> parameter_jack_anchor(const synth::Patch& patch, const GraphCanvasState& state,
                                          Vec2 origin, const synth::ParameterKey& key);

}  // namespace veltrane::workbench
