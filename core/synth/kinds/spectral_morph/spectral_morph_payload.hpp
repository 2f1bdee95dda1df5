// The `spectral_morph` node kind's payload, `NodeKind::SpectralMorph`: its
// payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct SpectralMorphPayload {
  std::uint8_t partials = 0;
  SpectrumId bank = 0;
  SpectralInterpolation interpolation = SpectralInterpolation::Polar;
  friend bool operator==(const SpectralMorphPayload&, const SpectralMorphPayload&) = default;
};

}  // namespace veltrane::synth
