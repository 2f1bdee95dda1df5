// The port and parameter lists and the primary field of the `envelope` node
// kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kEnvelopeLists{.tag = T::Envelope,
                                      .inputs = one(pt::kNoteGateInput),
                                      .outputs = one(pt::kEnvelopeOutputs),
                                      .parameters = ct::one<ct::kEnvelope>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
