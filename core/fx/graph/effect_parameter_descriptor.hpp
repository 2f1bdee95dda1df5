// The parameters of every effect kind as static descriptor tables, their
// adaptation to a sample rate, and the rules that turn a requested value
// into the value a parameter takes (binding, clamping, live targets,
// resolution for compilation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"

namespace veltrane::fx {

// The static table of a kind in slot order, before its settings shape it.
std::span<const EffectParameterDescriptor> effect_kind_descriptor_table(EffectKindId kind) noexcept;

// The kind's descriptors shaped by its settings (an equalizer in "lowpass"
// or "highpass" mode has no gain row; an echo's delay range follows its
// capacity). The position in the list is the parameter's slot.
std::vector<EffectParameterDescriptor> effect_kind_parameter_descriptors(const EffectKind& kind);
// The same for one key without building the list; nothing when the kind
// has no such parameter.
std::optional<EffectParameterDescriptor> effect_kind_parameter_descriptor(const EffectKind& kind,
                                                                          EffectParameterId key);

// Sample rates the effect graph runs at: finite, 8000..=384000 Hz.
bool effect_sample_rate_supported(float sample_rate) noexcept;

// Caps frequency ranges below the rate's limits and sets the shortest delay
// to one sample period.
EffectResult<EffectParameterDescriptor> adapt_descriptor_to_rate(
    const EffectParameterDescriptor& descriptor, float sample_rate);
EffectResult<std::vector<EffectParameterDescriptor>> effect_parameter_defaults_for_rate(
    const EffectKind& kind, float sample_rate);

struct BoundEffectParameter {
  double minimum = 0;
  double maximum = 0;
  double requested = 0;
  double effective = 0;
  std::uint32_t node = 0;
  EffectParameterId key = EffectParameterId::Level;
  // Before rate adaptation.
  EffectParameterDescriptor descriptor;
  float sample_rate = 0;
};

// Adapts first, then refuses a non-finite value; clamps and rounds.
EffectResult<BoundEffectParameter> bind_effect_parameter(
    const EffectParameterDescriptor& descriptor, std::uint32_t node, EffectParameterId key,
    double requested, float sample_rate);
// Refuses a non-finite value before adapting; clamps without rounding.
EffectResult<double> clamp_physical_effect_value(const EffectParameterDescriptor& descriptor,
                                                 double value, float sample_rate);
// A live target against an already adapted descriptor; nothing for a
// non-finite value. Allocates nothing.
std::optional<double> effect_parameter_target(const EffectParameterDescriptor& descriptor,
                                              double value) noexcept;

struct ResolvedEffectParameter {
  double value = 0;
  double smoothing_ms = 0;
  // Adapted to the rate.
  EffectParameterDescriptor descriptor;
};

// The node's value for the descriptor's key (or its default) at the rate.
EffectResult<ResolvedEffectParameter> resolve_effect_parameter(
    const EffectNodeSpec& node, const EffectParameterDescriptor& descriptor, float sample_rate);

struct ResonanceDetectionBand {
  double low = 0;
  double high = 0;
};

// The usable detection band of a resonance suppressor: never above the
// rate's limit, never narrower than a twelfth of an octave.
ResonanceDetectionBand resolve_resonance_detection_band(float sample_rate, double low_edge,
                                                        double high_edge) noexcept;

}  // namespace veltrane::fx
