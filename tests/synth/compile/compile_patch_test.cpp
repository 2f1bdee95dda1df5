/*
 * Compiles whole patches and checks the resulting program: its canonical dump, its storage
 * accounting, its timing and work figures, and its asset sharing. Most tests go through
 * compiled(), which needs success, or refusal(), which gives the error text. Budget tests compare
 * the retained total while a program is alive with the total after its scope ends, so the braces
 * around programs are part of the test. Sharing tests hand previous_sources() of one program to
 * the next compile and then compare pointers.
 */
#include "core/synth/compile/compile_patch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/synth/compile/program_dump.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "platform/cpu/float_control.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageSize;
using D = GraphWorkDimension;

// Returns the program or ends the process. ADD_FAILURE only records the failure, and there is no
// program to return after it, so the abort keeps callers from dereferencing an empty result.
SharedProgram compiled(const Patch& patch,
                       const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr) {
  auto program = compile_patch(patch, nullptr, budget);
  if (!program) {
    ADD_FAILURE() << fmt_patch_document_error(program.error());
    std::abort();
  }
  return std::move(*program);
}

// Gives an empty string when the patch compiles, so comparing with an error text also fails on an
// unexpected success.
std::string refusal(const Patch& patch,
                    const std::shared_ptr<storage::SynthesisBudget>& budget = nullptr) {
  const auto program = compile_patch(patch, nullptr, budget);
  return program ? std::string() : fmt_patch_document_error(program.error());
}

TEST(CompilePatch, DocumentOrderDoesNotChangeTheProgram) {
  for (const Patch& patch : {test::voice_patch(), test::maximal_patch(), test::late_fm_patch()}) {
    SCOPED_TRACE(patch.name);
    const auto reference = canonical_program_dump(*compiled(patch));
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const Patch reordered = test::shuffled(patch, seed);
      // A shuffle that left the patch as it was would make the dump comparison below prove
      // nothing.
      ASSERT_NE(reordered, patch);
      EXPECT_EQ(canonical_program_dump(*compiled(reordered)), reference) << seed;
    }
  }
}

// Guards the tests that compare dumps for equality: a dump that left out gain, macro names or
// cable scales would let them pass wrongly.
TEST(CompilePatch, DumpSeesEveryEdit) {
  const auto reference = canonical_program_dump(*compiled(test::voice_patch()));
  Patch louder = test::voice_patch();
  louder.voice.gain = 0.5f;
  Patch renamed = test::voice_patch();
  renamed.macros[0].name = "Dark";
  Patch rescaled = test::voice_patch();
  rescaled.cables[0].scale = MappingValue::binary32(0.75f);
  for (const Patch& edited : {louder, renamed, rescaled}) {
    EXPECT_NE(canonical_program_dump(*compiled(edited)), reference);
  }
}

TEST(CompilePatch, LegacySchemaCompilesToTheCurrentProgram) {
  Patch legacy = test::voice_patch();
  legacy.schema_version = 26;
  const SharedProgram program = compiled(legacy);
  // The patch says 26 but the program carries 27, and the dump must match the one from the
  // unmodified voice patch.
  EXPECT_EQ(program->schema_version, 27u);
  EXPECT_EQ(canonical_program_dump(*program),
            canonical_program_dump(*compiled(test::voice_patch())));
}

TEST(CompilePatch, BudgetedCompileReservesTheCompleteProgram) {
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  for (const Patch& patch : {test::voice_patch(), test::maximal_patch(), test::late_fm_patch()}) {
    SCOPED_TRACE(patch.name);
    {
      // The inner scope ends the program's life before the last check, which expects its whole
      // reservation to be returned.
      const SharedProgram program = compiled(patch, budget);
      // Asset-free patches claim nothing, so the program holds it all.
      EXPECT_EQ(budget->retained(), program->storage_size);
      EXPECT_TRUE(program->arrays_reservation.is_budgeted());
      // One allocation of the program's total lies outside the arrays reservation, hence the + 1.
      EXPECT_EQ(program->arrays_reservation.size().allocations + 1,
                program->storage_size.allocations);
    }
    EXPECT_EQ(budget->retained(), StorageSize{});
  }
}

TEST(CompilePatch, BudgetOneByteShortRefusesAndLeavesTheTotals) {
  // The need is measured on a compile without a budget, so storage_size has to be the same figure
  // on both routes.
  const StorageSize needed = compiled(test::voice_patch())->storage_size;
  const StorageSize baseline{1000, 3};
  const struct {
    const char* name;
    storage::ResourceLimits limits;
  } cases[] = {
      {"bytes", {baseline.bytes + needed.bytes - 1, 1000000}},
      {"allocations", {536870912, baseline.allocations + needed.allocations - 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = storage::new_synthesis_budget(c.limits);
    // This reservation must stay alive through the compile. It makes the limit depend on what is
    // already held, and it gives a non-zero total that the refused compile has to restore.
    auto held = storage::try_reserve_synthesis_resources(budget, baseline);
    ASSERT_TRUE(held);
    EXPECT_EQ(refusal(test::voice_patch(), budget), "synthesis memory budget exceeded");
    EXPECT_EQ(budget->retained(), baseline);
  }
  // Exactly enough passes.
  auto exact = storage::new_synthesis_budget({needed.bytes, needed.allocations});
  EXPECT_TRUE(compile_patch(test::voice_patch(), nullptr, exact));
}

TEST(CompilePatch, WithoutBudgetNothingIsReserved) {
  const SharedProgram program = compiled(test::voice_patch());
  EXPECT_FALSE(program->arrays_reservation.is_budgeted());
  EXPECT_FALSE(program->claims_reservation.is_budgeted());
  EXPECT_EQ(program->arrays_reservation.size(), StorageSize{});
}

TEST(CompilePatch, DefectsAreReturnedAsValues) {
  Patch cycle = test::late_fm_patch();
  // The two cables run from node 3 to node 2 and back again, closing a loop with no delay in it.
  cycle.cables.push_back(test::cable(3, 0, 2, 0));
  cycle.cables.push_back(test::cable(2, 0, 3, 2));
  EXPECT_EQ(refusal(cycle),
            "invalid modular patch: zero-delay feedback; insert UnitDelay in every feedback "
            "cycle");
  Patch no_output = test::voice_patch();
  no_output.output = 99;
  EXPECT_EQ(refusal(no_output), "invalid modular patch: missing node 99");
}

TEST(CompilePatch, JsonDecodingErrorsPassThroughUnchanged) {
  // The inputs range from no text at all to a well-formed object that lacks most of a patch; for
  // each, the combined call must return the very error the decoder gives alone.
  for (const std::string_view text : {"", "{", "[]", "{\"schema_version\": 27}"}) {
    const auto decoded = decode_patch_json(text);
    ASSERT_FALSE(decoded);
    const auto result = load_patch_json_and_compile(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), decoded.error());
  }
  // The good path goes through the encoder and must end in the same dump as compiling the patch
  // directly.
  const auto encoded = encode_patch_json(test::voice_patch());
  ASSERT_TRUE(encoded);
  const auto program = load_patch_json_and_compile(*encoded);
  ASSERT_TRUE(program);
  EXPECT_EQ(canonical_program_dump(**program),
            canonical_program_dump(*compiled(test::voice_patch())));
}

TEST(CompilePatch, TimingTableGivesLatencyAndWork) {
  const SharedProgram late = compiled(test::late_fm_patch());
  ASSERT_NE(late->timing(), nullptr);
  EXPECT_EQ(late->latency_ticks(), 1792u);
  EXPECT_EQ(late->timing()->ring_period, 64u);

  // Four nodes, a reconstructed fm operator (3878), the phase-law term
  // (8 + 0 + 4) and the timing table's 3 steps.
  EXPECT_EQ(late->work_model[D::NodeEvaluations], 4u + 3878 + 12 + 3);
  EXPECT_EQ(late->work_model[D::FmSteps], 32u);

  Patch doubled = test::late_fm_patch();
  doubled.quality = RenderQuality::X2;
  const SharedProgram twice = compiled(doubled);
  // At X2 the nodes, the operator and the timing steps count twice: 2 * 3882 = 7764, and 16 + 158
  // + 4 + 6 brings it to 7948. GraphSamples goes from 1 to 2 in step.
  EXPECT_EQ(twice->work_model[D::NodeEvaluations], 2 * (4u + 3878) + 16 + 158 + 4 + 2 * 3);
  EXPECT_EQ(twice->work_model[D::GraphSamples], 2u);

  // This patch has timing but no gate channel, so the base is empty and not 0; 0 is a real
  // position, as the next program shows.
  EXPECT_EQ(late->gate_channel_base(), std::nullopt);
  Patch gated = test::minimal_patch(kNewestSchemaVersion);
  gated.nodes.push_back(test::reconstructed_fm(1));
  gated.nodes.push_back(test::node_of(3, NodeKindTag::SampleHold));
  gated.cables = {test::cable(1, 0, 3, 0), test::cable(3, 0, 0, 0)};
  const SharedProgram gate = compiled(gated);
  // No delayed signal, so the gate's ring comes first.
  EXPECT_EQ(gate->gate_channel_base(), 0u);
  EXPECT_EQ(gate->timing()->total_storage, 64u);

  const SharedProgram plain = compiled(test::voice_patch());
  // A patch without reconstruction has no timing table, and its latency is then empty, not zero.
  // Callers have to test for both.
  EXPECT_EQ(plain->timing(), nullptr);
  EXPECT_EQ(plain->latency_ticks(), std::nullopt);
}

TEST(CompilePatch, WorkModelCountsNodesCablesAndSlots) {
  Patch patch = test::minimal_patch(kNewestSchemaVersion);
  test::make_fully_binary64(patch);
  patch.nodes.push_back(test::node_of(1, NodeKindTag::SyncOscillator));
  patch.cables = {test::cable(1, 0, 0, 0)};
  const SharedProgram program = compiled(patch);
  EXPECT_EQ(program->work_model[D::GraphSamples], 1u);
  EXPECT_EQ(program->work_model[D::NodeEvaluations], 2u + 34);
  EXPECT_EQ(program->work_model[D::CableEvaluations], 1u);
  // The slots are counted from the compiled nodes. Each node holds its values in a variant over
  // the numeric domains, so the visit takes the size whichever one is active.
  std::uint64_t slots = 0;
  for (const ExecutableNode& node : program->nodes()) {
    slots += std::visit([](const auto& values) { return values.size(); }, node.parameter_values);
  }
  EXPECT_EQ(program->work_model[D::ParameterSlots], slots);
}

TEST(CompilePatch, ProgramViewsReadTheCompiledPatch) {
  const SharedProgram program = compiled(test::voice_patch());
  ASSERT_EQ(program->node_count(), 6u);
  // output_index is a position in nodes(), while 0 is the id of the node found there; the two must
  // not be mixed up.
  EXPECT_EQ(program->nodes()[program->totals.output_index].id, 0u);
  EXPECT_EQ(program->totals.largest_input_count, 4u);
  EXPECT_TRUE(program->input_connected(3, 1));
  EXPECT_FALSE(program->input_connected(1, 0));
  EXPECT_TRUE(program->equal_temperament_at_440());
  EXPECT_NEAR(program->key_frequency(69), 440.0, 1e-9);
  EXPECT_EQ(program->mono(), nullptr);
  ASSERT_EQ(program->macros().size(), 1u);
  const auto routes = program->macros()[0].routes.span();
  ASSERT_EQ(routes.size(), 2u);
  // Routes of one macro come out in ascending node index.
  EXPECT_LT(routes[0].node_index, routes[1].node_index);
  EXPECT_EQ(program->execution_order().size(), 6u);
  const PreviousProgramSources previous = program->previous_sources();
  EXPECT_TRUE(previous.specs.wavetables.empty());
  // The view points into the program itself, so the program has to outlive whatever uses its
  // previous sources.
  EXPECT_EQ(previous.prepared, &program->sources);
  EXPECT_EQ(locate_compiled_parameter(*program, 2, ParameterId::fixed(ParameterKind::Cutoff)),
            (CompiledParameterLocation{2, 0}));
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

// A wavetable oscillator reading one sine frame.
Patch wavetable_patch() {
  Patch patch = test::minimal_patch();
  patch.name = "Table";
  NodeSpec table = test::node_of(1, NodeKindTag::Wavetable);
  // The 9 must match the identity of the bank pushed below, as a node naming an absent bank is
  // refused.
  table.kind.payload = NodeKind::Wavetable{9};
  patch.nodes.push_back(table);
  patch.cables = {test::cable(1, 0, 0, 0)};
  patch.wavetables.push_back(test::sine_wavetable(9));
  return patch;
}

TEST(CompilePatch, SourcesAreClaimedAndSharedWithTheNextProgram) {
  const SharedProgram first = compiled(wavetable_patch());
  ASSERT_EQ(first->sources.wavetables.size(), 1u);
  ASSERT_NE(first->sources.wavetables[0], nullptr);
  EXPECT_EQ(first->sources.mixtures.size(), 1u);

  // first stays alive across the second compile, because previous refers to its specs and prepared
  // sources.
  const PreviousProgramSources previous = first->previous_sources();
  ASSERT_EQ(previous.specs.wavetables.size(), 1u);
  const auto second = compile_patch(wavetable_patch(), &previous);
  ASSERT_TRUE(second);
  // Equal pointers show that the bank was shared and not prepared a second time.
  EXPECT_EQ((*second)->sources.wavetables[0], first->sources.wavetables[0]);
}

TEST(CompilePatch, BudgetedCompileReservesTheProgramAndItsClaims) {
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  const Patch patch = wavetable_patch();
  // Planned separately just to learn the size. Planning reserves nothing, so it does not disturb
  // the totals compared below.
  const auto claim = plan_patch_assets(patch, nullptr, budget);
  ASSERT_TRUE(claim);
  const StorageSize claims = claim->storage();
  EXPECT_GT(claims.bytes, 0u);
  {
    const SharedProgram program = compiled(patch, budget);
    EXPECT_EQ(budget->retained(),
              (StorageSize{program->storage_size.bytes + claims.bytes,
                           program->storage_size.allocations + claims.allocations}));
    // The prepared payloads keep the claims' part; the program keeps its own.
    EXPECT_EQ(program->claims_reservation.size(), StorageSize{});
  }
  EXPECT_EQ(budget->retained(), StorageSize{});
}

// The asset queries on a compiled program: its payload bytes, and its pool
// membership from its assets, its shared cell and its arrays.
TEST(CompilePatch, ProgramAnswersItsAssetQueries) {
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  // Both pools have the same limits, so the Foreign result below shows that membership depends on
  // the pool object and not on its settings.
  auto other = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  const SharedProgram budgeted = compiled(wavetable_patch(), budget);
  EXPECT_GT(wavetable_payload_bytes(*budgeted), 0u);
  EXPECT_EQ(wavetable_payload_bytes(*budgeted), wavetable_payload_bytes(budgeted->sources));
  EXPECT_EQ(spectral_payload_bytes(*budgeted), 0u);
  EXPECT_EQ(match_prepared_assets(budgeted, budget.get()), PreparedAssetMatch::SameGeneration);
  EXPECT_EQ(match_prepared_assets(budgeted, other.get()), PreparedAssetMatch::Foreign);
  const SharedProgram unbudgeted = compiled(wavetable_patch());
  EXPECT_EQ(match_prepared_assets(unbudgeted, budget.get()), PreparedAssetMatch::Foreign);
  EXPECT_TRUE(check_mixture_float_environment(*budgeted).has_value());
}

// The same oscillator read by the moment20 law, which came with schema 33.
Patch moment_wavetable_patch() {
  Patch patch = wavetable_patch();
  patch.schema_version = 33;
  // wavetable_patch appends its oscillator last, so back() is the wavetable node and not the
  // Output.
  patch.nodes.back().phase_source_law = PhaseSourceLaw::Moment20;
  return patch;
}

// Follows one patch through an unbudgeted compile, a budgeted one, a recompile that shares its
// sources, a changed float environment and a budget that is too small.
TEST(CompilePatch, Moment20WavetablesCompileWithTheirMixtureOnBothRoutes) {
  const SharedProgram unbudgeted = compiled(moment_wavetable_patch());
  ASSERT_EQ(unbudgeted->sources.mixtures.size(), 1u);
  ASSERT_NE(unbudgeted->sources.mixtures[0], nullptr);
  EXPECT_NE(unbudgeted->sources.mixtures[0]->mixture, nullptr);

  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  const Patch patch = moment_wavetable_patch();
  {
    const auto claim = plan_patch_assets(patch, nullptr, budget);
    ASSERT_TRUE(claim);
    const SharedProgram first = compiled(patch, budget);
    EXPECT_EQ(budget->retained(),
              (StorageSize{first->storage_size.bytes + claim->storage().bytes,
                           first->storage_size.allocations + claim->storage().allocations}));
    const auto& mixture = first->sources.mixtures[0];
    ASSERT_NE(mixture, nullptr);
    // The mixture holds its own reservation in the pool, which is why its bytes stay retained for
    // as long as some program shares it.
    EXPECT_EQ(mixture->storage_reservation->budget(), budget);
    EXPECT_EQ(match_prepared_assets(first, budget.get()), PreparedAssetMatch::SameGeneration);

    // An unchanged recompile shares the bank and the mixture and plans nothing.
    const PreviousProgramSources previous = first->previous_sources();
    const auto replan = plan_patch_assets(patch, &previous, budget);
    ASSERT_TRUE(replan);
    // With everything found in the previous program, the claim has nothing left to prepare and its
    // storage is zero.
    EXPECT_EQ(replan->storage(), StorageSize{});
    const auto second = compile_patch(patch, &previous, budget);
    ASSERT_TRUE(second) << fmt_patch_document_error(second.error());
    EXPECT_EQ((*second)->sources.wavetables[0], first->sources.wavetables[0]);
    EXPECT_EQ((*second)->sources.mixtures[0], mixture);

    EXPECT_TRUE(check_mixture_float_environment(*first).has_value());
    cpu::FloatControlState flushing;
    flushing.flush_to_zero = true;
    // Flush-to-zero lasts until the end of this block. The check just before ran in the normal
    // environment and passed, so the refusal below comes from this setting alone; the compile
    // after the block runs with the old state restored.
    const cpu::ScopedFloatControl scope(flushing);
    const auto refused = check_mixture_float_environment(*first);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "wavetable mixture preparation: UnsupportedArithmetic");
  }
  EXPECT_EQ(budget->retained(), StorageSize{});

  // A budget too small for the mixture refuses before anything is built.
  const auto claim = plan_patch_assets(patch, nullptr, budget);
  ASSERT_TRUE(claim);
  // Half of the claims' bytes cannot hold the assets, while a million allocations rules out a
  // refusal for that reason.
  auto small = storage::new_synthesis_budget({claim->storage().bytes / 2, 1000000});
  const auto refused = compile_patch(patch, nullptr, small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_patch_document_error(refused.error()), "synthesis memory budget exceeded");
  EXPECT_EQ(small->retained(), StorageSize{});
}

}  // namespace
}  // namespace veltrane::synth
