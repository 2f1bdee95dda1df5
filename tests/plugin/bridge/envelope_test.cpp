// The envelope of one bridge frame, the bounded writers under every encoder,
// and the host message that carries the envelope.
#include "app/plugin/bridge/codec/envelope.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/host_message.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin::bridge {
namespace {

namespace host = test::vst3_host;

// The same identities as kPair, as an object member without braces around it, so that further
// members can be added after it. The two must change together.
constexpr std::string_view kPairText =
    R"("pair":{"client":{"owner":1,"connection":2},"server":{"owner":3,"connection":4}})";
const Pair kPair{{1, 2}, {3, 4}};

// Number and payload are pasted in as they stand, neither parsed nor escaped, so a caller can pass
// a number no std::uint64_t can hold or a payload that is not JSON.
std::string request_envelope(std::string_view number, std::string_view payload) {
  return std::string(R"({"version":1,"frame":{"request":{)") + std::string(kPairText) +
         R"(,"number":)" + std::string(number) + R"(,"payload":)" + std::string(payload) + "}}}";
}

// The comparison is byte for byte, so member order and white space are part of the wire form. The
// payload is carried as text: the space in [1, 2] survives. Number 18446744073709551614 is 2^64 -
// 2, which a detour through a double would round.
TEST(BridgeEnvelopeTest, EncodesEachFrameCompactlyInDeclaredOrder) {
  struct Case {
    Frame frame;
    std::string_view text;
  };
  const Case cases[] = {
      {Hello{{7, 9}, Role::server},
       R"({"version":1,"frame":{"hello":{"peer":{"owner":7,"connection":9},"role":"server"}}})"},
      {Paired{kPair},
       R"({"version":1,"frame":{"paired":{"pair":{"client":{"owner":1,"connection":2},"server":{"owner":3,"connection":4}}}}})"},
      {Request{kPair, 18446744073709551614u, R"({"a":[1, 2]})"},
       R"({"version":1,"frame":{"request":{"pair":{"client":{"owner":1,"connection":2},"server":{"owner":3,"connection":4}},"number":18446744073709551614,"payload":{"a":[1, 2]}}}})"},
      {Response{kPair, 5, "null"},
       R"({"version":1,"frame":{"response":{"pair":{"client":{"owner":1,"connection":2},"server":{"owner":3,"connection":4}},"number":5,"payload":null}}})"},
  };
  for (const auto& c : cases) {
    auto bytes = bridge_envelope_encode(c.frame);
    ASSERT_TRUE(bytes) << c.text;
    EXPECT_EQ(*bytes, c.text);
    auto back = bridge_envelope_decode(*bytes);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.frame) << c.text;
  }
}

// A record may also come as an array of its members in declared order. In the second case 1 is the
// version and [7,9] is owner 7 with connection 9. In the third the outermost array is the record
// under paired, whose one member is the pair.
TEST(BridgeEnvelopeTest, DecodesOtherOrdersArraysAndTrailingWhiteSpace) {
  const std::string pair_text(kPairText);
  struct Case {
    std::string text;
    Frame frame;
  };
  const Case cases[] = {
      {R"({"frame":{"hello":{"role":"client","peer":{"connection":9,"owner":7}}},"version":1})",
       Hello{{7, 9}, Role::client}},
      {R"([1,{"hello":[[7,9],"client"]}])", Hello{{7, 9}, Role::client}},
      {R"({"version":1,"frame":{"paired":[[[1,2],[3,4]]]}})", Paired{kPair}},
      {request_envelope("3", "true") + " \n\t\r", Request{kPair, 3, "true"}},
      {request_envelope("3", "17.5"), Request{kPair, 3, "17.5"}},
      {request_envelope("3", R"("text")"), Request{kPair, 3, R"("text")"}},
  };
  for (const auto& c : cases) {
    auto frame = bridge_envelope_decode(c.text);
    ASSERT_TRUE(frame) << c.text;
    EXPECT_EQ(*frame, c.frame) << c.text;
  }
}

// Each text is refused with the same message, so the error does not tell the causes apart. Request
// number 0 is refused, and 18446744073709551616 is 2^64, one past the largest std::uint64_t. Names
// match by exact case, so Hello is not hello.
TEST(BridgeEnvelopeTest, RefusesMalformedEnvelopes) {
  const std::string pair_text(kPairText);
  const std::string cases[] = {
      "",
      request_envelope("3", "{}") + "x",
      request_envelope("0", "{}"),
      request_envelope("3", "{"),
      request_envelope("18446744073709551616", "{}"),
      R"({"version":2,"frame":{"paired":)" + std::string(R"({)") + pair_text + "}}}",
      R"({"version":256,"frame":{"paired":{)" + pair_text + "}}}",
      R"({"version":1,"version":1,"frame":{"paired":{)" + pair_text + "}}}",
      R"({"version":1})",
      R"({"version":1,"frame":{"paired":{)" + pair_text + R"(},"extra":0})",
      R"({"version":1,"frame":"hello"})",
      R"({"version":1,"frame":{}})",
      R"({"version":1,"frame":{"Hello":{"peer":{"owner":7,"connection":9},"role":"client"}}})",
      R"({"version":1,"frame":{"hello":{"peer":{"owner":7,"connection":9},"role":"client","x":1}}})",
      R"({"version":1,"frame":{"hello":{"peer":{"owner":7,"connection":9},"role":"host"}}})",
      R"({"version":1,"frame":{"hello":{"peer":{"owner":0,"connection":9},"role":"client"}}})",
      R"({"version":1,"frame":{"hello":{"peer":{"owner":7,"connection":0},"role":"client"}}})",
      R"({"version":1,"frame":{"hello":{"peer":[7,9,1],"role":"client"}}})",
      R"({"version":1,"frame":{"hello":{"peer":{"owner":7,"connection":9},"role":"client"},"paired":{}}})",
      // Same owner, or same connection, on both sides; a zero identity.
      R"({"version":1,"frame":{"paired":{"pair":[[1,2],[1,4]]}}})",
      R"({"version":1,"frame":{"paired":{"pair":[[1,2],[3,2]]}}})",
      R"({"version":1,"frame":{"paired":{"pair":[[1,2],[3,0]]}}})",
      R"({"version":1,"frame":{"paired":{"pair":[[1,2]]}}})",
      R"({"version":1,"frame":{"response":{)" + pair_text + R"(,"number":1}}})",
  };
  for (const auto& text : cases) {
    auto frame = bridge_envelope_decode(text);
    ASSERT_FALSE(frame) << text;
    EXPECT_EQ(frame.error().message(), kInvalidEditorTransportText);
  }
}

// White space around the value is dropped, so the accepted text starts and ends with the value
// itself. A second value after the first is refused, as is an empty payload.
TEST(BridgeEnvelopeTest, PayloadIsOneJsonValueWithinTheLimit) {
  struct Case {
    std::string payload;
    bool accepted;
    std::string_view text;
  };
  const Case cases[] = {
      {"{}", true, "{}"},   {" [1,2] \n", true, "[1,2]"}, {"null", true, "null"}, {"", false, ""},
      {"{} {}", false, ""}, {"{\"a\":", false, ""},       {"nul", false, ""},
  };
  for (const auto& c : cases) {
    auto value = bridge_payload_decode(c.payload);
    EXPECT_EQ(value.has_value(), c.accepted) << c.payload;
    if (value) {
      EXPECT_EQ(*value, c.text);
    }
  }
  // The buffer is the single value 0 followed by spaces, good JSON apart from its length. Its
  // refusal shows that the limit counts the raw bytes, before white space is trimmed.
  std::string huge(kEnvelopeLimit + 1, ' ');
  huge[0] = '0';
  EXPECT_FALSE(bridge_payload_decode(huge));
}

TEST(BridgeEnvelopeTest, EnvelopeOverTheLimitIsRefused) {
  // A string payload sized so that the whole envelope is exactly the limit,
  // then one byte more.
  const std::string head = request_envelope("3", "");
  // head already holds the closing braces, and 2 of the remaining bytes go to the payload's
  // quotes. head.size() + 2 + room is then exactly kEnvelopeLimit.
  const std::size_t room = kEnvelopeLimit - head.size() - 2;
  std::string payload = "\"" + std::string(room, 'a') + "\"";
  auto fits = bridge_envelope_encode(Request{kPair, 3, payload});
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), kEnvelopeLimit);
  EXPECT_TRUE(bridge_envelope_decode(*fits));
  // Position 1 is just inside the opening quote, so the payload stays a valid string and only its
  // length changes.
  payload.insert(1, "a");
  auto over = bridge_envelope_encode(Request{kPair, 3, payload});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), kInvalidEditorTransportText);
}

// With a limit of 4, abc leaves room for one byte. de would reach 5 and is refused as a whole, so
// the length stays 3. The later single d still fits and brings it to 4.
TEST(BoundedWriterTest, RefusesTheWholeWriteThatCrossesTheLimit) {
  BoundedWriter writer(4, kObservationSizeLimitText);
  EXPECT_EQ(writer.write("abc"), 3u);
  auto crossing = writer.write("de");
  ASSERT_FALSE(crossing);
  EXPECT_EQ(crossing.error(), kObservationSizeLimitText);
  EXPECT_EQ(writer.length(), 3u);
  EXPECT_EQ(writer.write("d"), 1u);
  EXPECT_EQ(writer.write(""), 0u);  // zero bytes on a full buffer
  // finish consumes the writer. The 4 bytes held are within the limit, yet the result is an error,
  // because a document with a piece left out must not pass for a complete one.
  auto finished = std::move(writer).finish();
  ASSERT_FALSE(finished);  // a refused write spoils the document
}

TEST(BoundedWriterTest, InstancesHoldExactlyTheirLimit) {
  struct Case {
    BoundedWriter writer;
    std::string_view refusal;
  };
  Case cases[] = {{observation_writer(), kObservationSizeLimitText},
                  {render_diagnostic_writer(), kRenderDiagnosticSizeLimitText},
                  {editor_transport_writer(kEditorPayloadLimit), kEditorTransportSizeLimitText}};
  for (auto& c : cases) {
    const std::size_t limit = c.writer.limit();
    // A JSON string of exactly the limit, then of one byte more.
    const auto write_string = [&](std::size_t length) {
      return bounded_write_json(BoundedWriter(limit, c.refusal), [&](json::Writer& writer) {
        // The two quotes take 2 bytes and x needs no escape, so the output is length bytes long. A
        // length below 2 would wrap around.
        writer.string(std::string(length - 2, 'x'));
      });
    };
    auto exact = write_string(limit);
    ASSERT_TRUE(exact) << c.refusal;
    EXPECT_EQ(exact->size(), limit);
    auto over = write_string(limit + 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), c.refusal);
  }
}

// --- host message -----------------------------------------------------------

// A connection point that keeps what it is notified of.
class RecordingPoint final : public host::HostObject<vst3::IConnectionPoint> {
 public:
  vst3::tresult connect(vst3::IConnectionPoint*) override { return vst3::kResultOk; }
  vst3::tresult disconnect(vst3::IConnectionPoint*) override { return vst3::kResultOk; }
  // The payload is stored as a string of its own, so it can be looked at after the message is
  // gone. It is added before answer is returned, so a rejected delivery is recorded too.
  vst3::tresult notify(vst3::IMessage* message) override {
    received.push_back(bridge_receive_message(message));
    return answer;
  }
  std::vector<std::optional<std::string>> received;
  vst3::tresult answer = vst3::kResultOk;
};

// With kResultFalse the text [] has still arrived, so a false result does not mean that nothing
// was delivered. An empty text returns false without any notify, which is why three sends leave
// two entries.
TEST(BridgeHostMessageTest, SendsThroughTheHostFactoryAndReadsBack) {
  auto application = host::make_ref<host::HostApplication>();
  auto point = host::make_ref<RecordingPoint>();
  EXPECT_TRUE(bridge_send_message(*application, *point, "{}"));
  point->answer = vst3::kResultFalse;
  EXPECT_FALSE(bridge_send_message(*application, *point, "[]"));
  EXPECT_FALSE(bridge_send_message(*application, *point, ""));
  ASSERT_EQ(point->received.size(), 2u);
  EXPECT_EQ(point->received[0], "{}");
  EXPECT_EQ(point->received[1], "[]");
}

TEST(BridgeHostMessageTest, ReadsOnlyTheBridgesOwnMessages) {
  // A null id leaves the message id unset. An absent payload leaves the attribute out, while an
  // empty string sets an attribute of zero bytes.
  const auto message_with = [](const char* id, std::optional<std::string> payload) {
    auto message = host::make_ref<host::Message>();
    if (id != nullptr) message->setMessageID(id);
    if (payload)
      message->getAttributes()->setBinary("payload", payload->data(),
                                          static_cast<vst3::uint32>(payload->size()));
    return message;
  };
  EXPECT_EQ(bridge_receive_message(message_with(kEditorMessageId, "{}").get()), "{}");
  EXPECT_EQ(bridge_receive_message(nullptr), std::nullopt);
  EXPECT_EQ(bridge_receive_message(message_with(nullptr, "{}").get()), std::nullopt);
  EXPECT_EQ(bridge_receive_message(message_with("ostrim.veltrane.editor.v12", "{}").get()),
            std::nullopt);
  EXPECT_EQ(bridge_receive_message(message_with("ostrim.veltrane.editor.v", "{}").get()),
            std::nullopt);
  EXPECT_EQ(bridge_receive_message(message_with(kEditorMessageId, std::nullopt).get()),
            std::nullopt);
  // An empty payload reads the same as none, which agrees with the sender's refusal of an empty
  // text.
  EXPECT_EQ(bridge_receive_message(message_with(kEditorMessageId, "").get()), std::nullopt);
}

}  // namespace
}  // namespace veltrane::plugin::bridge
