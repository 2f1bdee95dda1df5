/*
 * Works out where edited commands land among recorded ones by giving commands and saved
 * replacements one shared numbering. An added command's key is the number of take commands and
 * saved replacements before its frame. The merge recomputes the same kind of position for kept
 * commands and replacements from their old indices, so keys must come from the unedited take and
 * entry list. Both inputs must already be in frame order.
 */
#include "core/synth/project/document/composer_merge.hpp"

#include <algorithm>

namespace veltrane::synth {
namespace {

// Whether (frame, key) sorts at or before (frame, position).
bool sorts_at_or_before(const ComposedCommand& c, std::uint64_t frame,
                        std::uint64_t position) noexcept {
  return c.frame < frame || (c.frame == frame && c.order_key <= position);
}

}  // namespace

std::uint64_t composer_order_key(std::span<const RecordedCommand> take,
                                 std::span<const ComposerEntryPoint> entries,
                                 std::uint64_t frame) noexcept {
  const auto commands_before =
      std::lower_bound(take.begin(), take.end(), frame,
                       [](const RecordedCommand& c, std::uint64_t f) { return c.frame < f; });
  const auto entries_before =
      std::lower_bound(entries.begin(), entries.end(), frame,
                       [](const ComposerEntryPoint& e, std::uint64_t f) { return e.frame < f; });
  return static_cast<std::uint64_t>((commands_before - take.begin()) +
                                    (entries_before - entries.begin()));
}

ComposerMerge merge_composed_commands(std::span<const RecordedCommand> take,
                                      std::span<const bool> removed,
                                      std::vector<ComposedCommand> added,
                                      std::span<const ComposerEntryPoint> entries) {
  // The stable sort keeps insertion order for equal frame and key. The partition search further
  // down also relies on this ordering.
  std::stable_sort(added.begin(), added.end(),
                   [](const ComposedCommand& a, const ComposedCommand& b) {
                     return a.frame != b.frame ? a.frame < b.frame : a.order_key < b.order_key;
                   });
  ComposerMerge merge;
  merge.commands.reserve(take.size() + added.size());
  std::size_t next_added = 0;
  std::size_t entries_at_or_before = 0;
  const auto push = [&](const EngineCommand& command, std::uint64_t frame) {
    merge.commands.push_back({command, frame, merge.commands.size()});
  };
  for (std::size_t i = 0; i < take.size(); ++i) {
    // A removed command is dropped, but i still counts it, so later positions stay in the
    // numbering the keys were made in.
    if (removed[i]) continue;
    while (entries_at_or_before < entries.size() &&
           entries[entries_at_or_before].command_index <= i) {
      ++entries_at_or_before;
    }
    // With take frames 0, 10, 10 and a replacement at frame 10, index 2, a command added at frame
    // 10 has key 1. Take command 1 has position 1 + 0 = 1, so the added one goes first.
    const std::uint64_t position = i + entries_at_or_before;
    while (next_added < added.size() &&
           sorts_at_or_before(added[next_added], take[i].frame, position)) {
      push(added[next_added].command, added[next_added].frame);
      ++next_added;
    }
    push(take[i].command, take[i].frame);
  }
  for (; next_added < added.size(); ++next_added) {
    push(added[next_added].command, added[next_added].frame);
  }

  // Kept take commands before each old index, counted once over the take.
  std::vector<std::uint64_t> kept_before(take.size() + 1, 0);
  for (std::size_t i = 0; i < take.size(); ++i) {
    kept_before[i + 1] = kept_before[i] + (removed[i] ? 0 : 1);
  }
  merge.entries.reserve(entries.size());
  for (std::size_t j = 0; j < entries.size(); ++j) {
    const ComposerEntryPoint& entry = entries[j];
    const std::uint64_t position = j + entry.command_index;
    const auto added_before = std::partition_point(
        added.begin(), added.end(),
        [&](const ComposedCommand& c) { return sorts_at_or_before(c, entry.frame, position); });
    // Clamping keeps an index past the end of the take inside kept_before, which has take.size() +
    // 1 slots. In the example above the replacement moves from index 2 to 2 kept + 1 added = 3.
    const std::uint64_t index = std::min<std::uint64_t>(entry.command_index, take.size());
    merge.entries.push_back({entry.frame, kept_before[index] + static_cast<std::uint64_t>(
                                                                   added_before - added.begin())});
  }
  return merge;
}

}  // namespace veltrane::synth
