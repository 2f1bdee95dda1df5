/*
 * Checks how the 1024 host slots are tallied as bound, retired, dormant or free, and which slot a
 * preview assigns to each control of a patch. The first test builds one state by hand, with 30
 * bound controls, two retired bindings and a dormant one, then reads it through the counts, the
 * self preview and previews against changed patches. The second test compares pairs of
 * normalization laws directly, the kind of compatibility that decides whether an old slot can be
 * offered again.
 */
#include "core/synth_host/host_state/exposure_summary.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "binding_fixtures.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::synth_host {
namespace {

using synth::ParameterKind;
using testing::parameter_target;

// On failure this records a non-fatal test failure and hands back a default state, so the calling
// test keeps running.
ValidatedHostState start_exposure(const synth::Patch& patch, const BindingSelection& selection) {
  auto state = initial_host_state_with_default_effects(patch, selection);
  if (!state) ADD_FAILURE() << host_error_text(state.error());
  return state ? std::move(*state) : ValidatedHostState{};
}

// The result points into the given vector, so the preview must outlive it. It is null when no line
// has the target.
const SlotPreviewEntry* line_of(const std::vector<SlotPreviewEntry>& preview,
                                const Target& target) {
  for (const SlotPreviewEntry& line : preview) {
    if (line.target == target) return &line;
  }
  return nullptr;
}

TEST(HostExposureSummary, CountsBoundRetiredDormantAndFree) {
  const synth::Patch patch = testing::with_filters(testing::base_patch(), {1, 2, 3, 4, 5, 6});
  auto catalogue = host_control_catalogue(patch, fx::effect_document_passthrough());
  ASSERT_GT(catalogue.size(), 31u);
  // Control 30 is held back before the list is cut to 30 entries, so it exists in the patch
  // without being bound and can stand as the dormant one.
  const Target hidden = catalogue[30];
  catalogue.resize(30);
  State state = start_exposure(patch, testing::explicit_of(catalogue)).state;
  // Nodes 17 and 18 are not in this patch, so their cutoff law cannot be looked up there. The law
  // of node 1's cutoff is borrowed, since it is the same parameter kind.
  auto vacated = [&](std::uint16_t slot, Target target) {
    return RetiredBinding{slot, std::move(target), std::bit_cast<std::uint64_t>(1000.0), 0,
                          live_control_value_shape(*control_target_validate(
                              patch, fx::effect_document_passthrough(), 0,
                              parameter_target(1, ParameterKind::Cutoff)))};
  };
  state.retired_bindings = {vacated(40, parameter_target(17, ParameterKind::Cutoff)),
                            vacated(41, parameter_target(18, ParameterKind::Cutoff))};
  state.dormant_bindings = {vacated(42, hidden)};
  // The helper filled in a cutoff law and the value 1000, which need not suit the hidden control,
  // so both are replaced by its own law and current value.
  state.dormant_bindings[0].normalization = live_control_value_shape(
      *control_target_validate(patch, fx::effect_document_passthrough(), 0, hidden));
  state.dormant_bindings[0].last_active_physical_bits = std::bit_cast<std::uint64_t>(
      control_target_validate(patch, fx::effect_document_passthrough(), 0, hidden)->current_value);
  // The required version depends on what the state holds, so it is computed only after both lists
  // are filled.
  state.version = host_state_required_version(state);
  auto counts = host_state_exposure_counts(state);
  ASSERT_TRUE(counts) << host_error_text(counts.error());
  // 30 bound, 2 retired and 1 dormant leave 1024 - 33 = 991 free.
  EXPECT_EQ(*counts, (HostSlotCounts{30, 2, 1, 991}));

  auto preview = host_state_self_binding_preview(state);
  ASSERT_TRUE(preview) << host_error_text(preview.error());
  EXPECT_EQ(preview->size(),
            host_control_catalogue(patch, fx::effect_document_passthrough()).size());
  const SlotPreviewEntry* exposed = line_of(*preview, catalogue[7]);
  ASSERT_NE(exposed, nullptr);
  EXPECT_TRUE(exposed->exposed && exposed->has_slot);
  EXPECT_EQ(exposed->exposed_slot, 7u);
  EXPECT_EQ(exposed->slot, 7u);
  const SlotPreviewEntry* dormant = line_of(*preview, hidden);
  ASSERT_NE(dormant, nullptr);
  EXPECT_FALSE(dormant->exposed);
  EXPECT_TRUE(dormant->has_slot);
  EXPECT_EQ(dormant->slot, 42u);

  // A candidate in which node 17 is back finds it at its retired slot.
  const synth::Patch candidate = testing::with_filters(patch, {17});
  auto with_back = host_state_binding_preview(state, candidate, std::nullopt);
  ASSERT_TRUE(with_back) << host_error_text(with_back.error());
  const SlotPreviewEntry* back = line_of(*with_back, parameter_target(17, ParameterKind::Cutoff));
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->exposed);
  EXPECT_TRUE(back->has_slot);
  EXPECT_EQ(back->slot, 40u);
  // Only the cutoff of node 17 left a retired binding, so its resonance comes back without a slot.
  const SlotPreviewEntry* fresh =
      line_of(*with_back, parameter_target(17, ParameterKind::Resonance));
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->has_slot);

  // A binary64 candidate changes every parameter law: no slot is compatible.
  auto wide = host_state_binding_preview(state, testing::binary64_targets(candidate), std::nullopt);
  ASSERT_TRUE(wide) << host_error_text(wide.error());
  EXPECT_FALSE(line_of(*wide, catalogue[0])->has_slot);
  EXPECT_FALSE(line_of(*wide, parameter_target(17, ParameterKind::Cutoff))->has_slot);
  EXPECT_TRUE(line_of(*wide, testing::global_target(GlobalControlId::Fine))->exposed ==
              line_of(*preview, testing::global_target(GlobalControlId::Fine))->exposed);

  auto refused = host_state_binding_preview(state, candidate, fx::EffectDocument{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(), "invalid output effects");
  State broken = state;
  // Nothing but the version differs from the state counted above, so the refusal comes from the
  // version.
  broken.version = 1;
  EXPECT_FALSE(host_state_exposure_counts(broken));
}

TEST(HostExposureSummary, LawCompatibility) {
  auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  using L = NormalizationLaw;
  struct Case {
    const char* name;
    L a;
    L b;
    bool compatible;
  };
  // The first row differs only in the third field, 10 against 20, and still matches. The second
  // row moves both bounds to 11, and as the third is not compared, the second field is what
  // separates them.
  const Case cases[] = {
      {"authoring maximum is not compared", L{L::LinearParameter{0, bits(10), bits(10)}},
       L{L::LinearParameter{0, bits(10), bits(20)}}, true},
      {"maximum is", L{L::LinearParameter{0, bits(10), bits(10)}},
       L{L::LinearParameter{0, bits(11), bits(11)}}, false},
      {"kinds differ", L{L::LinearParameter{0, bits(10), bits(10)}},
       L{L::LinearParameter64{0, bits(10), bits(10)}}, false},
      {"discreteness", L{L::OutputEffect{0, bits(1), false}}, L{L::OutputEffect{0, bits(1), true}},
       false},
      {"macro", L{L::Macro{}}, L{L::Macro{}}, true},
      {"macro and macro64", L{L::Macro{}}, L{L::Macro64{}}, false},
      {"global ids", L{L::Global{GlobalControlId::Fine}}, L{L::Global{GlobalControlId::Gain}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalization_laws_compatible(c.a, c.b), c.compatible) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::synth_host
