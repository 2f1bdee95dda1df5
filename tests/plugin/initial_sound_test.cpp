/*
 * Builds the initial sound against a synthesis budget and compares it with the warm poly preset
 * and the passthrough effects; the budget must show retained bytes while the sound lives, and none
 * once it is gone.
 */
#include "app/plugin/initial/initial_sound.hpp"

#include <gtest/gtest.h>

#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::plugin {
namespace {

TEST(InitialSound, WarmPolyAtSchema36WithPassthroughEffectsChargedToTheBudget) {
  auto budget = storage::new_synthesis_budget(kInstanceBudgetLimits);
  {
    auto sound = build_initial_sound(budget);
    ASSERT_TRUE(sound.has_value());
    EXPECT_GE(sound->patch.schema_version, 36u);
    synth::Patch preset = synth::build_preset_modular_warm_poly();
    preset.schema_version = sound->patch.schema_version;
    EXPECT_EQ(sound->patch, preset);
    EXPECT_EQ(sound->effects, fx::effect_document_passthrough());
    EXPECT_GT(budget->retained().bytes, 0u);
  }
  // The inner scope has ended, so the sound has already been destroyed.
  EXPECT_EQ(budget->retained().bytes, 0u);
  EXPECT_FALSE(build_initial_sound(storage::new_synthesis_budget({1024, 1000000})).has_value());
}

}  // namespace
}  // namespace veltrane::plugin
