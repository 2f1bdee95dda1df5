// The `granular` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a sample-based source that declares three counted work entries, for sample, grain and
// envelope steps. The checked count is `grains`, the second payload field. In the template, 0
// therefore fills `sample` and 16 fills `grains`, within the accepted 1 to 64; swapping them would
// request no grains.
inline constexpr NodeKindDescriptor kGranularDescriptor{
    .name = "Granular",
    .tag_name = "granular",
    .payload = PayloadShape::Fields,
    .schema = {.since = 9},
    .processing = {.processor = "Granular",
                   .precision_class = 11,
                   .primary = PrimaryUse::CheckedCount,
                   .needs = "asset"},
    .work = {counted_work("SampleSteps"), counted_work("GrainSteps"),
             counted_work("EnvelopeSteps")},
    .module_template = {.label = "Granular",
                        .place = 37,
                        .source = "sample",
                        .kind = NodeKind{NodeKind::Granular{0, 16}}},
    .workbench = {.accent = "source", .palette = "sample"},
};

}  // namespace veltrane::synth
