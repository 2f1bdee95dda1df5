/*
 * Converts edit data into engine terms by walking the input once and keeping its order, so result
 * n belongs to input n. A failure returns its text at once and the partial list is discarded, so a
 * caller never receives half an edit.
 */
#include "engine/session/command_targets.hpp"

#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"

namespace veltrane::engine {

tl::expected<std::vector<synth::engine_command::EffectParameter>, std::string>
effect_parameter_commands(const fx::EffectDocument& effects, float rate,
                          std::span<const EffectParameterChange> changes) {
  std::vector<synth::engine_command::EffectParameter> commands;
  commands.reserve(changes.size());
  for (const EffectParameterChange& change : changes) {
    const fx::EffectNodeSpec* node = nullptr;
    for (const fx::EffectNodeSpec& candidate : effects.nodes) {
      if (candidate.id == change.node) {
        node = &candidate;
        break;
      }
    }
    base::ensure(node != nullptr, "validated effect address");
    const auto descriptor = fx::effect_kind_parameter_descriptor(node->kind, change.key);
    base::ensure(descriptor.has_value(), "validated effect parameter");
    // The clamp depends on the rate as well as on the descriptor and can itself fail; its error
    // text then ends the whole conversion.
    auto value = fx::clamp_physical_effect_value(*descriptor, change.value, rate);
    if (!value) return tl::unexpected(fx::fmt_effect_graph_error(value.error()));
    commands.push_back(synth::engine_command::EffectParameter{
        synth::EffectBus{synth::EffectBus::Master{}},
        fx::EffectParameterKey{change.node, change.key}, *value});
  }
  return commands;
}

tl::expected<std::vector<TrackTarget>, std::string> track_targets(
    std::span<const std::uint64_t> installed, std::span<const std::uint64_t> tracks) {
  std::vector<TrackTarget> targets;
  targets.reserve(tracks.size());
  for (const std::uint64_t track : tracks) {
    if (track >= installed.size()) {
      return tl::unexpected(std::string("audio track is unavailable"));
    }
    const std::uint64_t generation = installed[track];
    // The largest value has no successor, since adding one would wrap to 0. With installed {4, 7}
    // and track 1 the target is {1, 8}.
    if (generation == std::numeric_limits<std::uint64_t>::max()) {
      return tl::unexpected(std::string("audio generation identities exhausted"));
    }
    targets.push_back(TrackTarget{track, generation + 1});
  }
  return targets;
}

}  // namespace veltrane::engine
