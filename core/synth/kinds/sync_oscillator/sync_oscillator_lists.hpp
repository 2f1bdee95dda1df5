// The port and parameter lists and the primary field of the `sync_oscillator`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kSyncOscillatorLists{.tag = T::SyncOscillator,
                                            .primary = option<&K::SyncOscillator::waveform>(),
                                            .inputs = one(pt::kSyncOscillatorInputs),
                                            .outputs = one(pt::kSyncOscillatorOutputs),
                                            .parameters = ct::one<ct::kSyncOscillator>()};

constexpr auto payload_fields(std::type_identity<K::SyncOscillator>) {
  return std::tuple{base::Field{"waveform", &K::SyncOscillator::waveform}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
