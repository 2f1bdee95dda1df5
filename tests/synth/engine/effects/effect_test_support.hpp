// Small effect graphs and a real-time render for the engine's effect tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth::effect_test {

// input -> gain(level, pan), the gain as output.
inline fx::EffectDocument gain_document(double level, double pan = 0) {
  using P = fx::EffectParameterId;
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  doc.nodes.push_back(
      {1, fx::effect_kind(fx::EffectKindId::Gain), {{P::Level, level}, {P::Pan, pan}}, {{0, 1.0}}});
  doc.output = 1;
  return doc;
}

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};

// One block on the audio thread: it may neither allocate nor free.
inline Rendered render(SynthEngine& engine, std::size_t frames,
                       std::vector<TimedCommand> commands = {}) {
  Rendered out{std::vector<float>(frames), std::vector<float>(frames)};
  veltrane::test::AllocationCounter counter;
  {
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    EXPECT_TRUE(render_block(engine, out.left, out.right, commands).has_value());
  }
  EXPECT_TRUE(counter.untouched());
  return out;
}

}  // namespace veltrane::synth::effect_test
