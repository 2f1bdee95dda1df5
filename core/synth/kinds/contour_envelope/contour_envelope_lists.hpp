// The port and parameter lists and the primary field of the `contour_envelope`
// node kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kContourEnvelopeLists{.tag = T::ContourEnvelope,
                                             .inputs = one(pt::kNoteGateInput),
                                             .outputs = one(pt::kEnvelopeOutputs),
                                             .parameters = ct::one<ct::kContourEnvelope>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
