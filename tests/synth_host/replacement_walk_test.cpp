// A seeded random walk over documents and binding requests: after every
// replacement the slots keep their targets, the remembered bindings fit,
// the state validates and re-reads, and a returning control takes back its
// slot and, when nothing about it changed, its value.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>

#include "binding_fixtures.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::synth_host {
namespace {

using synth::ParameterKind;

// All choices draw from one generator, so the order of the calls is part of the seed's meaning:
// adding or moving a chance() call changes everything after it, and the coverage limits at the end
// of the test may then need another look.
struct Walk {
  std::mt19937 random;
  int binary64_percent = 0;  // once taken, the state stays law-sensitive

  // Draws from 0 to 99, so 0 percent is never true and 100 always is.
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }

  synth::Patch document() {
    synth::Patch patch = testing::base_patch();
    // Drawing from the same five ids at each step makes targets vanish and later return, which is
    // what the slot checks need.
    for (synth::NodeId id = 1; id <= 5; ++id) {
      if (!chance(60)) continue;
      synth::NodeSpec node = testing::filter_node(id);
      // Changes a value but not the target, so a control can come back to its slot with a
      // different value from the one it left with. The two macro values below do the same.
      if (chance(30)) {
        synth::parameter_values_set(node.parameters,
                                    synth::ParameterId::fixed(ParameterKind::Cutoff),
                                    synth::ParameterValue::binary32(chance(50) ? 500.0f : 2000.0f));
      }
      patch.nodes.push_back(std::move(node));
    }
    for (synth::MacroId id = 0; id < 4; ++id) {
      if (chance(50))
        patch = testing::with_macro(std::move(patch), id, "m", chance(50) ? 0.25f : 0.5f);
    }
    if (chance(binary64_percent)) patch = testing::binary64_targets(std::move(patch));
    return patch;
  }

  fx::EffectDocument effects() {
    return chance(30) ? testing::gain_effects() : fx::effect_document_passthrough();
  }

  // Picks about a quarter of the catalogue and shuffles it, so requests do not simply follow
  // catalogue order.
  std::vector<Target> some_of(const std::vector<Target>& catalogue) {
    std::vector<Target> chosen;
    for (const Target& target : catalogue) {
      if (chance(25)) chosen.push_back(target);
    }
    std::shuffle(chosen.begin(), chosen.end(), random);
    return chosen;
  }

  // Four draws in ten are automatic, and explicit, replace and replace with policy get two each.
  // `unavailable` tells the caller whether this selection has to be refused.
  BindingSelection selection(const std::vector<Target>& catalogue, bool& unavailable) {
    std::vector<Target> targets = some_of(catalogue);
    unavailable = chance(5);
    // Node 99 lies outside the ids 1 to 5 that document() adds, so the catalogue cannot offer this
    // target.
    if (unavailable) targets.push_back(testing::parameter_target(99, ParameterKind::Cutoff));
    switch (std::uniform_int_distribution<int>(0, 9)(random)) {
      case 0:
      case 1:
      case 2:
      case 3:
        // An automatic selection carries no targets, so the bad one is discarded with the list and
        // no refusal is due.
        unavailable = false;
        return testing::automatic();
      case 4:
      case 5:
        return testing::explicit_of(std::move(targets));
      case 6:
      case 7:
        return testing::replace_of(std::move(targets));
      default:
        return {BindingSelection::ReplaceWithPolicy{
            std::move(targets), chance(50) ? NewTargetPolicy::Manual : NewTargetPolicy::Automatic}};
    }
  }
};

// In a law-sensitive step a control counts as the same only if its normalization law matches as
// well as its target. The old state is tested too, since a walk can go from a Binary64 document
// back to one without it.
bool law_sensitive_step(const State& old, const synth::Patch& patch) {
  return host_state_law_sensitive(old) ||
         patch.target_precision == synth::NumericPrecision::Binary64 ||
         patch.mapping_precision == synth::NumericPrecision::Binary64;
}

// What the walk went through, so that a walk that never retires, hides or
// brings back anything fails.
struct Coverage {
  // The retired, dormant and law-sensitive counts rise at most once a step; the other two count
  // single controls.
  int retired = 0;
  int dormant = 0;
  int returned = 0;
  int values_restored = 0;
  int law_sensitive = 0;
};

// Compares one accepted step with the state before it. `owners` lives through the whole walk of a
// seed, so a slot is held to its target over all steps and not just between neighbours. The
// function returns void, so its ASSERTs leave only this function, and the caller has to check for
// failure.
void check_step(const ValidatedHostState& old, const ValidatedHostState& next, bool law_sensitive,
                std::map<std::uint16_t, Target>& owners, Coverage& coverage) {
  const State& s = next.state;
  ASSERT_TRUE(host_state_validate(s));
  auto text = host_state_encode_json(s);
  ASSERT_TRUE(text);
  auto read = host_state_decode_json(*text);
  ASSERT_TRUE(read) << host_error_text(read.error());
  EXPECT_EQ(*read, s);
  // Retired and dormant bindings share one limit, so both lists are counted together.
  EXPECT_LE(s.retired_bindings.size() + s.dormant_bindings.size(), kHostSlotCount);
  coverage.retired += !s.retired_bindings.empty();
  coverage.dormant += !s.dormant_bindings.empty();
  coverage.law_sensitive += law_sensitive;

  // emplace leaves an existing entry alone and returns it: a slot seen for the first time is
  // recorded, and later sightings must agree. If slot 5 held X at step 3, it must still name X
  // when it turns up as retired at step 90.
  auto owns = [&](std::size_t slot, const Target& target) {
    const auto [at, fresh] = owners.emplace(static_cast<std::uint16_t>(slot), target);
    EXPECT_TRUE(fresh || at->second == target) << "slot " << slot << " changed target";
  };
  for (std::size_t slot = 0; slot < s.bindings.size(); ++slot) {
    if (s.bindings[slot]) owns(slot, *s.bindings[slot]);
  }
  for (const auto* list : {&s.retired_bindings, &s.dormant_bindings}) {
    for (const RetiredBinding& entry : *list) owns(entry.slot, entry.target);
  }

  for (const auto& entry : next.bank.slots) {
    if (!entry) continue;
    const LiveControl& control = *entry;
    const NormalizationLaw law = live_control_value_shape(control);
    std::optional<std::uint16_t> expected;
    // A control that was live before the step must keep its slot. The saved bindings are searched
    // only when this finds nothing.
    for (const auto& before : old.bank.slots) {
      if (before && before->target == control.target &&
          (!law_sensitive || live_control_value_shape(*before) == law)) {
        expected = before->slot;
      }
    }
    const RetiredBinding* saved = nullptr;
    if (!expected) {
      // The search does not stop at a match, so the last one wins, and a retired entry takes
      // precedence over a dormant one.
      for (const auto* list : {&old.state.dormant_bindings, &old.state.retired_bindings}) {
        for (const RetiredBinding& r : *list) {
          if (r.target == control.target && (!law_sensitive || r.normalization == law)) saved = &r;
        }
      }
      if (saved != nullptr) {
        expected = saved->slot;
        ++coverage.returned;
      }
    }
    if (expected) {
      EXPECT_EQ(control.slot, *expected) << "a returning control moved";
    }
    // The slot comes back in any case, the value only under this condition. A cutoff saved at 500
    // that returns at 2000 is still held to its slot, but its value is not compared.
    if (saved != nullptr && control_matches_saved_value(control, saved->last_active_physical_bits,
                                                        saved->normalization)) {
      EXPECT_EQ(s.normalized_bits[control.slot], saved->last_active_normalized_bits);
      // Counts only the value that the walk writes as a host move, so a restored default does not
      // pass for a restored change.
      coverage.values_restored +=
          saved->last_active_normalized_bits == std::bit_cast<std::uint64_t>(0.375);
    }
  }
}

TEST(HostDocumentReplace, RandomWalkKeepsEverySlotWithItsTarget) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    // Seeds 1 and 2 never produce a Binary64 document and seeds 3 and 4 do so 15 percent of the
    // time, so both matching rules get whole walks. The last check of the loop confirms that
    // split.
    Walk walk{std::mt19937(seed), seed > 2 ? 15 : 0};
    auto first = initial_host_state(walk.document(), fx::effect_document_passthrough(),
                                    testing::automatic());
    ASSERT_TRUE(first) << host_error_text(first.error());
    ValidatedHostState state = std::move(*first);
    std::map<std::uint16_t, Target> owners;
    Coverage coverage;
    int accepted = 0;
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(step);
      const synth::Patch patch = walk.document();
      const fx::EffectDocument effects = walk.effects();
      bool unavailable = false;
      const BindingSelection selection =
          walk.selection(host_control_catalogue(patch, effects), unavailable);
      // Now and then the host moves a bound slot's value.
      if (walk.chance(20)) {
        for (std::size_t slot = 0; slot < kHostSlotCount; ++slot) {
          // Only bound slots are written. 0.375 is exact in binary, so check_step can look for it
          // by its bits.
          if (state.state.bindings[slot] && walk.chance(10)) {
            state.state.normalized_bits[slot] = std::bit_cast<std::uint64_t>(0.375);
          }
        }
      }
      // Copied after the host's moves, so the comparison below covers the replacement alone: it
      // must leave its input untouched whether it succeeds or refuses.
      const State before = state.state;
      auto next = host_document_replace(state, patch, effects, selection);
      EXPECT_EQ(state.state, before);
      // The planted target is the only accepted reason for a refusal. The state stays as it was,
      // and the walk goes on with the next document.
      if (!next) {
        EXPECT_TRUE(unavailable) << host_error_text(next.error());
        EXPECT_EQ(next.error().invalid_text(), "explicit host binding target is unavailable");
        continue;
      }
      EXPECT_FALSE(unavailable);
      check_step(state, *next, law_sensitive_step(state.state, patch), owners, coverage);
      // Stops at the first bad step, since later steps would build on its state. It must also come
      // before the move below, because check_step reads both states.
      if (::testing::Test::HasFailure()) return;
      state = std::move(*next);
      ++accepted;
    }
    // A planted target is due in about 3 percent of the steps, 5 percent of the six draws in ten
    // that keep their targets. That is four or five refusals in 150 steps, so 100 leaves plenty of
    // room.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(coverage.retired, 0);
    EXPECT_GT(coverage.dormant, 0);
    EXPECT_GT(coverage.returned, 10);
    EXPECT_GT(coverage.values_restored, 0);
    EXPECT_EQ(coverage.law_sensitive > 0, walk.binary64_percent > 0);
  }
}

}  // namespace
}  // namespace veltrane::synth_host
