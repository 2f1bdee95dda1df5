/*
 * Looks up one parameter of one node and binds it to the sample rate, then tightens the upper
 * bound where a partner parameter of the same node limits it. The whole document is validated
 * first, so the lookup can rely on unique node ids and on authored values that are finite and
 * inside their rows.
 */
#include "core/fx/graph/effect_parameter_binding.hpp"

#include <algorithm>

#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/fx/kernels/crossovers.hpp"
#include "core/fx/plans/detection_range.hpp"

namespace veltrane::fx {

namespace {

// Parameters are stored sparsely, so a missing key means the fallback applies.
double authored_or(const EffectNodeSpec& node, EffectParameterId key, double fallback) {
  const auto found = node.parameters.find(key);
  return found == node.parameters.end() ? fallback : found->second;
}

// The maximum another parameter of the node imposes, if any.
std::optional<double> dependent_maximum(const EffectNodeSpec& node, EffectParameterId key,
                                        double maximum, float rate) {
  const EffectKindId kind = node.kind.id();
  if (key == EffectParameterId::LowCrossoverHz &&
      (kind == EffectKindId::HarmonicDrive || kind == EffectKindId::MultibandCompressor)) {
    const double high = authored_or(node, EffectParameterId::HighCrossoverHz, 2800.0);
    // The row's maximum goes in as the low edge, so the low edge that comes back is the highest
    // one the partner's value leaves room for.
    return multiband_resolve_crossovers(rate, maximum, high).first;
  }
  if (key == EffectParameterId::ResonanceLowHz && kind == EffectKindId::ResonanceSuppressor) {
    const double high = authored_or(node, EffectParameterId::ResonanceHighHz, 5800.0);
    return resonance_resolve_range(rate, maximum, high).first;
  }
  if (key == EffectParameterId::TrackingLowHz && kind == EffectKindId::OctaveSynth) {
    const double high = authored_or(node, EffectParameterId::TrackingHighHz, 350.0);
    // The divisor is one semitone, 2^(1/12), which keeps the low edge at least that far under the
    // high one. With the high edge at 350 Hz the low one may reach about 330.4 Hz.
    return std::min(maximum, high / 1.059463094359);
  }
  return std::nullopt;
}

}  // namespace

EffectResult<std::optional<BoundEffectParameter>> resolve_effect_parameter_binding(
    const EffectDocument& document, std::uint32_t node_id, EffectParameterId key,
    float sample_rate) {
  if (auto checked = check_effect_document(document); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  // Checked before the lookup, so a bad rate is an error even when the node or key does not exist.
  if (!effect_sample_rate_supported(sample_rate)) {
    return tl::unexpected(EffectGraphError::invalid_sample_rate());
  }
  const EffectNodeSpec* node = nullptr;
  for (const EffectNodeSpec& candidate : document.nodes) {
    if (candidate.id == node_id) {
      node = &candidate;
      break;
    }
  }
  // Absence is a successful empty result; callers must test the optional as well as the error.
  if (node == nullptr) return std::nullopt;
  const std::optional<EffectParameterDescriptor> descriptor =
      effect_kind_parameter_descriptor(node->kind, key);
  if (!descriptor) return std::nullopt;
  const double value = authored_or(*node, key, descriptor->default_value);
  auto bound = bind_effect_parameter(*descriptor, node_id, key, value, sample_rate);
  if (!bound) return tl::unexpected(std::move(bound.error()));
  if (const auto maximum = dependent_maximum(*node, key, bound->maximum, sample_rate)) {
    bound->maximum = std::min(bound->maximum, *maximum);
    // The maximum is lowered first because the effective value is cut to it. The requested value
    // stays as authored.
    bound->effective = std::min(bound->effective, bound->maximum);
  }
  return std::optional<BoundEffectParameter>(*bound);
}

}  // namespace veltrane::fx
