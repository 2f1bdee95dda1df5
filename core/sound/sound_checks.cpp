/*
 * Compares two sealed sounds by structure and tries a sound's storage against a budget. The
 * structure check asks the programs first and walks the effect nodes only if those match; the walk
 * goes by position, so the same nodes in another order count as different. The budget check takes
 * trial reservations that end with the call, so a later real reservation can still fail.
 */
#include "core/sound/sound_checks.hpp"

#include <utility>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/sources/program_sources.hpp"

namespace veltrane::sound {
namespace {

bool effect_structure_equal(const fx::EffectDocument& a, const fx::EffectDocument& b) {
  if (a.output != b.output || a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const fx::EffectNodeSpec& x = a.nodes[i];
    const fx::EffectNodeSpec& y = b.nodes[i];
    if (x.id != y.id || !(x.kind == y.kind) || x.inputs.size() != y.inputs.size()) return false;
    for (std::size_t k = 0; k < x.inputs.size(); ++k) {
      if (x.inputs[k].source != y.inputs[k].source) return false;
    }
  }
  return true;
}

AuthoringError storage_error(storage::SynthesisStorageError error) {
  return AuthoringError{
      AuthoringError::Patch{synth::PatchDocumentError{synth::PatchDocumentError::Storage{error}}}};
}

}  // namespace

bool sound_structure_equal(const SealedSoundDocument& a, const SealedSoundDocument& b) {
  // A sound lacking its patch or effects equals nothing, not even itself. This also guards the
  // dereferences below.
  if (!a.patch() || !b.patch() || !a.effects() || !b.effects()) return false;
  return synth::compiled_programs_same_shape(*a.patch(), *b.patch()) &&
         effect_structure_equal(*a.effects(), *b.effects());
}

tl::expected<void, AuthoringError> sound_resource_fit(
    const std::shared_ptr<storage::SynthesisBudget>& budget, const SealedSoundDocument& sound) {
  if (!budget || !sound.patch()) return {};
  const synth::Program& program = *sound.patch();
  auto own = storage::try_reserve_synthesis_resources(budget, program.storage_size);
  if (!own) return tl::unexpected(storage_error(own.error()));
  // The sources as a fresh compile would build them, held beside the
  // program's own storage; both go back when this returns.
  const synth::Patch patch = program_patch(program);
  const synth::ProgramSourceSpecs specs{patch.wavetables, patch.spectra, patch.samples};
  auto plan = synth::plan_program_sources(specs, patch.nodes, nullptr, budget);
  if (plan) {
    // `own` is still held here, so both amounts must fit together: with 10 units free, a program
    // of 6 and sources of 5 are refused.
    auto sources = storage::try_reserve_synthesis_resources(budget, plan->size);
    if (!sources) return tl::unexpected(storage_error(sources.error()));
  }
  return {};
}

}  // namespace veltrane::sound
