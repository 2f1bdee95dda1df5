// One engine command with its offset into a render block: what the block
// renderer takes and what the recorded takes and control revisions hold.
#pragma once

#include <cstdint>

#include "core/synth/engine/commands/engine_command.hpp"

namespace veltrane::synth {

struct TimedCommand {
  EngineCommand command;
  // Frames into the block; equal to the block's length applies after it.
  std::uint64_t offset = 0;
};

}  // namespace veltrane::synth
