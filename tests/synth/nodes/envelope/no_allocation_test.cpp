// Every step, edit, reset and restart of the envelopes runs on the audio
// thread: none may allocate or free.
#include <gtest/gtest.h>

#include <array>

#include "core/synth/nodes/envelope/contour.hpp"
#include "core/synth/nodes/envelope/envelope_law.hpp"
#include "core/synth/nodes/envelope/envelope_node.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

TEST(EnvelopesInRealTime, LawsAndNodeAllocateNothing) {
  for (bool binary64 : {false, true}) {
    VoiceEnvelopeLaw law = build_envelope_law(48000.0f, {5, 150, 0.7f, 250}, binary64);
    VoiceEnvelopeLaw other = build_envelope_law(48000.0f, {5, 150, 0.7f, 250}, binary64);
    const std::array<float, 5> values{2.0f, 50.0f, 0.5f, 20.0f, 1.0f};
    EnvelopeNodeState node = new_envelope_node_state(48000.0f, values, binary64);
    EnvelopeNodeState node_copy = new_envelope_node_state(48000.0f, values, binary64);
    // Declared after the laws and nodes, and so destroyed before them: building and destroying
    // them stays outside the watched part, in each pass of the loop.
    veltrane::test::RealTimeScope real_time;
    envelope_enter_attack(law);
    for (int i = 0; i < 2000; ++i) envelope_next(law);
    set_envelope_settings(law, {1, 10, 0.2f, 5});
    envelope_enter_release(law);
    // The new 5 ms release is 240 frames, so these steps also cover the change to Idle.
    for (int i = 0; i < 2000; ++i) envelope_next(law);
    copy_envelope_law(other, law);
    envelope_reset(law);
    start_note_envelope_node(node);
    // The flag is true on every call although the values stay the same, so the comparison of
    // settings runs each time. The gate falls halfway to bring in the release.
    for (int i = 0; i < 2000; ++i)
      envelope_gate_edge_update(node, i < 1000 ? 1.0f : 0.0f, values, true);
    copy_envelope_node(node_copy, node);
    reset_envelope_node(node);
  }
}

TEST(EnvelopesInRealTime, ContourAllocatesNothing) {
  std::array<float, 11> controls{0, 5, 0, 150, 0.7f, 250, 1, -1, 2, 0, 1};
  ContourEnvelopeState state = contour_envelope_new(48000.0, controls);
  // Constructed here so that only the assignment further down is watched.
  ContourEnvelopeState copy = state;
  veltrane::test::RealTimeScope real_time;
  contour_envelope_rearm(state, controls);
  for (int i = 0; i < 2000; ++i) contour_envelope_step(state, 1.0f, controls, true);
  // Changes a control between the runs, so the next step has a real edit to apply.
  controls[4] = 0.2f;
  for (int i = 0; i < 2000; ++i)
    contour_envelope_step(state, i < 1000 ? 1.0f : 0.0f, controls, true);
  copy = state;
  contour_envelope_reset(state);
}

}  // namespace
}  // namespace veltrane::synth
