// The `sample_hold_bank` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Ties the bank's processing and work entries to its channel count, the same field the lists file
// bounds to 1..=32. The template passes 2 explicitly because a default payload holds 0 channels,
// which is below that range.
inline constexpr NodeKindDescriptor kSampleHoldBankDescriptor{
    .name = "SampleHoldBank",
    .tag_name = "sample_hold_bank",
    .payload = PayloadShape::Fields,
    .schema = {.since = 19},
    .processing = {.processor = "SampleHoldBank",
                   .alternative = "wide",
                   .precision_class = 4,
                   .primary = PrimaryUse::Count},
    .work = {counted_work("NodeEvaluations", 7, 1)},
    .module_template = {.label = "Sample/track bank",
                        .place = 27,
                        .kind = NodeKind{NodeKind::SampleHoldBank{2}}},
    .workbench = {.accent = "modulator", .palette = "noise"},
};

}  // namespace veltrane::synth
