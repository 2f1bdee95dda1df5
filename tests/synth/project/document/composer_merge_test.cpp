/*
 * Checks how commands added in the composer are woven into a recorded take and how the saved
 * replacements keep their place between commands. A test case computes an order key per added
 * command, passes take, removal flags, additions and replacements to the merge, then reads back
 * the command order, the renumbered sequences and the new replacement indices.
 */
#include "core/synth/project/document/composer_merge.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane::synth {
namespace {

// Commands are told apart by their master gain.
EngineCommand tagged(float id) { return engine_command::MasterGain{id}; }
// std::get throws if the command is of another kind, so only commands made by tagged() may be
// passed.
float tag_of(const RecordedCommand& c) {
  return std::get<engine_command::MasterGain>(c.command).gain;
}

// Take commands 1, 2, 3, 4 at frames 0, 10, 10, 20; a saved replacement sits
// before command 2 at frame 10 and another before command 4 at frame 15.
struct MergeFixture {
  // A row is the command, its frame and its sequence number.
  std::vector<RecordedCommand> take = {
      {tagged(1), 0, 0}, {tagged(2), 10, 1}, {tagged(3), 10, 2}, {tagged(4), 20, 3}};
  // A row is a frame and the number of take commands that come before the replacement. {15, 3}
  // therefore lies after commands 1, 2 and 3.
  std::vector<ComposerEntryPoint> entries = {{10, 1}, {15, 3}};
};

TEST(ComposerMerge, AddedCommandsComeFirstAtTheirFrame) {
  const struct {
    const char* name;
    std::vector<std::pair<std::uint64_t, float>> added;
    std::vector<bool> removed;
    std::vector<float> order;
    std::vector<std::uint64_t> entry_indices;
  } cases[] = {
      {"nothing added", {}, {false, false, false, false}, {1, 2, 3, 4}, {1, 3}},
      {"two at frame 10, in the order added",
       {{10, 20}, {10, 21}},
       {false, false, false, false},
       {1, 20, 21, 2, 3, 4},
       {3, 5}},
      {"at frame 0 before the first command",
       {{0, 20}},
       {false, false, false, false},
       {20, 1, 2, 3, 4},
       {2, 4}},
      {"at 15, before the replacement there",
       {{15, 20}},
       {false, false, false, false},
       {1, 2, 3, 20, 4},
       {1, 4}},
      {"at the end frame before the last command",
       {{20, 20}},
       {false, false, false, false},
       {1, 2, 3, 20, 4},
       {1, 3}},
      {"past every command", {{30, 20}}, {false, false, false, false}, {1, 2, 3, 4, 20}, {1, 3}},
      {"later added at an earlier frame sorts first",
       {{20, 20}, {5, 21}},
       {false, false, false, false},
       {1, 21, 2, 3, 20, 4},
       {2, 4}},
      {"removed commands leave the replacements after the kept ones",
       {{10, 20}},
       {false, true, true, false},
       {1, 20, 4},
       {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MergeFixture f;
    std::vector<ComposedCommand> added;
    for (const auto& [frame, id] : c.added) {
      // The key is taken from the untouched take and entries, so earlier additions do not shift
      // it.
      added.push_back({tagged(id), frame, composer_order_key(f.take, f.entries, frame)});
    }
    const std::vector<bool>& flags = c.removed;
    // std::vector<bool> packs its flags into bits and cannot back a span of bool, so they are
    // copied into a plain array.
    const std::unique_ptr<bool[]> removed(new bool[flags.size()]);
    std::copy(flags.begin(), flags.end(), removed.get());
    const ComposerMerge merge = merge_composed_commands(
        f.take, std::span<const bool>(removed.get(), flags.size()), added, f.entries);
    std::vector<float> order;
    for (std::size_t i = 0; i < merge.commands.size(); ++i) {
      order.push_back(tag_of(merge.commands[i]));
      // Sequences are counted afresh from 0 without gaps, whatever was added or removed.
      EXPECT_EQ(merge.commands[i].sequence, i);
    }
    EXPECT_EQ(order, c.order);
    std::vector<std::uint64_t> indices;
    for (const auto& e : merge.entries) indices.push_back(e.command_index);
    // An index counts the merged commands before the replacement. Two additions at frame 10 move
    // it from 1 to 3.
    EXPECT_EQ(indices, c.entry_indices);
  }
}

// Only items strictly before the frame count. Frame 10 sees just command 1; frame 11 sees three
// commands and one replacement, hence 4.
TEST(ComposerMerge, OrderKeyCountsCommandsAndReplacementsBeforeTheFrame) {
  MergeFixture f;
  EXPECT_EQ(composer_order_key(f.take, f.entries, 0), 0u);
  EXPECT_EQ(composer_order_key(f.take, f.entries, 10), 1u);
  EXPECT_EQ(composer_order_key(f.take, f.entries, 11), 4u);
  EXPECT_EQ(composer_order_key(f.take, f.entries, 20), 5u);
  EXPECT_EQ(composer_order_key(f.take, f.entries, 21), 6u);
}

}  // namespace
}  // namespace veltrane::synth
