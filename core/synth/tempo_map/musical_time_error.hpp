// The error of tempo maps, their bake and the tempo file, and of the code
// that meets musical time in the editor and the engine service. A variant
// that wraps another error shows that error's text unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/midi/midi_timestamp.hpp"
#include "core/rhythm/clock/tempo_map.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/project/document/performance_project.hpp"

namespace veltrane::synth {

// The fixed message an `Invalid` error carries.
inline constexpr std::string_view kQuarterNotesOutOfRange =
    "quarter-note position outside the supported finite range";
inline constexpr std::string_view kTempoOutOfRange = "tempo must be finite and in (0, 1000000] BPM";

struct MusicalTimeError {
  struct InvalidSampling {};
  struct LimitExceeded {};
  struct UnsupportedVersion {};
  struct InvalidDocument {};
  struct InvalidEchoSync {};
  struct EchoRange {};
  struct MidiClockRate {};
  struct Tempo {
    rhythm::TempoMapError error;
  };
  struct Invalid {
    std::string_view message;  // static storage
  };
  // The automation document's error, by its text.
  struct Automation {
    std::string message;
  };
  struct MidiClock {
    midi::MidiClockError error;
  };
  struct Schedule {
    ScheduledCommandError error;
  };
  struct Project {
    PerformanceProjectError error;
  };
  struct EffectGraph {
    fx::EffectGraphError error;
  };
  std::variant<InvalidSampling, LimitExceeded, UnsupportedVersion, InvalidDocument, InvalidEchoSync,
               EchoRange, MidiClockRate, Tempo, Invalid, Automation, MidiClock, Schedule, Project,
               EffectGraph>
      kind;

  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(kind);
  }
};

std::string fmt_musical_clock_error(const MusicalTimeError& error);

template <class T>
using MusicalTimeResult = tl::expected<T, MusicalTimeError>;

inline tl::unexpected<MusicalTimeError> musical_time_failure(MusicalTimeError error) {
  return tl::unexpected(std::move(error));
}

}  // namespace veltrane::synth
