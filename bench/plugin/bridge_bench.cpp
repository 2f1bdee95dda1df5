// The editor bridge's costs: a large snapshot and the largest live-signal
// answer through encode, host message and decode, each against the JSON
// reader's parse of the same bytes; a duplicate request answered from the
// server's cache; what an endpoint holds with a large request pending; and a
// full render-diagnostic answer through the same road.
#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "app/plugin/bridge/codec/editor_wire.hpp"
#include "app/plugin/bridge/codec/envelope.hpp"
#include "app/plugin/bridge/codec/host_message.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/bridge/transport/endpoint.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "platform/vst3/iids.hpp"

namespace {

using namespace veltrane;
using namespace veltrane::plugin::bridge;

// Just enough host for messages: counted objects, a binary attribute.
template <class Face>
class Counted : public Face {
 public:
  // Refuses every interface and clears the output pointer; Application replaces this because it
  // has one interface to hand out.
  vst3::tresult queryInterface(const char*, void** obj) override {
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return ++count_; }
  // The new count is kept in a local because count_ no longer exists once the object has deleted
  // itself.
  vst3::uint32 release() override {
    const vst3::uint32 left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // It has to be virtual: release deletes through this base, and Message relies on its own
  // destructor running to let go of its attributes.
  virtual ~Counted() = default;

 private:
  // A new object already carries its creator's reference, so one release without any addRef
  // destroys it.
  std::atomic<vst3::uint32> count_{1};
};

// Holds one binary value and ignores the attribute id: a second setBinary under another id
// replaces the first, and getBinary answers any id with whatever was stored last. The other
// attribute types are refused.
class Attributes final : public Counted<vst3::IAttributeList> {
 public:
  vst3::tresult setInt(AttrID, vst3::int64) override { return vst3::kResultFalse; }
  vst3::tresult getInt(AttrID, vst3::int64*) override { return vst3::kResultFalse; }
  vst3::tresult setFloat(AttrID, double) override { return vst3::kResultFalse; }
  vst3::tresult getFloat(AttrID, double*) override { return vst3::kResultFalse; }
  vst3::tresult setString(AttrID, const vst3::TChar*) override { return vst3::kResultFalse; }
  vst3::tresult getString(AttrID, vst3::TChar*, vst3::uint32) override {
    return vst3::kResultFalse;
  }
  // Copies the bytes, so the caller's buffer may go away as soon as this returns.
  vst3::tresult setBinary(AttrID, const void* data, vst3::uint32 size) override {
    bytes_.assign(static_cast<const char*>(data), size);
    return vst3::kResultOk;
  }
  // Lends a pointer into bytes_ instead of a copy. It holds until the next setBinary or until the
  // list is destroyed, so a reader must keep the message alive while it uses the data.
  vst3::tresult getBinary(AttrID, const void** data, vst3::uint32* size) override {
    *data = bytes_.data();
    *size = static_cast<vst3::uint32>(bytes_.size());
    return vst3::kResultOk;
  }

 private:
  std::string bytes_;
};

class Message final : public Counted<vst3::IMessage> {
 public:
  // Drops the single reference the message took when it created the list; if someone else has
  // added one, the list outlives the message.
  ~Message() override { attributes_->release(); }
  vst3::FIDString getMessageID() override { return id_.c_str(); }
  void setMessageID(vst3::FIDString id) override { id_ = id; }
  // Returned without addRef, so a caller borrows the list and must not release it.
  vst3::IAttributeList* getAttributes() override { return attributes_; }

 private:
  std::string id_;
  Attributes* attributes_ = new Attributes();
};

class Application final : public Counted<vst3::IHostApplication> {
 public:
  // Answers to the host application interface alone. Its own count goes up before the pointer is
  // handed out, so the receiver owes one release.
  vst3::tresult queryInterface(const char* iid, void** obj) override {
    *obj = nullptr;
    if (!vst3::same_tuid(vst3::iid::IHostApplication, iid)) return vst3::kNoInterface;
    addRef();
    *obj = static_cast<vst3::IHostApplication*>(this);
    return vst3::kResultOk;
  }
  vst3::tresult getName(vst3::TChar*) override { return vst3::kResultOk; }
  // Makes a message whatever class and interface are asked for. The cast to IMessage comes before
  // the conversion to void*, since the receiver will cast back to that interface. The starting
  // count of 1 passes to the caller, who has to release the message.
  vst3::tresult createInstance(char*, char*, void** obj) override {
    *obj = static_cast<vst3::IMessage*>(new Message());
    return vst3::kResultOk;
  }
};

// Keeps the last envelope that reached it.
class Sink final : public Counted<vst3::IConnectionPoint> {
 public:
  vst3::tresult connect(vst3::IConnectionPoint*) override { return vst3::kResultOk; }
  vst3::tresult disconnect(vst3::IConnectionPoint*) override { return vst3::kResultOk; }
  // Unpacks the envelope while the message is still alive and keeps it in last, where the
  // benchmark loop picks it up for decoding. A message that cannot be unpacked leaves last as it
  // was.
  vst3::tresult notify(vst3::IMessage* message) override {
    auto bytes = bridge_receive_message(message);
    if (bytes) last = std::move(*bytes);
    return vst3::kResultOk;
  }
  std::string last;
};

// The client's owner and connection come first and the server's second, the order in which
// BM_BridgeDuplicateAnswer fills a request. No endpoint takes part in the plain round trips, so
// fixed numbers are enough there.
const Pair kPair{{1, 2}, {3, 4}};

// An admitted answer whose state text pads it to about `bytes`.
std::string answer_payload(std::size_t bytes) {
  // The string literal is left open after "pad": so that the filler can follow it; the closing
  // quote and brace are added when the document is put together.
  const std::string head = R"({"version":1,"patch":{},"pad":")";
  // Sets 200 bytes aside for what the answer adds around the text. With a head of 31 bytes, a
  // request for 10485760 gives a filler of 10485529. The comparison comes first because the sizes
  // are unsigned: asking for 100 bytes would wrap to a huge number, and instead gives a filler of
  // 1.
  const std::size_t pad = bytes > head.size() + 200 ? bytes - head.size() - 200 : 1;
  DocumentWire document{head + std::string(pad, 'a') + "\"}", {3, 2}, {3, 4}};
  return editor_response_encode(ResultWire{ResultWire::Admitted{std::move(document)}}).value();
}

// Measures the road of a finished answer: wrap it in an envelope, pass it through a host message
// to the sink, then decode the envelope and the answer inside. The payload is encoded before the
// loop, so that cost is not in the time.
void round_trip(benchmark::State& state, std::size_t bytes) {
  const std::string payload = answer_payload(bytes);
  auto* application = new Application();
  auto* sink = new Sink();
  bool decoded = true;
  for (auto _ : state) {
    auto envelope = bridge_envelope_encode(Response{kPair, 7, payload}).value();
    // Delivery has to be complete when this returns, because the next line reads sink->last.
    bridge_send_message(*application, *sink, envelope);
    auto frame = bridge_envelope_decode(sink->last).value();
    auto result = editor_response_decode(std::get<Response>(frame).payload);
    // Failures are collected and reported after the loop, so the timed body needs no early exit.
    decoded = decoded && result.has_value();
    benchmark::DoNotOptimize(result);
  }
  if (!decoded) state.SkipWithError("the answer did not decode");
  // Counts the payload alone, while json_parse counts the whole envelope. The two byte rates thus
  // rest on slightly different sizes; the ratio printed by main compares times.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
  // Each object still has only its creator's reference here, provided the bridge gave back what it
  // took, so these calls destroy both.
  sink->release();
  application->release();
}

// The caller hands over a finished envelope, so nothing but the parse is timed. This is the
// denominator of all three ratios in main.
void json_parse(benchmark::State& state, const std::string& envelope) {
  bool parsed = true;
  for (auto _ : state) {
    auto value = json::parse_value(envelope);
    parsed = parsed && value.has_value();
    benchmark::DoNotOptimize(value);
  }
  if (!parsed) state.SkipWithError("the envelope did not parse");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * envelope.size()));
}

constexpr std::size_t kSnapshotBytes = 10 * 1024 * 1024;

void BM_BridgeSnapshotRoundTrip(benchmark::State& state) { round_trip(state, kSnapshotBytes); }
void BM_JsonParseSnapshot(benchmark::State& state) {
  json_parse(state,
             bridge_envelope_encode(Response{kPair, 7, answer_payload(kSnapshotBytes)}).value());
}
BENCHMARK(BM_BridgeSnapshotRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseSnapshot)->Unit(benchmark::kMillisecond);

// The largest live-signal answer the processor can give: sixteen packets,
// each sampling eight parameters as binary64 values, every number at its
// widest.
ObservationSnapshot fullest_observation() {
  // Both halves are 18446744073709551614, which still takes all twenty decimal digits of a 64-bit
  // number.
  const synth_host::SessionRevision revision{~std::uint64_t{0} - 1, ~std::uint64_t{0} - 1};
  ObservationProbe probe;
  probe.voice.kind = ObservedVoice::Identified{~std::uint64_t{0}};
  // Each tap gets its own node, from 4000000000 to 4000000007 for the eight taps: ten digits each
  // and still within 32 bits.
  for (std::size_t i = 0; i < kObservationTaps; ++i) {
    probe.taps[i].target =
        synth::ProbeTarget::Parameter{{4000000000u + static_cast<synth::NodeId>(i),
                                       synth::ParameterId::fixed(synth::ParameterKind::Level)}};
  }
  ObservationSnapshot snapshot;
  snapshot.stream = revision;
  snapshot.latest_admitted = revision;
  snapshot.ticket = ~std::uint64_t{0};
  snapshot.token = ~std::uint64_t{0};
  snapshot.applied_token = ~std::uint64_t{0};
  // Carried as the bit pattern of the double and not as the number 48000, hence the cast.
  snapshot.host_rate_bits64 = std::bit_cast<std::uint64_t>(48000.0);
  snapshot.selection = probe;
  snapshot.rate = 48000;
  snapshot.dropped = ~std::uint64_t{0};
  snapshot.status = {revision, revision, revision};
  ObservedSample sample;
  sample.quality = synth::RenderQuality::X4;
  sample.slot = 63;
  sample.pitch = 127;
  sample.note_id = ~std::uint64_t{0};
  sample.activation = ~std::uint64_t{0};
  sample.releasing = true;
  for (auto& value : sample.values) {
    // The values travel as integer bit patterns, so the width comes from the bits and not from the
    // decimals written here. A negative value sets the top bit, which brings the pattern of
    // -0.987654321098765432 to twenty digits.
    value = ObservedValue{true,
                          std::bit_cast<std::uint64_t>(0.123456789012345678),
                          std::bit_cast<std::uint64_t>(-0.987654321098765432),
                          std::bit_cast<std::uint64_t>(0.555555555555555555),
                          ObservedPrecision::binary64,
                          std::bit_cast<std::uint32_t>(-0.123456789f)};
  }
  // The falling fourth field keeps the packets distinct without losing a digit: the sixteenth
  // still carries 18446744073709551600.
  for (std::size_t i = 0; i < kObservationPacketSlots; ++i) {
    snapshot.packets.push_back(ObservedPacket{revision, ~std::uint64_t{0}, ~std::uint64_t{0},
                                              ~std::uint64_t{0} - i, 48000, 0, ~std::uint64_t{0},
                                              probe, sample});
  }
  return snapshot;
}

// Here the answer is encoded from the snapshot in every pass, so the time covers more than
// round_trip does, where the payload is ready beforehand. The payload encoded before the loop only
// supplies the size for the counter and the byte rate.
void BM_BridgeObservationRoundTrip(benchmark::State& state) {
  const ObservationSnapshot snapshot = fullest_observation();
  const std::string payload = observation_response_encode(snapshot).value();
  auto* application = new Application();
  auto* sink = new Sink();
  bool decoded = true;
  for (auto _ : state) {
    auto answer = observation_response_encode(snapshot);
    auto envelope = bridge_envelope_encode(Response{kPair, 7, answer.value()}).value();
    bridge_send_message(*application, *sink, envelope);
    auto frame = bridge_envelope_decode(sink->last).value();
    auto read = observation_response_decode(std::get<Response>(frame).payload);
    // The packet count is checked too, so an answer that decodes but has lost packets does not
    // pass.
    decoded = decoded && read.has_value() && read->packets.size() == kObservationPacketSlots;
    benchmark::DoNotOptimize(read);
  }
  if (!decoded) state.SkipWithError("the observation answer did not decode");
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
  sink->release();
  application->release();
}
void BM_JsonParseObservation(benchmark::State& state) {
  json_parse(state,
             bridge_envelope_encode(
                 Response{kPair, 7, observation_response_encode(fullest_observation()).value()})
                 .value());
}
BENCHMARK(BM_BridgeObservationRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParseObservation)->Unit(benchmark::kMicrosecond);

// A full render-diagnostic answer: eight phase faults with their counters
// and one scope frame.
std::string full_diagnostic_answer() {
  RenderDiagnosticSnapshot snapshot;
  const synth_host::SessionRevision revision{2, 4};
  snapshot.status = {revision, revision, revision};
  snapshot.health = {8, true, 0, false};
  synth::PhaseMixtureWork work;
  work.candidate_panels = 4000000000u;
  work.zero_components = 1ull << 40;
  // Fills every slot of the window, so the answer has its full number of events.
  for (std::uint64_t i = 0; i < kRenderDiagnosticWindowSlots; ++i) {
    synth_host::RenderDiagnosticRecord record;
    // Ordinals start at 1 while slots start at 0: the eighth record, in slot 7, has ordinal 8.
    record.ordinal = i + 1;
    record.scope = revision;
    record.requested = 2048;
    // Runs from 1000 to 1007, below the 2048 requested, as in a render that stopped partway; the
    // fault built further down repeats the same number.
    record.completed = 1000 + i;
    synth::SourceFault source;
    source.cause = synth::SourceFaultCause::Phase;
    source.node_fault =
        synth::NodeFault::moment(synth::PhaseFailure{synth::PhaseFailure::Prefilter{i, work}});
    source.voice = 63;
    source.node = 4000000000u;
    source.lane = 3;
    record.fault = synth::RenderFault{record.completed, 3, 9, 17, source};
    // Each counter holds 281474976710655, fifteen digits, so none of them shortens the answer.
    record.work.values.fill(0xFFFFFFFFFFFFull);
    snapshot.events[i] = record;
  }
  snapshot.retained = kRenderDiagnosticWindowSlots;
  ScopeFrameWire frame{1, 1, 48000, 1, 0, {}, {}};
  for (auto& row : frame.left) row.fill(3212836864u);
  for (auto& row : frame.right) row.fill(1065353216u);
  snapshot.output_scope = {true, 0, frame};
  return render_diagnostic_answer(snapshot).value();
}

// The answer is encoded once before the loop; a pass covers the envelope, the host message and
// both decodes, as in round_trip.
void BM_BridgeRenderDiagnosticRoundTrip(benchmark::State& state) {
  const std::string payload = full_diagnostic_answer();
  auto* application = new Application();
  auto* sink = new Sink();
  bool decoded = true;
  for (auto _ : state) {
    auto envelope = bridge_envelope_encode(Response{kPair, 7, payload}).value();
    bridge_send_message(*application, *sink, envelope);
    auto frame = bridge_envelope_decode(sink->last).value();
    auto snapshot = render_diagnostic_payload_decode(std::get<Response>(frame).payload);
    decoded = decoded && snapshot.has_value();
    benchmark::DoNotOptimize(snapshot);
  }
  if (!decoded) state.SkipWithError("the render-diagnostic answer did not decode");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
  sink->release();
  application->release();
}
void BM_JsonParseRenderDiagnostic(benchmark::State& state) {
  json_parse(state, bridge_envelope_encode(Response{kPair, 7, full_diagnostic_answer()}).value());
}
BENCHMARK(BM_BridgeRenderDiagnosticRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParseRenderDiagnostic)->Unit(benchmark::kMicrosecond);

// An endpoint behind a connection point.
class Point final : public Counted<vst3::IConnectionPoint> {
 public:
  explicit Point(Role role) : endpoint(bridge_endpoint_create(role, nullptr, codec())) {}
  vst3::tresult connect(vst3::IConnectionPoint* other) override {
    return endpoint->connect_greet(other) ? vst3::kResultOk : vst3::kResultFalse;
  }
  vst3::tresult disconnect(vst3::IConnectionPoint* other) override {
    return endpoint->disconnect(other) ? vst3::kResultOk : vst3::kResultFalse;
  }
  // Sends the message to the receiving half that fits the endpoint's role. The server's handler
  // returns a fixed rejection, so the application's own work on a request adds nothing to the
  // measurements.
  vst3::tresult notify(vst3::IMessage* message) override {
    ++notified;
    // Reports success although the message is thrown away, so the sender sees an ordinary delivery
    // and has no cause to treat the request as failed.
    if (drop) return vst3::kResultOk;
    if (endpoint->role() == Role::server) {
      return endpoint->server_receive(message,
                                      [](std::string_view) {
                                        return std::string(R"({"version":1,"result":"rejected"})");
                                      })
                 ? vst3::kResultOk
                 : vst3::kInvalidArgument;
    }
    return endpoint->client_receive(message) ? vst3::kResultOk : vst3::kInvalidArgument;
  }
  std::unique_ptr<BridgeEndpoint> endpoint;
  int notified = 0;
  // Loses what reaches it, as a host that fails to deliver.
  bool drop = false;

 private:
  // Every request is an edit; every answer a refusal, which suits any.
  static std::shared_ptr<const BridgeClientCodec> codec() {
    // These overrides are private, yet the endpoint can reach them because it calls through the
    // public base class.
    class Codec final : public BridgeClientCodec {
      BridgeResult<RequestClassification> classify_request(std::string_view) const override {
        return RequestClassification{8, nullptr};
      }
      BridgeResult<DecodedResponse> decode_response(std::string_view) const override {
        return DecodedResponse{ResponseKind::refusal, nullptr};
      }
      bool response_matches(const RequestClassification&, const DecodedResponse&) const override {
        return false;
      }
    };
    // Each endpoint gets a codec of its own; it has no state, so nothing passes between the two
    // ends through it.
    return std::make_shared<Codec>();
  }
};

// A client and a server joined directly, each the other's connection point. The member
// initialisers have created all three objects by the time the constructor body runs.
struct PairedEnds {
  PairedEnds() {
    // Both ends receive the application before either is connected, and each is then connected to
    // the other, so messages can travel both ways once the constructor is done.
    client->endpoint->initialize(application);
    server->endpoint->initialize(application);
    server->connect(client);
    client->connect(server);
  }
  ~PairedEnds() {
    // Each endpoint was given a pointer to the other point. Both are reset while both points still
    // exist; releasing one first could destroy it while its peer still refers to it.
    client->endpoint->reset();
    server->endpoint->reset();
    client->release();
    server->release();
    application->release();
  }
  Application* application = new Application();
  Point* client = new Point(Role::client);
  Point* server = new Point(Role::server);
};

void BM_BridgeDuplicateAnswer(benchmark::State& state) {
  PairedEnds ends;
  const std::string payload = R"({"version":1,"request":"status"})";
  // This send is what makes the timed messages duplicates: the request goes through the connected
  // ends once, and its ticket number is then used again below.
  auto ticket = ends.client->endpoint->client_send_request(payload).value();
  // Rebuilds the request by hand with the ticket's number and the identities of both live ends.
  // They have to match the first request, or the server would not recognise it as the same one.
  auto envelope =
      bridge_envelope_encode(
          Request{{{ticket.owner, ticket.connection},
                   {ends.server->endpoint->owner(), ends.server->endpoint->connection_identity()}},
                  ticket.number,
                  payload})
          .value();
  auto* message = new Message();
  // The message id and the attribute name are those of the bridge, because the server unpacks this
  // message like one sent by the client.
  message->setMessageID(kEditorMessageId);
  message->getAttributes()->setBinary(kPayloadAttribute, envelope.data(),
                                      static_cast<vst3::uint32>(envelope.size()));
  for (auto _ : state) {
    // The same message object serves every pass; the benchmark keeps its reference until the loop
    // is over.
    benchmark::DoNotOptimize(ends.server->notify(message));
  }
  message->release();
}
BENCHMARK(BM_BridgeDuplicateAnswer)->Unit(benchmark::kNanosecond);

void BM_BridgePendingFootprint(benchmark::State& state) {
  PairedEnds ends;
  // The quotes make the payload a valid JSON string, 10485762 bytes long in all.
  const std::string payload = "\"" + std::string(kSnapshotBytes, 'p') + "\"";
  std::size_t client_held = 0;
  std::size_t server_held = 0;
  // The answer is lost, so the request stays pending on the client.
  ends.client->drop = true;
  for (auto _ : state) {
    auto ticket = ends.client->endpoint->client_send_request(payload);
    benchmark::DoNotOptimize(ticket);
    // Read while the request is still pending; once PairedEnds resets the endpoints, the figures
    // would no longer describe that state.
    client_held = ends.client->endpoint->held_bytes();
    server_held = ends.server->endpoint->held_bytes();
  }
  state.counters["client_bytes"] = static_cast<double>(client_held);
  state.counters["server_bytes"] = static_cast<double>(server_held);
}
// Limited to one pass, so the counters show a single pending request and not the sum or the
// refusal of several.
BENCHMARK(BM_BridgePendingFootprint)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the registered functions exactly, because the reporter finds the recorded
  // times by name. The duplicate and footprint benchmarks have no reference and are left out.
  reporter.print_ratio("BM_BridgeSnapshotRoundTrip", "BM_JsonParseSnapshot");
  reporter.print_ratio("BM_BridgeObservationRoundTrip", "BM_JsonParseObservation");
  reporter.print_ratio("BM_BridgeRenderDiagnosticRoundTrip", "BM_JsonParseRenderDiagnostic");
  benchmark::Shutdown();
  return 0;
}
