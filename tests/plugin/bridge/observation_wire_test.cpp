// The live-signal documents: exact compact bytes, the version rule, the
// shape rules of every record and each coherence rule of a snapshot.
#include "app/plugin/bridge/codec/observation_wire.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>

namespace veltrane::plugin::bridge {
namespace {

using synth::ProbeTarget;
using synth_host::SessionRevision;

// Owner is fixed at 5, the owner used throughout the snapshot fixtures; a test that needs another
// edits the text or the fields. Doubled braces are fmt's escape for a literal one.
std::string observation_revision(std::uint64_t number) {
  return fmt::format(R"({{"version":1,"kind":"session_revision","owner":5,"number":{}}})", number);
}

// Brackets are left to the caller, so the list can follow other elements: two taps plus
// null_list(6) fill the 8 tap slots, and one packet plus null_list(15) fills the 16 packet slots.
std::string null_list(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += i == 0 ? "null" : ",null";
  return out;
}

// A coherent snapshot with nothing selected or sampled. The stream {5, 2} does not pass the latest
// admitted {5, 3}, the status repeats that same {5, 3}, and its installed {5, 2} is not above it.
// An edit here has to keep those relations.
ObservationSnapshot empty_observation() {
  ObservationSnapshot snapshot;
  snapshot.stream = {5, 2};
  snapshot.latest_admitted = {5, 3};
  snapshot.rate = 48000;
  snapshot.status = {{5, 3}, {5, 2}, std::nullopt};
  return snapshot;
}

// source_rate_bits32 is the binary32 pattern of 48000: 1.46484375 * 2^15 gives 1195081728. The
// packet array is written at its full 16 slots even with count 0. Only the outer version follows
// the parameter; the versions inside the revisions and the status stay 1.
std::string empty_observation_text(int version = 1) {
  return fmt::format(
      R"({{"extension":"live_signals","version":{},"signals":{{"stream":{},"latest_admitted":{},"ticket":0,"token":0,"applied_token":0,"source_rate_bits32":1195081728,"host_rate_bits64":null,"selection":null,"rate":48000,"dropped":0,"closed":false,"count":0,"packets":[{}],"status":{{"version":1,"kind":"session_status","latest_admitted":{},"installed":{},"last_rendered":null}}}}}})",
      version, observation_revision(2), observation_revision(3), null_list(16),
      observation_revision(3), observation_revision(2));
}

ObservationProbe two_tap_probe() {
  ObservationProbe probe;
  probe.voice.kind = ObservedVoice::Slot{3};
  // The order of taps matters, because values in a sample are matched to taps by index: values[0]
  // belongs to this output and values[1] to the parameter. The other six taps stay empty and are
  // written as null.
  probe.taps[0].target = ProbeTarget::NodeOutput{7, 1};
  probe.taps[1].target =
      ProbeTarget::Parameter{{7, synth::ParameterId::fixed(synth::ParameterKind::Level)}};
  return probe;
}

// One packet sampling an output (binary32) and a parameter (binary64).
ObservationSnapshot sampled_observation() {
  ObservationSnapshot snapshot = empty_observation();
  snapshot.ticket = 4;
  snapshot.token = 2;
  snapshot.applied_token = 2;
  // The packet below carries the same token, 2, which makes it current, and a current packet's
  // probe must equal the selection. Both therefore come from two_tap_probe.
  snapshot.selection = two_tap_probe();
  ObservedSample sample;
  sample.quality = synth::RenderQuality::X2;
  sample.slot = 3;
  sample.pitch = 60;
  sample.activation = 9;
  // The current value is held as a double's pattern even when the precision is binary32, so it
  // must be exactly representable as a float, as 1.0 is. An output value has no base, target or
  // processor snapshot; a parameter value needs both a base and a target.
  sample.values[0] = ObservedValue{false,        std::bit_cast<std::uint64_t>(1.0), std::nullopt,
                                   std::nullopt, ObservedPrecision::binary32,       std::nullopt};
  sample.values[1] = ObservedValue{true,
                                   std::bit_cast<std::uint64_t>(0.5),
                                   std::bit_cast<std::uint64_t>(0.25),
                                   std::bit_cast<std::uint64_t>(0.75),
                                   ObservedPrecision::binary64,
                                   std::nullopt};
  // The all-ones reset epoch, written as 18446744073709551615, checks that the full 64-bit range
  // survives the trip. Token, rate and session have to agree with the snapshot around the packet.
  snapshot.packets.push_back(
      ObservedPacket{{5, 3}, ~std::uint64_t{0}, 2, 4799, 48000, 0, 11, two_tap_probe(), sample});
  return snapshot;
}

// The default is 2 because the parameter value is binary64, and its base_bits64 and target_bits64
// keys are not read under version 1. The key names follow the width of the value: the binary32
// value writes base_bits32 and target_bits32, even though both are null.
std::string sampled_observation_text(int version = 2) {
  const std::string probe =
      R"({"voice":{"slot":{"slot":3}},"taps":[{"output":{"node":7,"port":1}},{"parameter":{"key":{"node":7,"parameter":"level"}}},)" +
      null_list(6) + "]}";
  const std::string packet = fmt::format(
      R"({{"session":{},"reset_epoch":18446744073709551615,"token":2,"frame":4799,"rate":48000,"track":0,"generation":11,"probe":{},"result":{{"sample":{{"quality":"x2","slot":3,"pitch":60,"note_id":null,"activation":9,"releasing":false,"values":[{{"current_bits64":4607182418800017408,"base_bits32":null,"target_bits32":null,"precision":"binary32","processor_snapshot_bits32":null}},{{"current_bits64":4602678819172646912,"base_bits64":4598175219545276416,"target_bits64":4604930618986332160,"precision":"binary64","processor_snapshot_bits32":null}},{}]}}}}}})",
      observation_revision(3), probe, null_list(6));
  return fmt::format(
      R"({{"extension":"live_signals","version":{},"signals":{{"stream":{},"latest_admitted":{},"ticket":4,"token":2,"applied_token":2,"source_rate_bits32":1195081728,"host_rate_bits64":null,"selection":{},"rate":48000,"dropped":0,"closed":false,"count":1,"packets":[{},{}],"status":{{"version":1,"kind":"session_status","latest_admitted":{},"installed":{},"last_rendered":null}}}}}})",
      version, observation_revision(2), observation_revision(3), probe, packet, null_list(15),
      observation_revision(3), observation_revision(2));
}

// Only the first occurrence changes, so a fragment that appears more than once must be long enough
// to hit the intended place. A fragment that is not found fails the test; otherwise a golden text
// that has changed would leave an unedited payload behind.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The encoder picks the version from the contents: 1 for the empty snapshot, 2 for the one with a
// binary64 value. Encoding and decoding are both held to the same fixed text, so a mistake shared
// by the two sides would still show.
TEST(ObservationWire, GoldenSnapshotsAndTheirVersions) {
  EXPECT_EQ(observation_response_encode(empty_observation()).value(), empty_observation_text());
  EXPECT_EQ(observation_response_encode(sampled_observation()).value(), sampled_observation_text());
  EXPECT_EQ(observation_response_decode(empty_observation_text()).value(), empty_observation());
  EXPECT_EQ(observation_response_decode(sampled_observation_text()).value(), sampled_observation());
  // Version 2 without a wide value is read; version 1 with one is not.
  EXPECT_EQ(observation_response_decode(empty_observation_text(2)).value(), empty_observation());
  EXPECT_FALSE(observation_response_decode(sampled_observation_text(1)));
  // A parameter's processor copy travels as its 32-bit pattern.
  ObservationSnapshot held = sampled_observation();
  std::get<ObservedSample>(held.packets[0].result).values[1]->processor_snapshot_bits32 =
      std::bit_cast<std::uint32_t>(1.0f);
  // The fragment includes the precision because the binary32 value comes first and has the same
  // null member; without it the edit would land on the output, which may not hold a processor
  // copy. 1065353216 is 0x3F800000, the pattern of 1.0f.
  const std::string held_text = replaced(
      sampled_observation_text(), R"("precision":"binary64","processor_snapshot_bits32":null)",
      R"("precision":"binary64","processor_snapshot_bits32":1065353216)");
  EXPECT_EQ(observation_response_encode(held).value(), held_text);
  EXPECT_EQ(observation_response_decode(held_text).value(), held);
}

TEST(ObservationWire, MalformedResponsesAreRefused) {
  const std::string golden = sampled_observation_text();
  const std::string empty = empty_observation_text();
  struct Case {
    const char* what;
    std::string payload;
  };
  // The edits start from texts that decode. Removing one null from the empty text's packet array
  // leaves 15 slots and adding one makes 17, so the array length is exact. In the golden text the
  // tap and voice fragments first match in the selection, which comes before the packets.
  const Case cases[] = {
      {"another extension", replaced(empty, "live_signals", "live_signal")},
      {"version 3", empty_observation_text(3)},
      {"an unknown key", replaced(empty, R"("closed":false,)", R"("closed":false,"extra":1,)")},
      {"a repeated key", replaced(empty, R"("closed":false,)", R"("closed":false,"closed":true,)")},
      {"a missing required key", replaced(empty, R"("dropped":0,)", "")},
      {"15 packet slots", replaced(empty, "[null,", "[")},
      {"17 packet slots", replaced(empty, "[null,", "[null,null,")},
      {"7 taps",
       replaced(golden, R"(},null,null,null,null,null,null]})", R"(},null,null,null,null,null]})")},
      {"count 2 with one packet", replaced(golden, R"("count":1)", R"("count":2)")},
      {"count 0 with a packet", replaced(golden, R"("count":1)", R"("count":0)")},
      {"count above 16", replaced(empty, R"("count":0)", R"("count":17)")},
      {"a wrong source rate pattern", replaced(empty, "1195081728", "1195081729")},
      {"a rate beyond 32 bits", replaced(empty, R"("rate":48000)", R"("rate":4294967296)")},
      {"a fraction", replaced(empty, R"("dropped":0)", R"("dropped":0.0)")},
      {"a slot voice of 64", replaced(golden, R"({"slot":{"slot":3}})", R"({"slot":{"slot":64}})")},
      {"a value of neither shape",
       replaced(golden, R"("base_bits32":null,)", R"("base_bits64":1,)")},
      {"an unknown failure", replaced(empty, "[null,", R"(["broken",)")},
      {"trailing bytes", empty + "{}"},
      {"65537 bytes", empty + std::string(65537 - empty.size(), ' ')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    auto decoded = observation_response_decode(c.payload);
    ASSERT_FALSE(decoded) << c.what;
    // One message covers malformed text, wrong shapes and out-of-range fields. The slot voice of
    // 64 gets it here because the reader stops it before the snapshot rules, which answer such a
    // slot in a packet's probe with kInvalidSelectionText.
    EXPECT_EQ(decoded.error().message(), kInvalidEditorTransportText) << c.what;
  }
  // A missing optional key reads as absent; 65536 bytes are read.
  EXPECT_EQ(observation_response_decode(replaced(empty, R"("host_rate_bits64":null,)", "")).value(),
            empty_observation());
  // Spaces after the document are allowed, so these payloads differ from a good one by length
  // alone: 65536 bytes pass, while the 65537 of the table do not.
  EXPECT_TRUE(observation_response_decode(empty + std::string(65536 - empty.size(), ' ')));
}

TEST(ObservationWire, FailureResultsAndTheirFields) {
  const std::string golden = sampled_observation_text();
  const std::string sample = golden.substr(golden.find(R"({"sample")"));
  // The first ]}} after the sample's start closes the values array, the sample and the result, so
  // this is the whole result object. The + 3 keeps those three characters, and the packet's own
  // closing brace stays outside.
  const std::string result = sample.substr(0, sample.find(R"(]}})") + 3);
  struct Case {
    std::string failure;
    bool accepted;
  };
  // A failure without fields may be a bare name or an object holding null, but one with fields
  // needs them, so graph_changed alone is refused. Bounds depend on the reason: a sample rate must
  // fit 32 bits, so 4294967296 fails, while graph_changed may use all 64. A tap index of 7 is the
  // last one accepted.
  const Case cases[] = {
      {R"("no_selection")", true},
      {R"({"no_selection":null})", true},
      {R"({"graph_changed":{"actual":18446744073709551615}})", true},
      {R"({"sample_rate_mismatch":{"expected":48000,"actual":44100}})", true},
      {R"({"sample_rate_mismatch":{"expected":48000,"actual":4294967296}})", false},
      {R"({"unknown_tap":{"index":7}})", true},
      {R"({"unknown_tap":{"index":8}})", false},
      {R"("graph_changed")", false},
  };
  for (const auto& c : cases) {
    const std::string payload = replaced(golden, result, R"({"failure":)" + c.failure + "}");
    auto decoded = observation_response_decode(payload);
    EXPECT_EQ(decoded.has_value(), c.accepted) << c.failure;
    if (decoded) {
      // Written back, the same bytes (a null-valued unit variant as its bare name).
      EXPECT_TRUE(std::holds_alternative<ObservedFailure>(decoded->packets[0].result));
      auto again = observation_response_encode(*decoded);
      ASSERT_TRUE(again);
      EXPECT_EQ(observation_response_decode(*again).value(), *decoded) << c.failure;
    }
  }
}

// The writer refuses what the reader would: a failure's fields beyond their
// bounds never reach the wire.
TEST(ObservationWire, FailureFieldsBeyondTheirBoundsAreNotWritten) {
  using R = ObservedFailureReason;
  // The initialisers are reason, expected, actual and index. actual is wide enough for
  // graph_changed's 64-bit value, so its type cannot stop a rate of 0x100000000, one past 32 bits;
  // the encoder has to check it by reason.
  const struct {
    ObservedFailure failure;
    bool written;
  } cases[] = {
      {{R::unknown_tap, 0, 0, 7}, true},
      {{R::unknown_tap, 0, 0, 8}, false},
      {{R::sample_rate_mismatch, 48000, 0xFFFFFFFF, 0}, true},
      {{R::sample_rate_mismatch, 48000, 0x100000000, 0}, false},
      {{R::graph_changed, 0, ~std::uint64_t{0}, 0}, true},
  };
  for (const auto& c : cases) {
    ObservationSnapshot snapshot = sampled_observation();
    snapshot.packets[0].result = c.failure;
    auto encoded = observation_response_encode(snapshot);
    EXPECT_EQ(encoded.has_value(), c.written) << static_cast<int>(c.failure.reason);
    if (encoded) {
      EXPECT_EQ(observation_response_decode(*encoded).value(), snapshot);
    }
  }
}

TEST(ObservationWire, EachCoherenceRuleHasItsFailure) {
  using Edit = std::function<void(ObservationSnapshot&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string_view message;
  };
  const auto sample = [](ObservationSnapshot& s) -> ObservedSample& {
    return std::get<ObservedSample>(s.packets[0].result);
  };
  // Optional members are judged by presence, so a processor snapshot of 0 on an output value still
  // breaks the rule. A binary32 value must survive the trip to float and back: 1.0 does, the
  // double 0.1 does not.
  const Case cases[] = {
      {"installed above admitted",
       [](auto& s) {
         s.status.installed = {5, 4};
       },
       kIncoherentObservationStatusText},
      {"rendered by another owner",
       [](auto& s) {
         s.status.last_rendered = SessionRevision{6, 1};
       },
       kIncoherentObservationStatusText},
      {"applied above sent", [](auto& s) { s.applied_token = 3; }, kInvalidObservationSnapshotText},
      {"rate 7999", [](auto& s) { s.rate = 7999; }, kInvalidObservationSnapshotText},
      {"host rate not finite",
       [](auto& s) { s.host_rate_bits64 = std::bit_cast<std::uint64_t>(HUGE_VAL); },
       kInvalidObservationSnapshotText},
      {"latest admitted not the status's",
       [](auto& s) {
         // The status still says {5, 3}. The latest admitted revision is held in both places and
         // the copies must agree.
         s.latest_admitted = {5, 2};
       },
       kInvalidObservationSnapshotText},
      {"stream after latest",
       [](auto& s) {
         s.stream = {5, 4};
       },
       kInvalidObservationSnapshotText},
      {"selection without taps", [](auto& s) { s.selection->taps = {}; }, kInvalidSelectionText},
      {"packet of an older session",
       [](auto& s) {
         // With stream 2 and latest admitted 3, a packet may come from session 2 or 3; 1 is older
         // than the stream.
         s.packets[0].session = {5, 1};
       },
       kInvalidObservationSnapshotText},
      {"packet at another rate", [](auto& s) { s.packets[0].rate = 44100; },
       kInvalidObservationSnapshotText},
      {"packet of track 1", [](auto& s) { s.packets[0].track = 1; },
       kInvalidObservationSnapshotText},
      {"packet token above", [](auto& s) { s.packets[0].token = 3; },
       kInvalidObservationSnapshotText},
      {"current packet with another probe",
       [](auto& s) { s.packets[0].probe.voice.kind = ObservedVoice::Newest{}; },
       kInvalidObservationSnapshotText},
      {"packet probe with a slot of 64",
       [](auto& s) {
         // Token 1 is below the snapshot's 2, so this packet need not match the selection. Left at
         // 2, the changed probe would also break the rule for current packets, which has another
         // message.
         s.packets[0].token = 1;
         s.packets[0].probe.voice.kind = ObservedVoice::Slot{64};
       },
       kInvalidSelectionText},
      {"17 packets", [](auto& s) { s.packets.resize(17, s.packets[0]); },
       kInvalidObservationSnapshotText},
      {"stream of another owner",
       [](auto& s) {
         s.stream = {6, 2};
       },
       kInvalidObservationSnapshotText},
      {"packet of another owner",
       [](auto& s) {
         s.packets[0].session = {6, 3};
       },
       kInvalidObservationSnapshotText},
      {"packet after the latest admitted",
       [](auto& s) {
         s.packets[0].session = {5, 4};
       },
       kInvalidObservationSnapshotText},
      {"packet token 0", [](auto& s) { s.packets[0].token = 0; }, kInvalidObservationSnapshotText},
      {"sample slot 64", [&](auto& s) { sample(s).slot = 64; }, kInvalidObservationSnapshotText},
      {"pitch 128", [&](auto& s) { sample(s).pitch = 128; }, kInvalidObservationSnapshotText},
      {"current not finite",
       [&](auto& s) {
         // Values are stored as integers, so the check has to read the pattern back as a double to
         // find the NaN.
         sample(s).values[1]->current_bits64 = std::bit_cast<std::uint64_t>(std::nan(""));
       },
       kInvalidObservationSnapshotText},
      {"base not finite",
       [&](auto& s) { sample(s).values[1]->base_bits = std::bit_cast<std::uint64_t>(HUGE_VAL); },
       kInvalidObservationSnapshotText},
      {"processor snapshot not finite",
       [&](auto& s) {
         sample(s).values[1]->processor_snapshot_bits32 = std::bit_cast<std::uint32_t>(NAN);
       },
       kInvalidObservationSnapshotText},
      {"output value with a processor snapshot",
       [&](auto& s) { sample(s).values[0]->processor_snapshot_bits32 = 0; },
       kInvalidObservationSnapshotText},
      {"parameter value without a base", [&](auto& s) { sample(s).values[1]->base_bits.reset(); },
       kInvalidObservationSnapshotText},
      {"activation 0", [&](auto& s) { sample(s).activation = 0; }, kInvalidObservationSnapshotText},
      {"value without its tap", [&](auto& s) { sample(s).values[2] = sample(s).values[0]; },
       kInvalidObservationSnapshotText},
      {"binary32 value not representable",
       [&](auto& s) { sample(s).values[0]->current_bits64 = std::bit_cast<std::uint64_t>(0.1); },
       kInvalidObservationSnapshotText},
      {"output value with a base",
       [&](auto& s) { sample(s).values[0]->base_bits = std::bit_cast<std::uint32_t>(1.0f); },
       kInvalidObservationSnapshotText},
      {"parameter value without a target",
       [&](auto& s) { sample(s).values[1]->target_bits.reset(); }, kInvalidObservationSnapshotText},
  };
  for (const auto& c : cases) {
    ObservationSnapshot snapshot = sampled_observation();
    c.edit(snapshot);
    auto checked = observation_snapshot_validate(snapshot);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error().message(), c.message) << c.what;
    // The encoder applies these rules too, so an incoherent snapshot is refused before it becomes
    // bytes.
    EXPECT_FALSE(observation_response_encode(snapshot)) << c.what;
  }
  // An older token may carry another probe; a failure has no value rules.
  ObservationSnapshot older = sampled_observation();
  older.packets[0].token = 1;
  older.packets[0].probe.voice.kind = ObservedVoice::Newest{};
  older.packets[0].result = ObservedFailure{ObservedFailureReason::awaiting_render};
  EXPECT_TRUE(observation_snapshot_validate(older));
}

// The decoder runs the same rules on what it reads: a packet's session must
// lie between the stream and the latest admitted session of that owner, and
// a sample's activation is never 0. Any reset epoch is valid.
TEST(ObservationWire, DecodedPacketsAreCheckedAgainstTheirSessions) {
  const std::string golden = sampled_observation_text();
  // The fragment starts at the session key, which only the packet has. Revision 3 also appears as
  // the latest admitted, in the signals and in the status, and matching the bare revision would
  // edit the first of those instead.
  const std::string packet_session = R"({"session":)" + observation_revision(3);
  const auto packet_of = [&](std::string_view owner, std::string_view number) {
    return fmt::format(
        R"({{"session":{{"version":1,"kind":"session_revision","owner":{},"number":{}}})", owner,
        number);
  };
  struct Case {
    const char* what;
    std::string payload;
    std::string_view error;  // empty: accepted
  };
  // The message tells which stage refused. A session number of 0 and a reset epoch of 2^64 fail
  // while the fields are read, whereas activation 0 is a readable number that fails in the
  // snapshot rules. Both ends of the session range are included: 2 is accepted here and 3 in the
  // golden text.
  const Case cases[] = {
      {"another owner", replaced(golden, packet_session, packet_of("6", "3")),
       kInvalidObservationSnapshotText},
      {"after the latest admitted", replaced(golden, packet_session, packet_of("5", "4")),
       kInvalidObservationSnapshotText},
      {"before the stream", replaced(golden, packet_session, packet_of("5", "1")),
       kInvalidObservationSnapshotText},
      {"the stream itself", replaced(golden, packet_session, packet_of("5", "2")), ""},
      {"a zero session number", replaced(golden, packet_session, packet_of("5", "0")),
       kInvalidEditorTransportText},
      {"activation 0", replaced(golden, R"("activation":9)", R"("activation":0)"),
       kInvalidObservationSnapshotText},
      {"reset epoch 0",
       replaced(golden, R"("reset_epoch":18446744073709551615)", R"("reset_epoch":0)"), ""},
      {"a reset epoch past 64 bits",
       replaced(golden, R"("reset_epoch":18446744073709551615)",
                R"("reset_epoch":18446744073709551616)"),
       kInvalidEditorTransportText},
  };
  for (const auto& c : cases) {
    auto decoded = observation_response_decode(c.payload);
    EXPECT_EQ(decoded ? std::string_view() : decoded.error().message(), c.error) << c.what;
  }
}

TEST(ObservationWire, RequestsTheirChecksAndMatching) {
  const ObservationIntent observe{
      ObservationIntent::Observe{SessionRevision{5, 3}, 4, two_tap_probe()}};
  const std::string text = observation_request_encode(observe).value();
  EXPECT_EQ(
      text,
      R"({"extension":"live_signals","version":1,"request":{"observe":{"expected":)" +
          observation_revision(3) +
          R"(,"ticket":4,"probe":{"voice":{"slot":{"slot":3}},"taps":[{"output":{"node":7,"port":1}},{"parameter":{"key":{"node":7,"parameter":"level"}}},)" +
          null_list(6) + "]}}}}");
  EXPECT_TRUE(observation_request_recognise(text));
  EXPECT_EQ(observation_request_encode({ObservationIntent::Read{}}).value(),
            R"({"extension":"live_signals","version":1,"request":"read"})");
  EXPECT_TRUE(observation_request_recognise(
      R"({"request":{"read":null},"version":1,"extension":"live_signals"})"));

  ObservationProbe slot63 = two_tap_probe();
  slot63.voice.kind = ObservedVoice::Slot{63};
  ObservationProbe slot64 = two_tap_probe();
  slot64.voice.kind = ObservedVoice::Slot{64};
  struct Case {
    const char* what;
    ObservationIntent intent;
    std::string_view error;  // empty: accepted
  };
  // An absent probe and an empty one differ: std::nullopt clears the selection and is accepted,
  // while ObservationProbe{} has no taps and is refused. Slot 63 is the highest a request may
  // name.
  const Case cases[] = {
      {"ticket 0",
       {ObservationIntent::Observe{{5, 3}, 0, two_tap_probe()}},
       kInvalidIntentIdentityText},
      {"no taps",
       {ObservationIntent::Observe{{5, 3}, 1, ObservationProbe{}}},
       kInvalidSelectionText},
      {"slot 64", {ObservationIntent::Observe{{5, 3}, 1, slot64}}, kInvalidSelectionText},
      {"slot 63", {ObservationIntent::Observe{{5, 3}, 1, slot63}}, ""},
      {"a cleared selection", {ObservationIntent::Observe{{5, 3}, 1, std::nullopt}}, ""},
  };
  for (const auto& c : cases) {
    auto encoded = observation_request_encode(c.intent);
    EXPECT_EQ(encoded ? std::string_view() : encoded.error().message(), c.error) << c.what;
  }
  // What the processor does not recognise falls through to the ordinary reader.
  EXPECT_FALSE(observation_request_recognise(replaced(text, R"("version":1)", R"("version":2)")));
  // Recognition checks values as well as shape: a ticket of 0 or a slot of 64 is refused here just
  // as the encoder refuses it.
  EXPECT_FALSE(observation_request_recognise(replaced(text, R"("ticket":4)", R"("ticket":0)")));
  EXPECT_FALSE(observation_request_recognise(
      replaced(text, R"({"slot":{"slot":3}})", R"({"slot":{"slot":64}})")));
  EXPECT_FALSE(observation_request_recognise(R"({"version":1,"request":"status"})"));

  // This snapshot has ticket 4, latest admitted {5, 3} and the two_tap_probe selection, the same
  // three things that observe names.
  ObservationSnapshot answer = sampled_observation();
  EXPECT_TRUE(observation_response_matches(observe, answer));
  EXPECT_TRUE(observation_response_matches({ObservationIntent::Read{}}, empty_observation()));
  // Each edit breaks one of those agreements. A newer session counts as a mismatch too: {5, 4}
  // does not answer a request that expects {5, 3}.
  const std::function<void(ObservationSnapshot&)> mismatches[] = {
      [](auto& s) { s.ticket = 5; },
      [](auto& s) {
        s.latest_admitted = {5, 4};
      },
      [](auto& s) { s.selection->taps[1] = {}; },
      [](auto& s) { s.selection.reset(); },
  };
  for (const auto& edit : mismatches) {
    ObservationSnapshot other = answer;
    edit(other);
    EXPECT_FALSE(observation_response_matches(observe, other));
  }
}

}  // namespace
}  // namespace veltrane::plugin::bridge
