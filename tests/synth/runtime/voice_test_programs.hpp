// Small programs for the modular voice tests and a fixture that builds
// voices of them the way a host does: voice plan, node resources, shared
// modulation plans.
#pragma once

#include <gtest/gtest.h>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth::test {

// Constant 1 (its value `value`) into the output's left input; the right
// input follows the left by its fallback.
inline Patch constant_patch(float value) {
  Patch patch = minimal_patch();
  patch.nodes.push_back(with_value(node_of(1, NodeKindTag::Constant), ParameterKind::Value, value));
  patch.cables = {cable(1, 0, 0, 0)};
  return patch;
}

// The performance node's signals, frequency into the output.
inline Patch performance_patch() {
  Patch patch = minimal_patch();
  patch.nodes.push_back(node_of(1, NodeKindTag::Performance));
  patch.cables = {cable(1, 0, 0, 0)};
  return patch;
}

// A counter: unit delay 2 feeds math 3 (a + b), whose b is constant 1 (its
// value `step`), and the sum goes back into the delay.
inline Patch counter_patch(float step) {
  Patch patch = minimal_patch();
  patch.nodes.push_back(with_value(node_of(1, NodeKindTag::Constant), ParameterKind::Value, step));
  patch.nodes.push_back(node_of(2, NodeKindTag::UnitDelay));
  patch.nodes.push_back(node_of(3, NodeKindTag::Math));
  patch.cables = {cable(2, 0, 3, 0), cable(1, 0, 3, 1), cable(3, 0, 2, 0), cable(2, 0, 0, 0)};
  return patch;
}

// Mono play with a linear glide.
inline Patch mono_performance_patch() {
  Patch patch = performance_patch();
  MonoConfig mono;
  mono.glide.law = Glide::Linear{1200.0f, 1200.0f};
  patch.play_mode.mode = PlayMode::Monophonic{mono};
  return patch;
}

// Noise whose level a unit delay of its own output modulates.
inline Patch modulated_noise_patch() {
  Patch patch = minimal_patch();
  patch.nodes.push_back(with_value(node_of(1, NodeKindTag::Noise), ParameterKind::Level, 0.75f));
  patch.nodes.push_back(node_of(2, NodeKindTag::UnitDelay));
  patch.cables = {cable(1, 0, 2, 0), cable(1, 0, 0, 0)};
  patch.modulations = {modulation(2, 0, 1, ParameterKind::Level, 0.5f)};
  return patch;
}

inline SharedProgram compile_voice_program(const Patch& patch) {
  auto program = compile_patch(patch);
  if (!program) {
    ADD_FAILURE() << "patch does not compile: " << fmt_patch_document_error(program.error());
    return SharedProgram();
  }
  return std::move(*program);
}

struct VoiceFixture {
  SharedProgram program;
  float rate;
  VoiceStoragePlan plan;
  NodeResources resources;
  PreparedNodeResources prepared;
  storage::ExactArray<ModulationPlan> plans;

  explicit VoiceFixture(const Patch& patch, float output_rate = 48000.0f)
      : program(compile_voice_program(patch)),
        rate(output_rate),
        plan(*plan_voice_storage(*program,
                                 output_rate * static_cast<float>(oversampling_factor(*program)))),
        resources(reserve_node_resources(*plan_node_resources(*program, output_rate),
                                         program_asset_counts(*program), std::nullopt)),
        prepared(prepare_node_resources(resources, *program)),
        plans(build_program_modulation_plans(*program)) {}

  ModularVoice voice(std::uint64_t index = 0) const {
    return build_modular_voice(program, rate, prepared, plans.span(), plan, index);
  }

  std::size_t index_of(NodeId id) const {
    for (std::size_t i = 0; i < program->node_count(); ++i) {
      if (program->nodes()[i].id == id) return i;
    }
    ADD_FAILURE() << "no node " << id;
    return 0;
  }
};

// One frame through the checked step.
inline VoiceStepResult::Rendered step_frame(ModularVoice& voice) {
  float left = 0.0f;
  float right = 0.0f;
  const VoiceStepResult result = modular_graph_render_step(voice, left, right, nullptr);
  const auto* rendered = std::get_if<VoiceStepResult::Rendered>(&result.outcome);
  if (rendered == nullptr) {
    ADD_FAILURE() << "the frame faulted";
    return {};
  }
  return *rendered;
}

}  // namespace veltrane::synth::test
