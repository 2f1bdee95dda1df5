/*
 * Reports how one parameter of a compiled program gets its value. The parameter is located as a
 * node index and slot, its authored value is clamped, the matching macro routes are added to the
 * clamped value, and the sum is clamped again with the same descriptor and rate. Macro values are
 * first brought to the program's mapping precision, and both the list of contributions and the
 * total read those converted values. Modulations aimed at the parameter are collected but enter
 * none of the values.
 */
#include "core/synth/nodes/controls/law/parameter_control_law.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/base/bounds.hpp"
#include "core/math/fused_multiply_add.hpp"
#include "core/synth/compile/program.hpp"

namespace veltrane::synth {
namespace {

struct Sum {
  double sum;
  double error;
};

// Works whichever operand is larger, but only if the operations run as written. For a = 1e16 and b
// = 1 the sum stays 1e16, b_virtual is 0 and the returned error is 1, the part that rounding
// dropped.
inline Sum two_sum(double a, double b) noexcept {
  const double sum = a + b;
  const double b_virtual = sum - a;
  const double a_virtual = sum - b_virtual;
  return {sum, (a - a_virtual) + (b - b_virtual)};
}

constexpr std::size_t kMacroSlots = 8;

// A macro's value as the program's mapping precision holds it.
MappingValue macro_state_value(const Program& program, const MappingValue& value) {
  return program.wide_macros() ? MappingValue::binary64(value.widened())
                               : MappingValue::binary32(static_cast<float>(value.widened()));
}

bool routes_to(const ExecutableMacroRoute& route, std::size_t node, std::size_t slot) {
  return route.node_index == node && route.slot == slot;
}

// The macro routes' rule for one parameter: every matching route adds
// amount x macro value to the base, in compensated arithmetic when the
// program asks for it; then the descriptor clamps in the base's domain.
ParameterValue apply_macro_routes(const Program& program, ParameterValue base,
                                  const std::array<MappingValue, kMacroSlots>& values,
                                  const ParameterDescriptor& descriptor, float sample_rate_hz,
                                  std::size_t node, std::size_t slot) {
  double result = 0.0;
  if (program.compensated_sum()) {
    // high and low carry one running total across all macros; low holds what high cannot
    // represent.
    double high = base.widened();
    double low = 0.0;
    for (const CompiledMacro& macro : program.macros()) {
      base::check_index(macro.index, kMacroSlots);
      const double value = values[macro.index].widened();
      const auto routes = macro.routes.span();
      // Routes are sorted by (node, slot).
      auto at = std::lower_bound(
          routes.begin(), routes.end(), std::pair(node, slot),
          [](const ExecutableMacroRoute& route, std::pair<std::size_t, std::size_t> key) {
            return std::pair(route.node_index, route.slot) < key;
          });
      // Several routes of one macro may share the key, and each of them adds. Without a match,
      // this test fails at once.
      for (; at != routes.end() && routes_to(*at, node, slot); ++at) {
        const double amount = at->depth.widened();
        const double product = amount * value;
        // The fused operation rounds once, so this recovers what rounding removed from the
        // product.
        const double product_error = math::fma(amount, value, -product);
        const Sum with_product = two_sum(high, product);
        const Sum with_error = two_sum(with_product.error + low, product_error);
        const Sum renormalised = two_sum(with_product.sum, with_error.sum);
        high = renormalised.sum;
        low = renormalised.error + with_error.error;
      }
    }
    // Adding a low of +0.0 would turn a total of -0.0 into +0.0, so a zero low is left out.
    result = low == 0.0 ? high : high + low;
  } else {
    result = base.widened();
    for (const CompiledMacro& macro : program.macros()) {
      base::check_index(macro.index, kMacroSlots);
      for (const ExecutableMacroRoute& route : macro.routes) {
        if (routes_to(route, node, slot)) {
          result += route.depth.widened() * values[macro.index].widened();
        }
      }
    }
  }
  // The sum is formed in double in both cases; a binary32 base has it rounded to float before the
  // clamp sees it.
  const ParameterValue summed = base.domain() == ParameterDomain::Binary32
                                    ? ParameterValue::binary32(static_cast<float>(result))
                                    : ParameterValue::binary64(result);
  return parameter_descriptor_clamp(descriptor, summed, sample_rate_hz);
}

ParameterValue authored_value(const ExecutableNode& node, std::size_t slot) {
  if (const auto* narrow = std::get_if<storage::ExactArray<float>>(&node.parameter_values)) {
    return ParameterValue::binary32((*narrow)[slot]);
  }
  return ParameterValue::binary64(
      std::get<storage::ExactArray<double>>(node.parameter_values)[slot]);
}

std::uint32_t saturating_rate(float rate) {
  // The negated test also sends NaN to 0. The next bound is 2^32, since float cannot hold 2^32 - 1
  // and converting a larger value to the integer would be undefined.
  if (!(rate > 0.0f)) return 0;
  if (rate >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rate);
}

}  // namespace

float control_law_sample_rate(float sample_rate_hz) noexcept {
  // Must precede the clamp, which would pass NaN through and turn infinity into 384000.
  if (!std::isfinite(sample_rate_hz)) return 48000.0f;
  return std::nearbyint(std::clamp(sample_rate_hz, 8000.0f, 384000.0f));
}

std::optional<ParameterControlLaw> parameter_control_law(const Program& program, NodeId node,
                                                         ParameterId parameter,
                                                         float sample_rate_hz) {
  const std::optional<CompiledParameterLocation> location =
      locate_compiled_parameter(program, node, parameter);
  if (!location) return std::nullopt;
  const ExecutableNode& executable = program.nodes()[location->node_index];
  const ParameterCatalogue catalogue = parameter_catalog_for_node(executable.kind);
  if (location->slot >= catalogue.size()) return std::nullopt;
  const float rate = control_law_sample_rate(sample_rate_hz);

  ParameterControlLaw law;
  law.slot = location->slot;
  law.descriptor = catalogue[location->slot];
  law.sample_rate_hz = saturating_rate(rate);
  law.effective_maximum = parameter_effective_maximum(law.descriptor, rate);
  law.authored = authored_value(executable, location->slot);
  law.clamped = parameter_descriptor_clamp(law.descriptor, law.authored, rate);

  std::array<MappingValue, kMacroSlots> macro_values{};
  for (const CompiledMacro& macro : program.macros()) {
    const MappingValue value = macro_state_value(program, macro.value);
    // The array has to be filled before apply_macro_routes runs, because the sum looks values up
    // by macro index, not by position in the list.
    if (macro.index < kMacroSlots) macro_values[macro.index] = value;
    for (const ExecutableMacroRoute& route : macro.routes) {
      if (!routes_to(route, location->node_index, location->slot)) continue;
      // Each product is recorded before any clamping. With a clamped base of 0.5, an amount of
      // 0.25 and a macro value of 2, the product is 0.5 and the sum 1.0; a maximum of 0.8 makes
      // after_macros 0.8 while the listed product stays 0.5.
      law.macro_contributions.push_back(
          MacroContribution{value, route.depth, route.depth.widened() * value.widened(), macro.id});
    }
  }
  law.after_macros = apply_macro_routes(program, law.clamped, macro_values, law.descriptor, rate,
                                        location->node_index, location->slot);
  const ParameterKey key{node, parameter};
  for (const ParameterModulation& modulation : program.document.modulations) {
    if (modulation.target == key) law.modulations.push_back(modulation);
  }
  return law;
}

}  // namespace veltrane::synth
