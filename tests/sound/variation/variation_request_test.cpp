/*
 * Pins down which variation requests are accepted and the exact message for each refusal.
 * Validation is run against a transaction on the warm poly sound, because bounds, baselines and
 * the existence of a target depend on that sound. Its result is a sorted list of targets with
 * their baselines filled in. The JSON tests are separate and need no session: decoding checks the
 * form of the text, while rules about the sound are left to validation.
 */
#include "core/sound/variation/variation_request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/sound/variation/variation_fixture.hpp"

namespace veltrane::sound {
namespace {

using namespace variation_test;

struct RequestCase {
  const char* name;
  VariationRequest request;
  std::optional<std::string> error;  // display; none: validates
};

// Each row is meant to trip one check, with near misses beside it. below_default is the smallest
// float above 0.2, so used as a minimum it leaves the default resonance 0.2 a single step outside
// the bounds.
std::vector<RequestCase> request_cases() {
  // Node 4 is a filter (cutoff in Hz, default resonance 0.2), node 1 an
  // oscillator with an integer retrigger and level 0.5.
  const float below_default = std::nextafter(0.2f, 1.0f);
  // Places the cutoff ceiling at 8000 Hz: a maximum of 3600 is accepted and 3600.5 is refused. At
  // the usual 48000 Hz neither would come near the limit, as other tests use 9000 there.
  VariationRequest low_rate = request_of({target_of(4, K::Cutoff, 100.0f, 3600.0f)});
  low_rate.sample_rate = 8000;
  VariationRequest over_ceiling = request_of({target_of(4, K::Cutoff, 100.0f, 3600.5f)});
  over_ceiling.sample_rate = 8000;
  VariationRequest no_candidates = request_of({target_of(1, K::Level, 0.0f, 1.0f)});
  no_candidates.candidates = 0;
  VariationRequest version_two = request_of({target_of(1, K::Level, 0.0f, 1.0f)});
  version_two.version = 2;
  // One below the lowest accepted rate of 8000 Hz.
  VariationRequest slow_rate = request_of({target_of(1, K::Level, 0.0f, 1.0f)});
  slow_rate.sample_rate = 7999;
  const std::string resonance_key =
      "variation target ParameterKey { node: NodeId(4), parameter: Resonance }: ";
  // Bounds 2..3 exclude the baseline 0.5 but pass at amount 0 and at amount 1; the rule that the
  // baseline lies inside is tested at 0.5. Duplicates are recognised by key alone, even with
  // different bounds. The row with node 99 and amount 2 has two faults, and its message fixes that
  // the amount is checked before the targets. Node 4 exists but has no level, which gives a
  // different message from a node that does not exist.
  return {
      {"amount 0 outside", request_of({target_of(1, K::Level, 2.0f, 3.0f)}, 0.0f), {}},
      {"amount 1 outside", request_of({target_of(1, K::Level, 2.0f, 3.0f)}, 1.0f), {}},
      {"baseline at minimum", request_of({target_of(4, K::Resonance, 0.2f, 0.9f)}), {}},
      {"baseline one step low", request_of({target_of(4, K::Resonance, below_default, 0.9f)}),
       resonance_key + "the baseline must be inside the bounds when amount is below 1"},
      {"ceiling at 8000 Hz", low_rate, {}},
      {"over the ceiling", over_ceiling,
       "variation target ParameterKey { node: NodeId(4), parameter: Cutoff }: bounds must be "
       "finite, ordered and inside the physical range at the selected rate"},
      {"integer bounds", request_of({target_of(1, K::Retrigger, 0.0f, 1.0f)}, 1.0f), {}},
      {"fractional integer bound", request_of({target_of(1, K::Retrigger, 0.0f, 0.5f)}, 1.0f),
       "variation target ParameterKey { node: NodeId(1), parameter: Retrigger }: integer "
       "controls require integer bounds"},
      {"duplicate with other bounds",
       request_of({target_of(4, K::Resonance, 0.0f, 0.5f), target_of(1, K::Level, 0.0f, 1.0f),
                   target_of(4, K::Resonance, 0.1f, 0.3f)}),
       "variation: duplicate variation target"},
      {"amount checked before targets", request_of({target_of(99, K::Level, 0.0f, 1.0f)}, 2.0f),
       "variation: amount must be finite and within 0..1"},
      {"missing node", request_of({target_of(99, K::Level, 0.0f, 1.0f)}),
       "variation target ParameterKey { node: NodeId(99), parameter: Level }: module does not "
       "exist"},
      {"missing parameter", request_of({target_of(4, K::Level, 0.0f, 1.0f)}),
       "variation target ParameterKey { node: NodeId(4), parameter: Level }: parameter does not "
       "exist"},
      {"unordered bounds", request_of({target_of(1, K::Level, 0.6f, 0.4f)}),
       "variation target ParameterKey { node: NodeId(1), parameter: Level }: bounds must be "
       "finite, ordered and inside the physical range at the selected rate"},
      {"no candidates", no_candidates, "variation: candidate count must be within 1..8"},
      {"version 2", version_two, "variation: unsupported variation version"},
      {"slow rate", slow_rate, "variation: sample rate must be within 8000..384000 Hz"},
      {"no targets", request_of({}), "variation: select at least one parameter"},
  };
}

TEST(VariationRequestValidation, RefusesExactlyAsTheChecksSay) {
  const SoundEditSession session = warm_poly_session();
  const SoundEditTransaction transaction = begin_sound_edit_transaction(session, "Vary");
  for (const RequestCase& c : request_cases()) {
    const auto validated = validate_variation_request(c.request, transaction);
    if (!c.error) {
      // The conditional reads error() just when validation failed, so a passing case does not
      // touch an error that is not there.
      EXPECT_TRUE(validated.has_value())
          << c.name << ": " << (validated ? "" : fmt_variation_error(validated.error()));
      continue;
    }
    ASSERT_FALSE(validated.has_value()) << c.name;
    // Compares the full display text, so a change of wording or of the order of checks shows up
    // here.
    EXPECT_EQ(fmt_variation_error(validated.error()), *c.error) << c.name;
  }
}

TEST(VariationRequestValidation, TooManyTargetsForTheCompiledParameters) {
  const SoundEditSession session = warm_poly_session();
  // All 400 targets are the same key, so the list is also full of duplicates. Getting the count
  // message shows that the count is checked before duplicates are looked for.
  std::vector<VariationTarget> targets(400, target_of(1, K::Level, 0.0f, 1.0f));
  const auto validated = validate_variation_request(request_of(std::move(targets)),
                                                    begin_sound_edit_transaction(session, "Vary"));
  ASSERT_FALSE(validated);
  EXPECT_EQ(fmt_variation_error(validated.error()),
            "variation: target count exceeds the captured parameter registry");
}

// The input order is 4, 4, 2, 4, 1, and within node 4 the names have to come out alphabetically:
// cutoff, key_tracking, resonance. Sorting gives the validated list one order however the request
// was written.
TEST(VariationRequestValidation, SortsByNodeThenNameBytewise) {
  const SoundEditSession session = warm_poly_session();
  const auto validated = validate_variation_request(
      request_of({target_of(4, K::Resonance, 0.0f, 1.0f), target_of(4, K::KeyTracking, 0.0f, 1.0f),
                  target_of(2, K::Level, 0.0f, 1.0f), target_of(4, K::Cutoff, 100.0f, 9000.0f),
                  target_of(1, K::Fine, -10.0f, 10.0f)}),
      begin_sound_edit_transaction(session, "Vary"));
  ASSERT_TRUE(validated);
  std::vector<std::string> order;
  for (const auto& target : *validated) {
    order.push_back(std::to_string(target.key.node) + ":" + target.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1:fine", "2:level", "4:cutoff", "4:key_tracking",
                                             "4:resonance"}));
  // Authored values are the baselines; unauthored ones take the default.
  EXPECT_EQ((*validated)[0].baseline, synth::ParameterValue::binary32(-7.0f));
  EXPECT_EQ((*validated)[4].baseline, synth::ParameterValue::binary32(0.2f));
  // Entry 2 is the cutoff of node 4. Its node_index is 3, so the index is a position among the
  // nodes and not the node's identity.
  EXPECT_EQ((*validated)[2].node_index, 3u);
}

TEST(VariationRequestJson, RoundTripsInBothFormsAndRefusesEveryTruncation) {
  // The seed is the largest 64-bit value. A decoder that read numbers through a double would round
  // it to 2^64 and lose it.
  VariationRequest request =
      request_of({target_of(4, K::Cutoff, 100.5f, 9000.0f), target_of(1, K::Level, 0.1f, 0.75f)},
                 0.3f, 8, 18446744073709551615ull);
  for (const bool compact : {true, false}) {
    const std::string text = must(encode_variation_request_json(request, compact));
    const VariationRequest read = must(decode_variation_request_json(text));
    EXPECT_EQ(read, request);
    EXPECT_EQ(must(encode_variation_request_json(read, compact)), text);
    // Each proper prefix must fail, including the one that lacks just the last character. That
    // also means neither form may end in whitespace, since cutting a final newline would leave a
    // complete document.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      EXPECT_FALSE(decode_variation_request_json(text.substr(0, cut))) << cut;
    }
  }
  // Fixes the written form: member order, targets as authored rather than sorted, 0.3 in its short
  // form instead of the widened float digits, and 9000.0 with its decimal part.
  EXPECT_EQ(must(encode_variation_request_json(request, true)),
            "{\"version\":1,\"seed\":18446744073709551615,\"amount\":0.3,\"candidates\":8,"
            "\"sample_rate\":48000,\"targets\":[{\"key\":{\"node\":4,\"parameter\":\"cutoff\"},"
            "\"minimum\":100.5,\"maximum\":9000.0},{\"key\":{\"node\":1,\"parameter\":\"level\"},"
            "\"minimum\":0.1,\"maximum\":0.75}]}");
}

TEST(VariationRequestJson, RefusesMissingExtraAndOutOfRangeMembers) {
  // The empty target list decodes, although validation refuses it as having no targets. This text
  // has to be accepted first, or the refusals below would prove nothing.
  const std::string good =
      "{\"version\":1,\"seed\":3,\"amount\":0.5,\"candidates\":2,\"sample_rate\":48000,"
      "\"targets\":[]}";
  ASSERT_TRUE(decode_variation_request_json(good));
  // Each text departs from the good one in one way: no seed, an unknown member, the seed given
  // twice, 256 candidates, a negative seed. 256 would turn into 0 if it were cut to eight bits.
  const char* bad[] = {
      "{\"version\":1,\"amount\":0.5,\"candidates\":2,\"sample_rate\":48000,\"targets\":[]}",
      "{\"version\":1,\"seed\":3,\"amount\":0.5,\"candidates\":2,\"sample_rate\":48000,"
      "\"targets\":[],\"extra\":1}",
      "{\"version\":1,\"seed\":3,\"seed\":3,\"amount\":0.5,\"candidates\":2,\"sample_rate\":48000,"
      "\"targets\":[]}",
      "{\"version\":1,\"seed\":3,\"amount\":0.5,\"candidates\":256,\"sample_rate\":48000,"
      "\"targets\":[]}",
      "{\"version\":1,\"seed\":-1,\"amount\":0.5,\"candidates\":2,\"sample_rate\":48000,"
      "\"targets\":[]}",
  };
  for (const char* text : bad) EXPECT_FALSE(decode_variation_request_json(text)) << text;
}

}  // namespace
}  // namespace veltrane::sound
