// Every node kind through the instrument factory: each kind alone before
// the output is built and plays, the reconstructed FM operator and the
// moment-integrated wavetable too.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"
#include "tests/synth/runtime/every_kind_patches.hpp"

namespace veltrane::synth {
namespace {

// The spec takes its own clone because the tests build the same program twice, once without a
// budget and once with one. Two voices are asked for instead of 0, which would give the kind's
// default.
InstrumentSpec kinds_modular_spec(const SharedProgram& program) {
  return InstrumentSpec{ModularInstrumentSpec{program.clone()}, 2};
}

std::string kinds_case_name(NodeKindTag tag, bool wide) {
  return fmt::format("{} ({})", node_kind_tag_name(tag), wide ? "binary64" : "binary32");
}

TEST(ConstructInstrumentEveryKind, EachKindAloneIsBuiltAndPlays) {
  // The limits are bytes, then allocations: 16 GiB and 1,048,576. One budget serves every kind and
  // both precisions, so storage kept by one build would show in the check after its program.
  const auto budget = storage::new_synthesis_budget({1ull << 34, 1 << 20});
  for (const bool wide : {false, true}) {
    // Casting the index to a tag needs the enumerators to run from 0 without gaps.
    for (std::size_t k = 0; k < kNodeKindCount; ++k) {
      const auto tag = static_cast<NodeKindTag>(k);
      SCOPED_TRACE(kinds_case_name(tag, wide));
      const SharedProgram program = test::compile_or_fail(test::single_kind_patch(tag, wide));
      ASSERT_TRUE(program);
      // The null pointer builds without a budget, the second pass within the shared one.
      for (const auto& given : {std::shared_ptr<storage::SynthesisBudget>{}, budget}) {
        auto built =
            construct_instrument_within_budget(kinds_modular_spec(program), 48000.0, given, false);
        ASSERT_TRUE(built.has_value()) << instrument_construction_error_text(built.error());
        InstrumentSource& source = **built;
        std::array<float, 256> left{}, right{};
        {
          // The braces limit the real-time scope to playing; building the instrument and checking
          // the frames stay outside it.
          veltrane::test::RealTimeScope real_time;
          source.note_on(60, 0.0f, 1.0f);
          for (int block = 0; block < 4; ++block) source.render(left, right);
          source.note_off(60);
          source.render(left, right);
        }
        // Silence passes here: the samples only have to be finite, as the buffers stand after the
        // block that follows the note-off.
        for (std::size_t i = 0; i < left.size(); ++i) {
          ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "frame " << i;
        }
      }
      // Each pass destroys its instrument at the end of the loop body, so by now everything
      // reserved must be back.
      EXPECT_EQ(budget->retained(), storage::StorageSize{});
    }
  }
}

// A reconstructed FM operator and a moment20 wavetable are built within the
// budget and play, in both precisions; the wavetable through the staged,
// checked render with its cold twin.
TEST(ConstructInstrumentEveryKind, ReconstructedAndMomentSourcesAreBuiltAndPlay) {
  const auto budget = storage::new_synthesis_budget({1ull << 34, 1 << 20});
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "binary64" : "binary32");
    Patch reconstructed = test::single_kind_patch(NodeKindTag::FmOperator, wide);
    // The law is set before compiling and on the last node, so this relies on single_kind_patch
    // placing the tested kind at the back.
    reconstructed.nodes.back().phase_source_law = PhaseSourceLaw::Reconstructed20;
    Patch moment = test::single_kind_patch(NodeKindTag::Wavetable, wide);
    moment.nodes.back().phase_source_law = PhaseSourceLaw::Moment20;
    for (const Patch* patch : {&reconstructed, &moment}) {
      SCOPED_TRACE(patch == &moment ? "moment20 wavetable" : "reconstructed20 operator");
      const SharedProgram program = test::compile_or_fail(*patch);
      ASSERT_TRUE(program);
      for (const auto& given : {std::shared_ptr<storage::SynthesisBudget>{}, budget}) {
        auto built =
            construct_instrument_within_budget(kinds_modular_spec(program), 48000.0, given, false);
        ASSERT_TRUE(built.has_value()) << instrument_construction_error_text(built.error());
        InstrumentSource& source = **built;
        std::array<float, 256> left{}, right{};
        double energy = 0.0;
        {
          veltrane::test::RealTimeScope real_time;
          source.note_on(60, 0.0f, 1.0f);
          for (int block = 0; block < 4; ++block) {
            source.render(left, right);
            // The cast makes the product a double. Over 4 blocks of 256 frames, a sum above 1.0
            // means a mean square above 1/1024, an RMS level above about 0.031, so a silent source
            // fails.
            for (float v : left) energy += static_cast<double>(v) * v;
          }
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
          ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "frame " << i;
        }
        EXPECT_GT(energy, 1.0);
      }
      EXPECT_EQ(budget->retained(), storage::StorageSize{});
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
