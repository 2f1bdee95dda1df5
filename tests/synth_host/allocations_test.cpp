/*
 * Checks the rules for allocation histories: which ones are valid, how one is inferred from a
 * state, how two merge, and when a state has to store one explicitly. Inference collects the
 * identities a state still mentions, and storing keeps only what exceeds that, so a stored history
 * says something the state can't show by itself. Histories are built by hand or inferred from a
 * small decoded state, then changed a field at a time. Refusals are compared by their exact text.
 */
#include "core/synth_host/host_state/allocations.hpp"

#include <gtest/gtest.h>

#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "state_texts.hpp"

namespace veltrane::synth_host {
namespace {

// The list is taken as given, unsorted or with repeats, so the tests can build invalid histories
// too.
AllocationHistory macros(std::vector<std::uint32_t> list) {
  AllocationHistory history;
  history.macros = std::move(list);
  return history;
}

// A decoding failure is recorded without ending the test, and the empty state returned then lets
// the caller go on.
State minimal_state() {
  auto state = host_state_decode_json(testing::minimal_state_text());
  if (!state) ADD_FAILURE() << host_error_text(state.error());
  return state ? *state : State{};
}

// Nodes 1, 4 and 2, macros 0 and 9, no output effects.
State small_patch_state() {
  State state = minimal_state();
  state.patch.nodes.resize(3);
  state.patch.nodes[0].id = 1;
  state.patch.nodes[1].id = 4;
  state.patch.nodes[2].id = 2;
  state.patch.macros.resize(2);
  state.patch.macros[0].id = 0;
  state.patch.macros[1].id = 9;
  return state;
}

TEST(AllocationHistory, ValidationTable) {
  struct Case {
    const char* name;
    AllocationHistory history;
    // Null means the history must be accepted.
    const char* error;
  };
  std::vector<Case> cases = {
      {"0, 3, 7", macros({0, 3, 7}), nullptr},
      {"3, 3", macros({3, 3}), "allocation macro identities must be sorted, unique and in range"},
      {"4, 2", macros({4, 2}), "allocation macro identities must be sorted, unique and in range"},
      {"8", macros({8}), "allocation macro identities must be sorted, unique and in range"},
      {"nine entries", macros({0, 1, 2, 3, 4, 5, 6, 7, 7}),
       "allocation macro identities must be sorted, unique and in range"},
  };
  AllocationHistory zero_node;
  zero_node.maximum_node = 0;
  cases.push_back({"node watermark 0", zero_node, "zero allocation watermark must be absent"});
  // Macro 9 is out of range for the list as well, so the text shows which check comes first.
  AllocationHistory zero_and_bad_macro = macros({9});
  zero_and_bad_macro.maximum_spectrum = 0;
  cases.push_back({"zero watermark reported before macros", zero_and_bad_macro,
                   "zero allocation watermark must be absent"});
  AllocationHistory macro_seven;
  macro_seven.maximum_macro = 7;
  cases.push_back({"maximum macro 7", macro_seven,
                   "allocation macro identities must be sorted, unique and in range"});
  AllocationHistory macro_eight;
  macro_eight.maximum_macro = 8;
  cases.push_back({"maximum macro 8", macro_eight, nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto valid = allocation_history_validate(c.history);
    if (c.error == nullptr) {
      EXPECT_TRUE(valid);
    } else {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().invalid_text(), c.error);
    }
  }
}

TEST(AllocationHistory, InferenceReadsPatchAndEveryRememberedTarget) {
  State state = small_patch_state();
  AllocationHistory inferred = allocation_history_infer(state);
  EXPECT_EQ(inferred.maximum_node, 4u);
  // Macros up to 7 go into the list and larger ones into the maximum, so 0 is listed and 9 becomes
  // the maximum.
  EXPECT_EQ(inferred.macros, std::vector<std::uint32_t>{0});
  EXPECT_EQ(inferred.maximum_macro, 9u);
  EXPECT_FALSE(inferred.maximum_effect);
  // Node 12 is not in the patch, yet its retired binding still counts and lifts the node maximum
  // from 4 to 12.
  state.retired_bindings.push_back(
      RetiredBinding{5, Target{Target::Parameter{synth::ParameterKey{12, {}}}}, 0, 0, {}});
  // An omission counts like a binding: it brings in effect 3 although the state has no output
  // effects.
  state.absent_omissions.push_back(Target{Target::OutputEffect{{3, {}}}});
  state.bindings[7] = Target{Target::Macro{6}};
  inferred = allocation_history_infer(state);
  EXPECT_EQ(inferred.maximum_node, 12u);
  EXPECT_EQ(inferred.maximum_effect, 3u);
  EXPECT_EQ(inferred.macros, (std::vector<std::uint32_t>{0, 6}));
}

TEST(AllocationHistory, MergeRaisesAndReportsChange) {
  AllocationHistory self = macros({1, 5});
  self.maximum_node = 3;
  const AllocationHistory copy = self;
  // The result carries a bool that says whether self changed, so this asks for success without a
  // change, while ASSERT_FALSE below asks for an error.
  EXPECT_EQ(allocation_history_merge(self, copy), false);
  AllocationHistory other = macros({2});
  // Each maximum takes the larger side: node 2 loses to 3, and the sample maximum absent from self
  // becomes 4.
  other.maximum_node = 2;
  other.maximum_sample = 4;
  EXPECT_EQ(allocation_history_merge(self, other), true);
  EXPECT_EQ(self.maximum_node, 3u);
  EXPECT_EQ(self.maximum_sample, 4u);
  EXPECT_EQ(self.macros, (std::vector<std::uint32_t>{1, 2, 5}));
  const AllocationHistory before = self;
  // Macro 9 makes the other history invalid, and self must stay as it was.
  auto refused = allocation_history_merge(self, macros({9}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(self, before);
}

TEST(AllocationHistory, StoreKeepsOnlyWhatInferenceLacks) {
  State state = minimal_state();
  state.patch.nodes[0].id = 4;
  state.patch.samples.resize(1);
  state.patch.samples[0].id = 2;
  AllocationHistory inferred = allocation_history_infer(state);
  // Nothing goes beyond what the patch itself shows, so no history is stored and the version stays
  // 1.
  allocation_history_store(state, inferred);
  EXPECT_FALSE(state.allocations);
  EXPECT_EQ(state.version, 1u);

  AllocationHistory wider = inferred;
  wider.maximum_node = 5;  // one above the inferred
  allocation_history_store(state, wider);
  ASSERT_TRUE(state.allocations);
  EXPECT_EQ(state.allocations->maximum_node, 5u);
  // The sample watermark only equals the inferred one: not stored.
  EXPECT_FALSE(state.allocations->maximum_sample);
  // A stored history raises the state to version 4.
  EXPECT_EQ(state.version, 4u);
  EXPECT_TRUE(allocation_history_check_explicit(state));
}

TEST(AllocationHistory, ExplicitHistoryChecks) {
  State state = minimal_state();
  state.patch.nodes[0].id = 4;
  state.patch.samples.resize(1);
  state.patch.samples[0].id = 2;
  state.version = 4;
  struct Case {
    const char* name;
    void (*change)(AllocationHistory&);
    const char* error;
  };
  const Case cases[] = {
      {"equal to inferred", [](AllocationHistory&) {},
       "explicit allocation history must include inferred identities and extra reservations"},
      {"below inferred node", [](AllocationHistory& h) { h.maximum_node = 3; },
       "explicit allocation history must include inferred identities and extra reservations"},
      {"a deleted node", [](AllocationHistory& h) { h.maximum_node = 9; }, nullptr},
      {"sample watermark at the bank",
       [](AllocationHistory& h) {
         h.maximum_node = 9;
         h.maximum_sample = 2;
       },
       "explicit resource allocation history must exceed current banks"},
      {"reserved macro", [](AllocationHistory& h) { h.macros = {1}; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State changed = state;
    AllocationHistory history = allocation_history_infer(changed);
    // The inferred sample maximum is 2, the same as the bank, and would be refused as in the
    // fourth case, so it is cleared before each change.
    history.maximum_sample.reset();
    c.change(history);
    changed.allocations = history;
    auto checked = allocation_history_check_explicit(changed);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked);
      // The whole state must pass too, not just the history check.
      EXPECT_TRUE(host_state_validate(changed));
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().invalid_text(), c.error);
    }
  }
}

TEST(AllocationHistory, ApplyingARequestedHistoryRevalidates) {
  const State state = minimal_state();
  AllocationHistory request;
  request.maximum_node = 30;
  auto updated = host_state_with_allocation_history(state, request);
  ASSERT_TRUE(updated) << host_error_text(updated.error());
  EXPECT_EQ(updated->version, 4u);
  EXPECT_TRUE(host_state_validate(*updated));
  EXPECT_EQ(allocation_history_effective(*updated).maximum_node, 30u);
  auto refused = host_state_with_allocation_history(state, macros({5, 5}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(),
            "allocation macro identities must be sorted, unique and in range");
}

}  // namespace
}  // namespace veltrane::synth_host
