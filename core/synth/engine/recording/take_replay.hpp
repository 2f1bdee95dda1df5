// The start of a take replay: a cursor over a finished take with a buffer of
// preallocated command slots, from which project replay feeds the engine
// block by block.
#pragma once

#include <cstdint>
#include <memory>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/render/render_block.hpp"

namespace veltrane::synth {

struct TakeReplayCursor {
  std::shared_ptr<const RecordedTake> take;
  // Capacity slots, allocated here so that replay itself never allocates;
  // each holds a command with its frame relative to the segment it is in.
  std::vector<TimedCommand> slots;
  std::uint64_t next_command = 0;
  std::uint64_t next_frame = 0;
};

// A take whose status holds any bit but 0x04 (a replacement was committed
// during the take) is IncompleteTake; a capacity outside 1..=16384 is
// InvalidCapacity.
tl::expected<TakeReplayCursor, RecordingError> open_take_replay(
    std::shared_ptr<const RecordedTake> take, std::uint64_t capacity);

}  // namespace veltrane::synth
