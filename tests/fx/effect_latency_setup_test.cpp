/*
 * Checks how latency is added up along an effect graph, how shorter paths are delayed to match
 * longer ones, and what storage those delays take. Small graphs are built from node helpers,
 * validated, and only then planned, because the planner takes the validated graph as well as the
 * document. The later tests move up to whole setups, where buses are validated, track latencies
 * are aligned to the slowest track, and the total memory is held to a limit. Expected sizes are
 * written as sums, so each part can be traced.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/fx/graph/effect_graph_compile.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "core/fx/graph/effects_setup.hpp"

namespace veltrane::fx {
namespace {

EffectNodeSpec latency_node(std::uint32_t id, EffectKind kind,
                            std::vector<EffectConnection> inputs = {}) {
  return EffectNodeSpec{id, std::move(kind), {}, std::move(inputs)};
}
EffectNodeSpec latency_node(std::uint32_t id, EffectKindId kind,
                            std::vector<EffectConnection> inputs = {}) {
  return latency_node(id, effect_kind(kind), std::move(inputs));
}
EffectKind expander(ExpanderLookahead lookahead) { return EffectKind{ExpanderKind{lookahead}}; }

// Validation has to come first, since planning needs its result. The error text is formatted only
// when the expectation fails, so a valid graph never reaches error().
EffectLatencyPlan plan_of(const EffectDocument& document) {
  const auto graph = validate_effect_graph_document(document);
  EXPECT_TRUE(graph.has_value()) << fmt_effect_graph_error(graph.error());
  return plan_effect_latency(document, *graph);
}

// input 0 -> `kind` 1 -> mixer 2, and input 0 -> mixer 2, the delayed path first.
EffectDocument parallel(EffectKind kind) {
  // The mixer lists node 1 before node 0, so compensation[2][0] belongs to the path through the
  // tested kind and compensation[2][1] to the direct path.
  return EffectDocument{
      7,
      {latency_node(0, EffectKindId::Input), latency_node(1, std::move(kind), {{0, 1}}),
       latency_node(2, EffectKindId::Mixer, {{1, 1}, {0, 1}})},
      2};
}

// input 0 -> `kind` 1, the output.
EffectDocument single(EffectKind kind) {
  return EffectDocument{
      7, {latency_node(0, EffectKindId::Input), latency_node(1, std::move(kind), {{0, 1}})}, 1};
}

TEST(EffectLatencyPlan, EdgeCases) {
  const EffectDocument chain{
      5,
      {latency_node(0, EffectKindId::Input), latency_node(1, EffectKindId::Saturation, {{0, 1}}),
       latency_node(2, EffectKindId::Gain, {{1, 1}})},
      2};
  const EffectLatencyPlan chained = plan_of(chain);
  // Saturation reports 42 frames and gain adds none, so 0 + 42 + 0 reaches the output.
  EXPECT_EQ(chained.output_latency, 42u);
  // With one input per node there is no second path to line up with, so no entry may hold a delay.
  for (const auto& entry : chained.compensation) EXPECT_TRUE(entry.empty());

  const EffectLatencyPlan limited = plan_of(parallel(effect_kind(EffectKindId::TruePeakLimiter)));
  // Entries follow the order of the node's inputs. The limiter path arrives 384 frames late and
  // gets 0, and the direct path is held back by 384.
  EXPECT_EQ(limited.compensation[2], (std::vector<std::uint64_t>{0, 384}));
  EXPECT_EQ(limited.output_latency, 384u);
  // Each delayed frame takes 8 bytes: 384 x 8 = 3072.
  EXPECT_EQ(compensation_storage_bytes(limited).value(), 3072u);
  const auto layout = compensation_line_layout(limited, 2);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->lines, (std::vector<CompensationLine>{{0, 0}, {384, 3072}}));
  EXPECT_EQ(layout->inputs, 2u);
  // The layout also pays for one line record per input, even for the input with zero delay, hence
  // two records on top of the 3072 bytes.
  EXPECT_EQ(compensation_layout_size(*layout).value(),
            (storage::StorageSize{3072 + 2 * kCompensationLineRecordBytes, 2}));
  // A node without inputs and a node index past the plan both give an empty layout, not an error.
  EXPECT_EQ(compensation_line_layout(limited, 0)->inputs, 0u);
  EXPECT_EQ(compensation_line_layout(limited, 99)->inputs, 0u);

  EXPECT_EQ(plan_of(parallel(expander(ExpanderLookahead::Medium))).compensation[2],
            (std::vector<std::uint64_t>{0, 240}));
  const EffectLatencyPlan off = plan_of(parallel(expander(ExpanderLookahead::Off)));
  // When nothing in the graph needs a delay the outer list itself is empty, so compensation[2]
  // must not be indexed here as it is above.
  EXPECT_TRUE(off.compensation.empty());
  EXPECT_EQ(off.output_latency, 0u);

  // Both inputs 42 frames late: nothing to line up.
  const EffectDocument both{
      12,
      {latency_node(0, EffectKindId::Input), latency_node(1, EffectKindId::Saturation, {{0, 1}}),
       latency_node(2, EffectKindId::Saturation, {{0, 1}}),
       latency_node(3, EffectKindId::HarmonicDrive, {{1, 1}, {2, 1}})},
      3};
  const EffectLatencyPlan even = plan_of(both);
  EXPECT_TRUE(even.compensation[3].empty());
  // Saturation and the harmonic drive each add 42 frames, and the two parallel saturations count
  // once: 42 + 42 = 84.
  EXPECT_EQ(even.output_latency, 84u);

  // Branches of 42 and 42 + 384 frames, in both input orders.
  for (const bool long_first : {false, true}) {
    EffectDocument branches{
        5,
        {latency_node(0, EffectKindId::Input), latency_node(1, EffectKindId::Saturation, {{0, 1}}),
         latency_node(2, EffectKindId::TruePeakLimiter, {{1, 1}}),
         latency_node(3, EffectKindId::Saturation, {{0, 1}}), latency_node(4, EffectKindId::Mixer)},
        4};
    branches.nodes[4].inputs = long_first ? std::vector<EffectConnection>{{2, 1}, {3, 1}}
                                          : std::vector<EffectConnection>{{3, 1}, {2, 1}};
    const EffectLatencyPlan plan = plan_of(branches);
    // Node 2 arrives at 42 + 384 = 426 frames and node 3 at 42, so node 3 is delayed by the
    // difference, 384, wherever it stands in the input list.
    EXPECT_EQ(plan.compensation[4], long_first ? (std::vector<std::uint64_t>{0, 384})
                                               : (std::vector<std::uint64_t>{384, 0}));
    EXPECT_EQ(plan.output_latency, 426u);
  }
}

TEST(EffectLatencyPlan, StorageOverflowIsRefused) {
  EffectLatencyPlan plan;
  // The limit covers the sum over all nodes: neither entry is too long alone, but together they
  // are one frame over.
  plan.compensation = {{kMaxCompensationFrames, 0}, {1}};
  EXPECT_EQ(compensation_storage_bytes(plan).error(),
            storage::StorageLayoutError::CapacityOverflow);
  // The layout of a single node applies the same limit to its own line.
  plan.compensation = {{kMaxCompensationFrames + 1}};
  EXPECT_EQ(compensation_line_layout(plan, 0).error(),
            storage::StorageLayoutError::CapacityOverflow);
  // Exactly the maximum is still accepted, so the bound is inclusive.
  plan.compensation = {{kMaxCompensationFrames}};
  EXPECT_EQ(compensation_storage_bytes(plan).value(), kMaxCompensationFrames * 8);
}

EffectBusSpec track(std::uint8_t index, EffectDocument graph = effect_document_passthrough()) {
  return EffectBusSpec{EffectBus::track_bus(index), std::move(graph)};
}
EffectBusSpec master(EffectDocument graph = effect_document_passthrough()) {
  return EffectBusSpec{EffectBus::master(), std::move(graph)};
}

// Turns the result into text, so the cases below can tell apart errors by message and not just by
// kind.
std::string setup_error(const EffectsSetup& setup, std::size_t tracks) {
  const auto valid = validate_effects_setup_buses(setup, tracks);
  return valid ? "valid" : fmt_effect_graph_error(valid.error());
}

TEST(EffectsSetup, BusRules) {
  const std::string too_large = "effect graph exceeds its document/node/connection/history limit";
  EXPECT_EQ(setup_error(EffectsSetup{}, 0), "valid");

  // One master and tracks 0 to 255 make 257 buses, the most that can exist without a duplicate.
  EffectsSetup full{{master()}};
  for (int i = 0; i < 256; ++i) full.buses.push_back(track(static_cast<std::uint8_t>(i)));
  EXPECT_EQ(setup_error(full, 256), "valid");
  // The extra master is both a duplicate and the 258th bus. The size error is expected, which
  // shows that the count is checked before duplicates.
  full.buses.insert(full.buses.begin() + 1, master());
  EXPECT_EQ(setup_error(full, 256), too_large);

  EXPECT_EQ(setup_error(EffectsSetup{{master(), master()}}, 1),
            "invalid effect graph: duplicate effect bus");
  // Five tracks make index 3 a known one, so only the repetition can be at fault.
  EXPECT_EQ(setup_error(EffectsSetup{{track(3), track(3)}}, 5),
            "invalid effect graph: duplicate effect bus");
  EXPECT_EQ(setup_error(EffectsSetup{{track(3), track(4)}}, 5), "valid");
  // Track indexes start at 0, so two tracks allow 0 and 1 but not 2.
  EXPECT_EQ(setup_error(EffectsSetup{{track(2)}}, 2), "invalid effect graph: unknown effect track");
  EXPECT_EQ(setup_error(EffectsSetup{{track(1)}}, 2), "valid");

  // A fault inside one bus's graph comes out of the setup check with the graph's own message.
  EffectDocument broken = effect_document_passthrough();
  broken.schema_version = 4;
  EXPECT_EQ(setup_error(EffectsSetup{{master(), track(0, broken)}}, 1),
            "unsupported effect graph schema");

  // Sixteen buses of 64 nodes; a seventeenth is checked itself before the total.
  EffectDocument wide{5, {latency_node(0, EffectKindId::Input)}, 0};
  // The output is node 0, so these 63 gains feed nothing, yet they count toward the total: 16 x 64
  // = 1024 nodes pass and 17 x 64 = 1088 do not.
  for (std::uint32_t id = 1; id < 64; ++id) {
    wide.nodes.push_back(latency_node(id, EffectKindId::Gain, {{0, 1}}));
  }
  EffectsSetup many;
  for (int i = 0; i < 16; ++i) many.buses.push_back(track(static_cast<std::uint8_t>(i), wide));
  EXPECT_EQ(setup_error(many, 256), "valid");
  many.buses.push_back(track(16, broken));
  EXPECT_EQ(setup_error(many, 256), "unsupported effect graph schema");
  many.buses.back() = track(16, wide);
  EXPECT_EQ(setup_error(many, 256), too_large);
}

TEST(EffectsSetup, LatencyAndStorage) {
  const auto empty = plan_effects_setup_latency(EffectsSetup{}, 3);
  ASSERT_TRUE(empty.has_value());
  // Tracks without a bus still get an entry, with latency 0.
  EXPECT_EQ(empty->track_latencies, (std::vector<std::uint64_t>{0, 0, 0}));
  EXPECT_EQ(prepare_effects_setup(EffectsSetup{}, 48000.0f, 3).value(), 0u);

  EXPECT_EQ(plan_effects_setup_latency(
                EffectsSetup{{track(0, single(expander(ExpanderLookahead::Off)))}}, 1)
                ->track_latencies[0],
            0u);
  EXPECT_EQ(plan_effects_setup_latency(
                EffectsSetup{{track(0, single(expander(ExpanderLookahead::Long)))}}, 1)
                ->track_latencies[0],
            480u);

  // Track 0 has no bus and the master stands last: latencies are stored by track index, not by
  // position in the list.
  const EffectsSetup three{{track(1, single(effect_kind(EffectKindId::Saturation))),
                            track(2, single(effect_kind(EffectKindId::TruePeakLimiter))),
                            master(single(expander(ExpanderLookahead::Short)))}};
  const auto latency = plan_effects_setup_latency(three, 3);
  ASSERT_TRUE(latency.has_value());
  EXPECT_EQ(latency->track_latencies, (std::vector<std::uint64_t>{0, 42, 384}));
  EXPECT_EQ(latency->max_track_latency, 384u);
  // The master's latency is kept apart and does not enter the maximum that the tracks are aligned
  // to.
  EXPECT_EQ(latency->master_latency, 96u);
  // 3 x 384 - 426 = 726 alignment frames, 5808 bytes, then the limiter's
  // fixed history and the expander's lookahead (96 frames of 16 bytes).
  EXPECT_EQ(prepare_effects_setup(three, 48000.0f, 3).value(), 5808u + 10272u + 96u * 16u);
  EXPECT_EQ(prepare_effects_setup(three, 7999.0f, 3).error().kind(),
            EffectGraphError::Kind::InvalidSampleRate);

  // Tracks past 255 count as latency 0 but are still aligned.
  const auto wide = plan_effects_setup_latency(three, 1000);
  EXPECT_EQ(wide->track_latencies.size(), 256u);
  EXPECT_EQ(wide->track_count, 1000u);
  EXPECT_EQ(prepare_effects_setup(three, 48000.0f, 1000).value(),
            (1000u * 384u - 426u) * 8u + 10272u + 96u * 16u);
  // Alignment within 2^24 frames, but the total passes 128 MiB.
  EXPECT_EQ(prepare_effects_setup(three, 48000.0f, 43690).error().kind(),
            EffectGraphError::Kind::TooLarge);
  // Alignment beyond 2^24 frames, and a product beyond 64 bits.
  EXPECT_EQ(prepare_effects_setup(three, 48000.0f, 50000).error().kind(),
            EffectGraphError::Kind::TooLarge);
  // The track count times 384 cannot be held in 64 bits, so it must be refused before a wrapped,
  // small product is used.
  EXPECT_EQ(prepare_effects_setup(three, 48000.0f, std::numeric_limits<std::size_t>::max())
                .error()
                .kind(),
            EffectGraphError::Kind::TooLarge);

  // Buses of 59 MiB of echo each: two fit in 128 MiB, three do not.
  EffectDocument echoes{1, {latency_node(0, EffectKindId::Input)}, 0};
  for (std::uint32_t id = 1; id <= 4; ++id) {
    echoes.nodes.push_back(latency_node(id, EffectKind{EchoKind{5000}}, {{0, 1}}));
  }
  // Each echo stores 5 s x 384000 = 1920000 frames plus 4, at 8 bytes a frame. The output is the
  // input node, so there is no latency to align, but echoes that feed nothing still take storage.
  EXPECT_EQ(
      prepare_effects_setup(EffectsSetup{{master(echoes), track(0, echoes)}}, 384000.0f, 2).value(),
      2u * 4u * (1920000u + 4u) * 8u);
  EXPECT_EQ(prepare_effects_setup(
                EffectsSetup{{master(echoes), track(0, echoes), track(1, echoes)}}, 384000.0f, 2)
                .error()
                .kind(),
            EffectGraphError::Kind::TooLarge);
}

TEST(EffectsSetup, FromMasterDocument) {
  // The plain passthrough document needs no bus at all, so the setup stays empty.
  EXPECT_TRUE(effects_setup_from_master_document(effect_document_passthrough()).buses.empty());
  EffectDocument version_two = effect_document_passthrough();
  // A different schema version alone makes the document worth keeping, and it is stored unchanged
  // with that version.
  version_two.schema_version = 2;
  const EffectsSetup setup = effects_setup_from_master_document(version_two);
  ASSERT_EQ(setup.buses.size(), 1u);
  EXPECT_TRUE(setup.buses[0].bus.is_master());
  EXPECT_EQ(setup.buses[0].graph, version_two);
  // The master orders before the first track, and tracks order by index.
  EXPECT_LT(EffectBus::master(), EffectBus::track_bus(0));
  EXPECT_LT(EffectBus::track_bus(3), EffectBus::track_bus(4));
}

}  // namespace
}  // namespace veltrane::fx
