// The port and parameter lists and the primary field of the `spectral_morph`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kSpectralMorphLists{
    .tag = T::SpectralMorph,
    .primary = count<&K::SpectralMorph::partials>(kMaxPartials, kPartialsMessage),
    .inputs = one(pt::kSpectralMorphInputs),
    .outputs = one(pt::kAudioOutputs),
    .parameters = ct::kSpectralMorph};

constexpr auto payload_fields(std::type_identity<K::SpectralMorph>) {
  return std::tuple{base::Field{"partials", &K::SpectralMorph::partials},
                    base::Field{"bank", &K::SpectralMorph::bank},
                    base::Field{"interpolation", &K::SpectralMorph::interpolation}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
