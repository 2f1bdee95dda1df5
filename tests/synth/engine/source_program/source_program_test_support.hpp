// Hand-built timelines whose commands carry a mark, so a test can tell which
// event came out where.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/synth/engine/source_program/timeline_cursor.hpp"

namespace veltrane::synth::test {

inline EngineCommand marked(int mark) {
  return engine_command::TrackGain{0, static_cast<float>(mark)};
}

inline int mark_of(const EngineCommand& command) {
  const auto* gain = std::get_if<engine_command::TrackGain>(&command);
  return gain == nullptr ? -1 : static_cast<int>(gain->gain);
}

// Events (mark, frame).
inline std::vector<TimelineEvent> events(
    std::initializer_list<std::pair<int, std::uint64_t>> list) {
  std::vector<TimelineEvent> out;
  for (const auto& [mark, frame] : list) out.push_back({marked(mark), frame});
  return out;
}

using Emitted = std::vector<std::pair<int, std::uint64_t>>;

inline Emitted emitted(std::span<const SourceEvent> events) {
  Emitted out;
  for (const SourceEvent& event : events) out.emplace_back(mark_of(event.command), event.offset);
  return out;
}

}  // namespace veltrane::synth::test
