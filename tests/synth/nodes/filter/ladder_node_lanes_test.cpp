// The ladder node's grouped step against each node stepped alone: outputs,
// caches and ladder state bit for bit, at every vector level, for groups of
// every size whose lanes differ in mode, slope, gain, key tracking and
// settings, some of them moving inside blocks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr float kLadderLanesNaN = std::numeric_limits<float>::quiet_NaN();

float ladder_lanes_noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
}

// What a lane's node reads: its controls in catalogue order (cutoff,
// resonance, key tracking, drive, saturation, compensation, slope, output
// gain), its inputs (audio, cutoff offset, resonance and drive offsets) and
// the voice's note.
struct LadderLaneCase {
  LadderMode mode;
  std::array<float, kLadderFilterControls> controls;
  float note;
  float cutoff_offset;
  // Whether the lane's cutoff, resonance and drive offsets and output gain move
  // inside blocks.
  bool moving;
};

// Lanes of every kind: a lane's case is its index in this table modulo the
// table's size, so every group of five lanes or more mixes them.
const std::array<LadderLaneCase, 11> kLadderLaneCases{{
    {LadderMode::Lowpass, {2000, 0.3f, 0, 0, 1, 0, 24, 0}, 60, 0, false},
    {LadderMode::Lowpass, {1200, 0.9f, 1, 6, 1, 0, 9, -6}, 48, 0, false},
    {LadderMode::Lowpass, {800, 1.1f, 0.5f, 12, 0.5f, 0.7f, 13.5f, 20}, 72, 3, true},
    {LadderMode::Lowpass, {3000, 0.2f, 1, 0, 0, 0, 6, 0}, 61, 0, false},
    {LadderMode::Lowpass, {500, 0.6f, 1, 24, 1, 1, kLadderLanesNaN, kLadderLanesNaN}, 90, -5, true},
    {LadderMode::Lowpass, {9000, 0.4f, 2, -3, 1, 0, 30, 3}, 200, 100, false},
    {LadderMode::Lowpass, {150, 1.25f, 0, 36, 1, 0.2f, 18, -40}, 60, 0, true},
    {LadderMode::Lowpass, {kLadderLanesNaN, 0.5f, 1, 0, 1, 0, 21.7f, 0}, 30, 0, false},
    {LadderMode::Lowpass, {1200, 0.9f, 0, 6, 1, 0, 12, 0}, 60, 0, true},
    {LadderMode::Lowpass, {2500, 0.8f, 1, 3, 0.8f, 0.5f, 15, -1}, 55, 1, false},
    {LadderMode::Lowpass, {700, 1.0f, -1, 9, 1, 0, 24, 1e30f}, 66, 0, false},
}};

// A lane's node, its arguments, and the same node stepped alone.
struct LadderLaneNode {
  LadderFilterState grouped;
  LadderFilterState alone;
  std::array<float, kLadderFilterControls> controls;
  std::array<float, kLadderFilterInputs> inputs;
  float note;
  std::array<float, kLadderFilterOutputs> outputs;
  std::array<float, kLadderFilterOutputs> expected;
  bool moving;
};

std::uint32_t ladder_lane_bits(float v) { return base::bits_of(v); }

// Each lane's caches and ladder state as the grouped step left them against
// the node stepped alone.
void expect_same_states(const std::vector<LadderLaneNode>& nodes, const std::string& where) {
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    const LadderFilterState& a = nodes[j].grouped;
    const LadderFilterState& b = nodes[j].alone;
    const std::string lane = where + ", lane " + std::to_string(j);
    EXPECT_EQ(ladder_lane_bits(a.pitch.offset), ladder_lane_bits(b.pitch.offset)) << lane;
    EXPECT_EQ(ladder_lane_bits(a.pitch.ratio), ladder_lane_bits(b.pitch.ratio)) << lane;
    EXPECT_EQ(ladder_lane_bits(a.output_gain.decibels), ladder_lane_bits(b.output_gain.decibels))
        << lane;
    EXPECT_EQ(ladder_lane_bits(a.output_gain.factor), ladder_lane_bits(b.output_gain.factor))
        << lane;
    EXPECT_EQ(std::memcmp(a.core.s.data(), b.core.s.data(), sizeof a.core.s), 0) << lane;
    EXPECT_EQ(std::memcmp(a.core.y.data(), b.core.y.data(), sizeof a.core.y), 0) << lane;
    EXPECT_EQ(std::memcmp(&a.core.g, &b.core.g, sizeof a.core.g), 0) << lane;
    EXPECT_EQ(std::memcmp(&a.core.k, &b.core.k, sizeof a.core.k), 0) << lane;
    EXPECT_EQ(std::memcmp(&a.core.makeup, &b.core.makeup, sizeof a.core.makeup), 0) << lane;
    EXPECT_EQ(a.core.iterations, b.core.iterations) << lane;
    EXPECT_EQ(a.core.non_converged_count, b.core.non_converged_count) << lane;
    EXPECT_EQ(a.core.sanitized_count, b.core.sanitized_count) << lane;
  }
}

// The modes of a group's lanes: all lowpass, all highpass, or alternating.
enum class LadderLaneModes { Lowpass, Highpass, Mixed };

void run_ladder_lane_group(std::size_t count, LadderLaneModes modes, std::uint32_t seed,
                           const std::string& where) {
  std::vector<LadderLaneNode> nodes(count);
  for (std::size_t j = 0; j < count; ++j) {
    const LadderLaneCase& c = kLadderLaneCases[(j + seed) % kLadderLaneCases.size()];
    const LadderMode mode = modes == LadderLaneModes::Lowpass    ? LadderMode::Lowpass
                            : modes == LadderLaneModes::Highpass ? LadderMode::Highpass
                            : j % 2 == 0                         ? c.mode
                                                                 : LadderMode::Highpass;
    LadderLaneNode& node = nodes[j];
    node.grouped = ladder_filter_new(48000.0f, mode);
    node.alone = node.grouped;
    node.controls = c.controls;
    node.inputs = {0, c.cutoff_offset, 0, 0};
    node.note = c.note;
    node.outputs.fill(0.0f);
    node.moving = c.moving;
  }
  auto group_room = std::make_unique<LadderFilterGroup>();
  // Uneven blocks, one of them empty, the lanes laid out again before each.
  const std::array<int, 5> blocks{37, 1, 0, 64, 19};
  int sample = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    LadderFilterGroup& group = *::new (group_room.get()) LadderFilterGroup{};
    for (std::size_t j = 0; j < count; ++j) {
      LadderLaneNode& node = nodes[j];
      ladder_filter_lanes_place(group, j, node.grouped, node.controls, node.inputs, &node.note,
                                node.outputs);
    }
    for (int n = 0; n < blocks[b]; ++n, ++sample) {
      for (std::size_t j = 0; j < count; ++j) {
        LadderLaneNode& node = nodes[j];
        node.inputs[0] = ladder_lanes_noise(seed) * (j % 3 == 0 ? 8.0f : 1.0f);
        // The offsets and the gain move at different samples, so that each
        // alone is what a lane must look at.
        if (node.moving && sample % 5 == 0) {
          node.inputs[1] = ladder_lanes_noise(seed) * 24.0f;
          node.inputs[2] = ladder_lanes_noise(seed) * 0.2f;
        }
        if (node.moving && sample % 7 == 3) node.controls[7] = ladder_lanes_noise(seed) * 12.0f;
        if (node.moving && sample % 11 == 6) node.inputs[3] = ladder_lanes_noise(seed) * 6.0f;
        ladder_filter_step(node.alone, node.controls, node.inputs, node.note, node.expected);
        for (float& v : node.expected) v = sanitize_node_output(v);
      }
      {
        veltrane::test::RealTimeScope real_time;
        ladder_filter_lanes_step(group, count);
      }
      for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t o = 0; o < kLadderFilterOutputs; ++o) {
          ASSERT_EQ(ladder_lane_bits(nodes[j].outputs[o]), ladder_lane_bits(nodes[j].expected[o]))
              << where << ", lane " << j << ", sample " << sample << ", output " << o;
        }
      }
    }
    ladder_filter_lanes_store(group, count);
    expect_same_states(nodes, where + ", block " + std::to_string(b));
  }
}

TEST(LadderNodeLanes, EachLaneStepsAsItsNodeAloneAtEveryLevel) {
  const std::array<std::size_t, 9> counts{1, 3, 4, 5, 7, 8, 9, 13, 16};
  const std::array<LadderLaneModes, 3> modes{LadderLaneModes::Lowpass, LadderLaneModes::Highpass,
                                             LadderLaneModes::Mixed};
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    const auto named = static_cast<cpu::VectorLevel>(level);
    const cpu::ScopedVectorLevelLimit limit(named);
    for (const std::size_t count : counts) {
      for (std::size_t m = 0; m < modes.size(); ++m) {
        const std::string where = std::string(cpu::vector_level_name(named)) + ", " +
                                  std::to_string(count) + " lanes, modes " + std::to_string(m);
        run_ladder_lane_group(count, modes[m], static_cast<std::uint32_t>(count * 3 + m), where);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
