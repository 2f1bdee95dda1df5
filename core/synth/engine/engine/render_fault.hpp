// Where a render failed: the block offset, the track and its generation,
// and the source's own fault.
#pragma once

#include <cstdint>
#include <optional>

#include "core/synth/instruments/source/staged_block_render.hpp"

namespace veltrane::synth {

struct RenderFault {
  std::uint64_t offset = 0;
  std::uint64_t track = 0;
  std::uint64_t generation = 0;
  // Set only when the failing source was a retired track's tail.
  std::optional<std::uint64_t> tail_slot;
  SourceFault source;
  friend bool operator==(const RenderFault&, const RenderFault&) = default;
};

}  // namespace veltrane::synth
