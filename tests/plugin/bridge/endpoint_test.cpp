// Pairing, numbering, retransmission, duplicates and abandonment of the two
// bridge endpoints, joined through the test host's connection proxies.
#include "app/plugin/bridge/transport/endpoint.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "app/plugin/bridge/codec/envelope.hpp"
#include "app/plugin/bridge/codec/host_message.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin::bridge {
namespace {

namespace host = test::vst3_host;

// Payload rules small enough to read at a glance: a request {"class":N}; a
// response {"kind":"diagnostic"|"refusal"|"observation"|"result","class":N,
// "pad":"..."}, which answers a request of the same class.
class EndpointTestCodec final : public BridgeClientCodec {
 public:
  // Text that does not parse and an object without a class are refused alike. A request such as
  // {"class":5,"pad":""} gets class 5; the second member stays null because this codec keeps no
  // decoded request.
  BridgeResult<RequestClassification> classify_request(std::string_view payload) const override {
    auto value = json::parse_value(payload);
    if (!value || value->find("class") == nullptr) return tl::unexpected(bridge_invalid());
    return RequestClassification{static_cast<RequestClass>(value->find("class")->as_unsigned()),
                                 nullptr};
  }
  // The kind must be present, but an unknown word is not refused: whatever is not one of the three
  // names below becomes an editor result.
  BridgeResult<DecodedResponse> decode_response(std::string_view payload) const override {
    auto value = json::parse_value(payload);
    if (!value || value->find("kind") == nullptr) return tl::unexpected(bridge_invalid());
    const std::string_view kind = value->find("kind")->as_string();
    // The value is copied into shared storage, so the decoded response keeps its own copy after
    // this function's local value is gone.
    auto shared = std::make_shared<const json::Value>(*value);
    if (kind == "diagnostic") return DecodedResponse{ResponseKind::render_diagnostic, shared};
    if (kind == "refusal") return DecodedResponse{ResponseKind::refusal, shared};
    if (kind == "observation") return DecodedResponse{ResponseKind::observation, shared};
    return DecodedResponse{ResponseKind::editor_result, shared};
  }
  // The cast relies on decode_response having stored a json::Value behind the untyped pointer. A
  // response without a class gives false here, yet the tests below expect such refusals and
  // diagnostics to be accepted, so the endpoint must not make this check decide for those kinds.
  bool response_matches(const RequestClassification& request,
                        const DecodedResponse& response) const override {
    const auto& value = *static_cast<const json::Value*>(response.value.get());
    return value.find("class") != nullptr &&
           value.find("class")->as_unsigned() == request.request_class;
  }
};

// An endpoint behind its own connection point, as the controller and the
// processor hold theirs. The server answers each request with `answer`.
class EndpointPoint final : public host::HostObject<vst3::IConnectionPoint> {
 public:
  // Each point gets an endpoint and a codec of its own, so two points share no state through this
  // class.
  explicit EndpointPoint(Role role)
      : endpoint(bridge_endpoint_create(role, nullptr, std::make_shared<EndpointTestCodec>())) {}

  vst3::tresult connect(vst3::IConnectionPoint* other) override {
    return endpoint->connect_greet(other) ? vst3::kResultOk : vst3::kResultFalse;
  }
  vst3::tresult disconnect(vst3::IConnectionPoint* other) override {
    return endpoint->disconnect(other) ? vst3::kResultOk : vst3::kResultFalse;
  }
  // The count goes up before the endpoint judges the message, so refused messages are included.
  // Tests use it to see whether anything at all reached this side.
  vst3::tresult notify(vst3::IMessage* message) override {
    ++notified;
    if (endpoint->role() == Role::server) {
      // The handler runs only for requests that the endpoint passes on. That makes its counter the
      // proof that a duplicate was answered without being handled a second time.
      auto served = endpoint->server_receive(message, [this](std::string_view payload) {
        ++handled;
        last_request = std::string(payload);
        return answer;
      });
      if (!served) last_error = served.error().text;
      return served ? vst3::kResultOk : vst3::kInvalidArgument;
    }
    auto received = endpoint->client_receive(message);
    if (!received) {
      last_error = received.error().text;
      return vst3::kInvalidArgument;
    }
    // Greetings, repeated answers and swallowed answers are accepted too, but they return success
    // without raising this counter.
    if (std::holds_alternative<ReceiptDelivered>(*received)) ++delivered;
    return vst3::kResultOk;
  }

  std::unique_ptr<BridgeEndpoint> endpoint;
  // The default answer carries class 5, so it fits send(5); a test that sends another class and
  // wants a result must change it first.
  std::string answer = R"({"kind":"result","class":5})";
  std::string last_request;
  std::string last_error;
  int notified = 0;
  int handled = 0;
  int delivered = 0;
};

class BridgeEndpointTest : public ::testing::Test {
 protected:
  // Both endpoints need the application before they connect, because it makes the messages used
  // for the greeting.
  void SetUp() override {
    ASSERT_TRUE(client->endpoint->initialize(application.get()));
    ASSERT_TRUE(server->endpoint->initialize(application.get()));
  }
  // The server is the first end and the client the second, which is why b_to_a below leads to the
  // server. Both sides must be paired by the time this returns, without any waiting.
  void connect_both() {
    connection = std::make_unique<host::Connection>(server.get(), client.get());
    ASSERT_TRUE(connection->connected());
    ASSERT_TRUE(client->endpoint->paired());
    ASSERT_TRUE(server->endpoint->paired());
  }
  // The proxy that carries the client's messages to the server, and back.
  host::ConnectionProxy& to_server() { return connection->b_to_a(); }
  host::ConnectionProxy& to_client() { return connection->a_to_b(); }

  // Delivery happens inside the call, so with both proxies forwarding, the answer has already
  // arrived on return. The pad key is written even when it is empty, which matters to tests that
  // repeat the exact bytes. A failed send is recorded, and an empty ticket is returned in place of
  // the real one.
  RequestTicket send(int request_class, std::string pad = {}) {
    auto ticket = client->endpoint->client_send_request(
        R"({"class":)" + std::to_string(request_class) + R"(,"pad":")" + pad + "\"}");
    EXPECT_TRUE(ticket) << (ticket ? "" : ticket.error().text);
    return ticket.value_or(RequestTicket{});
  }

  host::Ref<host::HostApplication> application = host::make_ref<host::HostApplication>();
  host::Ref<EndpointPoint> client = host::make_ref<EndpointPoint>(Role::client);
  host::Ref<EndpointPoint> server = host::make_ref<EndpointPoint>(Role::server);
  // Declared last, so it is destroyed first, while both points and the application still exist.
  std::unique_ptr<host::Connection> connection;
};

// A message carrying `frame` straight to `point`, past any proxy.
vst3::tresult deliver(EndpointPoint& point, const Frame& frame) {
  auto message = host::make_ref<host::Message>();
  message->setMessageID(kEditorMessageId);
  auto bytes = bridge_envelope_encode(frame);
  EXPECT_TRUE(bytes);
  message->getAttributes()->setBinary(kPayloadAttribute, bytes->data(),
                                      static_cast<vst3::uint32>(bytes->size()));
  // Calling notify directly hands back the endpoint's own verdict, which a call through a proxy
  // might not show.
  return point.notify(message.get());
}

TEST_F(BridgeEndpointTest, PairsInEitherConnectOrder) {
  connect_both();
  // Destroying the connection disconnects both ends, and each endpoint must forget its pair by
  // itself.
  connection.reset();
  EXPECT_FALSE(client->endpoint->paired());
  EXPECT_FALSE(server->endpoint->paired());
  // Client first this time: its Hello reaches an unconnected server.
  connection = std::make_unique<host::Connection>(client.get(), server.get());
  EXPECT_TRUE(client->endpoint->paired());
  EXPECT_TRUE(server->endpoint->paired());
}

TEST_F(BridgeEndpointTest, HelloBeforeConnectIsIgnoredAndPairingStillCompletes) {
  // The owner is the real one, but the connection number 99 is made up. If the client remembered
  // it as the highest seen, it could later refuse the server's real and possibly lower number.
  const Hello early{{server->endpoint->owner(), 99}, Role::server};
  EXPECT_EQ(deliver(*client, early), vst3::kResultOk);
  // Zero means that no connection has been made, so the early greeting must not have given the
  // client an identity.
  EXPECT_EQ(client->endpoint->connection_identity(), 0u);
  connect_both();
}

TEST_F(BridgeEndpointTest, RefusesHellosOfItsOwnRoleOrOwner) {
  connect_both();
  const std::uint64_t own = client->endpoint->owner();
  // Each row breaks one rule only: the first has a foreign owner but the client's own role, the
  // second the right role but the client's own owner. The high connection number keeps age from
  // being the reason for the refusal.
  const Hello cases[] = {{{server->endpoint->owner(), 1000}, Role::client},
                         {{own, 1000}, Role::server}};
  for (const auto& hello : cases) {
    EXPECT_EQ(deliver(*client, hello), vst3::kInvalidArgument);
    EXPECT_EQ(client->last_error, kInvalidEditorTransportText);
  }
  // A refused greeting must leave the existing pair untouched.
  EXPECT_TRUE(client->endpoint->paired());
}

TEST_F(BridgeEndpointTest, OldConnectionIdentityIsRefusedAfterReconnect) {
  connect_both();
  const Peer old_server{server->endpoint->owner(), server->endpoint->connection_identity()};
  connection.reset();
  connect_both();
  // The owner stays the same across a reconnect and only the connection number grows, so that
  // number is what tells an old greeting from a current one.
  const Peer new_server{server->endpoint->owner(), server->endpoint->connection_identity()};
  ASSERT_GT(new_server.connection, old_server.connection);
  // A paired endpoint refuses any other remote; the known one is greeted again.
  EXPECT_EQ(deliver(*client, Hello{old_server, Role::server}), vst3::kInvalidArgument);
  EXPECT_EQ(deliver(*client, Hello{new_server, Role::server}), vst3::kResultOk);

  // Unpaired but connected: the old identity is at or below the high water.
  client->endpoint->disconnect(&to_server());
  auto proxy = host::make_ref<host::ConnectionProxy>(client.get());
  ASSERT_EQ(proxy->connect(server.get()), vst3::kResultOk);
  EXPECT_EQ(deliver(*client, Hello{old_server, Role::server}), vst3::kInvalidArgument);
  // A number 100 above the newest one seen passes, which shows that the client was refusing the
  // old identity and not this owner.
  EXPECT_EQ(deliver(*client, Hello{{old_server.owner, new_server.connection + 100}, Role::server}),
            vst3::kResultOk);
  // The fixture's own connection does not know this proxy, so the test has to undo the link
  // itself.
  proxy->disconnect(server.get());
}

TEST_F(BridgeEndpointTest, SecondPairedFrameGetsNoReply) {
  connect_both();
  const Pair pair{{client->endpoint->owner(), client->endpoint->connection_identity()},
                  {server->endpoint->owner(), server->endpoint->connection_identity()}};
  // A reply would pass through the proxy into the server's notify and raise this count. If each
  // Paired frame were answered with another, the two sides could go on forever.
  const int before = server->notified;
  EXPECT_EQ(deliver(*client, Paired{pair}), vst3::kResultOk);
  EXPECT_EQ(server->notified, before);
  // A Paired naming another connection of this endpoint is refused.
  Pair stale = pair;
  // Only the client half is changed; the server half still names the current remote, so the
  // refusal rests on the endpoint checking its own identity.
  stale.client.connection += 1000;
  EXPECT_EQ(deliver(*client, Paired{stale}), vst3::kInvalidArgument);
}

TEST_F(BridgeEndpointTest, RequestIsAnsweredAndMatched) {
  connect_both();
  const RequestTicket ticket = send(5);
  EXPECT_EQ(server->handled, 1);
  EXPECT_EQ(server->last_request, R"({"class":5,"pad":""})");
  EXPECT_EQ(client->delivered, 1);
  auto bytes = client->endpoint->client_response_bytes(ticket);
  // There are two levels: the result fails when the ticket is not known, and the pointer inside is
  // null while the request has no accepted answer.
  ASSERT_TRUE(bytes && *bytes);
  EXPECT_EQ(**bytes, server->answer);
  auto taken = client->endpoint->client_take_response(ticket);
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ((*taken)->kind, ResponseKind::editor_result);
  // Reading does not remove it.
  EXPECT_TRUE(client->endpoint->client_take_response(ticket).value());
}

TEST_F(BridgeEndpointTest, AnswersOfTheWrongKindAreRefused) {
  struct Case {
    int request_class;
    std::string answer;
    bool accepted;
  };
  // Class 5 takes a result of its own class, class 12 takes a diagnostic but not a result, and
  // class 2 takes an observation. A refusal fits both 5 and 12 even though it names no class.
  const Case cases[] = {
      {5, R"({"kind":"result","class":6})", false},     {5, R"({"kind":"refusal"})", true},
      {5, R"({"kind":"diagnostic"})", false},           {12, R"({"kind":"diagnostic"})", true},
      {12, R"({"kind":"result","class":12})", false},   {12, R"({"kind":"refusal"})", true},
      {2, R"({"kind":"observation","class":2})", true},
  };
  connect_both();
  for (const auto& c : cases) {
    server->answer = c.answer;
    const RequestTicket ticket = send(c.request_class);
    auto bytes = client->endpoint->client_response_bytes(ticket);
    // After a wrong answer the ticket is still pending, so the lookup succeeds and gives a null
    // pointer. The refused bytes must not be kept as the answer.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes != nullptr, c.accepted) << c.answer;
    // Let the next request replace an unanswered one.
    if (!c.accepted) client->endpoint->client_abandon_request(ticket);
  }
}

TEST_F(BridgeEndpointTest, LimitedClassesRefuseAnswersOver65536Bytes) {
  struct Case {
    int request_class;
    std::string_view kind;
    std::size_t size;
    bool accepted;
  };
  // Classes 2 and 12 are tested on both sides of the limit: 65536 bytes pass and 65537 do not.
  // Classes 5 and 9 take the longer size, so the limit belongs to the class and not to the
  // transport.
  const Case cases[] = {
      {2, "observation", 65536, true}, {2, "observation", 65537, false},
      {12, "diagnostic", 65536, true}, {12, "diagnostic", 65537, false},
      {5, "result", 65537, true},      {9, "result", 65537, true},
  };
  connect_both();
  for (const auto& c : cases) {
    std::string head = R"({"kind":")" + std::string(c.kind) + R"(","class":)" +
                       std::to_string(c.request_class) + R"(,"pad":")";
    // The padding fills what is left after the head and the two closing characters. For class 2
    // the head has 39 characters, so 65536 leaves 65495 letters.
    server->answer = head + std::string(c.size - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(server->answer.size(), c.size);
    const RequestTicket ticket = send(c.request_class);
    auto bytes = client->endpoint->client_response_bytes(ticket);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes != nullptr, c.accepted) << c.request_class << " " << c.size;
    if (!c.accepted) {
      // Without this the refused request would stay pending, and the next send would fail as busy.
      EXPECT_TRUE(client->endpoint->client_abandon_request(ticket));
    }
  }
}

TEST_F(BridgeEndpointTest, SecondRequestWhileUnansweredIsBusy) {
  connect_both();
  // The first request is lost on its way, so it stays unanswered and holds the client's single
  // slot.
  to_server().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  const RequestTicket first = send(5);
  auto busy = client->endpoint->client_send_request(R"({"class":6})");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, BridgeErrorKind::busy);
  // Once answered, the next request replaces it.
  to_server().set_delivery(host::ConnectionProxy::Delivery::kForward);
  ASSERT_TRUE(client->endpoint->client_retransmit_request(first));
  const RequestTicket second = send(6);
  // The numbers are consecutive, so the attempt refused as busy did not use one up.
  EXPECT_EQ(second.number, first.number + 1);
  // The replaced ticket is no longer known, so the lookup itself fails instead of giving a null
  // answer.
  EXPECT_FALSE(client->endpoint->client_response_bytes(first));
}

TEST_F(BridgeEndpointTest, RetransmissionRepairsDroppedAndDuplicatedDeliveries) {
  connect_both();
  struct Case {
    host::ConnectionProxy::Delivery requests;
    host::ConnectionProxy::Delivery answers;
  };
  using Delivery = host::ConnectionProxy::Delivery;
  // In the first row the server sees the request only when it is sent again. In the second it has
  // handled the request, and must repeat its answer without handling it twice. In the third, both
  // sides have to absorb second copies.
  const Case cases[] = {{Delivery::kDrop, Delivery::kForward},
                        {Delivery::kForward, Delivery::kDrop},
                        {Delivery::kDuplicate, Delivery::kDuplicate}};
  for (const auto& c : cases) {
    const int handled = server->handled;
    to_server().set_delivery(c.requests);
    to_client().set_delivery(c.answers);
    const RequestTicket ticket = send(5);
    to_server().set_delivery(Delivery::kForward);
    to_client().set_delivery(Delivery::kForward);
    // With duplication the answer is already there, so this call succeeds with nothing left to
    // repair.
    ASSERT_TRUE(client->endpoint->client_retransmit_request(ticket));
    auto bytes = client->endpoint->client_response_bytes(ticket);
    ASSERT_TRUE(bytes && *bytes);
    // Handled exactly once, whatever was lost or repeated.
    EXPECT_EQ(server->handled, handled + 1);
    // Both counters start at zero and each row adds one to each, so their totals stay equal when
    // nothing is delivered twice.
    EXPECT_EQ(client->delivered, server->handled);
  }
  // Retransmitting an answered request sends nothing.
  const int forwarded = to_server().forwarded();
  // An answered request remains the pending ticket until another replaces it, so it can still be
  // read here.
  ASSERT_TRUE(client->endpoint->client_retransmit_request(*client->endpoint->pending_ticket()));
  EXPECT_EQ(to_server().forwarded(), forwarded);
}

TEST_F(BridgeEndpointTest, ServerRefusesChangedOrOlderRequests) {
  connect_both();
  send(5);
  const Pair pair{{client->endpoint->owner(), client->endpoint->connection_identity()},
                  {server->endpoint->owner(), server->endpoint->connection_identity()}};
  const int handled = server->handled;
  // The first send of the fixture took number 1, so the first row reuses that number with other
  // bytes. The second row is used only after another send has raised the highest number to 2,
  // which makes its 1 too old.
  const Request cases[] = {{pair, 1, R"({"class":6})"}, {pair, 0 + 1, R"({"class":5})"}};
  // The same number with other bytes; the exact duplicate is answered again.
  EXPECT_EQ(deliver(*server, cases[0]), vst3::kInvalidArgument);
  // These bytes must equal what send(5) wrote, including the empty pad; otherwise the server would
  // see a changed request and refuse it.
  EXPECT_EQ(deliver(*server, Request{pair, 1, R"({"class":5,"pad":""})"}), vst3::kResultOk);
  send(5);
  // A lower number than the highest accepted.
  EXPECT_EQ(deliver(*server, cases[1]), vst3::kInvalidArgument);
  // A request naming another pair.
  Pair other = pair;
  other.client.connection += 1000;
  // Number 9 is higher than any accepted so far, so the age of the request cannot be the reason
  // for the refusal; only the pair is wrong.
  EXPECT_EQ(deliver(*server, Request{other, 9, "{}"}), vst3::kInvalidArgument);
  // The single increase comes from the second send. Neither the exact duplicate nor the refused
  // requests reached the handler.
  EXPECT_EQ(server->handled, handled + 1);
}

TEST_F(BridgeEndpointTest, SecondResponseMustRepeatTheFirst) {
  connect_both();
  const RequestTicket ticket = send(5);
  const Pair pair{{ticket.owner, ticket.connection},
                  {server->endpoint->owner(), server->endpoint->connection_identity()}};
  // The client already holds this answer, so the same bytes are accepted without being delivered
  // again.
  EXPECT_EQ(deliver(*client, Response{pair, ticket.number, server->answer}), vst3::kResultOk);
  // A refusal would be a proper first answer to class 5. It fails here because it differs from the
  // answer already kept.
  EXPECT_EQ(deliver(*client, Response{pair, ticket.number, R"({"kind":"refusal"})"}),
            vst3::kInvalidArgument);
  EXPECT_EQ(client->delivered, 1);
}

TEST_F(BridgeEndpointTest, AbandonedAnswersAreSwallowedAndEditsCannotBeAbandoned) {
  connect_both();
  // A refusal fits all the classes in this loop, so one answer serves them and no class is turned
  // away for the kind of its answer.
  server->answer = R"({"kind":"refusal"})";
  to_client().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  for (int request_class = 0; request_class <= 12; ++request_class) {
    const RequestTicket ticket = send(request_class);
    // Classes 8 to 11 are the ones that cannot be abandoned: 7 gives true, 8 and 11 give false,
    // and 12 gives true again.
    const bool may = request_class < 8 || request_class > 11;
    EXPECT_EQ(client->endpoint->client_abandon_request(ticket), may) << request_class;
    if (!may) {
      // Answer it so that the next request may go.
      to_client().set_delivery(host::ConnectionProxy::Delivery::kForward);
      // The server has already handled this request, and only its answer was dropped. Sending it
      // again brings the stored answer back and lets the next send replace the ticket.
      ASSERT_TRUE(client->endpoint->client_retransmit_request(ticket));
      to_client().set_delivery(host::ConnectionProxy::Delivery::kDrop);
      continue;
    }
    // The late answer to the abandoned ticket is swallowed.
    to_client().set_delivery(host::ConnectionProxy::Delivery::kForward);
    const Pair pair{{ticket.owner, ticket.connection},
                    {server->endpoint->owner(), server->endpoint->connection_identity()}};
    EXPECT_EQ(deliver(*client, Response{pair, ticket.number, R"({"kind":"refusal"})"}),
              vst3::kResultOk);
    // The late answer must not bring the abandoned request back.
    EXPECT_FALSE(client->endpoint->pending_ticket());
    to_client().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  }
}

TEST_F(BridgeEndpointTest, NumbersContinueAfterDisconnectAndReset) {
  connect_both();
  const RequestTicket first = send(5);
  connection.reset();
  // Losing the connection drops the pending request, so its ticket cannot be sent again on a later
  // connection.
  EXPECT_FALSE(client->endpoint->pending_ticket());
  auto unpaired = client->endpoint->client_send_request(R"({"class":5})");
  ASSERT_FALSE(unpaired);
  EXPECT_EQ(unpaired.error().text, kNotPairedText);
  // A reset endpoint has to be initialized again before it can connect; the number checked below
  // must survive both steps.
  client->endpoint->reset();
  server->endpoint->reset();
  ASSERT_TRUE(client->endpoint->initialize(application.get()));
  ASSERT_TRUE(server->endpoint->initialize(application.get()));
  connect_both();
  const RequestTicket second = send(5);
  // Counting goes on from before the reset, and the send that failed while unpaired took no
  // number.
  EXPECT_EQ(second.number, first.number + 1);
  EXPECT_NE(second.connection, first.connection);
  // The server handles the request on the new connection, so what it remembers of the old one does
  // not get in the way.
  EXPECT_EQ(server->handled, 2);
}

TEST_F(BridgeEndpointTest, LifecycleRefusals) {
  // Initialize twice; connect without a message factory; disconnect with a
  // different point; another thread; a poisoned lock.
  EXPECT_FALSE(client->endpoint->initialize(application.get()));
  auto bare = host::make_ref<EndpointPoint>(Role::client);
  // A missing application is accepted at this point; the failure comes only when the greeting
  // needs a message.
  ASSERT_TRUE(bare->endpoint->initialize(nullptr));
  EXPECT_FALSE(bare->endpoint->connect_greet(server.get()));

  connect_both();
  // This point is never connected. It serves only as an address that differs from the proxy the
  // client holds as its peer.
  auto stranger = host::make_ref<EndpointPoint>(Role::server);
  EXPECT_FALSE(client->endpoint->disconnect(stranger.get()));
  EXPECT_TRUE(client->endpoint->paired());

  BridgeResult<RequestTicket> elsewhere = tl::unexpected(bridge_invalid());
  // The join comes before the result is read, so the write from the other thread is finished and
  // visible by then.
  std::thread([&] { elsewhere = client->endpoint->client_send_request(R"({"class":5})"); }).join();
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().text, kWrongThreadText);

  client->endpoint->poison_for_tests();
  auto poisoned = client->endpoint->client_send_request(R"({"class":5})");
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().text, kInvalidEditorTransportText);
  // This is the proxy the client really holds, so the call fails because of the poisoned lock and
  // not because of a wrong peer.
  EXPECT_FALSE(client->endpoint->disconnect(&to_server()));
  // Terminating still lets go of the peer, so the poisoned endpoint and its
  // connection are released.
  client->endpoint->reset();
  EXPECT_FALSE(client->endpoint->paired());
}

TEST(BridgeIdentityTest, CounterStopsBeforeAllOnes) {
  // The start is two below all ones, which leaves exactly two identities to hand out: the start
  // itself and the one after it.
  std::atomic<std::uint64_t> counter{~std::uint64_t{0} - 2};
  EXPECT_EQ(bridge_identity_take(counter), ~std::uint64_t{0} - 2);
  EXPECT_EQ(bridge_identity_take(counter), ~std::uint64_t{0} - 1);
  // Zero reports that none are left. It is also what an unconnected endpoint shows, so it can
  // never stand for a real connection.
  EXPECT_EQ(bridge_identity_take(counter), 0u);
  // The counter stays at all ones. If it wrapped around, identities already handed out would come
  // back, and old connections could pass for new ones.
  EXPECT_EQ(counter.load(), ~std::uint64_t{0});
}

}  // namespace
}  // namespace veltrane::plugin::bridge
