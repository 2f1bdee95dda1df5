// Questions asked of two sealed sounds, or of a sound and a budget, before a
// sound travels to the processor: whether only values separate them, and
// whether the budget could hold the sound's storage.
#pragma once

#include <memory>
#include <tl/expected.hpp>

#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::sound {

// True when the two sounds differ at most in values: their programs have
// the same shape (authored parameter, macro and global-control values aside)
// and their effect documents the same nodes, kinds, wiring and output
// (stored parameter values and input gains aside).
bool sound_structure_equal(const SealedSoundDocument& a, const SealedSoundDocument& b);

// Succeeds when the sound's storage (its program and the sources it would
// build) could be reserved from `budget` now; nothing stays reserved. A null
// budget holds anything.
tl::expected<void, AuthoringError> sound_resource_fit(
    const std::shared_ptr<storage::SynthesisBudget>& budget, const SealedSoundDocument& sound);

}  // namespace veltrane::sound
