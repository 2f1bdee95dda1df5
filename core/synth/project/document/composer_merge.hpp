// How composed commands join a take: each added command's order key, the
// merge with the kept take commands, and where each saved replacement lands
// in the merged take. Commands added at a frame come before every take
// command and every saved replacement already at that frame, in the order
// they were added.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/synth/engine/recording/recorded_take.hpp"

namespace veltrane::synth {

struct ComposedCommand {
  EngineCommand command;
  std::uint64_t frame = 0;
  std::uint64_t order_key = 0;
};

// A saved replacement's place in a take.
struct ComposerEntryPoint {
  std::uint64_t frame = 0;
  std::uint64_t command_index = 0;
  friend bool operator==(const ComposerEntryPoint&, const ComposerEntryPoint&) = default;
};

// Take commands plus saved replacements strictly before `frame`; both lists
// are in frame order.
std::uint64_t composer_order_key(std::span<const RecordedCommand> take,
                                 std::span<const ComposerEntryPoint> entries,
                                 std::uint64_t frame) noexcept;

struct ComposerMerge {
  // Sequences numbered 0, 1, 2, ...
  std::vector<RecordedCommand> commands;
  std::vector<ComposerEntryPoint> entries;
};

// `removed` has one flag per take command. The added commands are sorted here
// (stably, by frame and order key).
ComposerMerge merge_composed_commands(std::span<const RecordedCommand> take,
                                      std::span<const bool> removed,
                                      std::vector<ComposedCommand> added,
                                      std::span<const ComposerEntryPoint> entries);

}  // namespace veltrane::synth
