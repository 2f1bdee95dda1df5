// Patch compilation: the single entry point that turns an authored patch into
// a shared, immutable program, or refuses it with its first defect. A
// compilation that succeeds has reserved, in one step and against the budget
// when one is given, every byte and allocation the program and the sources
// it prepared will hold. Control side only; may run on several threads at
// once on different patches.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/asset_claims.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::synth {

// The per-voice work of one output frame, stored in the program for the
// engine's work budget.
using WorkModel = GraphWork;

// The work model of a patch from its planned nodes (without the timing
// table's share, which compilation adds).
WorkModel build_program_work_model(const Patch& patch, std::span<const PlannedNode> nodes);

// `previous` (optional) is the program being replaced, whose identical
// sources may be shared; `budget` (optional) is what the program's storage
// is reserved from. Without a budget nothing is reserved.
tl::expected<SharedProgram, PatchDocumentError> compile_patch(
    const Patch& patch, const PreviousProgramSources* previous = nullptr,
    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr);

// Decodes patch JSON text (a decoding failure is returned unchanged), then
// compiles it with the same optional inputs.
tl::expected<SharedProgram, PatchDocumentError> load_patch_json_and_compile(
    std::string_view text, const PreviousProgramSources* previous = nullptr,
    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr);

}  // namespace veltrane::synth
