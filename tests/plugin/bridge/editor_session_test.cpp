// A processor and a controller of our own host joined through its
// connection proxies: editor requests travel through host messages, the
// processor answers them under its locks, and the controller's model follows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/preset_edits.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

namespace host = test::vst3_host;
using Delivery = host::ConnectionProxy::Delivery;

// A bare string names a request without arguments. Requests with arguments put an object in its
// place, such as {"reserve":{...}}.
constexpr std::string_view kStatusRequest = R"({"version":1,"request":"status"})";
constexpr std::string_view kSnapshotRequest = R"({"version":1,"request":"snapshot"})";

// Handle to one submitted request: submitRequest fills it, and takeResponse and pollRequest want
// it back. In these tests an accepted ticket has words 0 and 2 non-zero, and word 2 goes up by one
// with the next accepted submission. The zero start value therefore never looks like an accepted
// ticket.
struct Ticket {
  vst3::uint64 words[3] = {};
};

// Owns one processor and one controller, joined as a host would join them, and gives the tests
// short ways to send a request and read its answer. GoogleTest builds a new fixture for each test,
// so revisions, tickets and recorded host calls do not carry over.
class EditorSessionFixture : public ::testing::Test {
 protected:
  // Both objects are initialized before they are joined, and the component handler is set before
  // that too, so restart calls caused by later answers are recorded. A failed ASSERT leaves SetUp
  // at once and the test body is skipped, but TearDown still runs.
  void SetUp() override {
    processor_ = new_audio_processor();
    ASSERT_NE(processor_, nullptr);
    vst3::FUnknown* made = new_edit_controller();
    ASSERT_NE(made, nullptr);
    // EditController has more than one interface base, each with its own FUnknown, so a direct
    // downcast from FUnknown would be ambiguous. Going through IEditController names the path.
    // This relies on the factory returning the FUnknown of that same base.
    controller_ = static_cast<EditController*>(static_cast<vst3::IEditController*>(made));
    ASSERT_EQ(processor_->initialize(context_.get()), vst3::kResultOk);
    ASSERT_EQ(controller_->initialize(context_.get()), vst3::kResultOk);
    ASSERT_EQ(controller_->setComponentHandler(handler_.get()), vst3::kResultOk);
    // The processor is side a and the controller side b. The order matters because to_processor()
    // relies on it to pick the right direction.
    connection_ =
        std::make_unique<host::Connection>(static_cast<vst3::IConnectionPoint*>(processor_),
                                           static_cast<vst3::IConnectionPoint*>(controller_));
    ASSERT_TRUE(connection_->connected());
  }
  void TearDown() override {
    // The connection goes first, while both of its ends are still alive. Each end is then
    // terminated before its reference is released.
    connection_.reset();
    // Null when SetUp stopped before the object was made, since TearDown runs even then.
    if (controller_ != nullptr) {
      controller_->terminate();
      controller_->release();
    }
    if (processor_ != nullptr) {
      processor_->terminate();
      processor_->release();
    }
  }

  // The proxy that carries the controller's messages to the processor. Tests count its forwarded
  // messages, or make it drop them to imitate a lost request.
  host::ConnectionProxy& to_processor() { return connection_->b_to_a(); }

  // The length is passed explicitly, so the payload needs no terminating zero. The result is
  // returned unchecked because several tests expect a refusal.
  vst3::tresult submit(std::string_view payload, Ticket& ticket) {
    return controller_->submitRequest(payload.data(), static_cast<vst3::uint32>(payload.size()),
                                      ticket.words);
  }
  // The answer to `payload`, sent through the private interface.
  std::string ask(std::string_view payload) {
    // No poll is needed between the two steps: while the proxies forward, the answer has arrived
    // by the time submit returns. The check is an EXPECT because a fatal ASSERT cannot be used in
    // a function that returns a value.
    Ticket ticket;
    EXPECT_EQ(submit(payload, ticket), vst3::kResultOk) << payload;
    return take(ticket);
  }
  // Fetches the answer in one call with a 1 MiB buffer instead of asking for the size first. A
  // failure comes back as a marker text that no JSON answer can equal, so a comparison in the test
  // fails visibly or can expect the marker itself.
  std::string take(const Ticket& ticket) {
    vst3::uint32 required = 0;
    std::string buffer(1 << 20, '\0');
    const vst3::tresult result = controller_->takeResponse(
        ticket.words, buffer.data(), static_cast<vst3::uint32>(buffer.size()), &required);
    if (result != vst3::kResultOk) return fmt::format("<result {}>", result);
    // Cuts the buffer to the answer's real length; otherwise the zero padding would break exact
    // text comparisons.
    buffer.resize(required);
    return buffer;
  }
  // Sends a snapshot request of its own, so a ticket obtained before this call is superseded and
  // can no longer be used.
  synth_host::AuthoringRevision current_authoring() {
    auto outcome = bridge::editor_outcome_decode(ask(kSnapshotRequest));
    EXPECT_TRUE(outcome);
    return std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot.document.authoring;
  }
  // Flags of the restart calls recorded since the fixture was built, in call order. To see what
  // one step raised, callers note the size before it and look at the tail afterwards.
  std::vector<vst3::int32> restarts() {
    std::vector<vst3::int32> flags;
    for (const auto& call : handler_->calls()) {
      if (call.kind == host::ComponentHandler::Kind::kRestartComponent) flags.push_back(call.flags);
    }
    return flags;
  }
  std::string revision_text(std::string_view kind, std::uint64_t owner, std::uint64_t number) {
    // Doubled braces are fmt's escape for a literal brace. With kind "session_revision", owner 5
    // and number 1 the result is {"version":1,"kind":"session_revision","owner":5,"number":1}.
    return fmt::format(R"({{"version":1,"kind":"{}","owner":{},"number":{}}})", kind, owner,
                       number);
  }

  // These references last until the fixture is destroyed, which is after TearDown, so the host
  // objects outlive the processor and controller that were given them.
  host::Ref<host::HostApplication> context_ = host::make_ref<host::HostApplication>();
  host::Ref<host::ComponentHandler> handler_ = host::make_ref<host::ComponentHandler>();
  // Raw pointers that each hold one reference from the factory; TearDown gives it back.
  AudioProcessor* processor_ = nullptr;
  EditController* controller_ = nullptr;
  std::unique_ptr<host::Connection> connection_;
};

TEST_F(EditorSessionFixture, StatusAnswerIsTheGoldenPayload) {
  // The owner is read from the processor because the test does not fix its value; the revision
  // number is expected to be 1.
  const synth_host::SessionStatus status = processor_->core().session_status();
  const std::uint64_t owner = status.latest_admitted.owner;
  const std::string session = revision_text("session_revision", owner, 1);
  // The comparison is on the whole text, so key order and spacing count as well. The admitted and
  // installed sessions are the same first revision, and last_rendered is null because no block has
  // been processed.
  const std::string expected = fmt::format(
      R"({{"version":1,"result":{{"status":{{"status":{{"version":1,"kind":"session_status","latest_admitted":{},"installed":{},"last_rendered":null}}}}}}}})",
      session, session);
  EXPECT_EQ(ask(kStatusRequest), expected);
}

TEST_F(EditorSessionFixture, SnapshotUpdatesTheModelAndPrivateInterfaceNegotiatesSize) {
  // Counted before the request, so restart calls made during setup do not matter.
  const std::size_t before = restarts().size();
  Ticket ticket;
  ASSERT_EQ(submit(kSnapshotRequest, ticket), vst3::kResultOk);
  EXPECT_NE(ticket.words[0], 0u);
  EXPECT_NE(ticket.words[2], 0u);
  // The mirrored state is unchanged, so the update raises nothing.
  EXPECT_EQ(restarts().size(), before);

  vst3::uint32 required = 0;
  // A null buffer of size zero is the way to ask for the length: the call fails with kOutOfMemory
  // but still writes the size. The answer is not used up by this.
  ASSERT_EQ(controller_->takeResponse(ticket.words, nullptr, 0, &required), vst3::kOutOfMemory);
  ASSERT_GT(required, 0u);
  std::string buffer(required, '\0');
  vst3::uint32 again = 0;
  // One byte too few is refused in the same way, reports the same size and leaves the answer in
  // place, so the exact-size call below still succeeds.
  EXPECT_EQ(controller_->takeResponse(ticket.words, buffer.data(), required - 1, &again),
            vst3::kOutOfMemory);
  EXPECT_EQ(again, required);
  ASSERT_EQ(controller_->takeResponse(ticket.words, buffer.data(), required, &again),
            vst3::kResultOk);
  auto outcome = bridge::editor_outcome_decode(buffer);
  ASSERT_TRUE(outcome);
  const auto& snapshot = std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
  // No setupProcessing yet: no rate.
  EXPECT_FALSE(snapshot.sample_rate);
  // The document and the status inside one snapshot must name the same session.
  EXPECT_EQ(snapshot.document.session, snapshot.status.latest_admitted);

  // Polling an answered request sends nothing; an earlier ticket is refused.
  const int forwarded = to_processor().forwarded();
  // The forwarded count is compared across the poll, which proves that the result came from the
  // controller without another message.
  EXPECT_EQ(controller_->pollRequest(ticket.words), vst3::kResultOk);
  EXPECT_EQ(to_processor().forwarded(), forwarded);
  Ticket next;
  ASSERT_EQ(submit(kStatusRequest, next), vst3::kResultOk);
  // Word 2 counts submissions, and the newer one displaces the older ticket even though that
  // ticket's answer had already been taken.
  EXPECT_EQ(next.words[2], ticket.words[2] + 1);
  EXPECT_EQ(controller_->takeResponse(ticket.words, buffer.data(), required, &again),
            vst3::kInvalidArgument);
  EXPECT_EQ(controller_->pollRequest(ticket.words), vst3::kInvalidArgument);
}

TEST_F(EditorSessionFixture, SubmissionRefusals) {
  Ticket ticket;
  // A value planted here shows that a refused submission clears the ticket instead of leaving old
  // contents behind.
  ticket.words[0] = 7;
  EXPECT_EQ(controller_->submitRequest(kStatusRequest.data(), 0, ticket.words),
            vst3::kInvalidArgument);
  EXPECT_EQ(ticket.words[0], 0u);
  // The stated size is 136 MiB plus one byte, while the pointer still refers to the short literal.
  // The refusal must therefore come from the size alone, before the payload is read.
  EXPECT_EQ(controller_->submitRequest(kStatusRequest.data(), 0x8800001, ticket.words),
            vst3::kInvalidArgument);
  // Not an editor request at all.
  EXPECT_EQ(submit(R"({"version":1,"request":"dance"})", ticket), vst3::kResultFalse);
  // A lost request keeps the next one busy until polling repairs it.
  to_processor().set_delivery(Delivery::kDrop);
  // The submission reports success although the message is dropped, so the caller learns of the
  // loss only by finding no answer.
  ASSERT_EQ(submit(kStatusRequest, ticket), vst3::kResultOk);
  Ticket busy;
  // The refused second submission does not displace the first ticket, which is why that ticket can
  // still be polled and answered below.
  EXPECT_EQ(submit(kStatusRequest, busy), vst3::kResultFalse);
  // kResultFalse means that the ticket is current but has no answer yet, unlike the
  // kInvalidArgument given for a superseded ticket.
  EXPECT_EQ(take(ticket), fmt::format("<result {}>", vst3::kResultFalse));
  to_processor().set_delivery(Delivery::kForward);
  EXPECT_EQ(controller_->pollRequest(ticket.words), vst3::kResultOk);
  EXPECT_NE(take(ticket).find("session_status"), std::string::npos);
}

TEST_F(EditorSessionFixture, RevisionCheckedRequests) {
  const synth_host::AuthoringRevision current = current_authoring();
  const std::string now = revision_text("authoring_revision", current.owner, current.number);
  // The mismatching number lies ahead of the current one, so this also shows that a revision is
  // refused for being different, not just for being older.
  const std::string old = revision_text("authoring_revision", current.owner, current.number + 7);
  struct Case {
    std::string payload;
    std::string_view answer_prefix;
  };
  // The cases run in order against one processor. The accepted ones reuse the same expected
  // revision, so neither a reserve nor an empty control update may advance the authoring revision.
  // The fenced form travels as version 6 and is accepted as version 6, yet its stale answer is the
  // plain version 1 text.
  const Case cases[] = {
      {R"({"version":1,"request":{"reserve":{"expected":)" + now +
           R"(,"allocations":{"maximum_node":null,"maximum_effect":null,"macros":[]}}}})",
       R"({"version":1,"result":{"reserved":)"},
      {R"({"version":1,"request":{"reserve":{"expected":)" + old +
           R"(,"allocations":{"maximum_node":null,"maximum_effect":null,"macros":[]}}}})",
       R"({"version":1,"result":"stale_host"})"},
      {R"({"version":1,"request":{"unbound_controls":{"expected":)" + now + R"(,"updates":[]}}})",
       R"({"version":1,"result":"unbound_controls_accepted"})"},
      {R"({"version":6,"request":{"unbound_controls_fenced":{"expected":)" + now +
           R"(,"updates":[]}}})",
       R"({"version":6,"result":{"unbound_controls_fenced_accepted":)"},
      {R"({"version":6,"request":{"unbound_controls_fenced":{"expected":)" + old +
           R"(,"updates":[]}}})",
       R"({"version":1,"result":"stale_host"})"},
      // A stale admit is answered before its unreadable patch is looked at.
      {R"({"version":1,"request":{"admit":{"expected":)" + old +
           R"(,"baseline":{"patch":{},"effects":{}},"candidate":{"patch":{"nodes":[],"unheard_of":1},"effects":7},"allocations":{"maximum_node":null,"maximum_effect":null,"macros":[]},"bindings":{"mode":"automatic_new_targets"}}}})",
       R"({"version":1,"result":"stale_host"})"},
  };
  for (const auto& c : cases) {
    const std::string answer = ask(c.payload);
    // Prefixes are compared because an accepted answer goes on with data that this test does not
    // pin. An answer shorter than the prefix makes substr return less, which fails the check
    // without throwing.
    EXPECT_EQ(answer.substr(0, c.answer_prefix.size()), c.answer_prefix) << c.payload;
  }
  // What the editor refuses to send, the processor answers "invalid" all the same.
  EXPECT_EQ(submit(R"({"version":9,"request":"status"})", *std::make_unique<Ticket>()),
            vst3::kResultFalse);
  // Calls the core directly, because the controller has just refused to forward this payload.
  EXPECT_EQ(processor_->core().serve_request(R"({"version":9,"request":"status"})"),
            R"({"version":1,"result":"invalid"})");
  // A request without arguments may also be written as an object with a null value. The 34
  // characters are exactly the length of the expected prefix.
  EXPECT_EQ(processor_->core()
                .serve_request(R"({"version":1,"request":{"snapshot":null}})")
                .substr(0, 34),
            R"({"version":1,"result":{"snapshot":)");
}

TEST_F(EditorSessionFixture, AdmitAndImportReplaceTheDocument) {
  auto outcome = bridge::editor_outcome_decode(ask(kSnapshotRequest));
  ASSERT_TRUE(outcome);
  const auto& snapshot = std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
  const synth_host::AuthoringRevision current = snapshot.document.authoring;
  const bridge::SoundWire sound{
      synth::encode_patch_json(snapshot.document.state.patch).value(),
      fx::write_effect_document_json(fx::effect_document_passthrough()).value()};
  // The baseline is always the running sound; the candidate and the expected revision vary from
  // call to call.
  const auto admit = [&](bridge::SoundWire candidate, synth_host::AuthoringRevision expected) {
    return bridge::editor_request_encode(
               {bridge::RequestWire::Admit{expected, sound, std::move(candidate), {}, {}}})
        .value();
  };
  // Well-formed JSON with a key that the patch reader does not know.
  const bridge::SoundWire unreadable{R"({"nodes":[],"unheard_of":1})", sound.effects};
  bridge::SoundWire oversized = sound;
  // A string of 1048576 spaces plus the surrounding JSON takes the effects text just past 1 MiB.
  oversized.effects = R"({"pad":")" + std::string(1048576, ' ') + R"("})";

  // A patch that cannot be read is "rejected", while oversized text is "invalid". Neither may
  // advance the authoring revision, because the admit below still uses the same expected one.
  EXPECT_EQ(ask(admit(unreadable, current)), R"({"version":1,"result":"rejected"})");
  EXPECT_EQ(ask(admit(oversized, current)), R"({"version":1,"result":"invalid"})");

  auto admitted = bridge::editor_outcome_decode(ask(admit(sound, current)));
  ASSERT_TRUE(admitted);
  const auto* document = std::get_if<bridge::EditorOutcome::Admitted>(&admitted->kind);
  ASSERT_NE(document, nullptr);
  // The candidate equals the baseline here, and the revision still goes up by one: an accepted
  // admit counts even when it changes nothing.
  EXPECT_EQ(document->document.authoring.number, current.number + 1);
  // The controller's model followed the new session.
  EXPECT_EQ(controller_->core().model.session,
            SessionPair(document->document.session.owner, document->document.session.number));

  // The same expectation again is stale now; an import against the new one passes.
  EXPECT_EQ(ask(admit(sound, current)), R"({"version":1,"result":"stale_host"})");
  // An import carries one sound and no baseline. Its expected revision has to come from the answer
  // just received.
  const std::string import =
      bridge::editor_request_encode(
          {bridge::RequestWire::Import{document->document.authoring, sound, {}, {}}})
          .value();
  auto imported = bridge::editor_outcome_decode(ask(import));
  ASSERT_TRUE(imported);
  EXPECT_TRUE(std::holds_alternative<bridge::EditorOutcome::Admitted>(imported->kind));
}

}  // namespace
}  // namespace veltrane::plugin

namespace veltrane::plugin {
namespace {

// An admit that only moves authored values continues the running program in
// place; one that changes the program's shape, and every import, replaces the
// document. Both answer with the next authoring revision.
TEST_F(EditorSessionFixture, AdmitTakesTheMappingRoadOnlyForValueChanges) {
  auto outcome = bridge::editor_outcome_decode(ask(kSnapshotRequest));
  ASSERT_TRUE(outcome);
  const auto& snapshot = std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
  const synth::Patch running = snapshot.document.state.patch;
  const std::string effects =
      fx::write_effect_document_json(fx::effect_document_passthrough()).value();
  const auto compiled = [](const synth::Patch& patch) {
    return synth::compile_patch(patch).value();
  };

  // Halving the gain changes a value and leaves the structure of the program as it was.
  synth::Patch louder = running;
  louder.voice.gain = running.voice.gain * 0.5f;
  synth::Patch oversampled = running;
  oversampled.quality = synth::RenderQuality::X2;
  struct Case {
    const char* what;
    const synth::Patch* candidate;
    bool mapping_only;
  };
  const Case cases[] = {
      {"the same patch", &running, true},
      {"a new gain", &louder, true},
      {"a new render quality", &oversampled, false},
  };
  ProcessorCore& core = processor_->core();
  for (const auto& c : cases) {
    // The core is asked directly here, not through a request, so the test takes the control lock
    // itself. The guard ends with each iteration, which leaves the lock free for the requests
    // below that the processor answers under its locks.
    auto guard = core.control_lock().lock();
    EXPECT_EQ(core.mapping_only_change(compiled(*c.candidate), *c.candidate,
                                       fx::effect_document_passthrough())
                  .has_value(),
              c.mapping_only)
        << c.what;
  }

  synth_host::AuthoringRevision expected = snapshot.document.authoring;
  // Both candidates derive from the running patch, not from each other. The second admit therefore
  // changes the quality and also brings the original gain back, which is why both fields are
  // checked each time.
  for (const synth::Patch* candidate : {&louder, &oversampled}) {
    const bridge::SoundWire sound{synth::encode_patch_json(*candidate).value(), effects};
    const std::string payload =
        bridge::editor_request_encode({bridge::RequestWire::Admit{expected, sound, sound, {}, {}}})
            .value();
    auto admitted = bridge::editor_outcome_decode(ask(payload));
    ASSERT_TRUE(admitted);
    const auto* document = std::get_if<bridge::EditorOutcome::Admitted>(&admitted->kind);
    ASSERT_NE(document, nullptr) << payload.substr(0, 200);
    EXPECT_EQ(document->document.authoring.number, expected.number + 1);
    EXPECT_EQ(document->document.state.patch.voice.gain, candidate->voice.gain);
    EXPECT_EQ(document->document.state.patch.quality, candidate->quality);
    // Each admission makes the previous expectation stale, so the loop carries the new revision
    // forward.
    expected = document->document.authoring;
  }
}

}  // namespace
}  // namespace veltrane::plugin

namespace veltrane::plugin {
namespace {

// Live-signal requests through the private interface: a read, an observe
// against the latest admitted session, and the refusals of a stale session,
// a falling ticket and a tap the program lacks.
TEST_F(EditorSessionFixture, LiveSignalRequestsAreServedAndChecked) {
  auto outcome = bridge::editor_outcome_decode(ask(kSnapshotRequest));
  ASSERT_TRUE(outcome);
  const auto& snapshot = std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
  const synth_host::SessionRevision latest = snapshot.status.latest_admitted;
  const synth::Patch& patch = snapshot.document.state.patch;

  const auto read_answer =
      ask(bridge::observation_request_encode({bridge::ObservationIntent::Read{}}).value());
  auto read = bridge::observation_response_decode(read_answer);
  ASSERT_TRUE(read) << read_answer;
  // Before the first observe the answer reports ticket 0 and no selection.
  EXPECT_EQ(read->ticket, 0u);
  EXPECT_FALSE(read->selection);
  EXPECT_EQ(read->latest_admitted, latest);
  // The two positions agree only if the first version key in the text has the value 1. Versions
  // nested further in do not affect this.
  EXPECT_EQ(read_answer.find(R"("version":1)"), read_answer.find(R"("version")"));

  bridge::ObservationProbe probe;
  probe.taps[0].target = synth::ProbeTarget::NodeOutput{patch.output, 0};
  bridge::ObservationProbe unknown = probe;
  // A node id that the patch does not contain.
  unknown.taps[0].target = synth::ProbeTarget::NodeOutput{4000000, 0};
  // Sends one observe request and returns the raw answer, since refusals are compared as text. An
  // empty selection asks for the current one to be cleared.
  const auto observe = [&](synth_host::SessionRevision expected, std::uint64_t ticket,
                           std::optional<bridge::ObservationProbe> selection) {
    return ask(bridge::observation_request_encode(
                   {bridge::ObservationIntent::Observe{expected, ticket, std::move(selection)}})
                   .value());
  };

  // Starts at ticket 2 so that ticket 1 is left over for the falling-ticket case.
  const std::string selected = observe(latest, 2, probe);
  auto answer = bridge::observation_response_decode(selected);
  ASSERT_TRUE(answer) << selected;
  EXPECT_EQ(answer->ticket, 2u);
  EXPECT_EQ(answer->token, 1u);
  EXPECT_EQ(answer->selection, probe);
  // Repeated: the same token, nothing new sent to the audio thread.
  auto repeated = bridge::observation_response_decode(observe(latest, 2, probe));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->token, 1u);

  struct Case {
    const char* what;
    std::string answer;
    std::string_view expected;
  };
  // The requests are sent while this array is being built, and a braced list is evaluated from
  // left to right, so they reach the processor in the order written. Ticket 2 was accepted again
  // with the same probe above; with a different selection it is refused.
  const Case cases[] = {
      {"a stale session", observe({latest.owner, latest.number + 1}, 3, probe),
       R"({"version":1,"result":"stale_host"})"},
      {"a falling ticket", observe(latest, 1, probe), R"({"version":1,"result":"rejected"})"},
      {"the same ticket with another probe", observe(latest, 2, std::nullopt),
       R"({"version":1,"result":"rejected"})"},
      {"a tap the program lacks", observe(latest, 3, unknown),
       R"({"version":1,"result":"rejected"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;

  // A refused selection left the last one in place; clearing it is accepted.
  auto cleared = bridge::observation_response_decode(observe(latest, 4, std::nullopt));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->selection);
  EXPECT_EQ(cleared->ticket, 4u);
}

}  // namespace
}  // namespace veltrane::plugin

namespace veltrane::plugin {
namespace {

// Packets read by the editor name the session that rendered them, the
// renderer's reset epoch, the selection's voice and the activation of the
// voice they sampled.
TEST_F(EditorSessionFixture, LivePacketsCarryTheirSessionEpochAndActivation) {
  // Setup, activation and processing are switched on in the order VST3 expects from a host. The
  // session to observe is read afterwards.
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 2048, 48000.0};
  ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
  ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
  ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
  auto outcome = bridge::editor_outcome_decode(ask(kSnapshotRequest));
  ASSERT_TRUE(outcome);
  const auto& snapshot = std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
  const synth_host::SessionRevision latest = snapshot.status.latest_admitted;

  bridge::ObservationProbe probe;
  // Watches voice slot 0, where the first note is expected to land. The second tap stays unset, so
  // its value must be missing from the packets.
  probe.voice.kind = bridge::ObservedVoice::Slot{0};
  probe.taps[0].target = synth::ProbeTarget::NodeOutput{snapshot.document.state.patch.output, 0};
  const auto selected = bridge::observation_response_decode(
      ask(bridge::observation_request_encode({bridge::ObservationIntent::Observe{latest, 1, probe}})
              .value()));
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->selection, probe);

  host::ProcessCall call(2048, 48000.0);
  // Two blocks, each longer than the capture's 10 ms interval, the first
  // starting note 60; then the packets the editor reads.
  const auto render_read = [&] {
    vst3::Event on{};
    on.type = vst3::Event::kNoteOnEvent;
    // Channel 0, pitch 60, no detuning, velocity 0.8, no length given, and -1 for a note without
    // an id.
    on.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
    call.input_events().addEvent(&on);
    for (int block = 0; block < 2; ++block) {
      // 1024 frames at 48 kHz last about 21.3 ms, so each block passes the capture interval and
      // yields a packet, two in total.
      EXPECT_EQ(processor_->process(&call.data(1024)), vst3::kResultOk);
      // Without this the second block would start the note again and the activation count would no
      // longer be 1.
      call.input_events().clear();
    }
    const std::string answer =
        ask(bridge::observation_request_encode({bridge::ObservationIntent::Read{}}).value());
    auto read = bridge::observation_response_decode(answer);
    EXPECT_TRUE(read) << answer;
    return read ? std::move(read->packets) : std::vector<bridge::ObservedPacket>{};
  };

  const auto first = render_read();
  ASSERT_EQ(first.size(), 2u);
  for (const auto& packet : first) {
    EXPECT_EQ(packet.session, latest);
    EXPECT_EQ(packet.reset_epoch, 0u);
    EXPECT_EQ(packet.probe, probe);
    const auto* sample = std::get_if<bridge::ObservedSample>(&packet.result);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->slot, 0);
    EXPECT_EQ(sample->pitch, 60);
    EXPECT_EQ(sample->activation, 1u);
    EXPECT_FALSE(sample->releasing);
    ASSERT_TRUE(sample->values[0]);
    EXPECT_FALSE(sample->values[1]);
  }
  // Stopping the processing resets the renderer: later packets carry the
  // next epoch.
  ASSERT_EQ(processor_->setProcessing(0), vst3::kResultOk);
  ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
  // No new observe is sent, so packets here also show that the selection survives the reset. The
  // session stays the same; only the epoch moves.
  const auto second = render_read();
  ASSERT_FALSE(second.empty());
  for (const auto& packet : second) {
    EXPECT_EQ(packet.session, latest);
    EXPECT_EQ(packet.reset_epoch, 1u);
  }
  ASSERT_EQ(processor_->setActive(0), vst3::kResultOk);
}

// A parameter the node's processor takes in binary32 (the FM operator's
// ratio) carries the copy the processor holds; an output tap carries none.
TEST_F(EditorSessionFixture, LivePacketsCarryTheProcessorsBinary32Copy) {
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 2048, 48000.0};
  ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
  ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
  ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
  auto outcome = bridge::editor_outcome_decode(ask(kSnapshotRequest));
  ASSERT_TRUE(outcome);
  const auto& snapshot = std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
  using synth::presets::key;
  using synth::presets::preset_cable;
  using synth::presets::preset_node;
  synth::Patch patch = snapshot.document.state.patch;
  // Binary64 parameter values are written from schema 40 on.
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 40);
  patch.signal_precision = synth::NumericPrecision::Binary64;
  patch.parameter_precision = synth::NumericPrecision::Binary64;
  // The patch is rebuilt from nothing. Macros, modulations and cables go along with the nodes so
  // that nothing refers to a removed node.
  patch.macros.clear();
  patch.modulations.clear();
  patch.cables.clear();
  patch.nodes.clear();
  // The ratio 1.5 is exact in both binary32 and binary64, so the bit comparisons below need no
  // tolerance.
  patch.nodes.push_back(preset_node(1, synth::NodeKind{synth::NodeKind::FmOperator{}},
                                    {{key(synth::ParameterKind::Ratio), 1.5f}}));
  patch.nodes.push_back(preset_node(2, synth::NodeKind{synth::NodeKind::Output{}}));
  patch.nodes.push_back(preset_node(3, synth::NodeKind{synth::NodeKind::Constant{}},
                                    {{key(synth::ParameterKind::Value), 440.0f}}));
  // The constant feeds the operator, and the operator feeds both inputs of the output node.
  patch.cables.push_back(preset_cable(3, 0, 1, 0, 1.0f, 0.0f));
  patch.cables.push_back(preset_cable(1, 0, 2, 0, 1.0f, 0.0f));
  patch.cables.push_back(preset_cable(1, 0, 2, 1, 1.0f, 0.0f));
  patch.output = 2;
  {
    // Compiled here first, so that a mistake in the patch shows its own error text instead of a
    // bare refusal from the import.
    auto compiled = synth::compile_patch(patch);
    ASSERT_TRUE(compiled) << synth::fmt_patch_document_error(compiled.error());
  }
  const bridge::SoundWire sound{
      synth::encode_patch_json(patch).value(),
      fx::write_effect_document_json(fx::effect_document_passthrough()).value()};
  const std::string imported =
      ask(bridge::editor_request_encode(
              {bridge::RequestWire::Import{snapshot.document.authoring, sound, {}, {}}})
              .value());
  auto admitted = bridge::editor_outcome_decode(imported);
  ASSERT_TRUE(admitted) << imported;
  ASSERT_TRUE(std::holds_alternative<bridge::EditorOutcome::Admitted>(admitted->kind)) << imported;
  auto status = bridge::observation_response_decode(
      ask(bridge::observation_request_encode({bridge::ObservationIntent::Read{}}).value()));
  ASSERT_TRUE(status);
  // The session has to be read again after the import, because an observe must name the latest
  // admitted one and the snapshot above is from before the change.
  const synth_host::SessionRevision latest = status->status.latest_admitted;

  bridge::ObservationProbe probe;
  probe.voice.kind = bridge::ObservedVoice::Slot{0};
  // Tap 0 reads the ratio parameter and tap 1 the output of the same node, so one packet covers
  // both the case with a binary32 copy and the case without.
  probe.taps[0].target =
      synth::ProbeTarget::Parameter{{1, synth::ParameterId::fixed(synth::ParameterKind::Ratio)}};
  probe.taps[1].target = synth::ProbeTarget::NodeOutput{1, 0};
  const std::string selected =
      ask(bridge::observation_request_encode({bridge::ObservationIntent::Observe{latest, 1, probe}})
              .value());
  ASSERT_TRUE(bridge::observation_response_decode(selected)) << selected;

  host::ProcessCall call(2048, 48000.0);
  vst3::Event on{};
  on.type = vst3::Event::kNoteOnEvent;
  on.noteOn = {0, 69, 0.0f, 0.8f, 0, -1};
  call.input_events().addEvent(&on);
  for (int block = 0; block < 2; ++block) {
    EXPECT_EQ(processor_->process(&call.data(1024)), vst3::kResultOk);
    call.input_events().clear();
  }
  const std::string answer =
      ask(bridge::observation_request_encode({bridge::ObservationIntent::Read{}}).value());
  auto read = bridge::observation_response_decode(answer);
  ASSERT_TRUE(read) << answer;
  ASSERT_FALSE(read->packets.empty()) << answer;
  for (const auto& packet : read->packets) {
    const auto* sample = std::get_if<bridge::ObservedSample>(&packet.result);
    ASSERT_NE(sample, nullptr) << answer;
    ASSERT_TRUE(sample->values[0] && sample->values[1]) << answer;
    // The copy is compared by its bits, 0x3FC00000 for 1.5f, next to the binary64 value of the
    // same parameter.
    EXPECT_EQ(sample->values[0]->processor_snapshot_bits32,
              std::optional<std::uint32_t>(std::bit_cast<std::uint32_t>(1.5f)));
    EXPECT_EQ(std::bit_cast<double>(sample->values[0]->current_bits64), 1.5);
    EXPECT_FALSE(sample->values[1]->processor_snapshot_bits32);
  }
  ASSERT_EQ(processor_->setActive(0), vst3::kResultOk);
}

// Each answer that carries a new document updates the controller's model,
// which tells the host what changed: values (4), titles and values (20), and
// latency (8) on top.
TEST_F(EditorSessionFixture, ModelUpdatesRaiseTheirRestartFlags) {
  auto outcome = bridge::editor_outcome_decode(ask(kSnapshotRequest));
  ASSERT_TRUE(outcome);
  const auto& snapshot = std::get<bridge::EditorOutcome::Snapshot>(outcome->kind).snapshot;
  const synth::Patch running = snapshot.document.state.patch;

  fx::EffectDocument saturated = fx::effect_document_passthrough();
  saturated.schema_version = 7;
  saturated.nodes.push_back(fx::effect_node_with_input(
      fx::EffectNodeSpec{3, fx::effect_kind(fx::EffectKindId::Saturation), {}, {}}, 0, 1.0));
  // Makes the new node the document's output, so the saturation is really part of the effect path.
  saturated.output = 3;
  const std::string passthrough_text =
      fx::write_effect_document_json(fx::effect_document_passthrough()).value();
  const std::string saturated_text = fx::write_effect_document_json(saturated).value();
  synth::Patch quieter = running;
  quieter.voice.gain = running.voice.gain * 0.25f;

  // Patch and effects are held by pointer, so the locals above must outlive the table. The flags
  // are the complete list of restart calls that the step may raise.
  struct Case {
    const char* what;
    const synth::Patch* patch;
    const std::string* effects;
    bool import;
    std::vector<vst3::int32> flags;
  };
  // The steps build on each other: each starts from the document the previous one left. Adding the
  // effect gives 28, which is 20 for titles and values plus 8 for latency. Repeating it raises
  // nothing, a new gain alone gives 4, and removing the effect changes the latency again, hence
  // 28.
  const Case cases[] = {
      {"an effect with latency", &running, &saturated_text, false, {28}},
      {"the same again", &running, &saturated_text, false, {}},
      {"a value only", &quieter, &saturated_text, false, {4}},
      {"the effect removed, imported", &quieter, &passthrough_text, true, {28}},
  };
  synth_host::AuthoringRevision expected = snapshot.document.authoring;
  for (const auto& c : cases) {
    const std::size_t before = restarts().size();
    const bridge::SoundWire sound{synth::encode_patch_json(*c.patch).value(), *c.effects};
    bridge::RequestWire request{bridge::RequestWire::Import{expected, sound, {}, {}}};
    if (!c.import) request = {bridge::RequestWire::Admit{expected, sound, sound, {}, {}}};
    const std::string answer = ask(bridge::editor_request_encode(request).value());
    auto admitted = bridge::editor_outcome_decode(answer);
    ASSERT_TRUE(admitted) << c.what << answer;
    const auto* document = std::get_if<bridge::EditorOutcome::Admitted>(&admitted->kind);
    ASSERT_NE(document, nullptr) << c.what;
    expected = document->document.authoring;
    const std::vector<vst3::int32> all = restarts();
    // Compares just the calls added by this step. An empty list therefore also proves that the
    // host was not called without need.
    EXPECT_EQ(
        std::vector<vst3::int32>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        c.flags)
        << c.what;
  }
  // With the effect gone, nothing but the fixed part of the latency remains.
  EXPECT_EQ(processor_->core().latency_samples(), kRuntimeFixedLatency);
}

// Writes into a new stream each time, so the bytes of two saves can be compared directly.
std::vector<std::uint8_t> saved_state(vst3::IComponent& component) {
  host::Ref<host::MemoryStream> stream = host::make_ref<host::MemoryStream>();
  EXPECT_EQ(component.getState(stream.get()), vst3::kResultOk);
  return stream->bytes();
}

synth_host::State decoded(const std::vector<std::uint8_t>& bytes) {
  // The JSON starts after a four-byte prefix, which is skipped here without being checked.
  auto state = synth_host::host_state_decode_json(std::string(bytes.begin() + 4, bytes.end()));
  EXPECT_TRUE(state.has_value());
  // After a failed decode an empty state is returned, so the failure is recorded and the caller
  // can go on.
  return state ? std::move(*state) : synth_host::State{};
}

// A host may save right after it set a parameter, before any process call
// has carried the change to the processor: the save still holds the value,
// and a processor restored from it has it.
TEST_F(EditorSessionFixture, AValueTheHostSetIsSavedBeforeAnyProcessCall) {
  // Kept for the last step, which installs this state again and expects exactly these bytes back.
  const std::vector<std::uint8_t> before = saved_state(*processor_);
  struct Set {
    vst3::ParamID id;
    double value;
  };
  // An exposed slot, channel 3's modulation wheel, channel 5's sustain.
  const Set sets[] = {{0, 0.8125}, {0x10000 + 3 * 5 + 2, 0.375}, {0x11000 + 5, 1.0}};
  for (const Set& set : sets) {
    ASSERT_EQ(controller_->setParamNormalized(set.id, set.value), vst3::kResultOk) << set.id;
  }
  const auto expect_the_set_values = [&](const std::vector<std::uint8_t>& bytes) {
    const synth_host::State state = decoded(bytes);
    EXPECT_EQ(state.normalized_bits[0], std::bit_cast<std::uint64_t>(0.8125));
    EXPECT_EQ(synth_host::channel_control_value(state.channels,
                                                synth_host::ChannelControlKind::ModulationWheel, 3),
              0.375);
    EXPECT_EQ(state.pedals.bits[5], std::bit_cast<std::uint64_t>(1.0));
  };
  const std::vector<std::uint8_t> saved = saved_state(*processor_);
  expect_the_set_values(saved);

  // This second processor is never connected to the controller, so the values it saves can come
  // only from the restored bytes.
  AudioProcessor* restored = new_audio_processor();
  ASSERT_NE(restored, nullptr);
  ASSERT_EQ(restored->initialize(context_.get()), vst3::kResultOk);
  host::Ref<host::MemoryStream> in = host::make_ref<host::MemoryStream>(saved);
  ASSERT_EQ(restored->setState(in.get()), vst3::kResultOk);
  expect_the_set_values(saved_state(*restored));
  restored->terminate();
  restored->release();

  // Once the host's block carries a value, the processor's own is saved.
  host::ProcessCall call(512, 48000.0);
  // Sends 0.25 for slot 0, different from the 0.8125 set through the controller, so the save shows
  // which of the two wins.
  call.input_changes().add(0, 0, 0.25);
  // A block of zero frames without outputs is how a VST3 host delivers parameter changes when no
  // audio is being rendered.
  vst3::ProcessData& flush = call.data(0);
  flush.outputs = nullptr;
  flush.numOutputs = 0;
  ASSERT_EQ(processor_->process(&flush), vst3::kResultOk);
  EXPECT_EQ(decoded(saved_state(*processor_)).normalized_bits[0],
            std::bit_cast<std::uint64_t>(0.25));

  // A state the host installs replaces whatever the host set before.
  ASSERT_EQ(controller_->setParamNormalized(0, 0.5), vst3::kResultOk);
  host::Ref<host::MemoryStream> old = host::make_ref<host::MemoryStream>(before);
  ASSERT_EQ(processor_->setState(old.get()), vst3::kResultOk);
  // Comparing all bytes shows that the waiting 0.5 is gone and that the wheel and sustain values
  // set earlier are gone too.
  EXPECT_EQ(saved_state(*processor_), before);
}

}  // namespace
}  // namespace veltrane::plugin
