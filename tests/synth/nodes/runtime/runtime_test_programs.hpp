// Small compiled programs for the node runtime tests, and voices of node
// records built from them the way a voice builds its nodes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth::test {

// Output 0, white noise 1 (its level modulated by the unit delay),
// sample-and-hold 2 sampling the noise, unit delay 3 after it.
inline Patch dispatch_kinds_patch() {
  // Nodes are added to those of the minimal patch, while the cables and modulations are assigned
  // and so replace whatever was there. The tests rely on the resulting count of four nodes.
  Patch patch = minimal_patch();
  patch.name = "Dispatch kinds";
  patch.nodes.push_back(with_value(node_of(1, NodeKindTag::Noise), ParameterKind::Level, 0.75f));
  patch.nodes.push_back(node_of(2, NodeKindTag::SampleHold));
  patch.nodes.push_back(node_of(3, NodeKindTag::UnitDelay));
  // The unit delay feeds both inputs of the output. Together with the modulation below it closes a
  // loop, 1 to 2 to 3 and back to 1, that passes through the delay.
  patch.cables = {cable(1, 0, 2, 0), cable(2, 0, 3, 0), cable(3, 0, 0, 0), cable(3, 0, 0, 1)};
  patch.modulations = {modulation(3, 0, 1, ParameterKind::Level, 0.5f)};
  return patch;
}

// Binary64 signals, parameters and targets with precise controls.
inline void make_wide_targets(Patch& patch) {
  patch.schema_version = 41;
  make_fully_binary64(patch);
  patch.target_precision = NumericPrecision::Binary64;
  // Only the nodes already in the patch are converted, so call this after the last node has been
  // added.
  for (NodeSpec& node : patch.nodes) {
    parameter_values_convert_domain(node.parameters, ParameterDomain::Binary64);
  }
}

// A compile error is recorded as a non-fatal failure and an empty program comes back, because the
// fatal gtest macros need a function that returns void. Check the result before using it.
inline SharedProgram compile_or_fail(const Patch& patch) {
  auto program = compile_patch(patch);
  if (!program)
    ADD_FAILURE() << "patch does not compile: " << fmt_patch_document_error(program.error());
  return program ? std::move(*program) : SharedProgram();
}

// Gives a view of the node's own values, in whichever of the two precisions it stores. Nothing is
// copied, so the node must outlive the view. `values[0]` only names a type and is not evaluated,
// which keeps this valid for a node without parameters.
inline AuthoredControls authored_of(const ExecutableNode& node) {
  return std::visit(
      [](const auto& values) -> AuthoredControls {
        using Value = std::remove_cvref_t<decltype(values[0])>;
        return std::span<const Value>(values.data(), values.size());
      },
      node.parameter_values);
}

// The records of the nodes of a program whose kinds this build holds; the
// others stay absent.
struct TestVoice {
  // Indexed by node position. An absent kind keeps an empty entry, so later nodes do not shift.
  std::vector<std::optional<NodeRuntimeRecord>> nodes;
};

// Members are initialised in the order they are declared, and each of the later ones reads
// `program`, while `prepared` also reads `resources`. Keep this order when adding a member.
struct TestProgram {
  SharedProgram program;
  NodeStorageRows rows;
  storage::ExactArray<ModulationPlan> plans;
  NodeResources resources;
  PreparedNodeResources prepared;
  // Left false throughout, so nodes are built as if no input were cabled, whatever the patch says.
  // It also limits a node to 64 inputs.
  std::array<bool, 64> connected{};

  explicit TestProgram(const Patch& patch, float rate = 48000.0f)
      : program(compile_or_fail(patch)),
        rows(*plan_node_storage_rows(*program, rate)),
        plans(build_program_modulation_plans(*program)),
        resources(reserve_node_resources(*plan_node_resources(*program, rate),
                                         program_asset_counts(*program), std::nullopt)),
        prepared(prepare_node_resources(resources, *program)) {}

  // The result points into this object, at the plans, the prepared resources and the connected
  // flags, so the TestProgram must outlive it.
  NodeRecordInputs inputs(std::size_t node, std::uint32_t seed = 1, float rate = 48000.0f) const {
    NodeRecordInputs in;
    in.program = program.get();
    in.node_index = node;
    in.rate = rate;
    in.seed = seed;
    in.authored = authored_of(program->nodes()[node]);
    in.connected = std::span<const bool>(connected.data(), program->nodes()[node].inputs.size());
    in.modulation_plan = &plans[node];
    in.resources = &prepared;
    return in;
  }

  TestVoice voice(std::uint32_t seed_base = 1) const {
    TestVoice voice;
    for (std::size_t i = 0; i < program->node_count(); ++i) {
      const NodeStorageRow row = node_storage_row(rows, i);
      if (!row.kind_present) {
        voice.nodes.emplace_back();
        continue;
      }
      // Seeds step by two per node: with base 1, node 3 gets 7, and with base 101 it gets 107.
      voice.nodes.emplace_back(build_persistent_node_state(
          inputs(i, seed_base + 2 * static_cast<std::uint32_t>(i)), row));
    }
    return voice;
  }
};

}  // namespace veltrane::synth::test
