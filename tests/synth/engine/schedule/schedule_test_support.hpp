// Small helpers shared by the schedule tests.
#pragma once

#include <cstdint>
#include <variant>

#include "core/synth/engine/schedule/command_scheduler.hpp"

namespace veltrane::synth::test {

// A command that carries a number the tests can read back.
inline ScheduledCommand marked(std::uint64_t frame, std::uint8_t mark) {
  return {engine_command::TrackGain{mark, 0.5f}, frame};
}
inline std::uint8_t mark_of(const EngineCommand& command) {
  return std::get<engine_command::TrackGain>(command).track;
}

// Runs one block that applies everything due and renders every frame.
inline void run_block(CommandScheduler& scheduler, std::uint64_t frames,
                      std::uint64_t budget = 256) {
  const auto due = scheduler.begin_block(frames, budget);
  scheduler.finish_block(due.size(), frames, true);
}

}  // namespace veltrane::synth::test
