/*
 * Steps an envelope node, which wraps the envelope law with a gate detector, a record of the
 * applied settings and an output level. Each update takes the gate, the five control values and a
 * flag saying whether the controls changed, and returns one output sample. The node compares the
 * gate with its stored gate_high, so a rise enters attack and a fall enters release. Each
 * parameterised test runs with the binary32 and the binary64 law.
 */
#include "core/synth/nodes/envelope/envelope_node.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

// attack, decay, sustain, release, level
constexpr std::array<float, 5> kDefaults{5.0f, 150.0f, 0.7f, 250.0f, 1.0f};

// The parameter is true for the binary64 law and false for binary32.
class EnvelopeNode : public ::testing::TestWithParam<bool> {};

TEST_P(EnvelopeNode, GateEdgesDriveTheLaw) {
  EnvelopeNodeState state = new_envelope_node_state(48000.0f, kDefaults, GetParam());
  EXPECT_EQ(envelope_gate_edge_update(state, 0.0f, kDefaults, false), 0.0f);
  // 0.5 counts as high; the level control scales the output.
  std::array<float, 5> half = kDefaults;
  half[4] = 0.5f;
  // The changed flag is false, yet the halved level takes effect: level is read from the values on
  // the call itself, unlike the times and the sustain.
  const float first = envelope_gate_edge_update(state, 0.5f, half, false);
  EXPECT_GT(first, 0.0f);
  EXPECT_EQ(envelope_stage(state.adsr), EnvelopeStage::Attack);
  EXPECT_FLOAT_EQ(first, static_cast<float>(envelope_level(state.adsr)) * 0.5f);
  // A NaN gate reads low: the fall releases.
  envelope_gate_edge_update(state, std::numeric_limits<float>::quiet_NaN(), kDefaults, false);
  EXPECT_EQ(envelope_stage(state.adsr), EnvelopeStage::Release);
  EXPECT_FALSE(state.gate_high);
}

TEST_P(EnvelopeNode, FallWhileIdleStaysIdle) {
  EnvelopeNodeState state = new_envelope_node_state(48000.0f, kDefaults, GetParam());
  // Sets the gate high without an attack, so the next low gate is a falling edge met in the Idle
  // stage.
  state.gate_high = true;
  EXPECT_EQ(envelope_gate_edge_update(state, 0.0f, kDefaults, false), 0.0f);
  EXPECT_EQ(envelope_stage(state.adsr), EnvelopeStage::Idle);
}

TEST_P(EnvelopeNode, RisingEdgeReentersAttackFromAnyStage) {
  EnvelopeNodeState state = new_envelope_node_state(48000.0f, kDefaults, GetParam());
  // 4800 steps are 100 ms: past the 5 ms attack but still inside the 150 ms decay.
  for (int i = 0; i < 48 * 100; ++i) envelope_gate_edge_update(state, 1.0f, kDefaults, false);
  ASSERT_EQ(envelope_stage(state.adsr), EnvelopeStage::Decay);
  // One low step puts the law in Release, and the next high step is then a new rising edge.
  envelope_gate_edge_update(state, 0.0f, kDefaults, false);
  envelope_gate_edge_update(state, 1.0f, kDefaults, false);
  EXPECT_EQ(envelope_stage(state.adsr), EnvelopeStage::Attack);
}

TEST_P(EnvelopeNode, ParametersApplyOnlyWhenChangedAndDifferent) {
  EnvelopeNodeState state = new_envelope_node_state(48000.0f, kDefaults, GetParam());
  // A copy taken before the edit, so that the coefficients can be shown to differ afterwards.
  const VoiceEnvelopeLaw before = state.adsr;
  std::array<float, 5> slower = kDefaults;
  slower[0] = 500.0f;
  // Without the flag the new attack is ignored, even though the value differs from the applied
  // one.
  envelope_gate_edge_update(state, 0.0f, slower, false);
  EXPECT_EQ(state.applied[0], 5.0f);
  envelope_gate_edge_update(state, 0.0f, slower, true);
  EXPECT_EQ(state.applied[0], 500.0f);
  const VoiceEnvelopeLaw expected = build_envelope_law(48000.0f, {500, 150, 0.7f, 250}, GetParam());
  EXPECT_EQ(envelope_stage(state.adsr), EnvelopeStage::Idle);
  if (GetParam()) {
    // An edit must yield the same attack coefficient as building a law with these settings from
    // the start.
    EXPECT_EQ(std::get<1>(state.adsr.form).attack, std::get<1>(expected.form).attack);
    EXPECT_NE(std::get<1>(state.adsr.form).attack, std::get<1>(before.form).attack);
  } else {
    EXPECT_EQ(std::get<0>(state.adsr.form).attack, std::get<0>(expected.form).attack);
    EXPECT_NE(std::get<0>(state.adsr.form).attack, std::get<0>(before.form).attack);
  }
}

TEST_P(EnvelopeNode, NoteStartActsAsTheGateAndResetSilences) {
  EnvelopeNodeState state = new_envelope_node_state(48000.0f, kDefaults, GetParam());
  // The note start sets gate_high itself; otherwise the first high gate after it would count as a
  // second rising edge.
  start_note_envelope_node(state);
  EXPECT_TRUE(state.gate_high);
  EXPECT_EQ(envelope_stage(state.adsr), EnvelopeStage::Attack);
  // The held gate is no new edge: the attack goes on.
  for (int i = 0; i < 10; ++i) envelope_gate_edge_update(state, 1.0f, kDefaults, false);
  EXPECT_GT(envelope_level(state.adsr), 0.0);
  reset_envelope_node(state);
  EXPECT_FALSE(state.gate_high);
  EXPECT_EQ(envelope_stage(state.adsr), EnvelopeStage::Idle);
  EXPECT_EQ(envelope_level(state.adsr), 0.0);
}

TEST_P(EnvelopeNode, CopyContinuesIdentically) {
  EnvelopeNodeState source = new_envelope_node_state(48000.0f, kDefaults, GetParam());
  // 300 frames run past the 240 frame attack, so the copy is taken during the decay.
  for (int i = 0; i < 300; ++i) envelope_gate_edge_update(source, 1.0f, kDefaults, false);
  EnvelopeNodeState destination = new_envelope_node_state(48000.0f, kDefaults, GetParam());
  copy_envelope_node(destination, source);
  for (int i = 0; i < 2000; ++i) {
    // The gate falls at step 1000, so the copied gate state is tested as well as the law.
    const float gate = i < 1000 ? 1.0f : 0.0f;
    ASSERT_EQ(envelope_gate_edge_update(destination, gate, kDefaults, false),
              envelope_gate_edge_update(source, gate, kDefaults, false));
  }
}

INSTANTIATE_TEST_SUITE_P(Laws, EnvelopeNode, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "binary64" : "binary32"; });

TEST(EnvelopeNodeBounds, TooFewValuesStop) {
  const std::array<float, 4> four{5.0f, 150.0f, 0.7f, 250.0f};
  // Construction needs only the four envelope settings. The fifth value, the level, is first read
  // by an update, so that is where four values fail; three already fail at construction.
  EnvelopeNodeState state = new_envelope_node_state(48000.0f, four, false);
  EXPECT_THROW(envelope_gate_edge_update(state, 1.0f, four, false), base::InternalError);
  EXPECT_THROW(new_envelope_node_state(48000.0f, std::span(four).first(3), false),
               base::InternalError);
}

}  // namespace
}  // namespace veltrane::synth
