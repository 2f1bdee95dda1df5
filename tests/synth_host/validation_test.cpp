/*
 * Checks which version a host state needs, which claimed versions are accepted, and which problem
 * validation reports first. Most tests decode the minimal text, change one feature and pass the
 * state to a version or validation function. host_state_required_version derives the lowest
 * version from the content, host_state_validate_features holds the claimed version against it, and
 * host_state_validate goes on to the value ranges, bindings and effects. Changing the content
 * leaves State::version as it was, so a test aimed at a later stage must also set a version that
 * the content allows.
 */
#include "core/synth_host/host_state/validation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/synth_host/host_state/state_json.hpp"
#include "state_texts.hpp"

namespace veltrane::synth_host {
namespace {

// A failed decode is recorded as a test failure and yields a default State, so callers never
// dereference an empty result. The ASSERT macros cannot be used here because they return void.
State validation_minimal_state() {
  auto state = host_state_decode_json(testing::minimal_state_text());
  if (!state) ADD_FAILURE() << host_error_text(state.error());
  return state ? *state : State{};
}

// Builds entries for both the retired and the dormant list. The law need not suit the target: the
// version rows pair a macro target with a parameter law on purpose, to test the law's effect
// alone.
RetiredBinding retired(std::uint16_t slot, Target target, NormalizationLaw law) {
  return RetiredBinding{slot, std::move(target), 0, 0, std::move(law)};
}

// Macro ids below 8 need no higher version, so rows using this target measure only the list or law
// they put it in. It sits at namespace scope because the captureless lambdas could not use a local
// object of this type.
const Target kMacro3{Target::Macro{3}};

TEST(HostStateVersion, RequiredVersionFollowsTheHighestFeature) {
  struct Case {
    const char* name;
    void (*change)(State&);
    std::uint32_t required;
  };
  // Each row adds one feature to a state that needs version 1, so the expected number belongs to
  // that feature. Where it sits matters as well: macro 8 needs 5 in the active bindings but 6 in
  // the dormant ones, and a retired entry needs 3 with an ordinary law but 9 with a wide parameter
  // law.
  const Case cases[] = {
      {"nothing", [](State&) {}, 1},
      {"output effects", [](State& s) { s.output_effects = fx::effect_document_passthrough(); }, 2},
      {"a retired binding",
       [](State& s) {
         s.retired_bindings.push_back(retired(4, kMacro3, {NormalizationLaw::Macro{}}));
       },
       3},
      {"an absent omission", [](State& s) { s.absent_omissions.push_back(kMacro3); }, 3},
      {"allocations", [](State& s) { s.allocations = AllocationHistory{}; }, 4},
      {"allocations with only a macro watermark",
       [](State& s) {
         s.allocations = AllocationHistory{};
         // The watermark needs version 5 merely by being set; its value 3 is below the limit of 8
         // that applies to macro ids elsewhere.
         s.allocations->maximum_macro = 3;
       },
       5},
      {"patch macro 8 bound nowhere",
       [](State& s) {
         s.patch.macros.emplace_back();
         s.patch.macros.back().id = 8;
       },
       5},
      {"macro 8 in bindings", [](State& s) { s.bindings[9] = Target{Target::Macro{8}}; }, 5},
      {"macro 8 dormant",
       [](State& s) {
         s.dormant_bindings.push_back(
             retired(4, Target{Target::Macro{8}}, {NormalizationLaw::Macro{}}));
       },
       6},
      {"a global omission",
       [](State& s) {
         s.absent_omissions.push_back(Target{Target::Global{GlobalControlId::Gain}});
       },
       7},
      {"manual policy", [](State& s) { s.new_target_policy = NewTargetPolicy::Manual; }, 8},
      {"a wide parameter law retired",
       [](State& s) {
         s.retired_bindings.push_back(retired(4, kMacro3, {NormalizationLaw::LinearParameter64{}}));
       },
       9},
      {"a wide macro law dormant",
       [](State& s) {
         s.dormant_bindings.push_back(retired(4, kMacro3, {NormalizationLaw::Macro64{}}));
       },
       10},
      {"binary64 mapping precision",
       [](State& s) { s.patch.mapping_precision = synth::NumericPrecision::Binary64; }, 10},
      {"binary64 target precision",
       [](State& s) { s.patch.target_precision = synth::NumericPrecision::Binary64; }, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = validation_minimal_state();
    c.change(state);
    EXPECT_EQ(host_state_required_version(state), c.required);
  }
}

TEST(HostStateVersion, OnlyTheRequiredVersionPassesBelowNine) {
  struct Case {
    bool with_effects;
    std::uint32_t version;
    bool passes;
  };
  // Output effects need exactly 2, so claiming 1 is too low and 3 too high. The plain state needs
  // 1 yet may also claim 9 or 10, while 0 and 11 lie outside the known range.
  const Case cases[] = {
      {true, 2, true},   {true, 3, false},  {true, 1, false},   {false, 10, true}, {false, 9, true},
      {false, 8, false}, {false, 0, false}, {false, 11, false}, {false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    State state = validation_minimal_state();
    if (c.with_effects) state.output_effects = fx::effect_document_passthrough();
    state.version = c.version;
    auto checked = host_state_validate_features(state);
    EXPECT_EQ(static_cast<bool>(checked), c.passes);
    if (!checked) {
      EXPECT_EQ(checked.error().invalid_text(), "unsupported host state or control count");
    }
  }
}

TEST(HostStateVersion, NineWithAWideMacroLawFails) {
  State state = validation_minimal_state();
  state.dormant_bindings.push_back(retired(4, kMacro3, {NormalizationLaw::Macro64{}}));
  // A plain state may claim 9, so the refusal here comes from the wide macro law, which needs 10.
  state.version = 9;
  EXPECT_FALSE(host_state_validate_features(state));
  state.version = 10;
  EXPECT_TRUE(host_state_validate_features(state));
  EXPECT_TRUE(host_state_law_sensitive(state));
  EXPECT_FALSE(host_state_law_sensitive(validation_minimal_state()));
}

// A state's content sets the lowest version that holds it. Versions 1 to 8
// must match that exactly, relabelled up or down; 9 and 10 also carry the
// law-sensitive mode, which a state keeps once it has it, so claiming either
// passes unless the content needs a higher one.
TEST(HostStateVersion, RelabelledStatesPassAsTheRuleSays) {
  struct Case {
    const char* name;
    void (*change)(State&);
    std::uint32_t lowest;
    std::vector<std::uint32_t> accepted;
  };
  const Case cases[] = {
      {"nothing", [](State&) {}, 1, {1, 9, 10}},
      {"output effects",
       [](State& s) { s.output_effects = fx::effect_document_passthrough(); },
       2,
       {2, 9, 10}},
      {"macro 8 in bindings",
       [](State& s) { s.bindings[9] = Target{Target::Macro{8}}; },
       5,
       {5, 9, 10}},
      {"manual policy",
       [](State& s) { s.new_target_policy = NewTargetPolicy::Manual; },
       8,
       {8, 9, 10}},
      {"a wide parameter law retired",
       [](State& s) {
         s.retired_bindings.push_back(retired(4, kMacro3, {NormalizationLaw::LinearParameter64{}}));
       },
       9,
       {9, 10}},
      {"binary64 mapping precision",
       [](State& s) { s.patch.mapping_precision = synth::NumericPrecision::Binary64; },
       10,
       {10}},
  };
  for (const Case& c : cases) {
    State state = validation_minimal_state();
    c.change(state);
    // Starting at 0 and ending at 11 tries one unknown version on each side of the valid range.
    for (std::uint32_t claimed = 0; claimed <= 11; ++claimed) {
      SCOPED_TRACE(std::string(c.name) + " saying " + std::to_string(claimed));
      state.version = claimed;
      const bool accepted =
          std::find(c.accepted.begin(), c.accepted.end(), claimed) != c.accepted.end();
      const auto checked = host_state_validate_features(state);
      // Later gates may refuse the patch itself; only the version rule counts here.
      const bool version_refused =
          !checked && checked.error().invalid_text() == "unsupported host state or control count";
      EXPECT_EQ(version_refused, !accepted);
      if (accepted) {
        // Claiming 9 is enough to make a state law-sensitive: the unchanged state gives false at
        // version 1 and true at 9 and 10.
        EXPECT_EQ(host_state_law_sensitive(state), claimed >= 9 || c.lowest >= 9);
      }
    }
  }
}

// Read and saved again, a relabelled state keeps the version it claimed
// when the rule accepts it; a state built from content alone says the lowest.
TEST(HostStateVersion, RelabelledDocumentsSaveTheVersionTheyClaim) {
  State with_effects = validation_minimal_state();
  with_effects.output_effects = fx::effect_document_passthrough();
  // The encoder writes the version the state holds, so it has to be set before encoding; otherwise
  // the text would still say 1 and the prefix cut below would not match it.
  with_effects.version = host_state_required_version(with_effects);
  EXPECT_EQ(with_effects.version, 2u);
  const auto effects_text = host_state_encode_json(with_effects);
  ASSERT_TRUE(effects_text);
  // Both bodies start at the comma after the version number, ready for another number to be put in
  // front. The cut counts on a one-digit version; with two digits a stray digit would stay at the
  // start of the body.
  const std::string body =
      testing::minimal_state_text().substr(std::string("{\"version\":1").size());
  const std::string effects_body = effects_text->substr(std::string("{\"version\":2").size());
  struct Case {
    const std::string* body;
    std::uint32_t claimed;
    bool accepted;
  };
  const Case cases[] = {
      {&body, 1, true},          {&body, 2, false},          {&body, 8, false},
      {&body, 9, true},          {&body, 10, true},          {&effects_body, 1, false},
      {&effects_body, 2, true},  {&effects_body, 3, false},  {&effects_body, 9, true},
      {&effects_body, 10, true}, {&effects_body, 11, false},
  };
  for (const Case& c : cases) {
    const std::string text = "{\"version\":" + std::to_string(c.claimed) + *c.body;
    // Fourteen characters are enough to show a two-digit version without printing the whole state.
    SCOPED_TRACE(text.substr(0, 14));
    auto decoded = host_state_decode_json(text);
    ASSERT_EQ(decoded.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(decoded.error().invalid_text(), "unsupported host state or control count");
      continue;
    }
    EXPECT_EQ(decoded->version, c.claimed);
    // Equal text shows that a claimed 9 is not lowered to the required 1 on saving, and that key
    // order and omitted keys survive the round trip.
    EXPECT_EQ(host_state_encode_json(*decoded), text);
  }
}

TEST(HostStateValidation, StagesReportTheFirstFailure) {
  struct Case {
    const char* name;
    void (*change)(State&);
    const char* message;
  };
  // Where a row holds two faults, the expected message belongs to the earlier stage. The order
  // shown is version and value count, precision gates, channels, pedals, then slot values, so
  // moving a check changes which message a caller sees.
  const Case cases[] = {
      {"1023 values, one of them NaN",
       [](State& s) {
         s.normalized_bits.resize(1023);
         s.normalized_bits[5] =
             std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
       },
       "unsupported host state or control count"},
      {"a precision gate before the value ranges",
       [](State& s) {
         // Binary64 targets need at least version 9. Left at 1, the state would stop at the
         // version rule and never reach the precision gate.
         s.version = 9;
         s.patch.target_precision = synth::NumericPrecision::Binary64;
         s.pedals.bits[0] = std::bit_cast<std::uint64_t>(2.0);
       },
       "binary64 targets require schema 41, precise controls, binary64 parameters and signals"},
      {"channel value above one before a bad pedal",
       [](State& s) {
         // This is the next double above 1.0, so the upper bound has to be exact, with no
         // tolerance.
         s.channels.bits[2][1] = std::bit_cast<std::uint64_t>(std::nextafter(1.0, 2.0));
         s.pedals.bits[0] = std::bit_cast<std::uint64_t>(-1.0);
       },
       "invalid normalized channel state"},
      {"negative pedal before a bad slot value",
       [](State& s) {
         // The last pedal is used here, and the last slot in the infinity row, so a loop that ends
         // one short would be caught.
         s.pedals.bits[15] = std::bit_cast<std::uint64_t>(-1.0);
         s.normalized_bits[0] = std::bit_cast<std::uint64_t>(2.0);
       },
       "invalid normalized sustain state"},
      {"infinite slot value",
       [](State& s) {
         s.normalized_bits[1023] =
             std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
       },
       "invalid normalized control state"},
      {"1023 bindings pass stage 1 and fail stage 2", [](State& s) { s.bindings.resize(1023); },
       "state must contain exactly 1024 control bindings"},
      {"one target on two slots",
       [](State& s) {
         // Global targets need version 7, and below 9 the claim must match exactly, so this gets
         // the state past the version rule to the duplicate check.
         s.version = 7;
         s.bindings[3] = Target{Target::Global{GlobalControlId::Gain}};
         s.bindings[700] = Target{Target::Global{GlobalControlId::Gain}};
       },
       "duplicate control target"},
      {"invalid output effects",
       [](State& s) {
         s.version = 2;
         // A default-constructed document is not a valid one, unlike the passthrough document used
         // by the version tests.
         s.output_effects = fx::EffectDocument{};
       },
       "invalid output effects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = validation_minimal_state();
    c.change(state);
    auto checked = host_state_validate(state);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().invalid_text(), c.message);
  }
}

TEST(HostStateValidation, NegativeZeroPassesEveryRangeCheck) {
  State state = validation_minimal_state();
  // Negative zero has only its sign bit set, 9223372036854775808 as an integer. The range checks
  // must compare doubles, where -0.0 equals 0.0; comparing the raw bits with those of 1.0 would
  // refuse it.
  const std::uint64_t negative_zero = std::bit_cast<std::uint64_t>(-0.0);
  state.pedals.bits[4] = negative_zero;
  state.channels.bits[4][2] = negative_zero;
  state.normalized_bits[4] = negative_zero;
  EXPECT_TRUE(host_state_validate(state));
}

TEST(HostStateValidation, SizeStageRefusesOneByteOver) {
  const State state = validation_minimal_state();
  // The limit is inclusive and counts encoded bytes. The fixture's length can stand for it because
  // the encoder reproduces that text exactly; extra whitespace in the fixture would make the size
  // - 1 check pass and fail the test.
  const std::size_t size = testing::minimal_state_text().size();
  EXPECT_TRUE(host_state_validate_size(state, size));
  auto over = host_state_validate_size(state, size - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().invalid_text(), "host state is too large");
}

TEST(HostStateValidation, ValidateAndEncodeRefusesWhatEncodeWrites) {
  State state = validation_minimal_state();
  // The content needs version 1, so a claim of 3 breaks the version rule. host_state_encode_json
  // writes it all the same, which means that callers wanting the check must use
  // host_state_validate_and_encode.
  state.version = 3;
  EXPECT_TRUE(host_state_encode_json(state));
  auto refused = host_state_validate_and_encode(state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(), "unsupported host state or control count");
}

}  // namespace
}  // namespace veltrane::synth_host
