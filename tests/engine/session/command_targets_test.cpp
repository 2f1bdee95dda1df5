/*
 * Turns lists of effect parameter changes and track numbers into what the audio side is sent, and
 * checks the results as plain values with no engine running. Effect changes are looked up in a
 * document, clamped to their descriptor's range at the given rate and addressed to the master bus.
 * Track numbers are looked up in a table and become either generation targets or admission
 * entries. Each conversion gives the whole list in request order or one failure text, never a
 * partial list. An effect address that the document does not hold is an internal error instead,
 * because callers must have validated it.
 */
#include "engine/session/command_targets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::engine {
namespace {

using fx::EffectParameterId;

// A master chain of one gain node (id 4) behind the input.
fx::EffectDocument gain_chain() {
  fx::EffectDocument document = fx::effect_document_passthrough();
  fx::EffectNodeSpec gain{4, fx::effect_kind(fx::EffectKindId::Gain), {}, {{0, 1.0}}};
  document.nodes.push_back(gain);
  // Making node 4 the output puts the gain in the signal path; the passthrough document it starts
  // from knows nothing of that node.
  document.output = 4;
  return document;
}

// Dereferences the lookup unchecked, so it is only for keys taken from the gain kind's own
// descriptor table.
fx::EffectParameterDescriptor gain_descriptor(EffectParameterId key) {
  return *fx::effect_kind_parameter_descriptor(fx::effect_kind(fx::EffectKindId::Gain), key);
}

TEST(EffectParameterCommands, ValuesAreClampedToTheDescriptorsRange) {
  const fx::EffectDocument document = gain_chain();
  ASSERT_FALSE(fx::effect_kind_descriptor_table(fx::EffectKindId::Gain).empty());
  const EffectParameterId key = fx::effect_kind_descriptor_table(fx::EffectKindId::Gain)[0].key;
  const auto descriptor = gain_descriptor(key);
  ASSERT_LT(descriptor.minimum, descriptor.maximum);
  // The midpoint lies strictly inside the range because the assertion above rules out an empty
  // one, so this value must come through unchanged.
  const double inside = (descriptor.minimum + descriptor.maximum) / 2;
  const EffectParameterChange changes[] = {
      {4, key, descriptor.minimum - 1000.0},
      {4, key, descriptor.maximum + 1000.0},
      {4, key, inside},
  };
  const auto commands = effect_parameter_commands(document, 48000.0f, changes);
  ASSERT_TRUE(commands.has_value());
  ASSERT_EQ(commands->size(), 3u);
  const double expected[] = {descriptor.minimum, descriptor.maximum, inside};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& command = (*commands)[i];
    EXPECT_TRUE(std::holds_alternative<synth::EffectBus::Master>(command.bus.bus));
    EXPECT_EQ(command.key, (fx::EffectParameterKey{4, key}));
    // Exact comparison of doubles is right here: a clamped value is the bound itself and the inner
    // value is passed on without arithmetic.
    EXPECT_EQ(command.value, expected[i]);
  }
}

// The request of 1e9 is above either limit, so the result is the limit itself: 21600 at a rate of
// 48000 and 43200 at 96000. A fixed maximum in the descriptor would fail one of the two.
TEST(EffectParameterCommands, FrequencyLimitFollowsTheEngineRate) {
  fx::EffectDocument document = fx::effect_document_passthrough();
  document.nodes.push_back({2, fx::effect_kind(fx::EffectKindId::Equalizer), {}, {{0, 1.0}}});
  document.output = 2;
  const EffectParameterChange change[] = {{2, EffectParameterId::Frequency, 1e9}};
  // 45 % of the rate: the highest frequency an equalizer may be set to.
  for (const float rate : {48000.0f, 96000.0f}) {
    const auto commands = effect_parameter_commands(document, rate, change);
    ASSERT_TRUE(commands.has_value());
    EXPECT_EQ(commands->at(0).value, 0.45 * rate);
  }
}

TEST(EffectParameterCommands, FailureTextIsTheEffectGraphErrorsDisplay) {
  const fx::EffectDocument document = gain_chain();
  const EffectParameterId key = fx::effect_kind_descriptor_table(fx::EffectKindId::Gain)[0].key;
  const double bad_values[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
  // NaN and both infinities must be refused, not clamped. An infinity would otherwise become a
  // bound, and NaN compares false with both bounds.
  for (const double bad : bad_values) {
    SCOPED_TRACE(bad);
    // The good change before it is not sent on its own.
    const EffectParameterChange changes[] = {{4, key, 0.5}, {4, key, bad}, {4, key, 0.5}};
    const auto commands = effect_parameter_commands(document, 48000.0f, changes);
    ASSERT_FALSE(commands.has_value());
    EXPECT_EQ(commands.error(), "invalid effect graph: non-finite physical effect parameter");
  }
  // A rate the descriptors cannot be adapted to gives that error's text.
  const EffectParameterChange change[] = {{4, key, 0.5}};
  const auto at_bad_rate = effect_parameter_commands(document, 0.0f, change);
  ASSERT_FALSE(at_bad_rate.has_value());
  EXPECT_EQ(at_bad_rate.error(),
            fx::fmt_effect_graph_error(fx::EffectGraphError::invalid_sample_rate()));
}

// Failure texts are for values a user can enter; a wrong address means that the caller skipped
// validation, so it throws. The node is looked up first, then the parameter, each with its own
// message.
TEST(EffectParameterCommands, UnvalidatedAddressesAreInternalErrors) {
  const fx::EffectDocument document = gain_chain();
  const EffectParameterId key = fx::effect_kind_descriptor_table(fx::EffectKindId::Gain)[0].key;
  const EffectParameterChange missing_node[] = {{9, key, 0.5}};
  EXPECT_THAT([&] { (void)effect_parameter_commands(document, 48000.0f, missing_node); },
              veltrane::test::ThrowsInternalError("validated effect address"));
  // The input node has no parameters at all.
  const EffectParameterChange missing_parameter[] = {{0, key, 0.5}};
  EXPECT_THAT([&] { (void)effect_parameter_commands(document, 48000.0f, missing_parameter); },
              veltrane::test::ThrowsInternalError("validated effect parameter"));
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// An empty `failure` marks a row that must succeed and have its `targets` compared. In the other
// rows `targets` stays empty and is not looked at.
struct TargetCase {
  const char* name;
  std::vector<std::uint64_t> tracks;
  std::vector<TrackTarget> targets;
  std::string failure;
};

// A target is the track's installed generation plus one: track 1 stands at 41 and gets 42. Track 2
// stands one below the maximum and may still take the last number. Track 3 is at the maximum,
// where one more would wrap to 0, so it is refused.
TEST(TrackTargets, NextGenerationPerTrackOrTheFirstFailure) {
  // The position in this array is the track number, so track 4 is the first one beyond the table.
  const std::uint64_t installed[] = {0, 41, kMax - 1, kMax};
  const TargetCase cases[] = {
      {"in order", {0, 1}, {{0, 1}, {1, 42}}, ""},
      {"order of the request kept", {1, 0}, {{1, 42}, {0, 1}}, ""},
      {"last generation", {2}, {{2, kMax}}, ""},
      {"exhausted", {0, 3}, {}, "audio generation identities exhausted"},
      {"beyond the table", {1, 4}, {}, "audio track is unavailable"},
      {"first failure wins", {4, 3}, {}, "audio track is unavailable"},
      {"nothing touched", {}, {}, ""},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Tracks are examined in request order. For {4, 3} both would fail, and the text is that of
    // track 4 because it comes first; for {1, 4} the good target of track 1 is not returned
    // either.
    const auto targets = track_targets(installed, c.tracks);
    if (c.failure.empty()) {
      ASSERT_TRUE(targets.has_value());
      EXPECT_EQ(*targets, c.targets);
    } else {
      ASSERT_FALSE(targets.has_value());
      EXPECT_EQ(targets.error(), c.failure);
    }
  }
}

TEST(TrackEntries, WordTheMissingTrackTheirOwnWay) {
  const char table[] = {'a', 'b', 'c'};
  // Each number picks its table entry and pairs it with the given value, in request order: 2 and 0
  // give 'c' and 'a', both with 7.
  const std::uint64_t touched[] = {2, 0};
  const auto entries = track_entries_for_admission<char, int>(table, touched, 7);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(*entries, (std::vector<std::pair<char, int>>{{'c', 7}, {'a', 7}}));

  // Index 3 is one past the end of the three entries. The text differs from the one
  // `track_targets` gives for the same mistake, so the two must not be merged.
  const std::uint64_t beyond[] = {0, 3};
  const auto missing = track_entries_for_admission<char, int>(table, beyond, 7);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Audio track unavailable");
}

}  // namespace
}  // namespace veltrane::engine
