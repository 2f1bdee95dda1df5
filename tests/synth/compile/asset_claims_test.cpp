/*
 * Checks how the wavetables, spectra and samples of a patch turn into an asset claim, and how comb
 * histories are sized and limited. Without a budget, plan_patch_assets returns a resolved claim
 * that lists bank references and counts no storage; with one it returns a plan of what has to be
 * prepared, with byte and allocation totals. Both routes must report the same text for a broken
 * bank. The comb tests recompute history sizes by hand, which pins the limit and the order of
 * checks to exact numbers.
 */
#include "core/synth/compile/asset_claims.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/storage/synthesis_budget.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using test::minimal_patch;

// Banks enter the patch as 7, 3, 5 but are indexed by sorted identity, so 3 gets index 0, 5 gets 1
// and 7 gets 2. Identities below, between and above those present (0, 4, 8) must give no index.
TEST(AssetClaims, BanksAreNumberedInIdentityOrder) {
  Patch patch = minimal_patch();
  for (const std::uint32_t id : {7u, 3u, 5u}) {
    patch.wavetables.push_back(WavetableSpec{id, {std::vector<float>(256)}});
    patch.samples.push_back(SampleSpec{id, 48000, 440.0f, 1, {0.0f}, {}, {}});
    // The partial count is set to the identity, so the lookup can be checked for both values at
    // once: identity 7 must give {2, 7}.
    patch.spectra.push_back(SpectrumSpec{id, {std::vector<SpectralPartial>(id)}});
  }
  const struct {
    std::uint32_t id;
    std::optional<std::size_t> index;
  } cases[] = {{7, 2}, {3, 0}, {5, 1}, {4, std::nullopt}, {0, std::nullopt}, {8, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(find_wavetable_bank(patch, c.id), c.index);
    EXPECT_EQ(find_sample_bank(patch, c.id), c.index);
    const auto spectrum = find_spectrum_bank(patch, c.id);
    // Presence has to agree first, because c.index is dereferenced below whenever a spectrum was
    // found.
    ASSERT_EQ(spectrum.has_value(), c.index.has_value());
    if (spectrum) {
      EXPECT_EQ(*spectrum, (SpectrumBank{*c.index, c.id}));
    }
  }

  const auto claim = plan_patch_assets(patch);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->patch, &patch);
  EXPECT_EQ(claim->storage(), storage::StorageSize{});
  const auto* resolved = std::get_if<ResolvedSourceClaim>(&claim->form);
  ASSERT_NE(resolved, nullptr);
  EXPECT_TRUE(resolved->share_from_pool);
  using A = AssetKind;
  // References are grouped as wavetables, spectra, samples, with identities ascending inside each
  // group, although the patch lists 7 first.
  EXPECT_EQ(resolved->references, (std::vector<AssetReference>{{A::Wavetable, 3},
                                                               {A::Wavetable, 5},
                                                               {A::Wavetable, 7},
                                                               {A::Spectrum, 3},
                                                               {A::Spectrum, 5},
                                                               {A::Spectrum, 7},
                                                               {A::Sample, 3},
                                                               {A::Sample, 5},
                                                               {A::Sample, 7}}));
}

// Adds one comb per minimum, with ids counting up from 10 in list order, so an error naming node
// 11 points at the second minimum.
Patch with_combs(std::initializer_list<std::uint16_t> minimums) {
  Patch patch = minimal_patch();
  NodeId id = 10;
  for (const std::uint16_t minimum : minimums) {
    NodeSpec node;
    node.id = id++;
    node.kind = NodeKind{NodeKind::CombResonator{minimum, CombMode::DecayPositive}};
    patch.nodes.push_back(node);
  }
  return patch;
}

std::string comb_check(const Patch& patch) {
  const auto result = check_comb_history_budget(patch);
  return result ? std::string() : fmt_patch_document_error(result.error());
}

TEST(AssetClaims, CombHistoryBudget) {
  // Per comb: (ceil(1536000 / f) + 4) * 8 bytes for each of 64 voices.
  const auto bytes = [](double minimum) {
    // For 20 Hz this is 76800 + 4 = 76804 slots, times 8 bytes and 64 voices: 39323648. Three such
    // combs take 117970944 bytes and fit under 134217728; a fourth makes 157294592 and does not.
    return static_cast<std::uint64_t>((std::ceil(1536000.0 / minimum) + 4) * 8 * 64);
  };
  ASSERT_EQ(bytes(20), 39323648u);
  const std::string over = fmt::format(
      "invalid modular patch: comb histories require {} bytes at maximum internal rate and voice "
      "capacity; limit is 134217728 bytes",
      4 * bytes(20));
  // The total is tested comb by comb. With four combs at 20 Hz and then one at 0, the budget text
  // wins, because the fourth comb already crosses the limit and the bad fifth is not reached. With
  // the 0 in front, its range error wins.
  const struct {
    Patch patch;
    std::string expected;
  } cases[] = {
      {minimal_patch(), ""},
      {with_combs({20, 20, 20}), ""},
      {with_combs({20, 20, 20, 20}), over},
      {with_combs({1000, 20, 20, 20, 20}),
       fmt::format("invalid modular patch: comb histories require {} bytes at maximum internal "
                   "rate and voice capacity; limit is 134217728 bytes",
                   bytes(1000) + 4 * bytes(20))},
      {with_combs({20, 19}),
       "invalid modular patch: comb node 11: comb construction minimum must "
       "be in 20..=1000 Hz"},
      {with_combs({20, 20, 20, 20, 0}), over},
      {with_combs({0, 20, 20, 20, 20}),
       "invalid modular patch: comb node 10: comb construction "
       "minimum must be in 20..=1000 Hz"},
  };
  for (const auto& c : cases) EXPECT_EQ(comb_check(c.patch), c.expected);
  EXPECT_EQ(4 * bytes(20), 157294592u);
}

TEST(AssetClaims, CombLayoutForCombNodesOnly) {
  const NodeKind comb{NodeKind::CombResonator{440, CombMode::Feedback}};
  const auto layout = prepare_comb_layout(comb, 48000.0f);
  ASSERT_TRUE(layout);
  EXPECT_EQ(*layout, (CombLayout{48000.0, 114, 912, 440}));  // ceil(109.09) + 4
  EXPECT_EQ(prepare_comb_layout(NodeKind{NodeKind::Mixer{}}, 48000.0f), std::nullopt);
  // A comb at a rate outside the bounds is an internal error, unlike a node of another kind, which
  // simply has no layout.
  EXPECT_THAT([&] { prepare_comb_layout(comb, 4000.0f); },
              veltrane::test::ThrowsInternalError(
                  "prepared comb construction and bounded internal sample rate"));
}

Patch asset_claims_patch_with_assets() {
  Patch patch = minimal_patch();
  patch.wavetables.push_back(WavetableSpec{4, {std::vector<float>(512, 0.25f)}});
  patch.spectra.push_back(SpectrumSpec{2, {{SpectralPartial{1.0f, 0.5f, 0.0f}}}});
  patch.samples.push_back(SampleSpec{8, 44100, 440.0f, 2, std::vector<float>(40, 0.125f), {}, {}});
  return patch;
}

TEST(AssetClaims, WithABudgetTheClaimPlansWhatMustBePrepared) {
  const Patch patch = asset_claims_patch_with_assets();
  const auto pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  // Passing a pool switches the claim to the missing-source form, whose plan must equal what
  // plan_program_sources gives for the same specs and nodes.
  const auto claim = plan_patch_assets(patch, nullptr, pool);
  ASSERT_TRUE(claim) << fmt_patch_document_error(claim.error());
  EXPECT_EQ(claim->patch, &patch);
  const auto* missing = std::get_if<MissingSourceClaim>(&claim->form);
  ASSERT_NE(missing, nullptr);
  const ProgramSourceSpecs specs{patch.wavetables, patch.spectra, patch.samples};
  const auto plan = plan_program_sources(specs, patch.nodes, nullptr, pool);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(source_plans_equal(missing->plan, *plan));
  // 8 levels of one 512-sample frame, one frame of one partial, and the
  // sample's PCM plus its pyramid.
  const auto& sample_plan = std::get<SampleStoragePlan>(missing->plan.samples[0]);
  // Without the sample this comes to 16512 + 256 + 64 = 16832 bytes and 17 + 2 = 19 allocations;
  // the sample's share is read from its own plan.
  const storage::StorageSize expected{
      8 * (4 * 512 + 16) + 32 * 8 + (16 + 48) + sample_plan.size.bytes,
      (8 * 2 + 1) + 2 + sample_plan.size.allocations};
  EXPECT_EQ(claim->storage(), expected);
  // Planning reserves nothing by itself.
  EXPECT_EQ(pool->retained(), storage::StorageSize{});
  // Planning twice gives the same claim.
  EXPECT_EQ(plan_patch_assets(patch, nullptr, pool), claim);
}

TEST(AssetClaims, SourceFailuresBecomePatchErrors) {
  const struct {
    const char* name;
    void (*breaks)(Patch&);
    std::string text;
  } cases[] = {
      {"too many wavetables",
       [](Patch& p) {
         // Sixteen copies join the bank already there, making 17. The copies also share its
         // identity 4, yet the count is what gets reported.
         for (WavetableId id = 10; id < 26; ++id) p.wavetables.push_back(p.wavetables[0]);
       },
       "invalid modular patch: at most 16 wavetable banks"},
      {"wavetable before spectrum",
       [](Patch& p) {
         // Both banks are broken, and the wavetable error must come out first.
         p.wavetables[0].frames.clear();
         p.spectra[0].frames.clear();
       },
       "invalid modular patch: expected 1..=32 wavetable frames"},
      {"spectral shape", [](Patch& p) { p.spectra[0].frames.clear(); },
       "invalid spectral frame shape: expected 1..=64 frames"},
      {"spectral field", [](Patch& p) { p.spectra[0].frames[0][0].phase = 1.5f; },
       "invalid spectral phase at frame 0, partial 0"},
      {"duplicate spectrum", [](Patch& p) { p.spectra.push_back(p.spectra[0]); },
       "invalid modular patch: duplicate spectrum identity"},
      {"sample", [](Patch& p) { p.samples[0].root_frequency = 0.5f; },
       "invalid sampled source: invalid sample 8 source rate/root frequency"},
  };
  const auto pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Patch patch = asset_claims_patch_with_assets();
    c.breaks(patch);
    // Runs each case once with the pool and once with the default arguments; the null entry
    // selects the latter.
    for (const auto* budget : {&pool, static_cast<const decltype(pool)*>(nullptr)}) {
      const auto claim =
          budget == nullptr ? plan_patch_assets(patch) : plan_patch_assets(patch, nullptr, *budget);
      ASSERT_FALSE(claim);
      EXPECT_EQ(fmt_patch_document_error(claim.error()), c.text);
    }
  }
  // A spectral field fault keeps its structure.
  Patch patch = asset_claims_patch_with_assets();
  // Here the error value itself is compared, so the field, frame and partial must survive as data
  // and not only as text.
  patch.spectra[0].frames[0][0].level = -5.0f;
  const auto claim = plan_patch_assets(patch);
  ASSERT_FALSE(claim);
  using Frame = PatchDocumentError::InvalidSpectralFrame;
  EXPECT_EQ(claim.error(),
            (PatchDocumentError{Frame{Frame::Partial{SpectralPartialField::Level, 0, 0}}}));
}

}  // namespace
}  // namespace veltrane::synth
