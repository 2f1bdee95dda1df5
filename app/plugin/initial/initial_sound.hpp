// The sound every new instance starts with, and the synthesis budget each
// instance (processor or controller) owns.
#pragma once

#include <memory>
#include <tl/expected.hpp>

#include "core/fx/graph/effect_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::plugin {

// 512 MiB and a million allocations per instance.
inline constexpr storage::ResourceLimits kInstanceBudgetLimits{536870912, 1000000};
// Older schemas lack features the host state relies on.
inline constexpr std::uint32_t kInitialSoundMinimumSchema = 36;

struct InitialSound {
  synth::Patch patch;
  fx::EffectDocument effects;
  synth::SharedProgram program;
};

// The warm poly preset at schema 36 or later with passthrough output
// effects, compiled against `budget`.
tl::expected<InitialSound, synth::PatchDocumentError> build_initial_sound(
    const std::shared_ptr<storage::SynthesisBudget>& budget);

}  // namespace veltrane::plugin
