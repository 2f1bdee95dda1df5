#include "core/synth/compile/asset_claims.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using test::minimal_patch;

TEST(AssetClaims, BanksAreNumberedInIdentityOrder) {
  Patch patch = minimal_patch();
  for (const std::uint32_t id : {7u, 3u, 5u}) {
    patch.wavetables.push_back(WavetableSpec{id, {{0.0f}}});
    patch.samples.push_back(SampleSpec{id, 48000, 440.0f, 1, {0.0f}, {}, {}});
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
    ASSERT_EQ(spectrum.has_value(), c.index.has_value());
    if (spectrum) {
      EXPECT_EQ(*spectrum, (SpectrumBank{*c.index, c.id}));
    }
  }

  const auto claim = plan_patch_assets(patch);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->patch, &patch);
  using A = AssetKind;
  EXPECT_EQ(claim->references, (std::vector<AssetReference>{{A::Wavetable, 3},
                                                            {A::Wavetable, 5},
                                                            {A::Wavetable, 7},
                                                            {A::Spectrum, 3},
                                                            {A::Spectrum, 5},
                                                            {A::Spectrum, 7},
                                                            {A::Sample, 3},
                                                            {A::Sample, 5},
                                                            {A::Sample, 7}}));
}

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
    return static_cast<std::uint64_t>((std::ceil(1536000.0 / minimum) + 4) * 8 * 64);
  };
  ASSERT_EQ(bytes(20), 39323648u);
  const std::string over = fmt::format(
      "invalid modular patch: comb histories require {} bytes at maximum internal rate and voice "
      "capacity; limit is 134217728 bytes",
      4 * bytes(20));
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
  EXPECT_THAT([&] { prepare_comb_layout(comb, 4000.0f); },
              veltrane::test::ThrowsInternalError(
                  "prepared comb construction and bounded internal sample rate"));
}

}  // namespace
}  // namespace veltrane::synth
