/*
 * Tests how a patch's wavetables, spectra and samples are planned, prepared and checked. Helpers
 * build small assets, listed in descending id order so that the sorting by id shows. The planning
 * tests make a plan with no previous program, build its pieces under reservations, then plan again
 * against them and look at which pieces come back shared and which as shapes to build. Shapes
 * point into the Sources they were planned from, so a test keeps its Sources alive beside the
 * plan. Sharing in a plan needs equal content, a reservation from the same budget and a previous
 * program that allows it.
 */
#include "core/synth/sources/program_sources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageSize;

// Fills every frame with the same single sine cycle, so two frames differ only where a test edits
// them. Sample 0 is sin(0), a positive zero, which the negative-zero case in IdentityIsBitExact
// depends on. The default length of 256 is the smallest the size check accepts.
WavetableSpec sources_wavetable(WavetableId id, std::size_t frames = 1, std::size_t length = 256) {
  WavetableSpec spec{id, {}};
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<float> frame(length);
    for (std::size_t i = 0; i < length; ++i) {
      frame[i] = static_cast<float>(
          std::sin(6.283185307179586 * static_cast<double>(i) / static_cast<double>(length)));
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// Partial p gets ratio p + 1, level 0.5 and a phase of 0.25 times the frame index. Frame 0
// therefore has phases of positive zero, which a sign change turns into another bit pattern of
// equal value.
SpectrumSpec sources_spectrum(SpectrumId id, std::size_t frames = 2, std::size_t partials = 3) {
  SpectrumSpec spec{id, {}};
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<SpectralPartial> frame;
    for (std::size_t p = 0; p < partials; ++p) {
      frame.push_back({static_cast<float>(p + 1), 0.5f, 0.25f * static_cast<float>(f)});
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// Writes frames * channels interleaved values, 128 with the defaults. They run from 0 to 0.096 and
// start over every 97 entries, well inside the +/-4 limit for PCM.
SampleSpec sources_sample(SampleId id, std::size_t frames = 64, std::uint8_t channels = 2) {
  SampleSpec spec;
  spec.id = id;
  spec.sample_rate = 48000;
  spec.root_frequency = 261.625f;
  spec.channels = channels;
  for (std::size_t i = 0; i < frames * channels; ++i) {
    spec.pcm.push_back(0.001f * static_cast<float>(i % 97));
  }
  return spec;
}

// A patch's source lists with the nodes that read them.
struct Sources {
  std::vector<WavetableSpec> wavetables;
  std::vector<SpectrumSpec> spectra;
  std::vector<SampleSpec> samples;
  std::vector<NodeSpec> nodes;

  // The result refers to the member lists instead of copying them: the plan tests find the
  // addresses of these very elements in the plan. The Sources object must outlive the specs and
  // any plan made from them, and its lists must not be resized meanwhile.
  ProgramSourceSpecs specs() const { return {wavetables, spectra, samples}; }
};

// Each list has its higher id first, so the plan's index 0 is list index 1 and the other way
// round. A second call returns equal content at other addresses, which lets tests show that
// sharing goes by content and not by address.
Sources typical_sources() {
  Sources sources;
  sources.wavetables = {sources_wavetable(7, 2), sources_wavetable(3)};
  sources.spectra = {sources_spectrum(5), sources_spectrum(2, 1, 4)};
  sources.samples = {sources_sample(9), sources_sample(4, 10, 1)};
  return sources;
}

// The law decides whether the bank needs a mixture: in these tests Moment20 asks for one, while
// LegacyPoint and Reconstructed20 do not.
NodeSpec wavetable_node(NodeId id, WavetableId bank, PhaseSourceLaw law) {
  NodeSpec node;
  node.id = id;
  node.kind = NodeKind{NodeKind::Wavetable{bank}};
  node.phase_source_law = law;
  return node;
}

std::shared_ptr<storage::SynthesisBudget> budget() {
  return storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
}

storage::SynthesisReservation sources_reserve(const std::shared_ptr<storage::SynthesisBudget>& from,
                                              StorageSize size) {
  auto reservation = storage::try_reserve_synthesis_resources(from, size);
  EXPECT_TRUE(reservation);
  return std::move(*reservation);
}

// Builds every shaped piece of `plan` under its own reservation from
// `from`, as the compiler's admission does, giving the sources a later
// program can share.
PreparedProgramSources build_reserved(const SourcePlan& plan,
                                      const std::shared_ptr<storage::SynthesisBudget>& from) {
  PreparedProgramSources sources;
  for (const WavetablePlan& item : plan.wavetables) {
    // std::get throws if the plan holds a shared piece here, so this helper only takes plans in
    // which every wavetable, spectrum and sample is a shape, such as those made without a previous
    // program.
    const auto& shape = std::get<WavetableConstructionShape>(item);
    sources.wavetables.push_back(std::make_shared<const WavetableBank>(
        reserve_wavetable_payload(shape, sources_reserve(from, shape.size))));
  }
  for (const SpectrumPlan& item : plan.spectra) {
    const auto& shape = std::get<SpectrumConstructionShape>(item);
    sources.spectra.push_back(std::make_shared<const PreparedSpectrum>(
        construct_reserved_spectrum(shape, sources_reserve(from, shape.size))));
  }
  for (const SamplePlan& item : plan.samples) {
    const auto& storage_plan = std::get<SampleStoragePlan>(item);
    auto prepared =
        prepare_sample_in_reservation(storage_plan, sources_reserve(from, storage_plan.size));
    EXPECT_TRUE(prepared);
    sources.samples.push_back(std::move(*prepared));
  }
  for (const MixturePlan& item : plan.mixtures) {
    const auto* shape = std::get_if<WavetableMixtureShape>(&item);
    if (shape == nullptr) {
      // An empty pointer keeps mixtures[i] beside wavetables[i]. Skipping the entry instead would
      // shift later mixtures onto the wrong bank.
      sources.mixtures.emplace_back();
      continue;
    }
    auto mixture = construct_reserved_wavetable_mixture(*shape, sources_reserve(from, shape->size));
    EXPECT_TRUE(mixture);
    sources.mixtures.push_back(
        std::make_shared<const PreparedWavetableMixture>(std::move(*mixture)));
  }
  return sources;
}

template <class Plan>
std::size_t shaped_count(const std::vector<Plan>& plans) {
  std::size_t count = 0;
  // Alternative 0 of a wavetable, spectrum or sample plan is the shared piece and alternative 1
  // the shape to build, so this counts the pieces that still cost storage.
  for (const Plan& plan : plans) count += plan.index() == 1 ? 1 : 0;
  return count;
}

TEST(ProgramSources, IdentityIsBitExact) {
  const WavetableSpec base_wavetable = sources_wavetable(1, 2);
  const SpectrumSpec base_spectrum = sources_spectrum(1);
  const SampleSpec base_sample = sources_sample(1, 8);
  EXPECT_TRUE(wavetable_spec_identical(base_wavetable, base_wavetable));
  EXPECT_TRUE(spectrum_spec_identical(base_spectrum, base_spectrum));
  EXPECT_TRUE(sample_spec_identical(base_sample, base_sample));

  // Each change is applied to a fresh copy, so one difference at a time must be enough. -0.0f
  // equals the original 0.0f under ==, and nextafter moves a value by one unit in the last place;
  // comparing the floats by value or within a tolerance would miss one or both.
  const struct {
    const char* name;
    void (*change)(WavetableSpec&);
  } wavetable_changes[] = {
      {"id", [](WavetableSpec& s) { s.id = 2; }},
      {"negative zero", [](WavetableSpec& s) { s.frames[1][0] = -0.0f; }},
      {"one last bit",
       [](WavetableSpec& s) { s.frames[0][7] = std::nextafter(s.frames[0][7], 2.0f); }},
      {"frame count", [](WavetableSpec& s) { s.frames.pop_back(); }},
  };
  for (const auto& c : wavetable_changes) {
    SCOPED_TRACE(c.name);
    WavetableSpec changed = base_wavetable;
    c.change(changed);
    EXPECT_FALSE(wavetable_spec_identical(base_wavetable, changed));
  }

  const struct {
    const char* name;
    void (*change)(SpectrumSpec&);
  } spectrum_changes[] = {
      {"id", [](SpectrumSpec& s) { s.id = 2; }},
      {"ratio", [](SpectrumSpec& s) { s.frames[1][2].ratio = 3.5f; }},
      {"sign of a zero phase", [](SpectrumSpec& s) { s.frames[0][0].phase = -0.0f; }},
      {"partial count", [](SpectrumSpec& s) { s.frames[1].pop_back(); }},
  };
  for (const auto& c : spectrum_changes) {
    SCOPED_TRACE(c.name);
    SpectrumSpec changed = base_spectrum;
    c.change(changed);
    EXPECT_FALSE(spectrum_spec_identical(base_spectrum, changed));
  }

  // base_sample has 8 stereo frames, 16 values. The length case drops two values, one whole frame,
  // so the shape stays valid and only the length differs.
  const struct {
    const char* name;
    void (*change)(SampleSpec&);
  } sample_changes[] = {
      {"id", [](SampleSpec& s) { s.id = 2; }},
      {"rate", [](SampleSpec& s) { s.sample_rate = 44100; }},
      {"root", [](SampleSpec& s) { s.root_frequency = 262.0f; }},
      {"channels", [](SampleSpec& s) { s.channels = 1; }},
      {"edge", [](SampleSpec& s) { s.edge = SampleEdge::Periodic; }},
      {"reduction", [](SampleSpec& s) { s.reduction = SampleReduction::BalancedF64; }},
      {"one PCM value", [](SampleSpec& s) { s.pcm[3] = 0.25f; }},
      {"PCM length", [](SampleSpec& s) { s.pcm.resize(s.pcm.size() - 2); }},
  };
  for (const auto& c : sample_changes) {
    SCOPED_TRACE(c.name);
    SampleSpec changed = base_sample;
    c.change(changed);
    EXPECT_FALSE(sample_spec_identical(base_sample, changed));
  }

  // A NaN is the same pattern as itself, so an unchanged asset holding one
  // is still shared.
  WavetableSpec with_nan = base_wavetable;
  with_nan.frames[0][0] = std::numeric_limits<float>::quiet_NaN();
  // Comparing by value would fail here, as NaN never equals itself, and the bank would look
  // changed on every replan.
  EXPECT_TRUE(wavetable_spec_identical(with_nan, with_nan));
}

TEST(ProgramSources, FreshPlanShapesEveryAssetAndSumsTheirStorage) {
  Sources sources = typical_sources();
  // Wavetable 7 has one Moment20 reader. Wavetable 3 has two readers, neither of them Moment20, so
  // it is the law and not the number of readers that calls for a mixture.
  sources.nodes = {wavetable_node(1, 7, PhaseSourceLaw::Moment20),
                   wavetable_node(2, 3, PhaseSourceLaw::LegacyPoint),
                   wavetable_node(3, 3, PhaseSourceLaw::Reconstructed20)};
  const auto plan = plan_program_sources(sources.specs(), sources.nodes, nullptr, budget());
  ASSERT_TRUE(plan) << error_text(plan.error());

  // Ascending identity order whatever the document order.
  ASSERT_EQ(plan->wavetables.size(), 2u);
  EXPECT_EQ(std::get<WavetableConstructionShape>(plan->wavetables[0]).spec, &sources.wavetables[1]);
  EXPECT_EQ(std::get<WavetableConstructionShape>(plan->wavetables[1]).spec, &sources.wavetables[0]);
  EXPECT_EQ(std::get<SpectrumConstructionShape>(plan->spectra[0]).spec, &sources.spectra[1]);
  EXPECT_EQ(std::get<SampleStoragePlan>(plan->samples[0]).spec, &sources.samples[1]);

  // Only the wavetable a moment20 node reads needs a mixture.
  ASSERT_EQ(plan->mixtures.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<MixtureNotNeeded>(plan->mixtures[0]));
  ASSERT_TRUE(std::holds_alternative<WavetableMixtureShape>(plan->mixtures[1]));

  // The total is the sum of every shape; wavetable banks and spectral sets
  // follow their closed forms (7 levels for 256-sample frames).
  auto wavetable_size = [](std::uint64_t frames) {
    // One frame gives 7 * 1040 + 224 = 7504 bytes in 15 allocations, two frames give 14560 + 224 =
    // 14784 bytes in 22.
    return StorageSize{7 * frames * (4 * 256 + 16) + 32 * 7, 7 * (frames + 1) + 1};
  };
  auto spectrum_size = [](std::uint64_t frames, std::uint64_t partials) {
    // One frame of 4 partials gives 16 + 192 = 208 bytes in 2 allocations; two frames of 3 give 32
    // + 288 = 320 bytes in 3.
    return StorageSize{16 * frames + 48 * frames * partials, frames + 1};
  };
  EXPECT_EQ(std::get<WavetableConstructionShape>(plan->wavetables[0]).size, wavetable_size(1));
  EXPECT_EQ(std::get<WavetableConstructionShape>(plan->wavetables[1]).size, wavetable_size(2));
  EXPECT_EQ(std::get<SpectrumConstructionShape>(plan->spectra[0]).size, spectrum_size(1, 4));
  EXPECT_EQ(std::get<SpectrumConstructionShape>(plan->spectra[1]).size, spectrum_size(2, 3));
  StorageSize expected;
  auto add = [&expected](StorageSize size) {
    expected.bytes += size.bytes;
    expected.allocations += size.allocations;
  };
  add(wavetable_size(1));
  add(wavetable_size(2));
  add(std::get<WavetableMixtureShape>(plan->mixtures[1]).size);
  add(spectrum_size(1, 4));
  add(spectrum_size(2, 3));
  for (const SamplePlan& item : plan->samples) add(std::get<SampleStoragePlan>(item).size);
  EXPECT_EQ(plan->size, expected);
  EXPECT_FALSE(plan->reuse);
}

TEST(ProgramSources, ReplanAgainstReservedPreviousSharesWhatIsUnchanged) {
  const auto pool = budget();
  Sources sources = typical_sources();
  const auto first = plan_program_sources(sources.specs(), sources.nodes, nullptr, pool);
  ASSERT_TRUE(first);
  const PreparedProgramSources built = build_reserved(*first, pool);
  ASSERT_EQ(pool->retained(), first->size);
  // previous holds the address of built and refers to the lists in sources, so both must stay
  // alive and unchanged while it is used. The specs have to be the ones the pieces were built
  // from, since the new assets are compared with them.
  const PreviousProgramSources previous{&built, sources.specs()};

  // Unchanged: everything is shared and nothing more is planned.
  Sources same = typical_sources();
  const auto again = plan_program_sources(same.specs(), same.nodes, &previous, pool);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size, StorageSize{});
  EXPECT_TRUE(again->reuse);
  EXPECT_EQ(
      shaped_count(again->wavetables) + shaped_count(again->spectra) + shaped_count(again->samples),
      0u);
  EXPECT_EQ(std::get<0>(again->wavetables[1]), built.wavetables[1]);
  EXPECT_EQ(std::get<0>(again->spectra[0]), built.spectra[0]);
  EXPECT_EQ(std::get<0>(again->samples[1]).sample, built.samples[1].sample);

  // One changed sample of one wavetable frame rebuilds that bank only.
  Sources edited = typical_sources();
  // List index 0 is wavetable 7, which is index 1 in the plan. The old value is sin(2 pi * 100 /
  // 256), about 0.63, so 0.5 is a real change.
  edited.wavetables[0].frames[1][100] = 0.5f;
  const auto partial = plan_program_sources(edited.specs(), edited.nodes, &previous, pool);
  ASSERT_TRUE(partial);
  EXPECT_EQ(std::get<0>(partial->wavetables[0]), built.wavetables[0]);
  const auto* rebuilt = std::get_if<WavetableConstructionShape>(&partial->wavetables[1]);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->spec, &edited.wavetables[0]);
  EXPECT_EQ(partial->size, rebuilt->size);
  EXPECT_EQ(shaped_count(partial->spectra) + shaped_count(partial->samples), 0u);

  // Shared pieces compare by identity, shapes by their asset and totals.
  const auto again_twice = plan_program_sources(same.specs(), same.nodes, &previous, pool);
  ASSERT_TRUE(again_twice);
  EXPECT_TRUE(source_plans_equal(*again, *again_twice));
  EXPECT_FALSE(source_plans_equal(*again, *partial));
  EXPECT_TRUE(source_plans_equal(*first, *first));
}

TEST(ProgramSources, MixturesAreSharedAlongWithTheirBanks) {
  const auto pool = budget();
  Sources sources = typical_sources();
  sources.nodes = {wavetable_node(1, 7, PhaseSourceLaw::Moment20),
                   wavetable_node(2, 3, PhaseSourceLaw::Moment20)};
  const auto first = plan_program_sources(sources.specs(), sources.nodes, nullptr, pool);
  ASSERT_TRUE(first);
  {
    // The block limits the life of the built pieces and of the plans that share them. first lives
    // on but holds only shapes, so nothing should stay retained once the block ends.
    const PreparedProgramSources built = build_reserved(*first, pool);
    ASSERT_EQ(pool->retained(), first->size);
    ASSERT_EQ(built.mixtures.size(), 2u);
    const PreviousProgramSources previous{&built, sources.specs()};
    using SharedMixture = std::shared_ptr<const PreparedWavetableMixture>;

    // Unchanged: every bank and mixture is shared, nothing more is planned.
    const auto again = plan_program_sources(sources.specs(), sources.nodes, &previous, pool);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size, StorageSize{});
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(std::holds_alternative<SharedMixture>(again->mixtures[i]));
      EXPECT_EQ(std::get<SharedMixture>(again->mixtures[i]), built.mixtures[i]);
    }

    // One changed sample rebuilds that bank and its mixture only.
    Sources edited = sources;
    edited.wavetables[0].frames[1][100] = 0.5f;  // wavetable 7, second in order
    const auto partial = plan_program_sources(edited.specs(), edited.nodes, &previous, pool);
    ASSERT_TRUE(partial);
    EXPECT_EQ(std::get<SharedMixture>(partial->mixtures[0]), built.mixtures[0]);
    const auto* reshaped = std::get_if<WavetableMixtureShape>(&partial->mixtures[1]);
    ASSERT_NE(reshaped, nullptr);
    const auto& bank = std::get<WavetableConstructionShape>(partial->wavetables[1]);
    // The old mixture derives from the old bank, so a changed bank brings a new mixture with it;
    // the total counts both and nothing else.
    EXPECT_EQ(partial->size, (StorageSize{bank.size.bytes + reshaped->size.bytes,
                                          bank.size.allocations + reshaped->size.allocations}));

    // A mixture built without reservation is not shared, though its bank is.
    PreparedProgramSources unreserved = built;
    // List index 1 is wavetable 3, which sorts to index 0, so the plain mixture replaces
    // mixtures[0]. It has the right id and content and lacks only the reservation, which leaves
    // that as the one reason to refuse it.
    auto storage = prepare_wavetable_reconstruction(sources.wavetables[1]);
    ASSERT_TRUE(storage);
    auto plain = std::make_shared<PreparedWavetableMixture>();
    plain->storage = *storage;
    plain->mixture = *prepare_wavetable_mixture(*storage);
    plain->id = 3;
    unreserved.mixtures[0] = plain;
    const PreviousProgramSources unreserved_previous{&unreserved, sources.specs()};
    const auto rebuilt =
        plan_program_sources(sources.specs(), sources.nodes, &unreserved_previous, pool);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(std::get<0>(rebuilt->wavetables[0]), built.wavetables[0]);
    EXPECT_TRUE(std::holds_alternative<WavetableMixtureShape>(rebuilt->mixtures[0]));
    EXPECT_EQ(std::get<SharedMixture>(rebuilt->mixtures[1]), built.mixtures[1]);

    // Read by legacy nodes alone, a wavetable needs none.
    Sources legacy = sources;
    // Wavetable 7 has only a legacy reader and wavetable 3 has no reader at all. The previous
    // program holds mixtures for both, yet neither is carried over: the need comes from the nodes
    // and not from what is available.
    legacy.nodes = {wavetable_node(1, 7, PhaseSourceLaw::LegacyPoint)};
    const auto none = plan_program_sources(legacy.specs(), legacy.nodes, &previous, pool);
    ASSERT_TRUE(none);
    EXPECT_TRUE(std::holds_alternative<MixtureNotNeeded>(none->mixtures[0]));
    EXPECT_TRUE(std::holds_alternative<MixtureNotNeeded>(none->mixtures[1]));
  }
  EXPECT_EQ(pool->retained(), StorageSize{});
}

TEST(ProgramSources, OnlyPiecesReservedFromTheSameBudgetAreShared) {
  const auto pool = budget();
  Sources sources = typical_sources();
  const auto first = plan_program_sources(sources.specs(), sources.nodes, nullptr, pool);
  ASSERT_TRUE(first);
  const PreparedProgramSources reserved = build_reserved(*first, pool);
  const auto unreserved = prepare_program_sources(sources.specs(), nullptr);
  ASSERT_TRUE(unreserved) << error_text(unreserved.error());

  // Each case breaks one condition for sharing: a reservation on the piece, the same budget, or
  // the previous program's consent. The assets are unchanged in all three, so equal content alone
  // must not be enough.
  const struct {
    const char* name;
    const PreparedProgramSources* prepared;
    std::shared_ptr<storage::SynthesisBudget> budget;
    bool reuse;
  } cases[] = {
      {"built without reservations", &*unreserved, pool, true},
      {"reserved from another budget", &reserved, budget(), true},
      {"previous program forbids sharing", &reserved, pool, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedProgramSources prepared;
    prepared.wavetables = c.prepared->wavetables;
    prepared.spectra = c.prepared->spectra;
    prepared.samples = c.prepared->samples;
    prepared.reuse = c.reuse;
    const PreviousProgramSources previous{&prepared, sources.specs()};
    const auto plan = plan_program_sources(sources.specs(), sources.nodes, &previous, c.budget);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->size, first->size);
    EXPECT_EQ(shaped_count(plan->wavetables), 2u);
    EXPECT_EQ(shaped_count(plan->spectra), 2u);
    EXPECT_EQ(shaped_count(plan->samples), 2u);
  }
}

// Unlike planning, preparation shares pieces that have no reservation; equal content is enough
// here.
TEST(ProgramSources, PreparationSharesIdenticalPiecesOfThePreviousProgram) {
  Sources sources = typical_sources();
  const auto first = prepare_program_sources(sources.specs(), nullptr);
  ASSERT_TRUE(first) << error_text(first.error());
  ASSERT_EQ(first->wavetables.size(), 2u);
  EXPECT_EQ(first->wavetables[0]->id, 3u);
  EXPECT_EQ(first->samples[0].id, 4u);
  EXPECT_FALSE(first->wavetables[0]->reservation.has_value());

  Sources edited = typical_sources();
  edited.samples[0].pcm[0] = -0.5f;  // sample 9
  const PreviousProgramSources previous{&*first, sources.specs()};
  const auto second = prepare_program_sources(edited.specs(), &previous);
  ASSERT_TRUE(second);
  // Comparing vectors of shared pointers compares addresses, so this proves that the very same
  // banks are held and not equal copies.
  EXPECT_EQ(second->wavetables, first->wavetables);
  EXPECT_EQ(second->spectra, first->spectra);
  EXPECT_EQ(second->samples[0].sample, first->samples[0].sample);
  EXPECT_NE(second->samples[1].sample, first->samples[1].sample);
}

TEST(ProgramSources, FirstFailingListIsReported) {
  const struct {
    const char* name;
    void (*breaks)(Sources&);
    std::string text;
  } cases[] = {
      {"wavetable before spectrum and sample",
       [](Sources& s) {
         // All three lists are broken at once, so the text shows which list is checked first. 300
         // is inside the range 256 to 4096 but is no power of two.
         s.wavetables[0].frames[0].resize(300);
         s.spectra[0].frames.clear();
         s.samples[0].channels = 3;
       },
       "wavetable frame size must be a power of two in 256..=4096"},
      {"spectrum before sample",
       [](Sources& s) {
         s.spectra[0].frames[1][2].level = 4.5f;
         s.samples[0].channels = 3;
       },
       "invalid spectral level at frame 1, partial 2"},
      {"sample", [](Sources& s) { s.samples[1].pcm[5] = NAN; },
       "invalid sample 4 PCM value 5; expected finite +/-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sources sources = typical_sources();
    c.breaks(sources);
    // Planning, preparing and checking must give the same text, so a patch is refused for the same
    // reason whichever of them runs first.
    const auto plan = plan_program_sources(sources.specs(), sources.nodes, nullptr, budget());
    ASSERT_FALSE(plan);
    EXPECT_EQ(error_text(plan.error()), c.text);
    const auto prepared = prepare_program_sources(sources.specs(), nullptr);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(error_text(prepared.error()), c.text);
    const auto checked = check_program_sources(sources.specs());
    ASSERT_FALSE(checked);
    EXPECT_EQ(error_text(checked.error()), c.text);
  }

  // A spectral field fault keeps its structure for the patch error.
  Sources sources = typical_sources();
  // List index 1 is spectrum 2, one frame of four partials, so partial 3 is its last. The error is
  // taken apart through its variant to show that field name, frame and partial survive as values,
  // not only inside a message.
  sources.spectra[1].frames[0][3].ratio = -1.0f;
  const auto checked = check_program_sources(sources.specs());
  ASSERT_FALSE(checked);
  const auto* spectral = std::get_if<SpectrumSourceError>(&checked.error());
  ASSERT_NE(spectral, nullptr);
  const auto* frame = std::get_if<SpectrumFrameError>(&spectral->fault);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(*frame, (SpectrumFrameError{SpectrumFrameError::Field{"ratio", 0, 3}}));
}

}  // namespace
}  // namespace veltrane::synth
