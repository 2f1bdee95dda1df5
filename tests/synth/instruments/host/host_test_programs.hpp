// Programs for the modular host and factory tests: the fixture patches
// and the base preset, compiled without a budget.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/compile/program_test_patches.hpp"
#include "tests/synth/instruments/host/fixture_patches.hpp"

namespace veltrane::synth::test {

inline SharedProgram compile_or_fail(const Patch& patch) {
  auto program = compile_patch(patch);
  if (!program) {
    ADD_FAILURE() << "patch does not compile: " << fmt_patch_document_error(program.error());
    return {};
  }
  return std::move(*program);
}

// A reconstructed FM operator mixed with an ordinary oscillator: its phase
// source reads the node resources' reconstruction tables and is heard 56
// frames late.
inline Patch reconstructed_fm_patch() { return late_fm_patch(); }

}  // namespace veltrane::synth::test
