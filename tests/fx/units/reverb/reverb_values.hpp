// A kind's values in slot order: its descriptor defaults with some keys set.
#pragma once

#include <utility>
#include <vector>

#include "core/fx/graph/effect_parameter_descriptor.hpp"

namespace veltrane::fx::reverb_test {

inline std::vector<double> reverb_kind_values(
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

// Reverberation time from the Schroeder backward integral of the energy
// response: twice the time between its -5 dB and -35 dB points (T30).
inline double schroeder_t30(const std::vector<double>& energy, double rate) {
  std::vector<double> integral(energy.size() + 1, 0.0);
  for (std::size_t n = energy.size(); n-- > 0;) integral[n] = integral[n + 1] + energy[n];
  const double total = integral[0];
  double t5 = -1;
  double t35 = -1;
  for (std::size_t n = 0; n < energy.size(); ++n) {
    const double db = 10 * std::log10(integral[n] / total);
    if (t5 < 0 && db <= -5) t5 = static_cast<double>(n) / rate;
    if (t35 < 0 && db <= -35) {
      t35 = static_cast<double>(n) / rate;
      break;
    }
  }
  return 2 * (t35 - t5);
}

}  // namespace veltrane::fx::reverb_test
