// A running host runtime for the runtime tests: a sine voice that holds its
// level, its host state with every control bound (or none), a budget, and
// helpers that render blocks of the fake host input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/synth_host/binding_fixtures.hpp"
#include "tests/synth_host/host_block_fixture.hpp"

namespace veltrane::synth_host::runtime_test {

// Node 1, a sine oscillator at the key's pitch, into both output channels;
// the envelope holds full level while the key is down and releases in 20 ms.
inline synth::Patch sine_patch() {
  synth::Patch patch = testing::base_patch();
  synth::NodeSpec oscillator;
  oscillator.id = 1;
  oscillator.kind = synth::NodeKind{synth::NodeKind::Oscillator{synth::Waveform::Sine}};
  patch.nodes.push_back(std::move(oscillator));
  const auto cable = [](std::uint8_t to_port) {
    return synth::Cable{{1, 0},
                        {0, to_port},
                        synth::MappingValue::binary32(1.0f),
                        synth::MappingValue::binary32(0.0f)};
  };
  patch.cables = {cable(0), cable(1)};
  patch.voice.envelope = synth::AdsrConfig{0.5f, 10.0f, 1.0f, 20.0f};
  patch.voice.velocity_amount = 0.0f;
  patch.voice.gain = 0.5f;
  return patch;
}

inline std::shared_ptr<storage::SynthesisBudget> test_budget() {
  return storage::new_synthesis_budget(storage::ResourceLimits{std::uint64_t{1} << 31, 1000000});
}

inline State sine_state(bool bind_all = true) {
  auto validated =
      bind_all ? initial_host_state_automatic(sine_patch())
               : initial_host_state_with_default_effects(sine_patch(), testing::explicit_of({}));
  if (!validated) ADD_FAILURE() << host_error_text(validated.error());
  return validated ? validated->state : State{};
}

inline PreparedHostState prepare(State state,
                                 const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto prepared = host_state_prepare_with_budget(std::move(state), budget);
  if (!prepared) ADD_FAILURE() << host_error_text(prepared.error());
  return std::move(*prepared);
}

inline synth::SharedProgram compile_for_edit(const synth::Patch& patch) {
  auto program = synth::compile_patch(patch);
  if (!program) ADD_FAILURE() << "fixture patch does not compile";
  return program ? std::move(*program) : synth::SharedProgram{};
}

// The mapping change an editor makes when it turns `from` into `to`.
inline MappingChange mapping_change(const synth::Patch& from, synth::Patch to) {
  auto rebind = synth::derive_program_rebind(compile_for_edit(from), compile_for_edit(to));
  if (!rebind) ADD_FAILURE() << synth::error_text(rebind.error());
  return rebind ? mapping_change_from_rebind(std::move(*rebind), std::move(to), std::nullopt)
                : MappingChange{};
}

struct RuntimeFixture {
  std::shared_ptr<storage::SynthesisBudget> budget = test_budget();
  std::optional<HostRuntime> runtime;

  explicit RuntimeFixture(bool bind_all = true, std::uint64_t max_block = 2048) {
    auto started =
        host_runtime_new(prepare(sine_state(bind_all), budget), max_block, 48000.0, budget);
    if (!started) ADD_FAILURE() << host_error_text(started.error());
    runtime.emplace(std::move(*started));
  }
  RuntimeOwner& owner() { return runtime->owner; }
  RuntimeRenderer& renderer() { return runtime->renderer; }

  // A new session of the owner's current state at `max_block`.
  HostResult<SessionRevision> replace(std::uint64_t max_block = 2048, double rate = 48000.0) {
    auto encoded = host_state_encode(owner());
    if (!encoded) return tl::unexpected(std::move(encoded.error()));
    return host_session_replace(owner(), *encoded, max_block, rate);
  }
};

struct StereoBlock {
  std::vector<float> left;
  std::vector<float> right;
  explicit StereoBlock(std::size_t frames, float fill = 0.0f)
      : left(frames, fill), right(frames, fill) {}
};

inline HostStatus render(RuntimeRenderer& renderer, StereoBlock& out,
                         const test::FakeBlockInput& input) {
  return host_render_block(renderer, out.left, out.right, input);
}

inline std::string_view error_text(const HostStatus& status) {
  return status ? std::string_view() : status.error().invalid_text();
}

}  // namespace veltrane::synth_host::runtime_test
