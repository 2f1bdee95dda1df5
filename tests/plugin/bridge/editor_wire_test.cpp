// The editor request and result payloads with their version rule, and the
// control and binding records inside them.
#include "app/plugin/bridge/codec/editor_wire.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

#include "app/plugin/bridge/codec/control_wire.hpp"
#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrane::plugin::bridge {
namespace {

// The owner 3 and number 4 here are the same revision the typed tests write as {3, 4}. The text is
// spliced unchanged into request payloads, so it must stay complete JSON.
const std::string kAuthoring = R"({"version":1,"kind":"authoring_revision","owner":3,"number":4})";
// The second element of a reserve request. Both maximums are null and the macro list is empty, but
// the three keys are still written out.
const std::string kHistory = R"({"maximum_node":null,"maximum_effect":null,"macros":[]})";

// Builds a request whose body is an object with one key, the tag. The updates are ready JSON
// objects joined by commas, without the surrounding brackets; an empty string gives an empty list.
// Nothing is escaped or checked, so a test can pair a version with an update that it does not
// allow.
std::string controls_request(int version, std::string_view updates,
                             std::string_view tag = "unbound_controls") {
  return "{\"version\":" + std::to_string(version) + ",\"request\":{\"" + std::string(tag) +
         "\":{\"expected\":" + kAuthoring + ",\"updates\":[" + std::string(updates) + "]}}}";
}

// The bits go out as an unsigned decimal integer, not as a number with a fraction. The argument is
// 64 bits wide even for the type "parameter", so that a caller can pass a pattern too wide for
// that type, such as 1 << 32.
std::string parameter_update(std::string_view type, std::uint64_t bits) {
  return R"({"type":")" + std::string(type) + R"(","key":{"node":1,"parameter":"gain"},"bits":)" +
         std::to_string(bits) + "}";
}

// Builds a patch with one node. Each fragment is a bare key and value without a comma, and an
// empty one is left out: patch_with("") gives {"name":"x","nodes":[{"id":1}]}. The top-level
// fragment comes before the nodes, so a reader has met it by the time it reaches the node.
std::string patch_with(std::string_view node_field, std::string_view top_field = "") {
  std::string patch = R"({"name":"x")";
  if (!top_field.empty()) patch += "," + std::string(top_field);
  patch += R"(,"nodes":[{"id":1)";
  if (!node_field.empty()) patch += "," + std::string(node_field);
  return patch + "}]}";
}

// When several features are present, the most demanding rule decides. Binary64 filter numerics
// alone need 3, but together with binary64 mapping precision they need 5; FM numerics beside
// oscillator precision need 8, not the 7 of the oscillator alone. A patch with none of these, even
// an empty object, needs 1.
TEST(EditorWireTest, PatchVersionTakesTheFirstRowThatApplies) {
  struct Case {
    std::string patch;
    std::uint8_t version;
  };
  const Case cases[] = {
      {patch_with(""), 1},
      {patch_with("", R"("target_precision":"binary64")"), 2},
      {patch_with(R"("filter_numerics":"binary64")"), 3},
      {patch_with(R"("function_numerics":"binary64")"), 4},
      {patch_with(R"("filter_numerics":"binary64")", R"("mapping_precision":"binary64")"), 5},
      {patch_with(R"("oscillator_precision":"binary64")"), 7},
      {patch_with(R"("fm_numerics":"binary64","oscillator_precision":"binary64")"), 8},
      {"{}", 1},
  };
  for (const auto& c : cases) {
    auto version = patch_required_version(c.patch);
    ASSERT_TRUE(version) << c.patch;
    EXPECT_EQ(*version, c.version) << c.patch;
  }
  // Broken input must give an error instead of falling back to version 1. The rows cover a wrong
  // type for the list and for a node, unknown precision names at both levels, a top level that is
  // no object, text after the end, and a missing closing brace.
  for (const std::string bad :
       {R"({"nodes":"x"})", R"({"target_precision":"f16"})", "[1]", R"({"nodes":[1]})",
        R"({"nodes":[{"fm_numerics":"f16"}]})", R"({"nodes":[]} [])", R"({"nodes":[{}])"}) {
    EXPECT_FALSE(patch_required_version(bad)) << bad;
  }
}

// The version inside the state sets a minimum that the patch can raise but not lower. State 12
// with an empty patch needs 5; the same state with binary64 FM numerics needs 8. State 9 needs 2,
// and the unknown key beside its patch is skipped. A missing patch, or a repeated version or
// patch, gives no answer.
TEST(EditorWireTest, DocumentVersionHasTheStateFloor) {
  struct Case {
    std::string state;
    std::optional<std::uint8_t> version;
  };
  const Case cases[] = {
      {R"({"version":9,"patch":{},"other":[1]})", 2},
      {R"({"version":12,"patch":{}})", 5},
      {R"({"version":12,"patch":)" + patch_with(R"("fm_numerics":"binary64")") + "}", 8},
      {R"({"version":3,"patch":{}})", 1},
      {R"({"version":3})", std::nullopt},
      {R"({"version":9,"version":9,"patch":{}})", std::nullopt},
      {R"({"version":9,"patch":{},"patch":{}})", std::nullopt},
      {R"({"version":9,"patch":{"nodes":1}})", std::nullopt},
  };
  for (const auto& c : cases) {
    // The two revisions stay at their defaults, so the expected version rests on the state text
    // alone.
    auto version = document_required_version(DocumentWire{c.state, {}, {}});
    // Turning the result into an optional lets one comparison cover both the computed versions and
    // the refusals.
    EXPECT_EQ(version ? std::optional(*version) : std::nullopt, c.version) << c.state;
  }
}

// The caller passes no version: the encoder works it out from the request. Decoding the bytes
// again shows that the chosen version is also high enough for the decoder's own check.
TEST(EditorWireTest, RequestsCarryTheLowestVersionThatHoldsThem) {
  // Key and bits stay at their defaults, because the kind is what moves the expected version in
  // these rows.
  const auto control = [](ControlWire::Kind kind) {
    ControlWire wire;
    wire.kind = kind;
    return wire;
  };
  using K = ControlWire::Kind;
  struct Case {
    RequestWire request;
    std::uint8_t version;
  };
  // The fenced forms need 6 even with an empty update list, while a plain list starts at 1 and
  // rises with its contents: parameter64 needs 2, and adding macro64 makes it 5. In the admit row
  // one patch needs 7 and the later one 3. The result is 7, so a later, lower need must not
  // overwrite an earlier one.
  const Case cases[] = {
      {{RequestWire::Status{}}, 1},
      {{RequestWire::Snapshot{}}, 1},
      {{RequestWire::Reserve{{3, 4}, {}}}, 1},
      {{RequestWire::SnapshotFenced{}}, 6},
      {{RequestWire::UnboundControlsFenced{{3, 4}, {}}}, 6},
      {{RequestWire::UnboundControls{{3, 4}, {}}}, 1},
      {{RequestWire::UnboundControls{{3, 4}, {control(K::parameter64)}}}, 2},
      {{RequestWire::UnboundControls{{3, 4}, {control(K::parameter64), control(K::macro64)}}}, 5},
      {{RequestWire::Admit{{3, 4},
                           {patch_with(R"("oscillator_precision":"binary64")"), "{}"},
                           {patch_with(R"("filter_numerics":"binary64")"), "{}"},
                           {},
                           {}}},
       7},
  };
  for (const auto& c : cases) {
    auto bytes = editor_request_encode(c.request);
    ASSERT_TRUE(bytes);
    // The text before the version number is 11 characters long, so 12 characters reach through a
    // one-digit version. The comparison also fixes the version as the first key; a two-digit
    // version would need a longer prefix.
    EXPECT_EQ(bytes->substr(0, 12), "{\"version\":" + std::to_string(c.version)) << *bytes;
    auto back = editor_request_decode(*bytes);
    ASSERT_TRUE(back) << *bytes;
    // Only the chosen alternative is compared here, not the fields inside it.
    EXPECT_EQ(back->request.kind.index(), c.request.kind.index());
  }
}

TEST(EditorWireTest, RequestDecoderTable) {
  struct Case {
    std::string payload;
    bool accepted;
  };
  // This update is complete and well formed, so when version 4 refuses it and version 5 takes it,
  // the version is the reason.
  const std::string macro64 = R"({"type":"macro64","id":2,"bits":0})";
  // The envelope may be an object with its keys in either order or a two-element array. A request
  // without data may be a bare name or a key with null, but reserve carries data and needs an
  // array of exactly two elements. Space after the end is allowed, other text is not. A version
  // below what the contents need is refused, as are 0, 9 and 256, the last of which does not fit
  // in eight bits.
  const Case cases[] = {
      {R"({"version":1,"request":"status"})", true},
      {R"({"request":"status","version":1})", true},
      {R"([1,"status"])", true},
      {R"({"version":1,"request":{"status":null}})", true},
      {R"({"version":1,"request":{"status":null,"snapshot":null}})", false},
      {R"({"version":0,"request":"status"})", false},
      {R"({"version":9,"request":"status"})", false},
      {R"({"version":256,"request":"status"})", false},
      {R"({"version":1,"request":"reserve"})", false},
      {R"({"version":1,"request":"dance"})", false},
      {R"({"version":5,"request":"snapshot_fenced"})", false},
      {R"({"version":6,"request":"snapshot_fenced"})", true},
      {R"({"version":1,"request":"status"} )", true},
      {R"({"version":1,"request":"status"}x)", false},
      {R"({"version":1,"request":"status","extra":1})", false},
      {"", false},
      {controls_request(5, macro64), true},
      {controls_request(4, macro64), false},
      {controls_request(1, parameter_update("parameter64", 0)), false},
      {controls_request(2, parameter_update("parameter64", 0)), true},
      {R"({"version":1,"request":{"reserve":[)" + kAuthoring + "," + kHistory + "]}}", true},
      {R"({"version":1,"request":{"reserve":[)" + kAuthoring + "]}}", false},
      {R"({"version":1,"request":{"reserve":[)" + kAuthoring + "," + kHistory + ",1]}}", false},
      {R"({"version":1,"request":{"reserve":{"expected":)" + kAuthoring + "}}}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor_request_decode(c.payload).has_value(), c.accepted) << c.payload;
  }
}

TEST(EditorWireTest, ResultsVersionsAndShapes) {
  const std::string status =
      R"({"version":1,"kind":"session_status","latest_admitted":{"version":1,"kind":"session_revision","owner":3,"number":2},"installed":{"version":1,"kind":"session_revision","owner":3,"number":2},"last_rendered":null})";
  const std::string fence =
      R"({"version":1,"kind":"private_control_fence","session":{"version":1,"kind":"session_revision","owner":3,"number":2},"through":9})";
  struct Case {
    std::string payload;
    bool accepted;
  };
  // A result without data may be a bare name or a key with null, while admitted and status carry
  // data and fail as bare names. The same status body passes at version 1 and fails at 9, so the
  // version alone decides there. A "reserved" key is refused even when it is null, and the fenced
  // acceptance needs 6.
  const Case cases[] = {
      {R"({"version":1,"result":{"stale_host":null}})", true},
      {R"({"version":1,"result":"stale_host"})", true},
      {R"({"version":1,"result":"admitted"})", false},
      {R"({"version":1,"result":{"status":{"status":)" + status + R"(},"reserved":null}})", false},
      {R"({"version":9,"result":"status"})", false},
      {R"({"version":1,"result":{"status":{"status":)" + status + "}}}", true},
      {R"({"version":9,"result":{"status":{"status":)" + status + "}}}", false},
      {R"({"version":6,"result":{"unbound_controls_fenced_accepted":{"fence":)" + fence + "}}}",
       true},
      {R"({"version":5,"result":{"unbound_controls_fenced_accepted":{"fence":)" + fence + "}}}",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor_response_decode(c.payload).has_value(), c.accepted) << c.payload;
  }
  // A fenced snapshot whose document needs 2 carries 6; sample rate absent and null alike.
  const DocumentWire document{R"({"version":9,"patch":{}})", {3, 2}, {3, 4}};
  ResultWire fenced{ResultWire::SnapshotFenced{
      document, {{3, 2}, {3, 2}, std::nullopt}, std::nullopt, {{3, 2}, 9}}};
  auto bytes = editor_response_encode(fenced);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 12), R"({"version":6)");
  // The encoder leaves an absent sample rate out instead of writing null, so the null form has to
  // be made by hand below.
  EXPECT_EQ(bytes->find("sample_rate"), std::string::npos);
  std::string with_null = *bytes;
  // The key goes in just ahead of the private fence. If that text were not found, insert would
  // throw for a position past the end, so this step depends on the encoder writing the fence after
  // another key.
  with_null.insert(with_null.find(R"(,"private_fence")"), R"(,"sample_rate":null)");
  auto a = editor_response_decode(*bytes);
  auto b = editor_response_decode(with_null);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(std::get<ResultWire::SnapshotFenced>(b->result.kind).sample_rate);
  // A document with an extra key, or without its revision, is refused.
  std::string extra = *bytes;
  // The quotes in the search text matter: without them it would also match inside longer names
  // such as session_revision.
  extra.insert(extra.find(R"("revision")"), R"("more":1,)");
  EXPECT_FALSE(editor_response_decode(extra));
}

// Two stages are checked apart. Reading settles the shape, the key names and the width of the
// bits; the conversion afterwards judges the value those bits stand for. A row can therefore
// decode and still be invalid.
TEST(ControlWireTest, ControlUpdatesDecodeAndValidate) {
  // A successful read is not enough: finish must also succeed, so that text left after the update
  // counts as a failure.
  const auto decode = [](const std::string& text) -> std::optional<ControlWire> {
    json::Reader reader(text);
    ControlWire wire;
    if (!control_wire_read(reader, wire) || !reader.finish()) return std::nullopt;
    return wire;
  };
  // Infinity and the largest finite float have neighbouring bit patterns, so the two rows that use
  // them pin the exact edge between accepted and refused values.
  const std::uint32_t inf32 = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
  const std::uint32_t max32 = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
  const std::uint64_t nan64 =
      std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  // Global values travel as the bit pattern of a double, even for settings that take whole
  // numbers, such as the priority row with 1.5.
  const auto global = [](std::string_view name, double value) {
    return R"({"type":"global","id":")" + std::string(name) + R"(","bits":)" +
           std::to_string(std::bit_cast<std::uint64_t>(value)) + "}";
  };
  struct Case {
    std::string text;
    bool decodes;
    bool valid;
  };
  // For the type "parameter", 1 << 32 fails while reading because it needs 33 bits, whereas
  // infinity fits in 32 bits and fails only in the conversion. Bits must be written as a plain
  // unsigned integer, so 1.0 and 1e2 are refused although both are whole numbers. A macro is named
  // by id and not by key. An unknown global name already fails while reading; an unsuitable value
  // for a known one fails later.
  const Case cases[] = {
      {parameter_update("parameter", max32), true, true},
      {parameter_update("parameter", inf32), true, false},
      {parameter_update("parameter", std::uint64_t{1} << 32), false, false},
      {parameter_update("parameter64", nan64), true, false},
      {R"({"key":{"node":1,"parameter":"gain"},"bits":0,"type":"parameter"})", true, true},
      {R"(["macro",3,0])", true, true},
      {R"(["macro",3])", false, false},
      {R"(["macro",3,0,0])", false, false},
      {R"({"type":"macro","id":3,"key":3,"bits":0})", false, false},
      {R"({"type":"macro","type":"macro","id":3,"bits":0})", false, false},
      {R"({"type":7,"id":3,"bits":0})", false, false},
      {R"({"type":"macro","id":3})", false, false},
      {R"({"type":"macro","id":3,"bits":0,"x":1})", false, false},
      {R"({"type":"macro","id":3,"bits":1.0})", false, false},
      {R"({"type":"macro","id":3,"bits":1e2})", false, false},
      {R"({"type":"macro","id":3,"bits":-1})", false, false},
      {R"({"type":"macro","key":3,"bits":0})", false, false},
      {R"({"type":"output_effect","key":{"node":2,"parameter":"level"},"bits":0})", true, true},
      {global("attack", 0.4), true, false},
      {global("attack", 5.0), true, true},
      {global("priority", 1.5), true, false},
      {global("play_mode", 0.0), true, false},
      {global("no_such", 0.0), false, false},
  };
  for (const auto& c : cases) {
    auto wire = decode(c.text);
    EXPECT_EQ(wire.has_value(), c.decodes) << c.text;
    // The last column has a meaning only for rows that decode, since there is nothing to convert
    // otherwise.
    if (wire) {
      EXPECT_EQ(control_update_from_wire(*wire).has_value(), c.valid) << c.text;
    }
  }
}

TEST(ControlWireTest, ListBounds) {
  // The same update is repeated on purpose: the decoder accepts a list of 256 equal entries, so
  // only the count can explain the refusal of one more.
  const std::string update = R"({"type":"macro","id":3,"bits":0})";
  std::string updates;
  for (int i = 0; i < 256; ++i) updates += (i == 0 ? "" : ",") + update;
  EXPECT_TRUE(editor_request_decode(controls_request(1, updates)));
  EXPECT_FALSE(editor_request_decode(controls_request(1, updates + "," + update)));

  // The ids run from 0 to 1023, and the additional target uses 5000. They are all different, so
  // the refusal of the 1025th comes from the limit and not from a repeated target.
  std::string targets;
  for (int i = 0; i < 1024; ++i) {
    targets +=
        (i == 0 ? "" : ",") + std::string(R"({"type":"macro","id":)") + std::to_string(i) + "}";
  }
  const auto bindings = [](const std::string& text) {
    json::Reader reader(text);
    BindingsWire wire;
    return bindings_wire_read(reader, wire) && reader.finish();
  };
  EXPECT_TRUE(bindings(R"({"mode":"explicit","targets":[)" + targets + "]}"));
  EXPECT_FALSE(
      bindings(R"({"mode":"explicit","targets":[)" + targets + R"(,{"type":"macro","id":5000}]})"));
}

// The mode decides what may stand under "targets", yet it may come after them, so the reader
// cannot rely on having seen the mode first.
TEST(ControlWireTest, BindingsShapes) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // The automatic mode takes no targets or null, but not even an empty list. The explicit and
  // replace modes need a list, which may be empty. Replacing with a policy needs an object holding
  // both the targets and a known policy. The array form follows the same rules by position.
  // Repeated and unknown keys are refused in the outer object, and unknown ones in the inner
  // object too.
  const Case cases[] = {
      {R"({"mode":"automatic_new_targets"})", true},
      {R"({"mode":"automatic_new_targets","targets":null})", true},
      {R"({"mode":"automatic_new_targets","targets":[]})", false},
      {R"({"targets":[{"type":"macro","id":1}],"mode":"explicit"})", true},
      {R"({"mode":"replace","targets":[]})", true},
      {R"({"mode":"replace"})", false},
      {R"({"mode":"replace_with_policy","targets":{"targets":[],"policy":"manual"}})", true},
      {R"({"mode":"replace_with_policy","targets":{"targets":[]}})", false},
      {R"({"mode":"replace_with_policy","targets":[]})", false},
      {R"({"mode":"explicit","mode":"explicit","targets":[]})", false},
      {R"({"mode":"explicit","targets":[],"x":1})", false},
      {R"(["explicit",[]])", true},
      {R"(["automatic_new_targets"])", true},
      {R"(["explicit",[],[]])", false},
      {R"([])", false},
      {R"({"targets":[]})", false},
      {R"({"mode":"explicit","targets":[],"targets":[]})", false},
      {R"({"mode":"replace_with_policy","targets":{"targets":[],"policy":"manual","x":1}})", false},
      {R"({"mode":"replace_with_policy","targets":{"policy":"other","targets":[]}})", false},
      {R"("explicit")", false},
  };
  for (const auto& c : cases) {
    json::Reader reader(c.text);
    BindingsWire wire;
    EXPECT_EQ(bindings_wire_read(reader, wire) && reader.finish(), c.accepted) << c.text;
  }
  // Written mode first, policy after its targets.
  BindingsWire policy{BindingsWire::ReplaceWithPolicy{{}, synth_host::NewTargetPolicy::Manual}};
  std::string out;
  // Compact output has no spaces or line breaks, which the exact comparison below depends on.
  json::Writer writer(out, json::WriterOptions{.compact = true});
  ASSERT_TRUE(bindings_wire_write(writer, policy));
  EXPECT_EQ(out, R"({"mode":"replace_with_policy","targets":{"targets":[],"policy":"manual"}})");
}

TEST(EditorRequestsTest, AnswersMatchTheirRequests) {
  const synth_host::AuthoringRevision expected{3, 4};
  // The owner goes into both revisions, while the number varies only in the last one, which is the
  // one compared with the expected revision.
  const auto document = [](std::uint64_t owner, std::uint64_t number) {
    return HostDocument{{}, {owner, 1}, {owner, number}};
  };
  using Out = EditorOutcome;
  struct Case {
    RequestExpectation request;
    Out outcome;
    bool matches;
  };
  // An edit must land exactly one past the expected number under the same owner: from 4 only 5
  // will do. From the largest 64-bit number there is no next one, so a wrapped 0 must not match. A
  // reservation may keep the number or move it by one, so 4 and 5 pass and 6 does not. A fenced
  // acceptance is tied to its request by the owner of the fence.
  const Case cases[] = {
      {{kDocumentEditClass, expected}, {Out::Admitted{document(3, 5)}}, true},
      {{kDocumentEditClass, expected}, {Out::Admitted{document(3, 4)}}, false},
      {{kDocumentEditClass, expected}, {Out::Admitted{document(2, 5)}}, false},
      {{kDocumentEditClass, synth_host::AuthoringRevision{3, ~std::uint64_t{0}}},
       {Out::Admitted{document(3, 0)}},
       false},
      {{kReserveClass, expected}, {Out::Reserved{document(3, 4)}}, true},
      {{kReserveClass, expected}, {Out::Reserved{document(3, 5)}}, true},
      {{kReserveClass, expected}, {Out::Reserved{document(3, 6)}}, false},
      {{kStatusClass, {}}, {Out::UnboundControlsAccepted{}}, false},
      {{kUnboundControlsClass, {}}, {Out::UnboundControlsAccepted{}}, true},
      {{kUnboundControlsFencedClass, expected},
       {Out::UnboundControlsFencedAccepted{{{3, 1}, 2}}},
       true},
      {{kUnboundControlsFencedClass, expected},
       {Out::UnboundControlsFencedAccepted{{{9, 1}, 2}}},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor_outcome_matches(c.request, c.outcome), c.matches)
        << int(c.request.request_class) << " " << c.outcome.kind.index();
  }
  // The loop depends on the class constants being consecutive integers. A refusal carries no
  // revision to compare, so it has to match whichever of these classes was asked.
  for (RequestClass request_class = kSnapshotClass; request_class <= kUnboundControlsFencedClass;
       ++request_class) {
    EXPECT_TRUE(editor_outcome_matches({request_class, expected},
                                       {Out::Refused{EditorRefusal::stale_host, {}}}));
  }
}

TEST(EditorRequestsTest, RefusalsAndTheirMessages) {
  struct Case {
    std::string_view payload;
    EditorRefusal refusal;
    std::optional<std::string_view> message;
  };
  // Only rejected and invalid come back with a message after decoding. The payload itself holds
  // just the name, so the decoder supplies that text from the name.
  const Case cases[] = {
      {R"({"version":1,"result":"stale_host"})", EditorRefusal::stale_host, std::nullopt},
      {R"({"version":1,"result":"rejected"})", EditorRefusal::rejected, kRejectedMessage},
      {R"({"version":1,"result":"invalid"})", EditorRefusal::invalid, kRejectedInvalidMessage},
      {R"({"version":1,"result":"unsupported"})", EditorRefusal::unsupported, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor_refusal_payload(c.refusal), c.payload);
    auto outcome = editor_outcome_decode(c.payload);
    ASSERT_TRUE(outcome);
    const auto& refused = std::get<EditorOutcome::Refused>(outcome->kind);
    EXPECT_EQ(refused.refusal, c.refusal);
    // The table holds views while the decoded refusal is compared as an owned string, so the
    // expected text is converted first and an absent message stays absent.
    EXPECT_EQ(refused.message, c.message ? std::optional<std::string>(*c.message) : std::nullopt);
  }
  // The kind of failure picks the refusal. A failure with free text becomes a plain rejection, and
  // since a refusal is just an enumerator, the text "x" is lost here.
  EXPECT_EQ(refusal_from_failure(stale_failure()), EditorRefusal::stale_host);
  EXPECT_EQ(refusal_from_failure(payload_failure()), EditorRefusal::invalid);
  EXPECT_EQ(refusal_from_failure(other_failure("x")), EditorRefusal::rejected);
}

}  // namespace
}  // namespace veltrane::plugin::bridge
