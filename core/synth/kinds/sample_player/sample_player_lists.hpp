// The port and parameter lists and the primary field of the `sample_player`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kSamplePlayerLists{.tag = T::SamplePlayer,
                                          .inputs = one(pt::kSamplePlayerInputs),
                                          .outputs = one(pt::kSamplePlayerOutputs),
                                          .parameters = ct::one<ct::kSamplePlayer>()};

constexpr auto payload_fields(std::type_identity<K::SamplePlayer>) {
  return std::tuple{base::Field{"sample", &K::SamplePlayer::sample}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
