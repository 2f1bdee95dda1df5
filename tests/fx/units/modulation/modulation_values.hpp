// A kind's values in slot order: its descriptor defaults with some keys set.
#pragma once

#include <complex>
#include <utility>
#include <vector>

#include "core/fx/graph/effect_parameter_descriptor.hpp"

namespace veltrane::fx::modulation_test {

inline std::vector<double> modulation_kind_values(
    EffectKindId kind, std::initializer_list<std::pair<EffectParameterId, double>> set = {}) {
  std::vector<double> values;
  for (const EffectParameterDescriptor& d : effect_kind_parameter_descriptors(effect_kind(kind))) {
    double value = d.default_value;
    for (const auto& [key, v] : set) {
      if (key == d.key) value = v;
    }
    values.push_back(value);
  }
  return values;
}

// The transform of an impulse response at `hz`, summed directly.
inline std::complex<double> response_at(const std::vector<double>& impulse, double hz,
                                        double rate) {
  std::complex<double> sum = 0;
  const double w = 2 * 3.141592653589793 * hz / rate;
  for (std::size_t n = 0; n < impulse.size(); ++n) {
    sum += impulse[n] * std::polar(1.0, -w * static_cast<double>(n));
  }
  return sum;
}

}  // namespace veltrane::fx::modulation_test
