// Live controls: the validated, presentable handle on one bindable target of
// a document (its label, value law, current plain value and host slot), the
// registry of the 1024 exposed slots, and the laws between plain and
// normalized values. The laws and presentation queries allocate nothing and
// may run on the audio thread; building controls allocates.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

// Target order: kind first (parameter, macro, output effect, global), then
// node, parameter key (the index only for indexed kinds), macro id,
// effect parameter or global id.
std::strong_ordering target_compare(const Target& a, const Target& b) noexcept;
struct TargetLess {
  bool operator()(const Target& a, const Target& b) const noexcept {
    return target_compare(a, b) < 0;
  }
};

// Every global control may own a host slot except the play mode.
bool global_control_is_hot(GlobalControlId id) noexcept;
inline constexpr std::size_t kHotGlobalCount = 19;

struct LiveControl {
  std::string label;
  std::optional<fx::EffectParameterDescriptor> effect;    // output effects only
  const synth::ParameterDescriptor* parameter = nullptr;  // node parameters only
  double current_value = 0.0;
  const synth::ControlDescriptor* global = nullptr;  // global controls only
  Target target;
  std::uint16_t slot = 0;  // 0 for a control that is not bound
  bool parameter_binary64 = false;
  bool macro_binary64 = false;
};

// Entry i is the control of host slot i.
struct ControlRegistry {
  std::vector<std::optional<LiveControl>> slots;
};

const LiveControl* registry_control_at(const ControlRegistry& registry, std::size_t slot) noexcept;

// The patch precision gates that the registry runs first, in their order.
HostStatus control_registry_gates(const synth::Patch& patch);

// Resolves one target of the document into a live control at `slot`.
HostResult<LiveControl> control_target_validate(const synth::Patch& patch,
                                                const fx::EffectDocument& effects,
                                                std::uint16_t slot, const Target& target);
// Resolves many targets against one document (each at slot 0), in order;
// the first failure is the error.
HostResult<std::vector<LiveControl>> control_targets_resolve(const synth::Patch& patch,
                                                             const fx::EffectDocument& effects,
                                                             const std::vector<Target>& targets);
// The registry of a binding list: the gates, the effect document, the
// count, distinct targets and every target resolved.
HostResult<ControlRegistry> control_registry_build(
    const synth::Patch& patch, const fx::EffectDocument& effects,
    const std::vector<std::optional<Target>>& bindings);
// The same without the gates, for callers that have just run them.
HostResult<ControlRegistry> control_registry_build_ungated(
    const synth::Patch& patch, const fx::EffectDocument& effects,
    const std::vector<std::optional<Target>>& bindings);

// Value laws.
double live_control_normalized_value(const LiveControl& control, double plain) noexcept;
double live_control_normalized_value_binary32(const LiveControl& control, float plain) noexcept;
double live_control_plain_value(const LiveControl& control, double normalized) noexcept;
// Macros have no descriptor: the host's value is the normalized one.
double live_control_host_plain_value(const LiveControl& control, double normalized) noexcept;

// Host presentation.
std::string_view live_control_unit_name(const LiveControl& control) noexcept;
std::int32_t live_control_step_count(const LiveControl& control) noexcept;
double live_control_default_normalized(const LiveControl& control) noexcept;
bool live_control_is_stepped(const LiveControl& control) noexcept;
// 0 parameter, 1 macro, 2 output effect, 3 global.
std::uint8_t live_control_target_kind(const LiveControl& control) noexcept;

// The law the control's slot stores.
NormalizationLaw live_control_value_shape(const LiveControl& control) noexcept;
// Whether a saved physical value is one the saved law can carry for the
// target; the first failure is the error.
HostStatus retired_value_check(const NormalizationLaw& law, const Target& target,
                               double physical) noexcept;

// Mapping a host value onto the engine. Each yields nothing for a control of
// another kind; none allocates.
// A macro control's update: binary64 under a binary64 macro law, else the
// value rounded to binary32.
std::optional<synth::ModularParamChange> live_control_macro_update(const LiveControl& control,
                                                                   double value) noexcept;
// A node parameter control's update, in the parameter law's precision.
std::optional<synth::ModularParamChange> live_control_parameter_update(const LiveControl& control,
                                                                       double value) noexcept;
struct LiveMacroValue {
  std::uint32_t id = 0;
  double value = 0.0;
  float value32 = 0.0f;
  bool binary64 = false;
};
// A macro control's value in both precisions, with its law's flag.
std::optional<LiveMacroValue> live_control_macro_value(const LiveControl& control,
                                                       double value) noexcept;

}  // namespace veltrane::synth_host
