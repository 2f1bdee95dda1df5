// The sound a new plug-in instance starts with: the modular warm poly preset,
// compiled against the instance's synthesis budget and sealed with the
// passthrough output effects. Processor and controller each build their own.
#pragma once

#include <memory>
#include <tl/expected.hpp>

#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::sound {

// Host states carry patches of this schema at least.
inline constexpr std::uint32_t kInitialSoundMinimumSchema = 36;

// A compile failure is the `Patch` variant; control side only.
tl::expected<SealedSoundDocument, AuthoringError> build_initial_sound(
    const std::shared_ptr<storage::SynthesisBudget>& budget);

}  // namespace veltrane::sound
