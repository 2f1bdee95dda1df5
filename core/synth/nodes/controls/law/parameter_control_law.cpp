#include "core/synth/nodes/controls/law/parameter_control_law.hpp"

#include <cmath>

#include "core/synth/compile/program.hpp"

namespace veltrane::synth {

float control_law_sample_rate(float sample_rate_hz) noexcept {
  if (!std::isfinite(sample_rate_hz)) return 48000.0f;
  return std::nearbyint(std::clamp(sample_rate_hz, 8000.0f, 384000.0f));
}

std::optional<ParameterControlLaw> parameter_control_law(const Program&, NodeId, ParameterId,
                                                         float) {
  return std::nullopt;
}

}  // namespace veltrane::synth
