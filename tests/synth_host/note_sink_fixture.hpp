// Records the note commands a held-note table sends, with room reserved so
// recording does not allocate inside a real-time scope.
#pragma once

#include <variant>
#include <vector>

#include "core/synth_host/runtime/held_notes.hpp"

namespace veltrane::synth_host::test {

class RecordingSink final : public NoteCommandSink {
 public:
  RecordingSink() { sent.reserve(4096); }
  void send(const synth::NoteCommand& command) noexcept override {
    sent.push_back(std::get<synth::IdentifiedNoteEvent>(command.command));
  }
  template <class Event>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& e : sent) n += std::holds_alternative<Event>(e.event) ? 1 : 0;
    return n;
  }
  std::vector<synth::IdentifiedNoteEvent> sent;
};

}  // namespace veltrane::synth_host::test
