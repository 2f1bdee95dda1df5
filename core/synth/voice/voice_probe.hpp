// Which voice of a pool an observation reads: the newest, the voice in a
// slot, or the voice playing an identified note.
#pragma once

#include <cstdint>
#include <variant>

#include "core/synth/voice/note.hpp"

namespace veltrane::synth {

struct VoiceProbe {
  struct Newest {
    friend bool operator==(const Newest&, const Newest&) = default;
  };
  struct Slot {
    std::uint8_t index = 0;
    friend bool operator==(const Slot&, const Slot&) = default;
  };
  struct Identified {
    NoteId id = 0;
    friend bool operator==(const Identified&, const Identified&) = default;
  };
  std::variant<Newest, Slot, Identified> probe;
  friend bool operator==(const VoiceProbe&, const VoiceProbe&) = default;
};

}  // namespace veltrane::synth
