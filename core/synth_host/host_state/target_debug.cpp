/*
 * Visits the target's variant and appends the matching debug text to the caller's string, leaving
 * what is already there in place.
 */
#include "core/synth_host/host_state/target_debug.hpp"

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <variant>

#include "core/synth/performance/global_controls.hpp"

namespace veltrane::synth_host {

void write_target_debug_text(const Target& target, std::string& sink) {
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        // Tested at compile time for each alternative. The last branch stands for Global without
        // naming it, so a new alternative needs its own branch before it.
        if constexpr (std::is_same_v<Kind, Target::Parameter>) {
          sink.append("Parameter { key: ");
          synth::write_parameter_key_debug(kind.key, sink);
          sink.append(" }");
        } else if constexpr (std::is_same_v<Kind, Target::Macro>) {
          fmt::format_to(std::back_inserter(sink), "Macro {{ id: {} }}", kind.id);
        } else if constexpr (std::is_same_v<Kind, Target::OutputEffect>) {
          // Doubled braces are fmt's escape for a single one. Node 3 gives "OutputEffect { key:
          // EffectParameterKey { node: 3, parameter: ... } }".
          fmt::format_to(std::back_inserter(sink),
                         "OutputEffect {{ key: EffectParameterKey {{ node: {}, parameter: {} }} }}",
                         kind.key.node, fx::effect_parameter_name(kind.key.parameter));
        } else {
          fmt::format_to(std::back_inserter(sink), "Global {{ id: {} }}",
                         synth::global_control_id_name(kind.id));
        }
      },
      target.kind);
}

std::string target_debug_text(const Target& target) {
  std::string text;
  write_target_debug_text(target, text);
  return text;
}

}  // namespace veltrane::synth_host
