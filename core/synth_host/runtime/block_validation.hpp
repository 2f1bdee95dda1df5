// The checks a host block passes before anything of the session changes,
// and the parameter-queue cursors that carry a queue's points through the
// block's frames. Audio thread: fixed-size, nothing allocates.
#pragma once

#include <cstdint>

#include "core/synth_host/input/host_block_input.hpp"

namespace veltrane::synth_host {

// The first failure of the block's queues and events, each a static text;
// the host's read failures pass through unchanged.
BlockReadResult<void> validate_host_block(const HostBlockInput& input,
                                          std::uint64_t frames) noexcept;

struct ParameterQueueCursor {
  bool active = true;  // a point lies ahead
  std::uint64_t next_offset = 0;
  double next_value = 0.0;
  bool sent = false;  // an engine update was made for this queue in this block
  double last_sent = 0.0;
  std::uint64_t queue = 0;
  std::uint64_t point_count = 0;
  std::uint64_t point_index = 0;
  std::int64_t previous_offset = -1;
  double previous_value = 0.0;  // starts at the slot's normalized value
  std::uint32_t parameter_id = 0;
};

// A cursor on a queue with at least one point, starting from the slot's
// current normalized value.
BlockReadResult<ParameterQueueCursor> parameter_cursor_start(const HostBlockInput& input,
                                                             std::uint64_t queue,
                                                             double slot_value) noexcept;

// The queue's value at `frame` of an active cursor, advancing past every
// point at or before it: several points at one frame leave the last; a
// holding cursor keeps its previous value until the frame of the next point.
BlockReadResult<double> parameter_cursor_value(ParameterQueueCursor& cursor,
                                               const HostBlockInput& input, std::uint64_t frame,
                                               bool hold) noexcept;

}  // namespace veltrane::synth_host
