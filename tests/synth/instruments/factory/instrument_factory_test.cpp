/*
 * Checks how the factory turns a spec into a playable source: the voice count and sample rate it
 * settles on, the wrapper each model arrives in, and the storage it reserves. Modular specs start
 * from a test patch, which is compiled and cloned into the spec; the built source is then played
 * through the InstrumentSource interface, and its host is reached by casting through the adapter.
 * Tests of exact reservations first compute a storage plan with the arguments the factory should
 * use, then compare it with what the budget retains. Built instruments sit in an inner scope
 * there, because the budget returns to zero only once they are destroyed.
 */
#include "core/synth/instruments/factory/instrument_factory.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/synth/instruments/host/modular_host.hpp"
#include "core/synth/instruments/piano/instrument.hpp"
#include "core/synth/instruments/source/sustain_pedal_adapter.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::compile_or_fail;

// Zero voices asks for the default count. The program is cloned into the spec, so the caller can
// go on using its own handle for a plan or a second build.
InstrumentSpec modular_spec(const SharedProgram& program, std::uint64_t voices = 0) {
  return InstrumentSpec{ModularInstrumentSpec{program.clone()}, voices};
}

// Casts first to the adapter and then to the host, which gives the tests the voice pool, the
// reservation and the mono slot. The reference points into the source, so the source must outlive
// it.
const ModularHostInstrument& host_inside(const InstrumentSource& source) {
  const auto* adapter = dynamic_cast<const SustainPedalAdapter*>(&source);
  EXPECT_NE(adapter, nullptr) << "the factory wraps the host in the sustain adapter";
  const auto* host = dynamic_cast<const ModularHostInstrument*>(&adapter->inner());
  EXPECT_NE(host, nullptr);
  return *host;
}

// The model is a plain function pointer, filled from lambdas without captures, so each model is
// created when its test runs and not when the table is registered. A requested count of 0 means
// the default.
struct VoiceCountCase {
  const char* name;
  InstrumentSpec::Model (*model)();
  std::uint64_t requested = 0;
  std::uint64_t expected = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VoiceCountCase; without it a failure would print the raw bytes of the case.
void PrintTo(const VoiceCountCase& c, std::ostream* out) { *out << c.name; }

class VoiceCountTest : public testing::TestWithParam<VoiceCountCase> {};

TEST_P(VoiceCountTest, FollowsTheKindsTable) {
  const VoiceCountCase& c = GetParam();
  EXPECT_EQ(instrument_voice_count(InstrumentSpec{c.model(), c.requested}), c.expected);
}

// A request of 0 gives the kind's default, and other requests are capped at 64: 100 becomes 64,
// while 64 and 5 stay. A guitar string has one voice even when 10 are asked for. The case names
// become test name suffixes, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, VoiceCountTest,
    testing::Values(
        VoiceCountCase{"PianoDefault", [] { return InstrumentSpec::Model{PianoInstrumentSpec{}}; },
                       0, 32},
        VoiceCountCase{"PianoAboveTheLimit",
                       [] { return InstrumentSpec::Model{PianoInstrumentSpec{}}; }, 100, 64},
        VoiceCountCase{"AdditiveDefault", [] { return InstrumentSpec::Model{AdditiveConfig{}}; }, 0,
                       8},
        VoiceCountCase{"FmDefault", [] { return InstrumentSpec::Model{FmConfig{}}; }, 0, 16},
        VoiceCountCase{"SubtractiveAsked",
                       [] { return InstrumentSpec::Model{SubtractiveConfig{}}; }, 5, 5},
        VoiceCountCase{"SamplerAtTheLimit",
                       [] { return InstrumentSpec::Model{SamplerInstrumentSpec{}}; }, 64, 64},
        VoiceCountCase{"GuitarStringAlwaysOne",
                       [] { return InstrumentSpec::Model{GuitarStringConfig{}}; }, 10, 1},
        VoiceCountCase{"ModularWithoutProgram",
                       [] { return InstrumentSpec::Model{ModularInstrumentSpec{}}; }, 0, 16}),
    [](const testing::TestParamInfo<VoiceCountCase>& info) { return info.param.name; });

// The play mode compiled into the program decides: a polyphonic one gives 16 for 0, keeps 7 and
// cuts 65 to 64, while a monophonic one turns 12 into 1.
TEST(InstrumentVoiceCount, ModularPolyphonicTakesTheCountAndMonophonicOne) {
  const SharedProgram poly = compile_or_fail(test::fixture_patch());
  const SharedProgram mono = compile_or_fail(test::monophonic_fixture());
  ASSERT_TRUE(poly && mono);
  EXPECT_EQ(instrument_voice_count(modular_spec(poly, 0)), 16u);
  EXPECT_EQ(instrument_voice_count(modular_spec(poly, 7)), 7u);
  EXPECT_EQ(instrument_voice_count(modular_spec(poly, 65)), 64u);
  EXPECT_EQ(instrument_voice_count(modular_spec(mono, 12)), 1u);
}

TEST(InstrumentSampleRate, NormalisesToAWholeRateInRange) {
  struct Case {
    double requested;
    double expected;
  };
  // NaN and infinity fall back to 48000, and finite rates are held between 8000 and 384000. The
  // pair around 44100.5 pins the rounding: a half goes up to 44101, where rounding to even would
  // give 44100.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 48000.0},
      {std::numeric_limits<double>::infinity(), 48000.0},
      {5000.0, 8000.0},
      {400000.0, 384000.0},
      {44100.4, 44100.0},
      {44100.5, 44101.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instrument_sample_rate(c.requested), c.expected) << c.requested;
  }
}

TEST(ConstructInstrument, BuildsTheModularHostAtTheNormalisedRateInsideTheAdapter) {
  const SharedProgram program = compile_or_fail(test::fixture_patch());
  ASSERT_TRUE(program);
  struct Case {
    double requested;
    float built;
  };
  // Whole rates of this size are exact in a float, so the comparison needs no tolerance. The three
  // voices asked for below differ from the default of 16, so a lost request would show.
  for (const Case c : {Case{std::nan(""), 48000.0f}, Case{5000.0, 8000.0f},
                       Case{400000.0, 384000.0f}, Case{44100.0, 44100.0f}}) {
    const auto source = construct_instrument(modular_spec(program, 3), c.requested);
    const ModularHostInstrument& host = host_inside(*source);
    EXPECT_EQ(host.sample_rate(), c.built) << c.requested;
    EXPECT_EQ(host.pool().voice_count(), 3u);
    EXPECT_TRUE(host.handles_sustain_pedal());
    EXPECT_TRUE(source->accepts_modular_updates());
  }
}

// The built-in models arrive inside the adapter, which keeps their note-offs
// while the pedal is down; each plays at the kind's voice count.
TEST(ConstructInstrument, BuildsTheBuiltInModelsInsideTheAdapter) {
  // In ADSR order, the full sustain level keeps a held note sounding, and the short release lets
  // it end within the ten blocks rendered after the pedal goes up.
  const AdsrConfig held{1.0f, 10.0f, 1.0f, 5.0f};
  FmConfig fm;
  for (FmOpConfig& op : fm.ops) op = FmOpConfig{1.0f, 0.0f, 1.0f, 0.0f, held};
  fm.gain = 1.0f;
  SubtractiveConfig subtractive;
  subtractive.osc1 = OscConfig{Waveform::Saw, 0, 0.0f, 1.0f, 0.5f};
  subtractive.filter_env = held;
  subtractive.amp_env = held;
  subtractive.filter.cutoff_hz = 2000.0f;
  subtractive.gain = 1.0f;
  auto sample = std::make_shared<StereoSamplePcm>();
  // At 48 kHz, 4800 frames last 100 ms, longer than the ten blocks (2560 frames, about 53 ms)
  // played under the pedal, so the sampler does not run out of sample before that check.
  sample->left.assign(4800, 0.5f);
  sample->right.assign(4800, 0.5f);
  sample->sample_rate = 48000;
  struct Case {
    const char* name;
    InstrumentSpec::Model model;
    std::uint64_t voices;
  };
  Case cases[] = {
      {"Subtractive", InstrumentSpec::Model{subtractive}, 16},
      {"Additive", InstrumentSpec::Model{AdditiveConfig{4, -6.0f, 0.0f, 0.0f, 0.0f, held, 1.0f}},
       8},
      {"Fm", InstrumentSpec::Model{fm}, 16},
      {"Sampler",
       InstrumentSpec::Model{SamplerInstrumentSpec{
           SamplerConfig{60, 0.0f, LoopMode::Forward, 0, 0, held, 1.0f}, sample}},
       16},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is moved out of the case, which is why the array and the loop variable are not
    // const; only the name and the voice count are read afterwards. Zero voices asks for the
    // kind's default.
    const auto source = construct_instrument(InstrumentSpec{std::move(c.model), 0}, 48000.0);
    ASSERT_NE(dynamic_cast<const SustainPedalAdapter*>(source.get()), nullptr);
    std::array<float, 256> left{}, right{};
    // Keys 30 to 109 make 80 notes, more than any of these pools holds, so the active count stops
    // at the default of 8 or 16.
    for (int key = 30; key < 110; ++key)
      source->note_on(static_cast<std::uint8_t>(key), 0.0f, 1.0f);
    EXPECT_EQ(source->active_voices(), c.voices);
    // Voices end while rendering, so two blocks run before the idle check. The pedal part below
    // needs this empty start, since its last check expects no voice to be left.
    source->all_sound_off();
    source->render(left, right);
    source->render(left, right);
    EXPECT_TRUE(source->is_idle());

    {
      veltrane::test::RealTimeScope real_time;
      source->note_on(60, 0.0f, 1.0f);
      source->set_sustain_pedal(true);
      // The key goes up while the pedal is down, so the note must still sound ten blocks later.
      // Lifting the pedal lets the held note-off through, and ten more blocks are enough for the
      // release to finish.
      source->note_off(60);
      for (int i = 0; i < 10; ++i) source->render(left, right);
      EXPECT_TRUE(source->is_key_sounding(60));
      source->set_sustain_pedal(false);
      for (int i = 0; i < 10; ++i) source->render(left, right);
    }
    EXPECT_TRUE(source->is_idle());
  }
}

// The piano keeps its damper pedal itself and arrives unwrapped.
TEST(ConstructInstrument, ThePianoArrivesUnwrappedAndKeepsItsOwnPedal) {
  const auto source = construct_instrument(InstrumentSpec{PianoInstrumentSpec{}, 0}, 48000.0);
  const auto* piano = dynamic_cast<const PianoInstrument*>(source.get());
  ASSERT_NE(piano, nullptr);
  EXPECT_FALSE(source->handles_sustain_pedal());
  EXPECT_EQ(piano->voice_count(), 32u);
  EXPECT_TRUE(source->retrigger_reuses_voice()) << "without a bank the piano is modal";
  std::array<float, 256> left{}, right{};
  source->set_sustain_pedal(true);
  source->note_on(60, 0.0f, 0.8f);
  source->note_off(60);
  for (int i = 0; i < 4; ++i) source->render(left, right);
  EXPECT_TRUE(source->is_key_sounding(60));
  EXPECT_TRUE(piano->pedal_down());
}

// The adapter passes every operation straight to the host, which keeps the
// pedal itself; nothing on the way allocates.
TEST(ConstructInstrument, TheWrappedHostPlaysWithoutAllocating) {
  const SharedProgram program = compile_or_fail(test::fixture_patch());
  ASSERT_TRUE(program);
  const auto source = construct_instrument(modular_spec(program, 4), 48000.0);
  std::array<float, 256> left{}, right{};
  {
    veltrane::test::RealTimeScope real_time;
    source->note_on(60, 0.0f, 1.0f);
    source->set_sustain_pedal(true);
    source->note_off(60);
    // This note is addressed by its id: the Off names 3, the id given in NoteStart, and not a key.
    // Both it and key 60 are released under the pedal, so both must still be active after the next
    // block.
    EXPECT_TRUE(source->identified_note({IdentifiedNoteEvent::On{NoteStart{3, 64, 0, 1.0f, {}}}}));
    EXPECT_TRUE(source->identified_note({IdentifiedNoteEvent::Off{3}}));
    source->render(left, right);
    EXPECT_TRUE(source->is_key_sounding(60));
    EXPECT_TRUE(source->is_note_id_active(3));
    source->set_sustain_pedal(false);
    source->render(left, right);
  }
  // One block after the pedal goes up both voices are still in their release: they count as active
  // although their gates are closed, and the output is not yet silent.
  EXPECT_EQ(source->active_voices(), 2u);
  EXPECT_FALSE(host_inside(*source).pool().voices()[0].is_gated());
  EXPECT_FALSE(host_inside(*source).pool().voices()[1].is_gated());
  EXPECT_NE(left[200], 0.0f);
}

TEST(ConstructInstrumentWithinBudget, RefusesBuiltInKindsAgainstABudget) {
  const auto budget = storage::new_synthesis_budget({1 << 30, 1 << 20});
  const auto built =
      construct_instrument_within_budget(InstrumentSpec{FmConfig{}, 0}, 48000.0, budget, false);
  // The refusal comes back as an error value. The limits are ample, so the kind of model is the
  // reason and not its size, and nothing may stay reserved.
  ASSERT_FALSE(built.has_value());
  EXPECT_TRUE(std::holds_alternative<InstrumentConstructionError::NonModularWithinBudget>(
      built.error().kind));
  EXPECT_EQ(instrument_construction_error_text(built.error()),
            "a budgeted instrument must be modular");
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

// A program whose phase source reads the reconstruction tables is built,
// with and without a budget, and gives everything back when dropped.
TEST(ConstructInstrumentWithinBudget, BuildsAReconstructedPhaseSource) {
  const SharedProgram program = compile_or_fail(test::reconstructed_fm_patch());
  ASSERT_TRUE(program);
  const auto budget = storage::new_synthesis_budget({1 << 30, 1 << 20});
  for (const auto& given : {std::shared_ptr<storage::SynthesisBudget>{}, budget}) {
    const auto built =
        construct_instrument_within_budget(modular_spec(program), 48000.0, given, false);
    ASSERT_TRUE(built.has_value()) << instrument_construction_error_text(built.error());
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
  // The plain entry returns the source itself and not an expected, and must accept the same
  // program.
  EXPECT_TRUE(construct_instrument(modular_spec(program), 48000.0));
}

TEST(ConstructInstrumentWithinBudget, ReservesThePlanAndReturnsItWhenDropped) {
  const SharedProgram program = compile_or_fail(test::fixture_patch());
  ASSERT_TRUE(program);
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  // The plan must use the same rate, voice count and staged flag as the build below, or the
  // comparison means nothing. The size of the mono slot is passed for this polyphonic program too.
  const auto plan =
      plan_modular_host_storage(*program, 48000.0f, 8, false, sizeof(mono::MonoVoiceSlot));
  ASSERT_TRUE(plan.has_value());
  {
    auto built =
        construct_instrument_within_budget(modular_spec(program, 8), 48000.0, budget, false);
    ASSERT_TRUE(built.has_value());
    // The match is exact, not an upper bound: the budget's total and the host's own record must
    // both equal the plan.
    EXPECT_EQ(budget->retained(), plan->counts);
    EXPECT_EQ(host_inside(**built).reserved(), plan->counts);
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

TEST(ConstructInstrumentWithinBudget, AStagedRequestBuildsStagedStorageWithinThePlan) {
  const SharedProgram program = compile_or_fail(test::fixture_patch());
  ASSERT_TRUE(program);
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  // Both passes share one budget, so the first must return everything before the second compares
  // its total with the staged plan.
  for (const bool staged : {false, true}) {
    const auto plan =
        plan_modular_host_storage(*program, 48000.0f, 8, staged, sizeof(mono::MonoVoiceSlot));
    ASSERT_TRUE(plan.has_value());
    {
      auto built =
          construct_instrument_within_budget(modular_spec(program, 8), 48000.0, budget, staged);
      ASSERT_TRUE(built.has_value());
      EXPECT_EQ(budget->retained(), plan->counts) << "staged " << staged;
      // The adapter passes the host's staged view on.
      EXPECT_EQ((*built)->staged_renderer() != nullptr, staged);
      EXPECT_EQ(host_inside(**built).has_staged_storage(), staged);
    }
    EXPECT_EQ(budget->retained(), storage::StorageSize{});
  }
}

TEST(ConstructInstrumentWithinBudget, AnswersTheBudgetsRefusalAndHoldsNothing) {
  const SharedProgram program = compile_or_fail(test::fixture_patch());
  ASSERT_TRUE(program);
  const auto plan =
      plan_modular_host_storage(*program, 48000.0f, 8, false, sizeof(mono::MonoVoiceSlot));
  ASSERT_TRUE(plan.has_value());
  // One byte too few but exactly enough allocations, so the byte limit alone causes the refusal.
  const auto budget =
      storage::new_synthesis_budget({plan->counts.bytes - 1, plan->counts.allocations});
  const auto built =
      construct_instrument_within_budget(modular_spec(program, 8), 48000.0, budget, false);
  ASSERT_FALSE(built.has_value());
  // The error is nested: the outer variant says that storage failed, the inner one that a limit
  // was exceeded.
  const auto* storage_error = std::get_if<storage::SynthesisStorageError>(&built.error().kind);
  ASSERT_NE(storage_error, nullptr);
  EXPECT_TRUE(std::holds_alternative<storage::LimitExceeded>(storage_error->kind));
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

// --- Mono play ---------------------------------------------------------------

// A constant played in mono, its envelope reaching sustain (0.7) after
// 155 ms, so that the level shows the envelope alone: a phrase of overlapping notes that glides on
// without restarting the envelope stays at the sustain level, a retriggered one climbs back towards
// the attack's peak at every new note.
std::vector<float> envelope_peaks(InstrumentSource& source) {
  std::array<float, 256> left{}, right{};
  // Clearing both buffers first makes the peak belong to this block alone, even if render adds to
  // what it is given.
  const auto block_peak = [&] {
    left.fill(0.0f);
    right.fill(0.0f);
    source.render(left, right);
    float peak = 0.0f;
    for (const float value : left) peak = std::max(peak, std::abs(value));
    return peak;
  };
  const auto hold = [&](int blocks) {
    float peak = 0.0f;
    for (int i = 0; i < blocks; ++i) peak = std::max(peak, block_peak());
    return peak;
  };
  std::vector<float> peaks;
  source.note_on(57, 0.0f, 1.0f);
  // The result is dropped on purpose: 40 blocks are 10240 frames, about 213 ms at 48 kHz, which
  // takes the envelope past its 155 ms. The next 20 blocks measure the sustain level.
  hold(40);
  peaks.push_back(hold(20));
  for (const std::uint8_t key : {60, 64, 67}) {
    source.note_on(key, 0.0f, 1.0f);
    // The previous key is released only after the new one is down, which makes the notes overlap:
    // 60 releases 57, 64 releases 60 and 67 releases 64. Key 67 is never released, so the voice is
    // still sounding when the caller checks it.
    source.note_off(static_cast<std::uint8_t>(key == 60 ? 57 : key == 64 ? 60 : 64));
    peaks.push_back(hold(20));
  }
  return peaks;
}

TEST(ConstructInstrumentMono, AMonoProgramPlaysALegatoPhraseWithoutRetriggering) {
  for (const bool legato : {true, false}) {
    Patch patch = test::fixture_patch();
    // Only the fixture's first node stays, fed by a constant added as node 1. The cables are
    // replaced as a whole, because the old ones could name nodes that are gone.
    patch.nodes.resize(1);
    patch.nodes.push_back(
        test::with_value(test::node_of(1, NodeKindTag::Constant), ParameterKind::Value, 0.5f));
    patch.cables = {test::cable(1, 0, 0, 0)};
    MonoConfig config;
    config.legato = legato;
    patch.play_mode.mode = PlayMode::Monophonic{config};
    const SharedProgram program = compile_or_fail(patch);
    ASSERT_TRUE(program);
    const auto source = construct_instrument(modular_spec(program, 16), 48000.0);
    ASSERT_NE(host_inside(*source).mono_slot(), nullptr);
    const std::vector<float> peaks = envelope_peaks(*source);
    ASSERT_EQ(peaks.size(), 4u);
    // Comparing with the first peak cancels the constant's 0.5 and any fixed gain. At a sustain
    // level of 0.7, legato notes may reach 0.735, while retriggered ones must pass 0.84 on their
    // way towards the attack's peak.
    for (std::size_t i = 1; i < peaks.size(); ++i) {
      if (legato) {
        EXPECT_LE(peaks[i], peaks[0] * 1.05f) << "note " << i;
      } else {
        EXPECT_GT(peaks[i], peaks[0] * 1.2f) << "note " << i;
      }
    }
    EXPECT_EQ(source->active_voices(), 1u);
    EXPECT_TRUE(source->mono_voice_sounding());
  }
}

TEST(ConstructInstrumentMono, PlaysWithoutAllocatingAndGivesItsBudgetBack) {
  const SharedProgram program = compile_or_fail(test::monophonic_fixture());
  ASSERT_TRUE(program);
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  // Planned for one voice although 12 are requested below, because a monophonic program always
  // gets one.
  const auto plan =
      plan_modular_host_storage(*program, 48000.0f, 1, false, sizeof(mono::MonoVoiceSlot));
  ASSERT_TRUE(plan.has_value());
  {
    // The counter starts after the program, budget and plan exist, and is read straight after the
    // build, so it sees the factory's work alone.
    veltrane::test::AllocationCounter counter;
    auto built =
        construct_instrument_within_budget(modular_spec(program, 12), 48000.0, budget, false);
    const std::size_t allocations = counter.allocations();
    const std::size_t bytes = counter.bytes_allocated();
    ASSERT_TRUE(built.has_value());
    InstrumentSource& source = **built;
    EXPECT_EQ(budget->retained(), plan->counts);
    // The live instance, the host's box and the sustain adapter's box.
    EXPECT_EQ(allocations, plan->live.allocations + 2);
    // The sizes must match to the byte, so a box allocated with anything extra, such as a
    // shared_ptr control block, would fail here.
    EXPECT_EQ(bytes,
              plan->live.bytes + sizeof(ModularHostInstrument) + sizeof(SustainPedalAdapter));
    std::array<float, 256> left{}, right{};
    {
      veltrane::test::RealTimeScope real_time;
      source.note_on(60, 0.0f, 1.0f);
      source.render(left, right);
      source.set_sustain_pedal(true);
      source.note_on(62, 0.0f, 0.5f);
      source.note_off(60);
      source.note_off(62);
      EXPECT_TRUE(source.identified_note({IdentifiedNoteEvent::On{NoteStart{3, 64, 0, 1.0f, {}}}}));
      EXPECT_TRUE(source.identified_note({IdentifiedNoteEvent::Off{3}}));
      source.render(left, right);
      // Note 3 has already had its Off, so only the pedal keeps its id active.
      EXPECT_TRUE(source.is_note_id_active(3));
      source.set_sustain_pedal(false);
      source.render(left, right);
      source.all_sound_off();
      source.render(left, right);
    }
    EXPECT_NE(left[0], 0.0f);
    // The fade has to fit in the one block rendered after all_sound_off: 256 frames, about 5.3 ms.
    EXPECT_EQ(source.active_voices(), 0u) << "the quick fade is over";
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

}  // namespace
}  // namespace veltrane::synth
