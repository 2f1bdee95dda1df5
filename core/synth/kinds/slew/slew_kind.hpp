// The `slew` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Uses the payload's mode as the primary field, by which the lists file also picks inputs and
// parameters. The template names `Exponential` explicitly, since a default payload would start as
// `Linear`.
inline constexpr NodeKindDescriptor kSlewDescriptor{
    .name = "Slew",
    .tag_name = "slew",
    .payload = PayloadShape::Fields,
    .schema = {.since = 11},
    .processing = {.processor = "Slew", .precision_class = 2, .primary = PrimaryUse::Mode},
    .work = {fixed_work("SlewSteps", 1)},
    .module_template = {.label = "Slew",
                        .place = 28,
                        .kind = NodeKind{NodeKind::Slew{SlewMode::Exponential}}},
    .workbench = {.accent = "modulator", .palette = "modulator"},
};

}  // namespace veltrane::synth
