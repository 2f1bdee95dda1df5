/*
 * Checks the queries a program makes about its prepared sources: how many payload bytes they hold,
 * whether their reservations come from a given budget, and whether the float environment suits
 * mixture preparation. The helpers build small wavetables, spectra and samples, reserve exactly
 * the size planned for them from a chosen budget, and hand the reservation to the prepared asset.
 * Two budgets with equal limits stand for two pools, so a match can only rest on which pool paid.
 * Reservations are given back when their owner is destroyed, and the test that swaps assets ends
 * by checking that both pools are empty.
 */
#include "core/synth/sources/program_source_queries.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/cpu/float_control.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageSize;
using Budget = std::shared_ptr<storage::SynthesisBudget>;

Budget new_budget() { return storage::new_synthesis_budget(storage::kSynthesisBudgetLimits); }

// The reservation is moved out to the caller, who then owns it; the size stays charged to the
// budget for as long as it lives.
storage::SynthesisReservation reserve(const Budget& budget, StorageSize size) {
  auto reservation = storage::try_reserve_synthesis_resources(budget, size);
  EXPECT_TRUE(reservation);
  return std::move(*reservation);
}

// Frame f holds f + 1 sine cycles over its length, so the frames differ and each one closes on
// itself.
WavetableSpec wavetable(WavetableId id, std::size_t frames, std::size_t length) {
  WavetableSpec spec{id, {}};
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<float> frame(length);
    for (std::size_t i = 0; i < length; ++i) {
      frame[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i * (f + 1)) /
                                             static_cast<double>(length)));
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

SpectrumSpec spectrum(SpectrumId id, std::size_t frames, std::size_t partials) {
  SpectrumSpec spec{id, {}};
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<SpectralPartial> frame;
    for (std::size_t p = 0; p < partials; ++p) {
      frame.push_back({static_cast<float>(p + 1), 0.25f, 0.0f});
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// The 64 values are interleaved over two channels, which makes 32 frames.
SampleSpec sample(SampleId id) {
  SampleSpec spec{id, 48000, 440.0f, 2, std::vector<float>(64, 0.25f), {}, {}};
  return spec;
}

struct Assets {
  std::vector<WavetableSpec> wavetables{wavetable(1, 2, 256)};
  std::vector<SpectrumSpec> spectra{spectrum(2, 2, 3)};
  std::vector<SampleSpec> samples{sample(3)};
};

// Every asset paid from `budget`, as a budgeted compile prepares them.
PreparedProgramSources reserved_sources(const Assets& assets, const Budget& budget) {
  PreparedProgramSources sources;
  const auto bank_shape = wavetable_construction_shape(assets.wavetables[0]);
  sources.wavetables.push_back(std::make_shared<const WavetableBank>(
      reserve_wavetable_payload(*bank_shape, reserve(budget, bank_shape->size))));
  const auto spectral_shape = spectrum_construction_shape(assets.spectra[0]);
  sources.spectra.push_back(std::make_shared<const PreparedSpectrum>(
      construct_reserved_spectrum(*spectral_shape, reserve(budget, spectral_shape->size))));
  const auto sample_plan = plan_sample_storage(assets.samples[0]);
  auto prepared = prepare_sample_in_reservation(*sample_plan, reserve(budget, sample_plan->size));
  EXPECT_TRUE(prepared);
  sources.samples.push_back(std::move(*prepared));
  // Leaves one null mixture entry, which the identity check has to pass over; a test can put a
  // real mixture in its place.
  sources.mixtures.resize(1);
  return sources;
}

// A mixture carries three separate reservations. A null pool leaves that one empty, which lets a
// test build a mixture that is only partly paid for.
std::shared_ptr<const PreparedWavetableMixture> mixture(const Budget& storage_pool,
                                                        const Budget& template_pool,
                                                        const Budget& taylor_pool) {
  auto built = std::make_shared<PreparedWavetableMixture>();
  built->id = 1;
  if (storage_pool) built->storage_reservation = reserve(storage_pool, {64, 1});
  if (template_pool) built->template_reservation = reserve(template_pool, {64, 1});
  if (taylor_pool) built->taylor_reservation = reserve(taylor_pool, {64, 1});
  return built;
}

TEST(ProgramSourceQueries, PayloadBytes) {
  PreparedProgramSources sources;
  EXPECT_EQ(wavetable_payload_bytes(sources), 0u);
  EXPECT_EQ(spectral_payload_bytes(sources), 0u);

  // 4 frames of 2048 samples in 10 levels: 4 x 2048 x 4 x 10 bytes.
  const WavetableSpec bank = wavetable(1, 4, 2048);
  sources.wavetables.push_back(std::make_shared<const WavetableBank>(build_wavetable_bank(bank)));
  // The byte count below depends on ten levels, so a different level count stops the test here and
  // not at a puzzling total.
  ASSERT_EQ(sources.wavetables[0]->levels.size(), 10u);
  EXPECT_EQ(wavetable_payload_bytes(sources), 327680u);
  // 8 frames of 16 partials at 48 bytes each.
  const SpectrumSpec set = spectrum(2, 8, 16);
  // The spectrum has no reservation, and its bytes count all the same.
  sources.spectra.push_back(std::make_shared<const PreparedSpectrum>(
      PreparedSpectrum{build_prepared_spectrum(set), std::nullopt, 2}));
  EXPECT_EQ(spectral_payload_bytes(sources), 6144u);
  // The second entry shares the first one's object and is still counted, so the totals add up
  // entries and not distinct assets.
  sources.spectra.push_back(sources.spectra[0]);
  sources.wavetables.push_back(sources.wavetables[0]);
  EXPECT_EQ(spectral_payload_bytes(sources), 2 * 6144u);
  EXPECT_EQ(wavetable_payload_bytes(sources), 2 * 327680u);
}

TEST(ProgramSourceQueries, MatchingAPool) {
  const Budget a = new_budget();
  const Budget b = new_budget();
  const Assets assets;
  // These reservations are held for the whole test because the cases refer to them by pointer.
  const auto program_a = reserve(a, {100, 1});
  const auto arrays_a = reserve(a, {100, 1});
  const auto program_b = reserve(b, {100, 1});
  const auto arrays_b = reserve(b, {100, 1});
  using M = PreparedAssetMatch;

  const PreparedProgramSources none;
  // A null budget prepares the same assets without reservations.
  const auto unreserved =
      prepare_program_sources({assets.wavetables, assets.spectra, assets.samples}, nullptr);
  ASSERT_TRUE(unreserved);
  const PreparedProgramSources from_a = reserved_sources(assets, a);

  // The assets decide first: one that the pool did not pay for gives Foreign, even when both
  // program reservations come from that pool. If the assets pass, SameGeneration also needs the
  // program and the arrays reservation, both from the pool; one that is absent or from another
  // pool lowers the answer to Compatible. An empty set of sources passes the asset check.
  const struct {
    const char* name;
    const PreparedProgramSources* sources;
    ProgramReservations reservations;
    const Budget* pool;
    M match;
  } cases[] = {
      {"no sources, no program reservation", &none, {}, &a, M::Compatible},
      {"no sources, both reservations from the pool",
       &none,
       {&program_a, &arrays_a},
       &a,
       M::SameGeneration},
      {"no sources, arrays from another pool", &none, {&program_a, &arrays_b}, &a, M::Compatible},
      {"unreserved sources", &*unreserved, {&program_a, &arrays_a}, &a, M::Foreign},
      {"sources of pool A asked about B", &from_a, {&program_b, &arrays_b}, &b, M::Foreign},
      {"both from A", &from_a, {&program_a, &arrays_a}, &a, M::SameGeneration},
      {"program reservation absent", &from_a, {nullptr, &arrays_a}, &a, M::Compatible},
      {"arrays reservation absent", &from_a, {&program_a, nullptr}, &a, M::Compatible},
      {"program reservation of another pool", &from_a, {&program_b, &arrays_a}, &a, M::Compatible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(match_prepared_assets(*c.sources, c.reservations, c.pool->get()), c.match);
  }
  // A null pool matches nothing. Comparing bare pointers would make unreserved assets, which have
  // no pool either, look as if they shared one.
  EXPECT_FALSE(prepared_assets_share_identity(*unreserved, nullptr));
  EXPECT_FALSE(prepared_assets_share_identity(from_a, nullptr));
  EXPECT_TRUE(prepared_assets_share_identity(from_a, a.get()));
}

TEST(ProgramSourceQueries, EveryReservationOfEveryAssetMustComeFromThePool) {
  const Budget a = new_budget();
  const Budget b = new_budget();
  const Assets assets;
  const Budget none;
  const struct {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and get both pools
    // as arguments.
    void (*change)(PreparedProgramSources&, const Budget& a, const Budget& b);
    bool shares;
  } cases[] = {
      {"all from A", [](PreparedProgramSources&, const Budget&, const Budget&) {}, true},
      {"a mixture from A",
       [](PreparedProgramSources& s, const Budget& a, const Budget&) {
         s.mixtures[0] = mixture(a, a, a);
       },
       true},
      {"a mixture template from B",
       [](PreparedProgramSources& s, const Budget& a, const Budget& b) {
         // One foreign reservation out of three is enough to fail the mixture, and so is a missing
         // one in the next case.
         s.mixtures[0] = mixture(a, b, a);
       },
       false},
      {"a mixture without a Taylor reservation",
       [](PreparedProgramSources& s, const Budget& a, const Budget&) {
         s.mixtures[0] = mixture(a, a, nullptr);
       },
       false},
      {"a sample pyramid from B",
       [](PreparedProgramSources& s, const Budget&, const Budget& b) {
         // The copy keeps the levels, source and kernel and changes the reservation alone, so the
         // refusal can only come from the pool. The old sample is read through a reference into
         // the entry that the last assignment replaces, so that assignment has to stay last.
         const auto& old = *s.samples[0].sample;
         auto copy = std::make_shared<PreparedSample>();
         copy->levels = old.levels;
         copy->source = old.source;
         copy->kernel = old.kernel;
         copy->reservation = reserve(b, {8, 1});
         s.samples[0].sample = copy;
       },
       false},
      {"an unreserved spectrum",
       [](PreparedProgramSources& s, const Budget&, const Budget&) {
         s.spectra[0] = std::make_shared<const PreparedSpectrum>(
             PreparedSpectrum{build_prepared_spectrum(spectrum(2, 1, 1)), std::nullopt, 2});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sources are rebuilt for each case, so one change does not carry over into the next.
    PreparedProgramSources sources = reserved_sources(assets, a);
    c.change(sources, a, b);
    EXPECT_EQ(prepared_assets_share_identity(sources, a.get()), c.shares);
    // A change replaces at most one asset, so the rest still belong to A and the set as a whole
    // can't pass for B.
    EXPECT_FALSE(prepared_assets_share_identity(sources, b.get()));
  }
  // The sources of each case went out of scope with its iteration, so anything still retained
  // would be a leaked reservation.
  EXPECT_EQ(a->retained(), StorageSize{});
  EXPECT_EQ(b->retained(), StorageSize{});
}

TEST(ProgramSourceQueries, MixturesNeedTheDefaultFloatEnvironment) {
  const Budget a = new_budget();
  PreparedProgramSources plain;
  // Two null entries: there is no mixture to prepare, so this set passes under any of the
  // environments below.
  plain.mixtures.resize(2);
  PreparedProgramSources with_mixture;
  // The null entry comes first, so the check has to look beyond it to find the mixture.
  with_mixture.mixtures = {nullptr, mixture(a, a, a)};
  const std::string refusal = "wavetable mixture preparation: UnsupportedArithmetic";

  EXPECT_TRUE(check_mixture_float_environment(plain));
  EXPECT_TRUE(check_mixture_float_environment(with_mixture));

  using cpu::FloatRounding;
  const struct {
    const char* name;
    // The state lists the rounding mode, whether exceptions are masked, flush to zero and
    // denormals are zero. Each case departs from the default in one of them.
    cpu::FloatControlState state;
  } refused[] = {
      {"flush to zero", {FloatRounding::kNearest, true, true, false}},
      {"denormals are zero", {FloatRounding::kNearest, true, false, true}},
      {"toward zero", {FloatRounding::kTowardZero, true, false, false}},
      {"upward", {FloatRounding::kUp, true, false, false}},
      {"an exception unmasked", {FloatRounding::kNearest, false, false, false}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // The scope ends with the iteration, so a case starts from the default environment again.
    const cpu::ScopedFloatControl scope(c.state);
    const auto checked = check_mixture_float_environment(with_mixture);
    const bool passed = checked.has_value();
    // The error is read only on refusal, since a passed check holds none.
    const std::string text = passed ? std::string() : checked.error();
    EXPECT_TRUE(check_mixture_float_environment(plain));
    EXPECT_FALSE(passed);
    EXPECT_EQ(text, refusal);
  }

  // Raised status flags are not part of the environment.
  volatile double zero = 0.0;
  volatile double one = 1.0;
  volatile double inexact = one / 3.0;
  volatile double infinite = one / zero;
  (void)inexact;
  (void)infinite;
  EXPECT_TRUE(check_mixture_float_environment(with_mixture));
}

}  // namespace
}  // namespace veltrane::synth
