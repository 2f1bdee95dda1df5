// Editor gestures on host-automated controls: the registry's rules, and the
// relay to the host's component handler with a handler that calls back into
// the controller from inside its callbacks, as hosts may.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "app/plugin/controller/gesture_registry.hpp"
#include "tests/plugin/controller/controller_fixture.hpp"

namespace veltrane::plugin {
namespace {

using controller_testing::ControllerHarness;
namespace host = test::vst3_host;
using Kind = host::ComponentHandler::Kind;
using synth_host::Target;

// The leading 4 is the same in all targets built here, so two of them can differ only in kind and
// index, the two parts the comparison checks below vary.
Target relay_parameter_target(synth::ParameterKind kind, std::uint8_t index) {
  return Target{Target::Parameter{synth::ParameterKey{4, synth::ParameterId{kind, index}}}};
}

// Sets just the slot and the target and leaves the rest at its defaults. The registry refuses a
// second gesture by slot and matches tokens by target, so no real descriptor is needed.
synth_host::LiveControl relay_binding(std::uint16_t slot, Target target) {
  synth_host::LiveControl control;
  control.slot = slot;
  control.target = std::move(target);
  return control;
}

// Works for any result type with a bool test and an error text. Success becomes "no error", so a
// call that should have failed shows up as a text mismatch and error() is not read on a success.
template <class Result>
std::string error_of(const Result& result) {
  return result ? std::string("no error") : result.error().text;
}

TEST(GestureRegistry, EdgeCases) {
  ParameterGestureRegistry registry = gesture_registry_new();
  // Binding records the calling thread as the one allowed to use gestures. It has to come before
  // the first begin, and a second bind is refused even on the same thread.
  ASSERT_TRUE(gesture_bind_ui_thread(registry));
  EXPECT_FALSE(gesture_bind_ui_thread(registry)) << "bound once";

  const Target macro{Target::Macro{3}};
  auto first = gesture_begin(registry, relay_binding(7, macro), nullptr);
  ASSERT_TRUE(first);
  // One slot, one gesture, whatever the target.
  EXPECT_EQ(error_of(gesture_begin(registry, relay_binding(7, Target{Target::Macro{4}}), nullptr)),
            "parameter already has an active gesture");

  const GestureToken token = gesture_token(*first);
  struct Row {
    const char* name;
    GestureToken token;
    bool matches;
  };
  // The copies change one part of the token at a time (owner, id, target), so a failing row names
  // the comparison that went missing.
  GestureToken foreign = token;
  foreign.owner += 1;
  GestureToken other_id = token;
  other_id.id += 1;
  GestureToken other_target = token;
  other_target.target = Target{Target::Macro{4}};
  const Row rows[] = {
      {"its own token", token, true},
      {"another owner", foreign, false},
      {"another identity", other_id, false},
      {"another target", other_target, false},
  };
  for (const Row& row : rows) {
    auto found = gesture_find_live(registry, row.token);
    EXPECT_EQ(found.has_value(), row.matches) << row.name;
    if (!row.matches) {
      EXPECT_EQ(error_of(found), "stale or foreign parameter gesture") << row.name;
    }
  }

  // Indexed families compare the index; fixed kinds ignore it.
  const auto indexed = static_cast<synth::ParameterKind>(171);
  // The checks below treat 170 as a fixed kind and 171 as an indexed one. Both gestures begin with
  // index 2, on slots of their own so the one-gesture-per-slot rule stays out of the way.
  const auto fixed = static_cast<synth::ParameterKind>(170);
  auto member =
      gesture_begin(registry, relay_binding(8, relay_parameter_target(indexed, 2)), nullptr);
  auto plain = gesture_begin(registry, relay_binding(9, relay_parameter_target(fixed, 2)), nullptr);
  ASSERT_TRUE(member && plain);
  GestureToken member_token = gesture_token(*member);
  member_token.target = relay_parameter_target(indexed, 3);
  EXPECT_FALSE(gesture_find_live(registry, member_token));
  // Index 5 against the 2 it began with still finds the gesture, while index 3 against 2 failed
  // for the indexed kind just above.
  GestureToken plain_token = gesture_token(*plain);
  plain_token.target = relay_parameter_target(fixed, 5);
  EXPECT_TRUE(gesture_find_live(registry, plain_token));

  // Another thread is refused.
  std::string elsewhere;
  // The token is live and was found on this thread, so the thread is the only reason left to
  // refuse it. The join finishes the write to the string before it is read.
  std::thread([&] { elsewhere = error_of(gesture_find_live(registry, token)); }).join();
  EXPECT_EQ(elsewhere, "parameter gestures require the initialized host UI thread");

  // A drain makes every token stale and advances the generation once.
  const auto generation = registry.generation;
  // The three are slots 7, 8 and 9. The refused second begin on slot 7 left no entry behind.
  EXPECT_EQ(gesture_drain_all(registry).size(), 3u);
  EXPECT_EQ(registry.generation, std::optional<std::uint64_t>(*generation + 1));
  EXPECT_FALSE(gesture_find_live(registry, token));
  EXPECT_FALSE(gesture_take(registry, token));

  // At the largest value there is no next generation, so the drain clears it instead of wrapping
  // to 0, where an old number could come round again. The registry is already empty here, so the
  // generation moves even when a drain removes nothing.
  registry.generation = std::numeric_limits<std::uint64_t>::max();
  gesture_drain_all(registry);
  EXPECT_EQ(registry.generation, std::nullopt);
  gesture_drain_all(registry);
  EXPECT_EQ(registry.generation, std::nullopt) << "stays absent";

  // Running out of identities is an error for the caller. Wrapping would hand a new gesture the id
  // of an old one. Slot 1 is free, so the slot rule is not what refuses it.
  registry.next_id = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(error_of(gesture_begin(registry, relay_binding(1, macro), nullptr)),
            "editor revision identities exhausted");

  // Zero stands for no bound thread. The counter is still at its maximum, so this also shows that
  // the thread is checked before the identities.
  registry.ui_thread = 0;
  EXPECT_EQ(error_of(gesture_begin(registry, relay_binding(2, macro), nullptr)),
            "parameter gestures require the initialized host UI thread");
  EXPECT_NE(gesture_registry_new().owner, registry.owner);
}

// Runs a real controller against a recording handler. Tests make gestures on slot_ and use
// other_slot_ when they need a second bound slot without a gesture; target_ is a copy, so it stays
// the same when bindings move later.
class GestureRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.made());
    // The controller gets the raw pointer while the fixture keeps its own reference, so the
    // recorded calls can still be read after a test takes the handler away.
    harness_.start(handler_.get());
    const auto slots = bound_slots(2);
    ASSERT_EQ(slots.size(), 2u);
    slot_ = slots[0];
    other_slot_ = slots[1];
    target_ = harness_.control_at(slot_).target;
  }

  // Bound slots whose physical value is already normalized (macros).
  std::vector<std::uint16_t> bound_slots(std::size_t count) {
    std::vector<std::uint16_t> found;
    const auto& slots = harness_.core().model.bindings.slots;
    // Takes the lowest bound slots first and returns fewer than asked when the table runs out,
    // which is why SetUp checks the size before indexing.
    for (std::size_t slot = 0; slot < slots.size() && found.size() < count; ++slot) {
      if (slots[slot]) found.push_back(static_cast<std::uint16_t>(slot));
    }
    return found;
  }

  ControllerCore& core() { return harness_.core(); }
  std::vector<Kind> host_kinds() {
    std::vector<Kind> kinds;
    for (const auto& call : handler_->calls()) kinds.push_back(call.kind);
    return kinds;
  }
  // Reads through the host's own getter. A slot number is also its parameter id, so no translation
  // is needed.
  double mirrored(std::uint16_t slot) { return harness_.controller().getParamNormalized(slot); }
  // controller_perform_edit takes physical values and refuses those outside the descriptor's
  // domain. Converting through the slot's own control gives a value it accepts.
  double in_domain_physical(std::uint16_t slot, double normalized) {
    return synth_host::live_control_plain_value(harness_.control_at(slot), normalized);
  }

  ControllerHarness harness_;
  host::Ref<host::ComponentHandler> handler_ = host::make_ref<host::ComponentHandler>();
  std::uint16_t slot_ = 0;
  std::uint16_t other_slot_ = 0;
  Target target_;
};

TEST_F(GestureRelay, BeginPerformEnd) {
  auto token = controller_begin_edit(core(), target_);
  ASSERT_TRUE(token) << token.error().text;
  const double physical = in_domain_physical(slot_, 0.5);
  auto sent = controller_perform_edit(core(), *token, physical);
  ASSERT_TRUE(sent) << sent.error().text;
  // The result is the normalized value that went to the host. The mirror and the recorded call
  // must hold exactly the same double, so the comparisons allow no tolerance.
  EXPECT_EQ(*sent, synth_host::live_control_normalized_value(harness_.control_at(slot_), physical));
  EXPECT_EQ(mirrored(slot_), *sent);
  EXPECT_TRUE(core().model.host_written[slot_]);
  ASSERT_TRUE(controller_end_edit(core(), *token));
  const auto calls = handler_->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::kBeginEdit);
  EXPECT_EQ(calls[1].kind, Kind::kPerformEdit);
  EXPECT_EQ(calls[1].id, slot_);
  EXPECT_EQ(calls[1].value, *sent);
  EXPECT_EQ(calls[2].kind, Kind::kEndEdit);
  // The first end removed the gesture, so the same token no longer finds one.
  EXPECT_EQ(error_of(controller_end_edit(core(), *token)), "stale or foreign parameter gesture");
  // Three host calls have been made and the counter reads 0, so it tracks calls in progress and
  // not a total. A path that forgot to lower it would show here.
  EXPECT_EQ(core().host_calls.load(), 0u);
}

TEST_F(GestureRelay, RefusalsBeforeTheHost) {
  auto token = controller_begin_edit(core(), target_);
  ASSERT_TRUE(token);
  // Counted after the successful begin, so the later comparison covers only the refused calls.
  const std::size_t calls = handler_->calls().size();

  Target other = harness_.control_at(other_slot_).target;
  EXPECT_EQ(error_of(controller_begin_edit(core(), target_)),
            "parameter already has an active gesture");
  EXPECT_EQ(error_of(controller_begin_edit(core(), Target{Target::Macro{999}})),
            "target is not bound to host automation");
  // NaN compares false with both bounds, so a plain "below or above" test would let it through.
  // The token stays live after a refusal; otherwise the second value would report a stale gesture.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300}) {
    EXPECT_EQ(error_of(controller_perform_edit(core(), *token, bad)),
              "physical parameter is outside its descriptor domain")
        << bad;
  }
  std::string elsewhere;
  std::thread([&] { elsewhere = error_of(controller_begin_edit(core(), other)); }).join();
  EXPECT_EQ(elsewhere, "parameter gestures require the initialized host UI thread");
  EXPECT_EQ(handler_->calls().size(), calls) << "no host method was called";

  // Taking the handler away closes the open gesture on the handler that saw its begin, so that
  // host object is not left with an edit that has no end.
  ASSERT_EQ(harness_.controller().setComponentHandler(nullptr), vst3::kResultOk);
  EXPECT_EQ(handler_->calls().back().kind, Kind::kEndEdit) << "ended through the old handler";
  EXPECT_EQ(error_of(controller_perform_edit(core(), *token, in_domain_physical(slot_, 0.5))),
            "stale or foreign parameter gesture");
  // This target is bound and has no gesture, which leaves the absent handler as the reason for the
  // refusal.
  EXPECT_EQ(error_of(controller_begin_edit(core(), other)), "the host has no component handler");

  // After terminate the message is about the thread again, although the handler is absent too: the
  // thread check comes first.
  ASSERT_EQ(harness_.controller().terminate(), vst3::kResultOk);
  EXPECT_EQ(error_of(controller_begin_edit(core(), other)),
            "parameter gestures require the initialized host UI thread");
}

TEST_F(GestureRelay, ReentrantCallsFromBeginEditAreRefused) {
  std::optional<GestureToken> pending;
  std::vector<std::string> inside;
  // The handler runs this synchronously inside beginEdit, before controller_begin_edit has
  // returned. The token therefore has to be rebuilt from the registry entry.
  handler_->on_call = [&](const host::ComponentHandler::Call& call) {
    if (call.kind != Kind::kBeginEdit) return;
    // The gesture is registered but its begin is still inside the host.
    auto& gestures = core().model.gestures.gestures;
    ASSERT_EQ(gestures.size(), 1u);
    pending = gesture_token(gestures.begin()->second);
    inside.push_back(error_of(controller_perform_edit(core(), *pending, 0.5)));
    inside.push_back(error_of(controller_end_edit(core(), *pending)));
    // Uses the other slot, so the refusal comes from the call in progress and not from the rule of
    // one gesture per slot.
    inside.push_back(
        error_of(controller_begin_edit(core(), harness_.control_at(other_slot_).target)));
  };
  auto token = controller_begin_edit(core(), target_);
  // The callback refers to locals of this test, and the handler outlives them, so it is cleared
  // once the begin is over.
  handler_->on_call = nullptr;
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(*token, *pending);
  for (const std::string& error : inside) {
    EXPECT_EQ(error, "parameter host callback is already in progress");
  }
  // The loop above would pass on an empty list. The count proves that all three nested calls were
  // tried.
  EXPECT_EQ(inside.size(), 3u);
  EXPECT_TRUE(controller_perform_edit(core(), *token, in_domain_physical(slot_, 0.25)))
      << "the gesture stayed";
  EXPECT_TRUE(controller_end_edit(core(), *token));
}

TEST_F(GestureRelay, HostValuesDuringPerformEditWin) {
  auto token = controller_begin_edit(core(), target_);
  ASSERT_TRUE(token);
  // Copies the state and changes one value. Bindings stay the same, so the update does not end the
  // gesture. Values are kept as the bits of a double, hence the bit_cast.
  synth_host::State processor_state = harness_.state();
  processor_state.normalized_bits[slot_] = std::bit_cast<std::uint64_t>(0.875);

  struct Row {
    const char* name;
    std::function<void()> write;
    double expected;
  };
  const Row rows[] = {
      {"host setParamNormalized",
       [&] { EXPECT_EQ(harness_.controller().setParamNormalized(slot_, 0.125), vst3::kResultOk); },
       0.125},
      {"processor update", [&] { EXPECT_TRUE(controller_model_update(core(), processor_state)); },
       0.875},
  };
  for (const Row& row : rows) {
    // The write lands after 0.5 has gone to the host but before performEdit returns. The mirror
    // must then keep the newer 0.125 or 0.875 and not be overwritten with 0.5 on the way out.
    handler_->on_call = [&](const host::ComponentHandler::Call& call) {
      if (call.kind == Kind::kPerformEdit) row.write();
    };
    auto sent = controller_perform_edit(core(), *token, in_domain_physical(slot_, 0.5));
    handler_->on_call = nullptr;
    ASSERT_TRUE(sent) << row.name << ": " << sent.error().text;
    EXPECT_EQ(mirrored(slot_), row.expected) << row.name;
    // The next edit is mirrored again.
    auto next = controller_perform_edit(core(), *token, in_domain_physical(slot_, 0.5));
    ASSERT_TRUE(next) << row.name;
    EXPECT_EQ(mirrored(slot_), *next) << row.name;
  }
  EXPECT_TRUE(controller_end_edit(core(), *token)) << "the gesture survived both";
}

TEST_F(GestureRelay, ProcessorUpdatesRaiseRestartFlags) {
  auto token = controller_begin_edit(core(), target_);
  ASSERT_TRUE(token);
  synth_host::State values_only = harness_.state();
  // Only a value differs, so the update raises 4 alone, VST3's kParamValuesChanged.
  values_only.normalized_bits[other_slot_] = std::bit_cast<std::uint64_t>(0.25);
  ASSERT_TRUE(controller_model_update(core(), values_only));
  EXPECT_EQ(handler_->calls().back().kind, Kind::kRestartComponent);
  EXPECT_EQ(handler_->calls().back().flags, 4);
  ASSERT_TRUE(controller_model_update(core(), values_only));
  EXPECT_EQ(handler_->calls().back().flags, 4) << "no change raises nothing";
  ASSERT_TRUE(controller_perform_edit(core(), *token, in_domain_physical(slot_, 0.5)))
      << "a value change keeps gestures";

  // The same targets in other slots: titles change, the gesture ends.
  synth_host::State swapped = values_only;
  // Bindings and values are swapped together, so each target keeps its value and only its slot
  // changes.
  std::swap(swapped.bindings[slot_], swapped.bindings[other_slot_]);
  std::swap(swapped.normalized_bits[slot_], swapped.normalized_bits[other_slot_]);
  const std::size_t before = handler_->calls().size();
  ASSERT_TRUE(controller_model_update(core(), swapped));
  const auto calls = handler_->calls();
  // Exactly two new calls, in this order: the end, under the slot id the gesture began with, then
  // one restart. Its flags are 20 = 4 + 16, values changed plus VST3's kParamTitlesChanged.
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before].kind, Kind::kEndEdit);
  EXPECT_EQ(calls[before].id, slot_);
  EXPECT_EQ(calls[before + 1].kind, Kind::kRestartComponent);
  EXPECT_EQ(calls[before + 1].flags, 20);
  EXPECT_EQ(error_of(controller_perform_edit(core(), *token, in_domain_physical(slot_, 0.5))),
            "stale or foreign parameter gesture");
  EXPECT_EQ(harness_.control_at(slot_).target, harness_.state().bindings[slot_].value());
}

TEST_F(GestureRelay, HostRefusals) {
  // An answer set for a kind stays until it is replaced, so it is put back to kResultOk before the
  // next begin.
  handler_->answer(Kind::kBeginEdit, vst3::kResultFalse);
  EXPECT_EQ(error_of(controller_begin_edit(core(), target_)), "host rejected beginEdit");
  // The gesture is registered before the host is asked, so a refusal has to take it out again. A
  // leftover entry would make the next begin on this slot fail as already active.
  EXPECT_TRUE(core().model.gestures.gestures.empty()) << "no gesture left behind";
  handler_->answer(Kind::kBeginEdit, vst3::kResultOk);

  auto token = controller_begin_edit(core(), target_);
  ASSERT_TRUE(token);
  const double before = mirrored(slot_);
  handler_->answer(Kind::kPerformEdit, vst3::kResultFalse);
  EXPECT_EQ(error_of(controller_perform_edit(core(), *token, in_domain_physical(slot_, 0.5))),
            "host rejected performEdit");
  // The host did not take the value, so the mirror must not show it. The gesture itself stays
  // open: the end below still reaches the host instead of reporting a stale token.
  EXPECT_EQ(mirrored(slot_), before);
  handler_->answer(Kind::kEndEdit, vst3::kResultFalse);
  EXPECT_EQ(error_of(controller_end_edit(core(), *token)), "host rejected endEdit");
  EXPECT_TRUE(core().model.gestures.gestures.empty()) << "removed before the host was asked";
}

TEST_F(GestureRelay, AbandonedGesturesEndOnlyWhenBegun) {
  auto first = controller_begin_edit(core(), target_);
  auto second = controller_begin_edit(core(), harness_.control_at(other_slot_).target);
  ASSERT_TRUE(first && second);
  GestureToken foreign = *second;
  foreign.owner += 1;
  const std::size_t before = handler_->calls().size();
  // The call returns nothing and skips tokens it cannot match. The first token yields one endEdit;
  // the foreign one yields none, and the second gesture stays open.
  controller_abandon_gestures(core(), {*first, foreign});
  const auto calls = handler_->calls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().kind, Kind::kEndEdit);
  EXPECT_EQ(calls.back().id, slot_);
  EXPECT_TRUE(controller_target_bound(core(), target_));
  EXPECT_FALSE(controller_target_bound(core(), Target{Target::Macro{999}}));
  const auto scope = controller_gesture_scope(core());
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->first, core().model.gestures.owner);
}

}  // namespace
}  // namespace veltrane::plugin
