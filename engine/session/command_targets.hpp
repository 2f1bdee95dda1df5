// The per-item conversions that turn an accepted live edit into what the
// running engine takes: effect parameter changes into effect-parameter
// commands, touched track indices into track targets (with the generation a
// replacement will carry) or into the tracks' entries. Each stops at its
// first failure, whose text fails the whole edit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/synth/engine/commands/engine_command.hpp"

namespace veltrane::engine {

struct EffectParameterChange {
  std::uint32_t node = 0;
  fx::EffectParameterId key = fx::EffectParameterId::Level;
  double value = 0.0;
  friend bool operator==(const EffectParameterChange&, const EffectParameterChange&) = default;
};

struct TrackTarget {
  std::uint64_t track = 0;
  // The generation the replacement will carry.
  std::uint64_t generation = 0;
  friend bool operator==(const TrackTarget&, const TrackTarget&) = default;
};

// Commands on the master effects, each value clamped to its descriptor's
// range at `rate`. The changes must have been validated against `effects`:
// an unknown node or parameter is an internal error.
tl::expected<std::vector<synth::engine_command::EffectParameter>, std::string>
effect_parameter_commands(const fx::EffectDocument& effects, float rate,
                          std::span<const EffectParameterChange> changes);

// `installed` holds the generation installed on each track index.
tl::expected<std::vector<TrackTarget>, std::string> track_targets(
    std::span<const std::uint64_t> installed, std::span<const std::uint64_t> tracks);

// Each touched track's entry of `table`, paired with the edit's shared data.
template <class Entry, class Shared>
tl::expected<std::vector<std::pair<Entry, Shared>>, std::string> track_entries_for_admission(
    std::span<const Entry> table, std::span<const std::uint64_t> tracks, const Shared& shared) {
  std::vector<std::pair<Entry, Shared>> entries;
  entries.reserve(tracks.size());
  for (const std::uint64_t track : tracks) {
    if (track >= table.size()) return tl::unexpected(std::string("Audio track unavailable"));
    entries.emplace_back(table[track], shared);
  }
  return entries;
}

}  // namespace veltrane::engine
