// The `sample_player` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind whose one payload field is a sample id rather than a count or mode, so no
// primary use is set and its work is a fixed entry. The template's `SamplePlayer{}` starts with
// sample id 0.
inline constexpr NodeKindDescriptor kSamplePlayerDescriptor{
    .name = "SamplePlayer",
    .tag_name = "sample_player",
    .payload = PayloadShape::Fields,
    .schema = {.since = 9},
    .processing = {.processor = "SamplePlayer", .precision_class = 11, .needs = "asset"},
    .work = {fixed_work("SampleSteps", 2)},
    .module_template = {.label = "Sample player",
                        .place = 36,
                        .source = "sample",
                        .kind = NodeKind{NodeKind::SamplePlayer{}}},
    .workbench = {.accent = "source", .palette = "sample"},
};

}  // namespace veltrane::synth
