/*
 * Turns a musical-time error into text by visiting its variant and picking the branch for the held
 * type at compile time. Empty kinds map to fixed sentences, kinds that carry a message return it,
 * and kinds that wrap another error hand over to that error's own formatter.
 */
#include "core/synth/tempo_map/musical_time_error.hpp"

#include <type_traits>

namespace veltrane::synth {

std::string fmt_musical_clock_error(const MusicalTimeError& error) {
  using E = MusicalTimeError;
  // The lambda names std::string as its return type because the branches yield literals, views and
  // strings, while std::visit needs one common type. The result owns its characters, so it may
  // outlive the error.
  return std::visit(
      [](const auto& kind) -> std::string {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, E::InvalidSampling>) {
          return "tempo sampling quantum must be one or more host frames";
        } else if constexpr (std::is_same_v<K, E::LimitExceeded>) {
          return "musical clock authoring exceeds its bounded limit";
        } else if constexpr (std::is_same_v<K, E::UnsupportedVersion>) {
          return "unsupported musical clock document or project version";
        } else if constexpr (std::is_same_v<K, E::InvalidDocument>) {
          return "invalid or noncanonical musical clock document/project";
        } else if constexpr (std::is_same_v<K, E::InvalidEchoSync>) {
          return "echo sync link is duplicated or does not address an echo node";
        } else if constexpr (std::is_same_v<K, E::EchoRange>) {
          return "musical delay does not fit the prepared echo's physical range";
        } else if constexpr (std::is_same_v<K, E::MidiClockRate>) {
          return "MIDI clock sample rate differs from the saved scene";
        } else if constexpr (std::is_same_v<K, E::Tempo>) {
          return std::string(rhythm::fmt_tempo_map_error(kind.error));
        } else if constexpr (std::is_same_v<K, E::Invalid>) {
          return std::string(kind.message);
        } else if constexpr (std::is_same_v<K, E::Automation>) {
          return kind.message;
        } else if constexpr (std::is_same_v<K, E::MidiClock>) {
          return std::string(midi::fmt_midi_clock_error(kind.error));
        } else if constexpr (std::is_same_v<K, E::Schedule>) {
          return std::string(fmt_scheduled_command_error(kind.error));
        } else if constexpr (std::is_same_v<K, E::Project>) {
          return fmt_performance_project_error(kind.error);
        } else {
          // EffectGraph is the one kind left for this branch. A kind added to the variant without
          // a branch of its own lands here too, and compiles only if its `error` suits the graph
          // formatter.
          return fx::fmt_effect_graph_error(kind.error);
        }
      },
      error.kind);
}

}  // namespace veltrane::synth
