/*
 * Gives parameters, macros and global controls one set of value operations by branching on the
 * variant inside the target descriptor. Parameter values are converted to the catalogue's value
 * type, passed to its functions and converted back, while macros share a single clamp and global
 * controls use the range arithmetic written here. The functions keep no state between calls. Where
 * the global alternative is read last with std::get, the code relies on the parameter and macro
 * cases having been ruled out before it.
 */
#include "core/synth/automation/automation_target_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <variant>

#include "core/base/enum_names.hpp"
#include "core/base/internal_error.hpp"
#include "core/math/exact_math.hpp"

namespace veltrane::synth {
namespace target_values_detail {

// Indexed by the numeric value of ParameterUnit, so the names must stay in the order of the
// enumerators.
constexpr auto kUnitNames = base::enum_names<ParameterUnit>(
    "Hz", "ms", "st", "cent", "linear", "cycles", "rad", "count", "dB", "dB/oct", "Q", "units/s");

ParameterValue as_parameter_value(const AutomationValue& value) {
  if (value.is_binary64()) return ParameterValue::binary64(value.widened());
  return ParameterValue::binary32(static_cast<float>(value.widened()));
}

AutomationValue of_parameter_value(const ParameterValue& value) {
  if (const auto* wide = std::get_if<ParameterValue::Binary64>(&value.number)) {
    return AutomationValue::binary64(wide->value);
  }
  // With Binary64 ruled out, std::get throws std::bad_variant_access unless the number holds
  // Binary32.
  return AutomationValue::binary32(std::get<ParameterValue::Binary32>(value.number).value);
}

// `number` in the precision of `like`.
AutomationValue in_precision_of(const AutomationValue& like, double number) {
  if (like.is_binary64()) return AutomationValue::binary64(number);
  return AutomationValue::binary32(static_cast<float>(number));
}

// The descriptor decides the precision here, so a binary64 value given to a binary32 control comes
// back narrowed.
AutomationValue in_control_precision(const ControlDescriptor& control, double number) {
  if (control.binary64) return AutomationValue::binary64(number);
  return AutomationValue::binary32(static_cast<float>(number));
}

// Infinity counts as non-finite and yields the stored value, not 1: with 0.4 stored, 1.7 gives 1,
// while infinity and NaN give 0.4. The finite test comes before the clamp because std::clamp would
// hand a NaN back.
AutomationValue macro_clamp(const MappingValue& stored, const AutomationValue& value) {
  const double given = value.widened();
  const double number =
      std::isfinite(given) ? std::clamp(given, 0.0, 1.0) : std::clamp(stored.widened(), 0.0, 1.0);
  return in_precision_of(value, number);
}

double control_position(const ControlDescriptor& control, double value) {
  // The negated comparison is also true when a bound is NaN. The bounds have to pass before
  // std::clamp below, whose behaviour is undefined when the lower bound exceeds the upper.
  if (!(control.minimum <= control.maximum)) {
    std::string text = "min > max, or either was NaN: ";
    text += std::to_string(control.minimum);
    text += " > ";
    text += std::to_string(control.maximum);
    base::internal_error(text);
  }
  if (!std::isfinite(value)) value = control.default_value;
  value = std::clamp(value, control.minimum, control.maximum);
  // A range of a single value would divide zero by zero below.
  if (control.maximum == control.minimum) return 0.0;
  // On a logarithmic scale equal ratios cover equal distances: over 20..20000 the value 200 gives
  // log(10) / log(1000), about 0.333. This form presumes a minimum above zero. On a linear scale
  // from -12 to 12 the value 6 gives 18 / 24 = 0.75.
  const double position = control.scale == ControlScale::Logarithmic
                              ? math::exact::log(value / control.minimum) /
                                    math::exact::log(control.maximum / control.minimum)
                              : (value - control.minimum) / (control.maximum - control.minimum);
  return std::clamp(position, 0.0, 1.0);
}

}  // namespace target_values_detail

using namespace target_values_detail;

std::string_view automation_target_unit_name(const AutomationTargetDescriptor& target) noexcept {
  if (const auto* p = std::get_if<AutomationTargetDescriptor::Parameter>(&target.kind)) {
    const auto unit = static_cast<std::size_t>(p->descriptor->unit);
    // A unit number past the table gives an empty name instead of an out-of-range read.
    return unit < kUnitNames.size() ? kUnitNames[unit] : std::string_view{};
  }
  if (const auto* g = std::get_if<AutomationTargetDescriptor::Global>(&target.kind)) {
    return g->descriptor->unit;
  }
  return "linear";
}

AutomationValue clamp_automation_target_value(const AutomationTargetDescriptor& target,
                                              const AutomationValue& value, float sample_rate) {
  if (const auto* p = std::get_if<AutomationTargetDescriptor::Parameter>(&target.kind)) {
    return of_parameter_value(
        parameter_descriptor_clamp(*p->descriptor, as_parameter_value(value), sample_rate));
  }
  if (const auto* m = std::get_if<AutomationTargetDescriptor::Macro>(&target.kind)) {
    return macro_clamp(m->value, value);
  }
  const auto& global = std::get<AutomationTargetDescriptor::Global>(target.kind);
  // Only the precision changes for a global control: a value above its maximum is returned above
  // it. Its range is applied in control_position.
  return in_control_precision(*global.descriptor, value.widened());
}

AutomationValue automation_target_to_position(const AutomationTargetDescriptor& target,
                                              const AutomationValue& value, float sample_rate) {
  if (const auto* p = std::get_if<AutomationTargetDescriptor::Parameter>(&target.kind)) {
    return of_parameter_value(
        parameter_descriptor_to_position(*p->descriptor, as_parameter_value(value), sample_rate));
  }
  if (const auto* m = std::get_if<AutomationTargetDescriptor::Macro>(&target.kind)) {
    // A macro's value already is its position, so the same clamp serves here and on the way back.
    return macro_clamp(m->value, value);
  }
  const ControlDescriptor& control =
      *std::get<AutomationTargetDescriptor::Global>(target.kind).descriptor;
  return in_control_precision(control, control_position(control, value.widened()));
}

AutomationValue automation_target_from_position(const AutomationTargetDescriptor& target,
                                                const AutomationValue& position,
                                                float sample_rate) {
  if (const auto* p = std::get_if<AutomationTargetDescriptor::Parameter>(&target.kind)) {
    return of_parameter_value(parameter_descriptor_from_position(
        *p->descriptor, as_parameter_value(position), sample_rate));
  }
  if (const auto* m = std::get_if<AutomationTargetDescriptor::Macro>(&target.kind)) {
    return macro_clamp(m->value, position);
  }
  const ControlDescriptor& control =
      *std::get<AutomationTargetDescriptor::Global>(target.kind).descriptor;
  double at = position.widened();
  // Only a non-finite position goes through control_position, which finds where the default lies;
  // a finite one such as 1.3 is simply limited to 1.
  at = std::isfinite(at) ? std::clamp(at, 0.0, 1.0)
                         : control_position(control, control.default_value);
  return in_control_precision(control, control_value_from_position(control, at));
}

double control_maximum_at_sample_rate(const AutomationTargetDescriptor& target,
                                      float sample_rate) noexcept {
  if (const auto* p = std::get_if<AutomationTargetDescriptor::Parameter>(&target.kind)) {
    return parameter_effective_maximum(*p->descriptor, sample_rate);
  }
  if (std::holds_alternative<AutomationTargetDescriptor::Macro>(target.kind)) return 1.0;
  return std::get<AutomationTargetDescriptor::Global>(target.kind).descriptor->maximum;
}

AutomationResult<AutomatedPerformance> open_project_automation_performance(
    const PerformanceProject& project, std::vector<AutomationLane> lanes, std::uint32_t quantum) {
  PerformanceProject copy;
  // A project without a cold scene leaves the copy's pointer null. Only the scene, take and
  // timeline are carried over.
  if (project.cold_scene) copy.cold_scene = std::make_shared<const ColdScene>(*project.cold_scene);
  copy.take = project.take;
  copy.timeline = project.timeline;
  return build_automated_performance(copy, std::move(lanes), quantum);
}

}  // namespace veltrane::synth
