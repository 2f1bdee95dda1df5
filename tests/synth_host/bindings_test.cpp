/*
 * Tests how a document's controls get host slots and keep them while the document changes. A
 * selection is planned against the control catalogue, the first state binds from slot 0 up, and
 * each replacement takes the previous state and carries its slots forward. A control that leaves
 * the document is retired with its slot, one hidden by choice goes to the dormant list, and one
 * that leaves unbound is remembered as an omission. Those lists decide what comes back and where,
 * so several tests chain replacements and follow one target's slot. The last test runs the
 * restoring step alone on hand-made lists.
 */
#include "core/synth_host/host_state/bindings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "binding_fixtures.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::synth_host {
namespace {

using synth::ParameterKind;
using testing::automatic;
using testing::base_patch;
using testing::effect_target;
using testing::explicit_of;
using testing::global_target;
using testing::macro_target;
using testing::parameter_target;
using testing::replace_of;
using testing::with_filters;
using testing::with_macro;

// On a refusal the test is marked failed and an empty state comes back, so checks that look up
// slots in it can fail a second time.
ValidatedHostState start(const synth::Patch& patch, const BindingSelection& selection,
                         const fx::EffectDocument& effects = fx::effect_document_passthrough()) {
  auto state = initial_host_state(patch, effects, selection);
  if (!state) {
    ADD_FAILURE() << host_error_text(state.error());
    return {};
  }
  return std::move(*state);
}

ValidatedHostState replaced(const ValidatedHostState& old, const synth::Patch& patch,
                            const BindingSelection& selection,
                            const fx::EffectDocument& effects = fx::effect_document_passthrough()) {
  auto next = host_document_replace(old, patch, effects, selection);
  if (!next) {
    ADD_FAILURE() << host_error_text(next.error());
    return old;
  }
  return std::move(*next);
}

// An empty slot compares unequal to every target, so unbound slots are passed over and a missing
// target gives nullopt.
std::optional<std::size_t> slot_of(const State& state, const Target& target) {
  for (std::size_t slot = 0; slot < state.bindings.size(); ++slot) {
    if (state.bindings[slot] == target) return slot;
  }
  return std::nullopt;
}

// The pointer refers into the given list, so it holds only while that list exists and isn't
// changed.
const RetiredBinding* entry_of(const std::vector<RetiredBinding>& list, const Target& target) {
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const RetiredBinding& r) { return r.target == target; });
  return found == list.end() ? nullptr : &*found;
}

std::vector<Target> node_targets(const synth::Patch& patch, synth::NodeId node) {
  std::vector<Target> targets;
  for (const Target& target : host_control_catalogue(patch, fx::effect_document_passthrough())) {
    const auto* parameter = std::get_if<Target::Parameter>(&target.kind);
    if (parameter != nullptr && parameter->key.node == node) targets.push_back(target);
  }
  return targets;
}

// The base patch with macros 100, 101, ... until the catalogue has `size`
// targets.
synth::Patch patch_with_catalogue(std::size_t size) {
  // Every added macro brings one catalogue target, so the loop adds size minus base macros, or
  // none if the base is already large enough.
  synth::Patch patch = base_patch();
  const std::size_t base = host_control_catalogue(patch, fx::effect_document_passthrough()).size();
  for (std::size_t i = 0; base + i < size; ++i) {
    patch = with_macro(std::move(patch), static_cast<synth::MacroId>(100 + i), "m", 0.5f);
  }
  return patch;
}

// Acceptance is given a text of its own, so either outcome can be compared with one EXPECT_EQ.
std::string_view refusal(const HostResult<ValidatedHostState>& result) {
  return result ? std::string_view("<accepted>") : result.error().invalid_text();
}

const Target kCutoff1 = parameter_target(1, ParameterKind::Cutoff);

TEST(HostBindingSelection, PlanChecksAndOrder) {
  const synth::Patch patch = with_filters(base_patch(), {1, 2});
  const auto catalogue = host_control_catalogue(patch, fx::effect_document_passthrough());
  const Target missing = parameter_target(9, ParameterKind::Cutoff);
  const Target cold = global_target(GlobalControlId::PlayMode);
  struct Case {
    const char* name;
    BindingSelection selection;
    std::string_view message;
  };
  // The first and third cases pin the order of checks. 1025 copies of one target break the
  // duplicate rule as well, yet capacity is reported; and a cold global listed first still gives
  // way to an unavailable parameter.
  const Case cases[] = {
      {"capacity", explicit_of(std::vector<Target>(1025, kCutoff1)),
       "explicit host binding selection exceeds capacity"},
      {"duplicate", replace_of({kCutoff1, global_target(GlobalControlId::Gain), kCutoff1}),
       "duplicate explicit host binding target"},
      {"unavailable parameter before the cold global", explicit_of({cold, missing}),
       "explicit host binding target is unavailable"},
      {"cold global after an available parameter", explicit_of({cold, kCutoff1}),
       "cold global controls cannot own automation identities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = host_binding_selection_plan(catalogue, c.selection);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().invalid_text(), c.message);
  }
  // Requested in reverse catalogue order, bound in catalogue order from slot 0.
  const std::vector<Target> chosen = {global_target(GlobalControlId::Fine),
                                      parameter_target(2, ParameterKind::Cutoff), kCutoff1};
  // Slots follow the catalogue, so the order of the request doesn't decide which slot a target
  // gets. Three of 1024 slots are used and 1021 stay empty.
  const ValidatedHostState state = start(patch, explicit_of(chosen));
  EXPECT_EQ(state.state.bindings[0], kCutoff1);
  EXPECT_EQ(state.state.bindings[1], parameter_target(2, ParameterKind::Cutoff));
  EXPECT_EQ(state.state.bindings[2], global_target(GlobalControlId::Fine));
  EXPECT_EQ(std::count(state.state.bindings.begin(), state.state.bindings.end(), std::nullopt),
            1021);
  auto policy = host_binding_selection_plan(
      catalogue, {BindingSelection::ReplaceWithPolicy{{kCutoff1}, NewTargetPolicy::Manual}});
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->policy, NewTargetPolicy::Manual);
}

TEST(HostBindingSelection, CatalogueOf1024BindsEverySlotAnd1025NeedsASubset) {
  // The table has 1024 slots, so this catalogue fits exactly and no slot is left empty.
  const synth::Patch full = patch_with_catalogue(1024);
  const ValidatedHostState state = start(full, automatic());
  EXPECT_EQ(std::count(state.state.bindings.begin(), state.state.bindings.end(), std::nullopt), 0);

  const synth::Patch over = patch_with_catalogue(1025);
  auto refused = initial_host_state_with_default_effects(over, automatic());
  EXPECT_EQ(refusal(refused),
            "patch exceeds 1024 host controls; explicit subset bindings required");
  auto catalogue = host_control_catalogue(over, fx::effect_document_passthrough());
  // Dropping one target brings the explicit list to 1024, which is accepted though the patch still
  // has 1025 controls.
  catalogue.pop_back();
  EXPECT_EQ(refusal(initial_host_state_with_default_effects(over, explicit_of(catalogue))),
            "<accepted>");
}

TEST(InitialHostState, FieldsVersionAndValues) {
  const synth::Patch patch = with_macro(with_filters(base_patch(), {1}), 2, "Tone", 0.25f);
  // Three targets, no globals: nothing raises the version.
  const std::vector<Target> three = {macro_target(2), kCutoff1,
                                     parameter_target(1, ParameterKind::Resonance)};
  const ValidatedHostState subset = start(patch, explicit_of(three));
  const State& s = subset.state;
  EXPECT_EQ(s.version, 1u);
  // The passthrough effects that start() uses by default aren't stored, so the field stays empty.
  EXPECT_FALSE(s.output_effects);
  EXPECT_EQ(s.channels, channel_controls_default());
  EXPECT_EQ(s.pedals, Pedals{});
  // The macro was listed first but comes after the node parameters in the catalogue, so it gets
  // slot 2.
  EXPECT_EQ(s.bindings[2], macro_target(2));
  // Values are kept as the bits of a double, so they're cast back to be read. The macro's 0.25 is
  // its normalized value unchanged.
  EXPECT_EQ(std::bit_cast<double>(s.normalized_bits[2]), 0.25);
  const LiveControl* cutoff = registry_control_at(subset.bank, 0);
  ASSERT_NE(cutoff, nullptr);
  EXPECT_EQ(cutoff->target, kCutoff1);
  // Comparing bits leaves no rounding tolerance: the stored value must be just what the live
  // control computes.
  EXPECT_EQ(s.normalized_bits[0], std::bit_cast<std::uint64_t>(live_control_normalized_value(
                                      *cutoff, cutoff->current_value)));
  EXPECT_TRUE(std::all_of(s.normalized_bits.begin() + 3, s.normalized_bits.end(),
                          [](std::uint64_t bits) { return bits == 0; }));

  // Every target: globals are bound (version 7); a manual policy says 8;
  // effects of their own say 2 or more.
  EXPECT_EQ(start(patch, automatic()).state.version, 7u);
  EXPECT_EQ(start(patch, {BindingSelection::ReplaceWithPolicy{{kCutoff1}, NewTargetPolicy::Manual}})
                .state.version,
            8u);
  const ValidatedHostState with_effects =
      start(patch, explicit_of({kCutoff1}), testing::gain_effects());
  EXPECT_EQ(with_effects.state.version, 2u);
  ASSERT_TRUE(with_effects.state.output_effects);
  EXPECT_EQ(*with_effects.state.output_effects, testing::gain_effects());

  auto written = host_state_validate_and_encode(s);
  ASSERT_TRUE(written);
  auto read = host_state_decode_json(*written);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, s);
  EXPECT_EQ(refusal(initial_host_state(patch, fx::EffectDocument{}, automatic())),
            "invalid output effects");
}

TEST(RetiredBindingsValidation, Refusals) {
  const synth::Patch patch = with_filters(base_patch(), {1});
  // Only slot 0 is bound, which leaves slot 5 free for the records the cases add and node 1's
  // resonance in the document without a slot.
  const ValidatedHostState base = start(patch, explicit_of({kCutoff1}));
  const Target gone = parameter_target(7, ParameterKind::Cutoff);
  const NormalizationLaw law = live_control_value_shape(*registry_control_at(base.bank, 0));
  // Builds a record that passes for an absent target: the saved physical value is one the law can
  // hold, and zero bits are a valid normalized 0.
  auto retired = [&](std::uint16_t slot, Target target) {
    const double value = registry_control_at(base.bank, 0)->current_value;
    return RetiredBinding{slot, std::move(target), std::bit_cast<std::uint64_t>(value), 0, law};
  };
  struct Case {
    const char* name;
    std::function<void(State&)> change;
    std::string_view message;
  };
  const Case cases[] = {
      {"accepted", [&](State& s) { s.retired_bindings.push_back(retired(5, gone)); }, ""},
      {"a bound slot", [&](State& s) { s.retired_bindings.push_back(retired(0, gone)); },
       "invalid or overlapping retired host binding"},
      {"one slot twice",
       [&](State& s) {
         s.retired_bindings.push_back(retired(5, gone));
         // Dormant records need version 6, set here so that the overlap is what gets reported.
         s.version = 6;
         s.dormant_bindings.push_back(retired(5, parameter_target(8, ParameterKind::Cutoff)));
       },
       "invalid or overlapping retired host binding"},
      {"a slot past the table",
       [&](State& s) { s.retired_bindings.push_back(retired(1024, gone)); },
       "invalid or overlapping retired host binding"},
      {"a target still bound",
       [&](State& s) { s.retired_bindings.push_back(retired(5, kCutoff1)); },
       "invalid or overlapping retired host binding"},
      {"a retired target still in the document with its law",
       [&](State& s) {
         s.retired_bindings.push_back(retired(5, parameter_target(1, ParameterKind::Resonance)));
       },
       "invalid or overlapping retired host binding"},
      {"saved normalized 1.5",
       [&](State& s) {
         s.retired_bindings.push_back(retired(5, gone));
         s.retired_bindings[0].last_active_normalized_bits = std::bit_cast<std::uint64_t>(1.5);
       },
       "invalid retired normalized value"},
      {"saved normalized NaN",
       [&](State& s) {
         s.retired_bindings.push_back(retired(5, gone));
         // Ordered comparisons with NaN are false, so a range check has to be written to refuse
         // it.
         s.retired_bindings[0].last_active_normalized_bits =
             std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
       },
       "invalid retired normalized value"},
      {"a saved value the law cannot hold",
       [&](State& s) {
         s.retired_bindings.push_back(retired(5, gone));
         // -1000000 is outside what the saved cutoff law can hold, which is checked even though
         // the target is gone from the document.
         s.retired_bindings[0].last_active_physical_bits = std::bit_cast<std::uint64_t>(-1e6);
       },
       "retired physical value is outside its saved shared domain"},
      {"cold global",
       [&](State& s) {
         // A global target needs version 7, so it's set first to let the cold-control check be
         // reached.
         s.version = 7;
         s.retired_bindings.push_back(
             RetiredBinding{5,
                            global_target(GlobalControlId::PlayMode),
                            0,
                            0,
                            {NormalizationLaw::Global{GlobalControlId::PlayMode}}});
       },
       "cold global controls cannot own automation identities"},
      {"1025 retired",
       [&](State& s) {
         // All 1025 records name slot 5 and would overlap too, so the text shows that the count is
         // checked before the entries.
         for (int i = 0; i < 1025; ++i) s.retired_bindings.push_back(retired(5, gone));
       },
       "too many retired host bindings"},
      {"an omission still in the document",
       [&](State& s) {
         // An omission records an unbound control that left with its node; node 1 is still here,
         // so its resonance doesn't qualify.
         s.absent_omissions.push_back(parameter_target(1, ParameterKind::Resonance));
       },
       "invalid or overlapping absent subset omission"},
      {"an omission twice",
       [&](State& s) {
         s.absent_omissions.push_back(gone);
         s.absent_omissions.push_back(gone);
       },
       "invalid or overlapping absent subset omission"},
      {"an omission also retired",
       [&](State& s) {
         s.retired_bindings.push_back(retired(5, gone));
         s.absent_omissions.push_back(gone);
       },
       "invalid or overlapping absent subset omission"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = base.state;
    c.change(state);
    // Added records may need a higher version than the base state's 1, and a version too low could
    // hide the rule under test. Cases that set their own version of 3 or more keep it.
    if (state.version < 3) state.version = host_state_required_version(state);
    auto checked = host_state_validate(state);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << host_error_text(checked.error());
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().invalid_text(), c.message);
    }
  }
}

TEST(HostDocumentReplace, RemovedNodeRetiresAndReturnsToItsSlots) {
  const synth::Patch first = with_filters(base_patch(), {1, 2});
  ValidatedHostState state = start(first, automatic());
  const auto node2 = node_targets(first, 2);
  // Without this an empty list would let the loops over node 2's targets pass with nothing
  // checked.
  ASSERT_FALSE(node2.empty());
  const std::size_t cutoff2 = *slot_of(state.state, parameter_target(2, ParameterKind::Cutoff));
  // The host moved the value since: that is the value to come back.
  state.state.normalized_bits[cutoff2] = std::bit_cast<std::uint64_t>(0.125);
  std::vector<std::size_t> old_slots;
  for (const Target& t : node2) old_slots.push_back(*slot_of(state.state, t));

  // Node 2 goes and node 3 arrives in one step, the case where old slots could be handed to new
  // controls.
  const synth::Patch second = with_filters(base_patch(), {1, 3});
  const ValidatedHostState swapped = replaced(state, second, automatic());
  for (std::size_t i = 0; i < node2.size(); ++i) {
    EXPECT_FALSE(slot_of(swapped.state, node2[i]));
    const RetiredBinding* entry = entry_of(swapped.state.retired_bindings, node2[i]);
    ASSERT_NE(entry, nullptr);
    // The retired record keeps the slot, which is what lets the control come back to it.
    EXPECT_EQ(entry->slot, old_slots[i]);
  }
  for (const Target& t : node_targets(second, 3)) {
    const auto slot = slot_of(swapped.state, t);
    ASSERT_TRUE(slot);
    // Node 3 must get slots outside those node 2 left, or host automation written for node 2 would
    // move node 3.
    EXPECT_EQ(std::count(old_slots.begin(), old_slots.end(), *slot), 0);
  }
  EXPECT_GE(swapped.state.version, 3u);

  const ValidatedHostState back = replaced(swapped, first, automatic());
  for (std::size_t i = 0; i < node2.size(); ++i)
    EXPECT_EQ(slot_of(back.state, node2[i]), old_slots[i]);
  // 0.125 was written into the slot before the swap, so the value survived both replacements by
  // way of the retired record.
  EXPECT_EQ(std::bit_cast<double>(back.state.normalized_bits[cutoff2]), 0.125);
  EXPECT_TRUE(entry_of(back.state.retired_bindings, parameter_target(3, ParameterKind::Cutoff)));
  // Identities of the deleted node stay recorded.
  EXPECT_EQ(allocation_history_effective(back.state).maximum_node, 3u);
}

TEST(HostDocumentReplace, ReplaceHidesAndExplicitBringsOneBack) {
  const synth::Patch patch = with_filters(base_patch(), {1});
  const ValidatedHostState state = start(patch, automatic());
  const std::size_t bound = std::count_if(state.state.bindings.begin(), state.state.bindings.end(),
                                          [](const auto& b) { return b.has_value(); });
  const std::size_t cutoff = *slot_of(state.state, kCutoff1);

  // An empty replace list unbinds all 1024 slots, and each bound control moves to the dormant list
  // with its slot.
  const ValidatedHostState hidden = replaced(state, patch, replace_of({}));
  EXPECT_EQ(std::count(hidden.state.bindings.begin(), hidden.state.bindings.end(), std::nullopt),
            1024);
  EXPECT_EQ(hidden.state.dormant_bindings.size(), bound);
  EXPECT_GE(hidden.state.version, 6u);

  // Listing the cutoff brings back that one control: it leaves the dormant list, which shrinks by
  // one, and returns to its first slot.
  const ValidatedHostState one = replaced(hidden, patch, explicit_of({kCutoff1}));
  EXPECT_EQ(slot_of(one.state, kCutoff1), cutoff);
  EXPECT_EQ(one.state.dormant_bindings.size(), bound - 1);
  // Automatic new targets leaves hidden controls hidden.
  const ValidatedHostState again = replaced(one, with_filters(patch, {4}), automatic());
  EXPECT_EQ(again.state.dormant_bindings.size(), bound - 1);
  EXPECT_TRUE(slot_of(again.state, parameter_target(4, ParameterKind::Cutoff)));
}

TEST(HostDocumentReplace, UnexposedControlsStayUnexposedAcrossRemovalAndReturn) {
  const synth::Patch patch = with_filters(base_patch(), {1, 2});
  const Target resonance2 = parameter_target(2, ParameterKind::Resonance);
  const ValidatedHostState state =
      start(patch, explicit_of({kCutoff1, parameter_target(2, ParameterKind::Cutoff)}));
  // With node 2 gone nothing in the document tells that its resonance was unbound, so the state
  // has to remember it as an omission.
  const ValidatedHostState removed = replaced(state, with_filters(base_patch(), {1}), automatic());
  EXPECT_EQ(std::count(removed.state.absent_omissions.begin(), removed.state.absent_omissions.end(),
                       resonance2),
            1);
  // Without the omission, automatic binding would take the returning resonance for a new control
  // and expose it.
  const ValidatedHostState restored = replaced(removed, patch, automatic());
  EXPECT_FALSE(slot_of(restored.state, resonance2));
  // The record goes once its target is back, as validation refuses an omission for a target still
  // in the document.
  EXPECT_TRUE(restored.state.absent_omissions.empty());
  EXPECT_TRUE(slot_of(restored.state, parameter_target(2, ParameterKind::Cutoff)));
  // A control new to the document is exposed.
  const ValidatedHostState grown = replaced(restored, with_filters(patch, {3}), automatic());
  EXPECT_TRUE(slot_of(grown.state, parameter_target(3, ParameterKind::Resonance)));
}

TEST(HostDocumentReplace, NewControlsNeedNeverUsedSlots) {
  const synth::Patch full = patch_with_catalogue(1024);
  const ValidatedHostState state = start(full, automatic());
  const synth::Patch one_more = with_macro(full, 5000, "x", 0.0f);
  EXPECT_EQ(refusal(host_document_replace(state, one_more, fx::effect_document_passthrough(),
                                          automatic())),
            "new host controls exceed the remaining never-used slots");
  // A retired macro still holds its slot against a new one.
  synth::Patch swapped = full;
  // The catalogue still has 1024 targets, but 1023 live slots and one retired slot fill the table,
  // so macro 6000 finds none.
  swapped.macros.back().id = 6000;
  EXPECT_EQ(refusal(host_document_replace(state, swapped, fx::effect_document_passthrough(),
                                          automatic())),
            "new host controls exceed the remaining never-used slots");
}

TEST(HostDocumentReplace, LawChangesRetireOnlyInLawSensitiveMode) {
  const synth::Patch patch = with_filters(base_patch(), {1});
  const ValidatedHostState state = start(patch, automatic());
  const std::size_t cutoff = *slot_of(state.state, kCutoff1);
  // The same targets get binary64 laws, so the identities stay and just the normalization changes.
  const synth::Patch wide = testing::binary64_targets(patch);
  const ValidatedHostState sensitive = replaced(state, wide, automatic());
  const RetiredBinding* entry = entry_of(sensitive.state.retired_bindings, kCutoff1);
  // The old law keeps the old slot as a retired record, and the target gets another slot, so host
  // values made under one law aren't read under the other.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->slot, cutoff);
  const auto fresh = slot_of(sensitive.state, kCutoff1);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, cutoff);
  // One target is now both bound and retired, told apart by its law, and the state is at version
  // 9.
  EXPECT_EQ(sensitive.state.version, 9u);
  // Back to the binary32 law: the retired entry takes its slot back.
  const ValidatedHostState back = replaced(sensitive, patch, automatic());
  EXPECT_EQ(slot_of(back.state, kCutoff1), cutoff);
  EXPECT_TRUE(entry_of(back.state.retired_bindings, kCutoff1));
}

TEST(HostDocumentReplace, RefusalsLeaveNoState) {
  const synth::Patch patch = with_filters(base_patch(), {1});
  const ValidatedHostState state = start(patch, automatic());
  const State before = state.state;
  struct Case {
    const char* name;
    fx::EffectDocument effects;
    BindingSelection selection;
    std::string_view message;
  };
  // A cold global on its own is reported as unavailable here, where the plan test gets the cold
  // text for one listed beside an available parameter.
  const Case cases[] = {
      {"invalid effects", fx::EffectDocument{}, automatic(), "invalid output effects"},
      {"unavailable", fx::effect_document_passthrough(),
       explicit_of({parameter_target(9, ParameterKind::Cutoff)}),
       "explicit host binding target is unavailable"},
      {"cold global", fx::effect_document_passthrough(),
       replace_of({global_target(GlobalControlId::PlayMode)}),
       "explicit host binding target is unavailable"},
      {"duplicate", fx::effect_document_passthrough(), explicit_of({kCutoff1, kCutoff1}),
       "duplicate explicit host binding target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(host_document_replace(state, patch, c.effects, c.selection)), c.message);
    // The old state is an input only, so a refusal must leave it equal to the copy taken before.
    EXPECT_EQ(state.state, before);
  }
}

TEST(BindingReexposure, DormantAndRetiredPasses) {
  const Target a = macro_target(1);
  const Target b = macro_target(2);
  const NormalizationLaw same{NormalizationLaw::Macro{}};
  const NormalizationLaw other{NormalizationLaw::Macro64{}};
  // Only a has a law here, which stands for it being in the document; b is absent and mustn't be
  // restored.
  const std::map<Target, NormalizationLaw, TargetLess> laws = {{a, same}};
  const TargetSet listing_a = {a};
  const TargetSet listing_none;
  struct Case {
    const char* name;
    bool law_check;
    // Null is the automatic selection; a pointer to an empty set is an explicit one that lists
    // nothing.
    const TargetSet* selected;
    bool replace;
    std::vector<RetiredBinding> dormant;
    std::vector<RetiredBinding> retired;
    std::vector<std::uint16_t> restored;  // slots
    std::vector<std::uint16_t> dormant_after;
    std::vector<std::uint16_t> retired_after;
  };
  auto record = [](std::uint16_t slot, Target target, NormalizationLaw law) {
    return RetiredBinding{slot, std::move(target), 0, 0, std::move(law)};
  };
  // Dormant records return only when listed, and retired ones return on their own unless replace
  // is set, which turns an unlisted one dormant. A missing target, or a changed law under the law
  // check, leaves a record where it is. In the replace case slot 2 goes behind slot 1, so the
  // dormant list reads 1, 2.
  const Case cases[] = {
      {"dormant stays under automatic",
       false,
       nullptr,
       false,
       {record(1, a, same)},
       {},
       {},
       {1},
       {}},
      {"dormant returns when listed",
       false,
       &listing_a,
       false,
       {record(1, a, same)},
       {},
       {1},
       {},
       {}},
      {"retired returns under automatic",
       false,
       nullptr,
       false,
       {},
       {record(2, a, same)},
       {2},
       {},
       {}},
      {"retired returns under explicit",
       false,
       &listing_none,
       false,
       {},
       {record(2, a, same)},
       {2},
       {},
       {}},
      {"retired moves to the end of the dormant list under replace",
       false,
       &listing_none,
       true,
       {record(1, a, other)},
       {record(2, a, same)},
       {},
       {1, 2},
       {}},
      {"changed law stays under the law check",
       true,
       &listing_a,
       false,
       {record(1, a, other)},
       {record(2, a, other)},
       {},
       {1},
       {2}},
      {"changed law returns without the law check",
       false,
       &listing_a,
       false,
       {},
       {record(2, a, other)},
       {2},
       {},
       {}},
      {"absent target stays",
       false,
       &listing_a,
       true,
       {record(1, b, same)},
       {record(2, b, same)},
       {},
       {1},
       {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<Target>> bindings(kHostSlotCount);
    std::map<std::uint16_t, RetiredBinding> restored;
    // The call edits these lists in place, so it gets copies and the table stays as written.
    std::vector<RetiredBinding> dormant = c.dormant;
    std::vector<RetiredBinding> retired = c.retired;
    binding_reexposure_apply({&laws, c.law_check, c.selected, c.replace}, bindings, restored,
                             dormant, retired);
    auto slots = [](const std::vector<RetiredBinding>& list) {
      std::vector<std::uint16_t> out;
      for (const auto& r : list) out.push_back(r.slot);
      return out;
    };
    std::vector<std::uint16_t> back;
    for (const auto& [slot, r] : restored) {
      back.push_back(slot);
      EXPECT_EQ(bindings[slot], r.target);
    }
    EXPECT_EQ(back, c.restored);
    EXPECT_EQ(slots(dormant), c.dormant_after);
    EXPECT_EQ(slots(retired), c.retired_after);
  }
  // Two records of one slot: the later one is the restored one.
  std::vector<std::optional<Target>> bindings(kHostSlotCount);
  std::map<std::uint16_t, RetiredBinding> restored;
  // Both targets are in the document with their saved law, so neither record is held back.
  const std::map<Target, NormalizationLaw, TargetLess> both = {{a, same}, {b, same}};
  std::vector<RetiredBinding> dormant;
  // Both records want slot 4. They're applied in list order, so b overwrites a in the table and in
  // the restored map.
  std::vector<RetiredBinding> retired = {record(4, a, same), record(4, b, same)};
  binding_reexposure_apply({&both, true, nullptr, false}, bindings, restored, dormant, retired);
  EXPECT_EQ(bindings[4], b);
  EXPECT_EQ(restored.at(4).target, b);
}

}  // namespace
}  // namespace veltrane::synth_host
