// The port and parameter lists and the primary field of the `musical_clock`
// node kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kMusicalClockLists{.tag = T::MusicalClock,
                                          .outputs = one(pt::kMusicalClockOutputs),
                                          .parameters = ct::one<ct::kMusicalClock>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
