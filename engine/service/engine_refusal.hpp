// The fixed texts with which the service refuses what the interface asks
// (MIDI routing and clock changes), live sound edits and output-effects
// updates. Any other refusal carries the text of the error that caused it,
// unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::engine {

inline constexpr std::string_view kRequestIdentitiesExhaustedText =
    "Audio request identities exhausted";
inline constexpr std::string_view kLiveEffectsChannelGoneText =
    "Live output effects channel is unavailable";

// The design that was playing stays installed.
std::string design_refused_text(std::uint64_t design, std::string_view refusal);

enum class EngineRefusalKind : std::uint8_t {
  RequestIdentitiesExhausted,
  // Routing changes wait until audio is neither requested nor running.
  AudioInUse,
  // Clock changes wait for a session to finish opening or closing, for a
  // replay to stop and for the previous change to settle.
  SessionInTransition,
  ReplayActive,
  ClockChangePending,
  MidiChannelOutOfRange,
  MpeMembersOutOfRange,
  PositionOutOfRange,
  TempoOutOfRange,
};

// A refused request: the state is left as it was.
struct EngineRefusal {
  EngineRefusalKind kind = EngineRefusalKind::RequestIdentitiesExhausted;
  // The zone member counts of `MpeMembersOutOfRange`.
  std::uint8_t lower = 0;
  std::uint8_t upper = 0;

  std::string text() const;
  friend bool operator==(const EngineRefusal&, const EngineRefusal&) = default;
};

}  // namespace veltrane::engine
