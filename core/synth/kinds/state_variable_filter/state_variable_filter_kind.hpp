// The `state_variable_filter` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a filter without payload fields, so there is no primary use and both work entries are
// fixed: 1 `SvfSteps` and 8 `NodeEvaluations`. Beyond its schema number it sets the
// `binary64_filter` flag, names its own alternative processor and gives a `wide_numerics` default,
// `filter`.
inline constexpr NodeKindDescriptor kStateVariableFilterDescriptor{
    .name = "StateVariableFilter",
    .tag_name = "state_variable_filter",
    .schema = {.since = 23, .binary64_filter = true},
    .processing = {.processor = "StateVariableFilter",
                   .alternative = "precise_state_variable",
                   .precision_class = 9},
    .work = {fixed_work("SvfSteps", 1), fixed_work("NodeEvaluations", 8)},
    .module_template = {.label = "State-variable filter",
                        .place = 14,
                        .kind = NodeKind{NodeKind::StateVariableFilter{}}},
    .defaults = {.wide_numerics = "filter"},
    .workbench = {.accent = "shaper",
                  .palette = "filter",
                  .caption = "Multiple filter outputs",
                  .glyph = "lowpass"},
};

}  // namespace veltrane::synth
