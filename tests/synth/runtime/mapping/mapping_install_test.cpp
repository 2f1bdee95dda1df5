/*
 * Prepares a mapping install from two compiled programs and commits it into a running host,
 * checking both halves. Control goes from compiling to prepare_mapping_install, then to the host's
 * preflight_mapping_install and install_mapping. The record made in between fits only a host with
 * the same running program, voice count, rate, budget and staged storage. A commit swaps contents
 * with the record, which then holds the displaced programs, plans and claims until it is
 * destroyed. The cases cover rate normalisation, refusal codes, budget accounting, allocation-free
 * commits and equality with a live edit.
 */
#include "core/synth/runtime/mapping/mapping_install.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"

namespace veltrane::synth {
namespace {

// The fixture hosts are built at this rate and their records are prepared for it. The two must
// agree: a record prepared for 44100 is refused with code 7.
constexpr float kRate = 48000.0f;
// Addresses the cutoff by the node's id in the patch, not by an index into the compiled program.
// cutoff_node and cutoff_slot do that translation.
const ParameterKey kCutoff{2, ParameterId::fixed(ParameterKind::Cutoff)};

// Saw -> ladder -> output with a macro on the cutoff and the saw modulating
// the ladder's cutoff, so that every voice has a binding to exchange.
Patch base_patch() {
  Patch patch = test::fixture_with_macro();
  // Replaces the whole list, so modulations[0] is the one entry. The wiring test changes its scale
  // and is refused.
  patch.modulations = {test::modulation(1, 0, 2, ParameterKind::Cutoff, 100.0f)};
  return patch;
}

// Changes one parameter value and leaves nodes, cables and scales alone, which is what lets the
// result install over base_patch. Position 2 in the node list and the id in kCutoff have to mean
// the same node, because the live edit further down uses the id for what is written here by
// position.
Patch with_cutoff(float hz) {
  Patch patch = base_patch();
  parameter_values_set(patch.nodes[2].parameters, kCutoff.parameter, ParameterValue::binary32(hz));
  return patch;
}

// Compiles against the given budget, so the program counts as admitted to it and its storage shows
// up in retained(). On a compile error it records a test failure and returns an empty handle, so
// callers assert the handle before they use it.
SharedProgram compile_in(const Patch& patch,
                         const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto program = compile_patch(patch, nullptr, budget);
  if (!program) {
    ADD_FAILURE() << "patch does not compile: " << fmt_patch_document_error(program.error());
    return {};
  }
  return std::move(*program);
}

// Folds both outcomes into one string, so comparing with an expected refusal also fails legibly
// when preparation succeeded: the text is then "prepared".
std::string_view refusal_text(
    const tl::expected<std::unique_ptr<PreparedMappingInstall>, MappingContinuationError>& r) {
  return r ? std::string_view("prepared") : error_text(r.error());
}

// --- Preparation ---------------------------------------------------------------

struct RateCase {
  // A float, because the request may be infinite or NaN, while the prepared rate is a whole
  // number.
  float requested;
  std::uint32_t prepared;
};

// Infinity and NaN fall back to 48000. Finite requests are held within 8000 to 384000 and lose
// their fraction: 7000 gives 8000, 500000 gives 384000 and 44100.4 gives 44100.
TEST(PrepareMappingInstall, NormalisesTheSampleRate) {
  const SharedProgram running = test::compile_or_fail(base_patch());
  const SharedProgram next = test::compile_or_fail(with_cutoff(900.0f));
  ASSERT_TRUE(running && next);
  const RateCase cases[] = {
      {std::numeric_limits<float>::infinity(), 48000},
      {std::numeric_limits<float>::quiet_NaN(), 48000},
      {7000.0f, 8000},
      {44100.4f, 44100},
      {500000.0f, 384000},
      {96000.0f, 96000},
  };
  for (const RateCase& c : cases) {
    // With a null budget nothing has to be admitted. Programs from the same helper are refused as
    // soon as a budget is passed, as RefusesProgramsNotAdmittedToTheBudget shows.
    auto install = prepare_mapping_install(running, next, c.requested, 4, false, nullptr);
    ASSERT_TRUE(install.has_value()) << c.requested;
    EXPECT_EQ((*install)->sample_rate, c.prepared) << c.requested;
  }
}

// Parameter and macro values may differ between the two programs, but the node list, node kinds,
// cable scales and modulation scales may not. Voices go on sounding across an install, so the
// state they hold has to fit the new program node by node.
TEST(PrepareMappingInstall, RefusesProgramsOfAnotherShapeOrWiring) {
  const SharedProgram running = test::compile_or_fail(base_patch());
  ASSERT_TRUE(running);
  Patch extra_node = base_patch();
  // No cable is added for this node, so its presence alone is enough for the refusal.
  extra_node.nodes.push_back(test::node_of(9, NodeKindTag::Constant));
  Patch other_kind = base_patch();
  // The node keeps id 1 and the cables around it, while its kind changes.
  other_kind.nodes[1] = test::node_of(1, NodeKindTag::Noise);
  Patch other_scale = base_patch();
  // A scale counts as wiring and not as a value: the same nodes and cables with one scale at 0.5
  // are refused.
  other_scale.cables[0].scale = MappingValue::binary32(0.5f);
  Patch other_depth = base_patch();
  other_depth.modulations[0].scale = MappingValue::binary32(50.0f);
  for (const Patch& patch : {extra_node, other_kind, other_scale, other_depth}) {
    const SharedProgram next = test::compile_or_fail(patch);
    ASSERT_TRUE(next);
    const auto refused = prepare_mapping_install(running, next, kRate, 4, false, nullptr);
    EXPECT_EQ(refusal_text(refused),
              "mapping continuation belongs to a different installed source");
  }
}

TEST(PrepareMappingInstall, RefusesProgramsNotAdmittedToTheBudget) {
  // The limits are bytes first, then allocations: 2^32 bytes and 2^20 allocations. That leaves
  // ample room, so the refusal comes from admission and not from size.
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  const SharedProgram running = test::compile_or_fail(base_patch());
  const SharedProgram next = test::compile_or_fail(with_cutoff(900.0f));
  ASSERT_TRUE(running && next);
  const auto refused = prepare_mapping_install(running, next, kRate, 4, false, budget);
  EXPECT_EQ(refusal_text(refused),
            "compiled patch and document have not been admitted to this resource pool");
  // A refusal leaves no charge behind, not even a partial one.
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

TEST(PrepareMappingInstall, ReservesExactlyWhatItBuildsAndGivesItBack) {
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  const SharedProgram running = compile_in(base_patch(), budget);
  const SharedProgram next = compile_in(with_cutoff(900.0f), budget);
  ASSERT_TRUE(running && next);
  // Both programs are already charged at this point, so the record's own cost is measured as the
  // difference from this baseline.
  const storage::StorageSize programs = budget->retained();
  const std::array updates{
      AuthoredControlUpdate::parameter(2, kCutoff.parameter, ParameterValue::binary32(800.0f))};
  for (const bool staged : {false, true}) {
    {
      // The record lives only in this inner block. Its destruction returns the charge before
      // retained() is compared with the baseline, and the second pass starts from the same state
      // as the first.
      auto install = prepare_mapping_install(running, next, kRate, 6, staged, budget, updates);
      ASSERT_TRUE(install.has_value()) << refusal_text(install);
      const PreparedMappingInstall& record = **install;
      // Staged storage holds a second set of voices, so a staged record carries a copy for both
      // sets: 6 voices give 6 copies unstaged and 2 x 6 = 12 staged.
      EXPECT_EQ(record.voice_copies.size(), staged ? 12u : 6u);
      // The single modulation targets one node, so one node has a plan to exchange, however many
      // voices there are.
      EXPECT_EQ(record.planned_nodes.size(), 1u);
      EXPECT_EQ(record.reserved(), record.built());
      const storage::StorageSize retained = budget->retained();
      EXPECT_EQ(retained.bytes, programs.bytes + record.reserved().bytes);
      EXPECT_EQ(retained.allocations, programs.allocations + record.reserved().allocations);
    }
    EXPECT_EQ(budget->retained(), programs);
  }
}

// The cost is measured first in a roomy budget, then the same work is repeated with a limit one
// byte short. Had the programs taken 5000 bytes and the record 1000, the limit would be 5999: the
// programs fit and the record does not.
TEST(PrepareMappingInstall, ATooSmallBudgetRefusesAndKeepsItsUsage) {
  storage::StorageSize needed;
  storage::StorageSize programs;
  {
    const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
    const SharedProgram running = compile_in(base_patch(), budget);
    const SharedProgram next = compile_in(with_cutoff(900.0f), budget);
    ASSERT_TRUE(running && next);
    programs = budget->retained();
    auto install = prepare_mapping_install(running, next, kRate, 4, false, budget);
    ASSERT_TRUE(install.has_value());
    // Copied out, because the record and its budget are gone when this block ends.
    needed = (*install)->reserved();
  }
  const auto budget = storage::new_synthesis_budget({programs.bytes + needed.bytes - 1, 1 << 20});
  const SharedProgram running = compile_in(base_patch(), budget);
  const SharedProgram next = compile_in(with_cutoff(900.0f), budget);
  ASSERT_TRUE(running && next);
  // The margin of one byte only means something if the second compilation is charged exactly like
  // the first.
  ASSERT_EQ(budget->retained(), programs);
  const auto refused = prepare_mapping_install(running, next, kRate, 4, false, budget);
  EXPECT_EQ(refusal_text(refused), "synthesis memory budget exceeded");
  EXPECT_EQ(budget->retained(), programs);
}

// --- Installation on a running host ------------------------------------------

class RunningHost : public ::testing::Test {
 protected:
  // Leaves a four-voice host with key 57 held and one block already rendered, so an install meets
  // a sounding voice. It replaces the programs and the host, which is why a test may call it again
  // to start over.
  void SetUp() override {
    running_ = test::compile_or_fail(base_patch());
    next_ = test::compile_or_fail(with_cutoff(900.0f));
    ASSERT_TRUE(running_ && next_);
    // The host receives its own handle through clone, so running_ stays valid for prepare and for
    // comparing program addresses.
    host_ = build_modular_host(running_.clone(), kRate, 4);
    host_->note_on(57, 0.0f, 0.8f);
    render();
  }

  // Prepares against whatever running_ and next_ hold at the time of the call, so a test can
  // replace next_ first. A refusal records a failure and yields null, hence the assertions on the
  // pointer in the callers.
  std::unique_ptr<PreparedMappingInstall> prepare(
      std::span<const AuthoredControlUpdate> updates = {}, bool staged = false) {
    auto install = prepare_mapping_install(running_, next_, kRate, 4, staged, nullptr, updates);
    EXPECT_TRUE(install.has_value()) << refusal_text(install);
    return install ? std::move(*install) : nullptr;
  }

  // Clears both buffers first, so they hold nothing but this block, and returns the largest
  // magnitude of the left channel. Tests also read left_ and right_ directly afterwards.
  float render() {
    left_.fill(0.0f);
    right_.fill(0.0f);
    host_->render(left_, right_);
    float peak = 0.0f;
    for (float sample : left_) peak = std::max(peak, std::abs(sample));
    return peak;
  }

  // Resolves against the program the host holds at the moment, which an install changes. The
  // lookup is dereferenced directly, so the program must contain the cutoff.
  std::size_t cutoff_node() const {
    return locate_compiled_parameter(host_->program(), kCutoff.node, kCutoff.parameter)->node_index;
  }
  std::size_t cutoff_slot() const {
    return locate_compiled_parameter(host_->program(), kCutoff.node, kCutoff.parameter)->slot;
  }

  SharedProgram running_;
  SharedProgram next_;
  std::unique_ptr<ModularHostInstrument> host_;
  std::array<float, 256> left_{};
  std::array<float, 256> right_{};
};

TEST_F(RunningHost, AHeldNoteSoundsOnAndTakesTheNewValueWithoutAllocating) {
  auto install = prepare();
  ASSERT_TRUE(install);
  // Kept as a bare address for identity checks after the swap; running_ keeps the program itself
  // alive.
  const Program* old_program = running_.get();
  const ParameterValue before = host_->effective_value(cutoff_node(), cutoff_slot());
  {
    // Preparation lies before this scope and the record's destruction after it, so memory is
    // obtained and released outside the commit. Inside it, preflight and install may only exchange
    // what already exists.
    veltrane::test::AllocationCounter counter;
    veltrane::test::RealTimeScope real_time;
    // Preflight gives the same answer as the install but commits nothing, so the install that
    // follows can still succeed.
    EXPECT_EQ(host_->preflight_mapping_install(*install), kMappingInstallInstalled);
    EXPECT_EQ(host_->install_mapping(*install), kMappingInstallInstalled);
    EXPECT_TRUE(counter.untouched());
  }
  EXPECT_TRUE(install->committed);
  EXPECT_EQ(&host_->program(), next_.get());
  // The silent voices change over as well as the held one, so the next note cannot start on the
  // old program.
  for (const ModularVoice& voice : host_->pool().voices())
    EXPECT_EQ(voice.program.get(), next_.get());
  // The record holds what the commit displaced.
  EXPECT_EQ(install->slot_programs[0].get(), old_program);
  for (const MappingVoiceCopy& copy : install->voice_copies) {
    EXPECT_EQ(copy.program.get(), old_program);
  }
  const ParameterValue after = host_->effective_value(cutoff_node(), cutoff_slot());
  // A macro also acts on the cutoff, so the effective value need not be 900; it only has to move.
  EXPECT_NE(before.widened(), after.widened());
  EXPECT_TRUE(host_->is_key_sounding(57));
  EXPECT_GT(render(), 0.0f);
  // Every voice's overlay gave its old binding back: it points into the
  // plans the host retired, which the record now holds.
  const std::size_t node = install->planned_nodes[0];
  for (const MappingVoiceCopy& copy : install->voice_copies) {
    ASSERT_EQ(copy.bindings.size(), 1u);
    EXPECT_EQ(copy.bindings[0], &install->modulation_plans[node]);
  }
  for (const ModularVoice& voice : host_->pool().voices()) {
    ASSERT_TRUE(voice.nodes[node].modulation.has_value());
    // A voice still pointing at a plan in the record would be left with a dangling pointer once
    // the record is dropped below.
    EXPECT_NE(voice.nodes[node].modulation->plan, &install->modulation_plans[node]);
  }
  // Destroys the displaced plans while the note is held; the next render has to work without them.
  install.reset();
  EXPECT_GT(render(), 0.0f);
}

Patch with_macro_value(float value) {
  Patch patch = base_patch();
  patch.macros[0].value = MappingValue::binary32(value);
  return patch;
}

// Installing an edited program sounds exactly like making the same edit
// live on a twin host that went through the same notes and blocks.
TEST_F(RunningHost, InstallSoundsLikeTheSameEditMadeLive) {
  struct Edit {
    const char* name;
    Patch patch;
    std::function<bool(ModularHostInstrument&)> live;
  };
  const Edit edits[] = {
      {"cutoff", with_cutoff(900.0f),
       [](ModularHostInstrument& host) {
         return host.set_parameter(kCutoff, ParameterValue::binary32(900.0f));
       }},
      {"macro value", with_macro_value(0.75f),
       [](ModularHostInstrument& host) {
         // The macro is addressed by its number 3 here and by list position 0 in with_macro_value;
         // both have to reach the same macro.
         return host.set_macro(3, MappingValue::binary32(0.75f));
       }},
      {"nothing", base_patch(), [](ModularHostInstrument&) { return true; }},
  };
  for (const Edit& edit : edits) {
    // Called by hand so that each edit meets a fresh host one block into its note.
    SetUp();
    // Has to come after SetUp, which sets next_ to the 900 Hz program.
    next_ = test::compile_or_fail(edit.patch);
    ASSERT_TRUE(next_) << edit.name;
    auto twin = build_modular_host(running_.clone(), kRate, 4);
    twin->note_on(57, 0.0f, 0.8f);
    std::array<float, 256> twin_left{}, twin_right{};
    twin->render(twin_left, twin_right);
    // left_ still holds the block SetUp rendered. Equality here shows that both hosts are in step
    // before either is edited.
    ASSERT_EQ(twin_left, left_) << edit.name;

    auto install = prepare();
    ASSERT_TRUE(install) << edit.name;
    ASSERT_EQ(host_->install_mapping(*install), kMappingInstallInstalled) << edit.name;
    ASSERT_TRUE(edit.live(*twin)) << edit.name;
    EXPECT_EQ(host_->pushed_parameter_changes(), twin->pushed_parameter_changes()) << edit.name;
    // Four blocks of 256 make 1024 frames compared exactly, so a smoother or voice state that
    // drifts after the first block is noticed too.
    for (int block = 0; block < 4; ++block) {
      render();
      twin_left.fill(0.0f);
      twin_right.fill(0.0f);
      twin->render(twin_left, twin_right);
      EXPECT_EQ(twin_left, left_) << edit.name << " block " << block;
      EXPECT_EQ(twin_right, right_) << edit.name << " block " << block;
    }
    EXPECT_TRUE(host_->is_key_sounding(57)) << edit.name;
  }
}

TEST_F(RunningHost, AppliesTheCarriedUpdatesAfterTheNewValues) {
  const std::array updates{
      AuthoredControlUpdate::parameter(2, kCutoff.parameter, ParameterValue::binary32(700.0f))};
  auto install = prepare(updates);
  ASSERT_TRUE(install);
  ASSERT_EQ(host_->install_mapping(*install), kMappingInstallInstalled);
  // The new program brings 900 and the carried update 700. Reading 700 shows the update is applied
  // last; the other order would leave 900.
  EXPECT_EQ(host_->authored_value(cutoff_node(), cutoff_slot()).widened(), 700.0);
}

TEST_F(RunningHost, RefusalsAnswerTheirCodeAndChangeNothing) {
  auto committed = prepare();
  ASSERT_TRUE(committed);
  // This flag alone marks a record as used: the host refuses it with 7 although nothing was
  // installed from it.
  committed->committed = true;
  auto staged = prepare({}, true);
  // No node has id 77. Preparation accepts the update all the same, and it is the host that
  // refuses it, with code 9.
  const std::array unknown{
      AuthoredControlUpdate::parameter(77, kCutoff.parameter, ParameterValue::binary32(700.0f))};
  auto bad_control = prepare(unknown);
  // The number is acceptable but its format is not: the cutoff is a binary32 parameter and this
  // value is binary64.
  const std::array wide{
      AuthoredControlUpdate::parameter(2, kCutoff.parameter, ParameterValue::binary64(700.0))};
  auto bad_domain = prepare(wide);
  auto other_voices = prepare_mapping_install(running_, next_, kRate, 3, false, nullptr);
  ASSERT_TRUE(other_voices.has_value());
  auto other_rate = prepare_mapping_install(running_, next_, 44100.0f, 4, false, nullptr);
  ASSERT_TRUE(other_rate.has_value());
  struct Case {
    const char* name;
    PreparedMappingInstall* install;
    std::uint8_t code;
  };
  // Here 7 answers a record that is used up or made for another voice count or rate, 8 a staged
  // set the host has no storage for, and 9 a carried update that cannot be applied.
  const Case cases[] = {
      {"already installed", committed.get(), 7}, {"staged set", staged.get(), 8},
      {"unknown node", bad_control.get(), 9},    {"binary64 value", bad_domain.get(), 9},
      {"voice count", other_voices->get(), 7},   {"sample rate", other_rate->get(), 7},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.install, nullptr) << c.name;
    EXPECT_EQ(host_->preflight_mapping_install(*c.install).code, c.code) << c.name;
    EXPECT_EQ(host_->install_mapping(*c.install).code, c.code) << c.name;
    // Checked after both calls, so an install that swapped the program before refusing would be
    // caught.
    EXPECT_EQ(&host_->program(), running_.get()) << c.name;
  }
}

TEST_F(RunningHost, AHostWhoseProgramChangedSincePreparationFailsPreflight) {
  auto first = prepare();
  // Both records are prepared against running_. Once the first is installed the host runs next_,
  // and the second no longer matches it.
  auto second = prepare();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(host_->install_mapping(*first), kMappingInstallInstalled);
  EXPECT_EQ(host_->preflight_mapping_install(*second).code, 7);
  EXPECT_EQ(host_->install_mapping(*second).code, 7);
  EXPECT_FALSE(second->committed);
}

TEST(MappingInstallHost, BudgetedInstallSwapsClaimsAndDroppingRestoresTheBudget) {
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  const SharedProgram running = compile_in(base_patch(), budget);
  const SharedProgram next = compile_in(with_cutoff(900.0f), budget);
  ASSERT_TRUE(running && next);
  auto host = build_modular_host_within_budget(running.clone(), kRate, 4, budget, false);
  ASSERT_TRUE(host.has_value());
  const storage::StorageSize before = budget->retained();
  {
    auto install = prepare_mapping_install(running, next, kRate, 4, false, budget);
    ASSERT_TRUE(install.has_value()) << refusal_text(install);
    const storage::StorageSize host_held = (*host)->reserved();
    ASSERT_EQ((*host)->install_mapping(**install), kMappingInstallInstalled);
    // Claims are exchanged along with the storage: the host's total stays as it was, and the
    // record ends up with the claim for what was retired.
    EXPECT_EQ((*host)->reserved(), host_held);
    EXPECT_EQ((*install)->retired_claim.size(), (*install)->retired);
  }
  // The record is gone by now and took the retired claim with it, so the total is back where it
  // was before preparation.
  EXPECT_EQ(budget->retained(), before);
}

// The host was built without a budget, so it has no claim to exchange for the record's. It answers
// 8, and the record keeps its reservation.
TEST(MappingInstallHost, ABudgetedRecordDoesNotInstallIntoAnUnbudgetedHost) {
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  const SharedProgram running = compile_in(base_patch(), budget);
  const SharedProgram next = compile_in(with_cutoff(900.0f), budget);
  ASSERT_TRUE(running && next);
  auto host = build_modular_host(running.clone(), kRate, 4);
  auto install = prepare_mapping_install(running, next, kRate, 4, false, budget);
  ASSERT_TRUE(install.has_value()) << refusal_text(install);
  const storage::StorageSize retained = budget->retained();
  EXPECT_EQ(host->install_mapping(**install).code, 8);
  EXPECT_EQ(&host->program(), running.get());
  EXPECT_FALSE((*install)->committed);
  EXPECT_EQ(budget->retained(), retained);
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

// --- Hosts with staged storage ---------------------------------------------------

struct StagedMappingHost {
  // Has to be declared before the programs: members are initialised in declaration order, and both
  // compile_in calls below use this budget.
  std::shared_ptr<storage::SynthesisBudget> budget =
      storage::new_synthesis_budget({1ull << 32, 1 << 20});
  SharedProgram running = compile_in(base_patch(), budget);
  SharedProgram next = compile_in(with_cutoff(900.0f), budget);
  std::unique_ptr<ModularHostInstrument> host;

  // ASSERT macros cannot be used in a constructor, so a failed build records a failure and leaves
  // host null. Tests check host before going on.
  explicit StagedMappingHost(bool staged) {
    auto built = build_modular_host_within_budget(running.clone(), kRate, 4, budget, staged);
    EXPECT_TRUE(built.has_value());
    if (!built) return;
    host = std::move(*built);
    host->note_on(57, 0.0f, 0.8f);
    std::array<float, 256> left{}, right{};
    host->render(left, right);
  }

  // Takes its own flag, separate from the host's, so a test can pair a record and a host that do
  // not match.
  std::unique_ptr<PreparedMappingInstall> prepare(bool staged) {
    auto install = prepare_mapping_install(running, next, kRate, 4, staged, budget);
    EXPECT_TRUE(install.has_value()) << refusal_text(install);
    return install ? std::move(*install) : nullptr;
  }

  // Dereferences the staged storage, so it may be called only for a host built with it.
  const ModularHostInstrument& twin() const { return host->staged_storage()->twin; }
};

TEST(MappingInstallStaged, CleanStagedStorageOfTheSameShapeTakesBothVoiceSets) {
  StagedMappingHost f(true);
  ASSERT_TRUE(f.host && f.host->has_staged_storage());
  auto install = f.prepare(true);
  ASSERT_TRUE(install);
  const storage::StorageSize held = f.host->reserved();
  {
    veltrane::test::AllocationCounter counter;
    veltrane::test::RealTimeScope real_time;
    EXPECT_EQ(f.host->preflight_mapping_install(*install), kMappingInstallInstalled);
    EXPECT_EQ(f.host->install_mapping(*install), kMappingInstallInstalled);
    EXPECT_TRUE(counter.untouched());
  }
  EXPECT_EQ(f.host->reserved(), held);
  // The host and its staged twin have separate pools, and a commit has to change the program in
  // both.
  for (const auto* pool : {&f.host->pool(), &f.twin().pool()}) {
    for (const ModularVoice& voice : pool->voices()) EXPECT_EQ(voice.program.get(), f.next.get());
  }
  // Frame saves still admit every voice of the twin.
  std::array<float, 256> left{}, right{};
  const StagedStep result = render_host_staged(*f.host, left, right);
  EXPECT_FALSE(result.fault);
  EXPECT_TRUE(f.host->is_key_sounding(57));
}

TEST(MappingInstallStaged, AnAttemptedFrameOrAnotherShapeAnswers8AndChangesNothing) {
  struct Case {
    const char* name;
    bool staged_host;
    bool staged_install;
    bool attempt_frame;
  };
  const Case cases[] = {
      {"attempted frame", true, true, true},
      {"no staged set for the staged storage", true, false, false},
      {"staged set without staged storage", false, true, false},
  };
  for (const Case& c : cases) {
    StagedMappingHost f(c.staged_host);
    ASSERT_TRUE(f.host) << c.name;
    auto install = f.prepare(c.staged_install);
    ASSERT_TRUE(install) << c.name;
    if (c.attempt_frame) {
      // One frame is attempted in the staged storage before the install. That is enough for code
      // 8, even though the record has the right shape.
      f.host->begin_staged_block(f.host->musical_clock(), 4);
      f.host->render_staged_frame();
    }
    const storage::StorageSize retained = f.budget->retained();
    EXPECT_EQ(f.host->preflight_mapping_install(*install).code, 8) << c.name;
    EXPECT_EQ(f.host->install_mapping(*install).code, 8) << c.name;
    EXPECT_EQ(&f.host->program(), f.running.get()) << c.name;
    EXPECT_FALSE(install->committed) << c.name;
    EXPECT_EQ(f.budget->retained(), retained) << c.name;
    // twin() needs staged storage, which the third case does not have.
    if (c.staged_host) {
      for (const ModularVoice& voice : f.twin().pool().voices()) {
        EXPECT_EQ(voice.program.get(), f.running.get()) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
