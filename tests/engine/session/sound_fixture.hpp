// Sealed sounds for the session tests, compiled from a factory patch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::engine::test {

// A preset that fails to compile throws with the formatted error, so the test stops with the
// reason instead of using an empty result.
inline synth::SharedProgram warm_poly_program() {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  if (!program) throw std::runtime_error(synth::fmt_patch_document_error(program.error()));
  return std::move(*program);
}

// Seals a clone, so the caller keeps its program and can build several sounds from it. The effects
// are taken by value and moved in; left out, they default to the passthrough document.
inline std::shared_ptr<const sound::SealedSoundDocument> sealed_sound(
    const synth::SharedProgram& program,
    fx::EffectDocument effects = fx::effect_document_passthrough()) {
  auto document = sound::seal_sound_document(program.clone(), std::move(effects));
  if (!document) throw std::runtime_error(sound::fmt_authoring_error(document.error()));
  return std::make_shared<const sound::SealedSoundDocument>(std::move(*document));
}

}  // namespace veltrane::engine::test
