/*
 * Builds the initial sound against a synthesis budget and checks that its patch matches the warm
 * poly preset, that it has no effects, and that its memory is charged to the budget while it
 * lives. A budget of 1024 bytes must fail with a patch error.
 */
#include "core/sound/factory/initial_sound.hpp"

#include <gtest/gtest.h>

#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

TEST(InitialSound, WarmPolyAtSchema36SealedWithoutEffectsAndChargedToTheBudget) {
  auto budget = storage::new_synthesis_budget({536870912, 1000000});
  {
    auto sound = build_initial_sound(budget);
    ASSERT_TRUE(sound.has_value()) << fmt_authoring_error(sound.error());
    const synth::Patch patch = program_patch(*sound->patch());
    EXPECT_GE(patch.schema_version, 36u);
    synth::Patch preset = synth::build_preset_modular_warm_poly();
    // Copying the version over lets the comparison cover the rest of the patch.
    preset.schema_version = patch.schema_version;
    EXPECT_EQ(patch, preset);
    EXPECT_FALSE(sound->has_effects());
    EXPECT_EQ(*sound->effects(), fx::effect_document_passthrough());
    EXPECT_GT(budget->retained().bytes, 0u);
  }
  // The inner scope has destroyed the sound, so its charge must be gone.
  EXPECT_EQ(budget->retained().bytes, 0u);
}

TEST(InitialSound, TooSmallABudgetIsACompileError) {
  auto sound = build_initial_sound(storage::new_synthesis_budget({1024, 1000000}));
  ASSERT_FALSE(sound.has_value());
  EXPECT_TRUE(std::holds_alternative<AuthoringError::Patch>(sound.error().kind));
}

}  // namespace
}  // namespace veltrane::sound
