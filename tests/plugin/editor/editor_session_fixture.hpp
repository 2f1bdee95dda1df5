// A processor and a controller of our own host joined through its
// connection proxies, with an editor session opened from the processor's
// snapshot: every prepared edit travels as the controller's request through
// the bridge, and the processor's own answer is matched.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/editor_session_wire.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/controller/watch_clients.hpp"
#include "app/plugin/editor/send_prepared_edit.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "engine/editor/prepare.hpp"
#include "engine/editor/receipts.hpp"
#include "engine/editor/session.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin::editor_test {

namespace host = test::vst3_host;

// Base for tests that need a real processor and controller. Requests go through the controller's
// bridge to the processor, and the helpers read back the decoded answer, so a test compares with
// what the host really holds.
class EditorHostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    processor_ = new_audio_processor();
    ASSERT_NE(processor_, nullptr);
    vst3::FUnknown* made = new_edit_controller();
    ASSERT_NE(made, nullptr);
    // The factory hands out a pointer to the common base. Going through IEditController names
    // which of the object's base parts it is before stepping down to the class itself.
    controller_ = static_cast<EditController*>(static_cast<vst3::IEditController*>(made));
    ASSERT_EQ(processor_->initialize(context_.get()), vst3::kResultOk);
    ASSERT_EQ(controller_->initialize(context_.get()), vst3::kResultOk);
    // Joined once both sides are initialized. The processor is side a and the controller side b,
    // which is why a_to_b() carries the answers.
    connection_ =
        std::make_unique<host::Connection>(static_cast<vst3::IConnectionPoint*>(processor_),
                                           static_cast<vst3::IConnectionPoint*>(controller_));
    ASSERT_TRUE(connection_->connected());
  }
  // The connection goes first because it points at both objects. The null checks matter when SetUp
  // stopped early, since the test framework calls this even then.
  void TearDown() override {
    connection_.reset();
    if (controller_ != nullptr) {
      controller_->terminate();
      controller_->release();
    }
    if (processor_ != nullptr) {
      processor_->terminate();
      processor_->release();
    }
  }

  ControllerCore& core() { return controller_->core(); }
  // Answers from the processor to the controller.
  host::ConnectionProxy& to_controller() { return connection_->a_to_b(); }

  // The decoded answer to one request, sent now.
  bridge::EditorOutcome ask(const bridge::RequestWire& request) {
    // The answer is taken right after sending, without waiting, so the connection has to deliver
    // it before the submission returns.
    auto ticket = controller_submit_request(core(), {request});
    EXPECT_TRUE(ticket) << (ticket ? "" : ticket.error().text);
    if (!ticket) return {};
    return take(*ticket).value_or(bridge::EditorOutcome{});
  }
  // Gives nothing when the bridge reports an error, when no answer has come yet, and when the
  // response is of another kind.
  std::optional<bridge::EditorOutcome> take(const bridge::RequestTicket& ticket) {
    auto taken = core().bridge->client_take_response(ticket);
    if (!taken || !*taken) return std::nullopt;
    const bridge::DecodedResponse& response = **taken;
    // The value is held without its type, so the kind has to be checked before the cast below.
    if (response.kind != bridge::ResponseKind::editor_result &&
        response.kind != bridge::ResponseKind::refusal) {
      return std::nullopt;
    }
    return *static_cast<const bridge::EditorOutcome*>(response.value.get());
  }
  editor::HostSnapshot snapshot() {
    // The outcome is kept in a local because get_if returns a pointer into it. A wrong answer is
    // recorded as a failure and an empty snapshot returned, so the caller goes on.
    bridge::EditorOutcome outcome = ask({bridge::RequestWire::Snapshot{}});
    auto* answer = std::get_if<bridge::EditorOutcome::Snapshot>(&outcome.kind);
    EXPECT_NE(answer, nullptr);
    return answer ? answer->snapshot : editor::HostSnapshot{};
  }
  // The processor's snapshot asked of it directly, while the bridge is busy.
  editor::HostSnapshot direct_snapshot() {
    // The request text goes straight to the processor's core. No ticket is taken, so a request
    // already open in the bridge is not disturbed.
    auto outcome = processor_->core().serve_editor_request(R"({"version":1,"request":"snapshot"})");
    EXPECT_TRUE(outcome);
    auto* answer = outcome ? std::get_if<bridge::EditorOutcome::Snapshot>(&outcome->kind) : nullptr;
    EXPECT_NE(answer, nullptr);
    return answer ? answer->snapshot : editor::HostSnapshot{};
  }
  synth_host::SessionStatus status() {
    bridge::EditorOutcome outcome = ask({bridge::RequestWire::Status{}});
    auto* answer = std::get_if<bridge::EditorOutcome::Status>(&outcome.kind);
    EXPECT_NE(answer, nullptr);
    return answer ? answer->status : synth_host::SessionStatus{};
  }

  // The session is built from a fresh snapshot and the controller core's budget. The default of
  // 134217728 bytes is 128 MiB.
  editor::EditorSession open(std::uint64_t entries = 64, std::uint64_t bytes = 134217728) {
    auto opened =
        editor::editor_session_open(snapshot(), entries, bytes, core().budget, std::nullopt);
    EXPECT_TRUE(opened) << (opened ? "" : editor::fmt_editor_session_error(opened.error()));
    return std::move(*opened);
  }

  EditSubmission submission() {
    // The function captures this, so it must not outlive the fixture. It stores the bridge ticket
    // in last_ticket_, where exchange() picks it up after sending.
    return [this](const bridge::RequestWire& request, bridge::RetainedStorage retained)
               -> tl::expected<bridge::RequestTicket, std::string> {
      auto sent = controller_submit_request(core(), {request}, std::move(retained));
      if (!sent) return tl::unexpected(sent.error().text);
      last_ticket_ = *sent;
      return *sent;
    };
  }

  // Sends the pending edit and matches the processor's answer.
  editor::SessionResult<bool> exchange(editor::EditorSession& session,
                                       const editor::PreparedTicket& ticket) {
    auto sent = send_prepared_edit(session, ticket, submission());
    EXPECT_TRUE(sent) << (sent ? "" : sent.error().text());
    if (!sent) return tl::unexpected(editor::EditorSessionError::fixed("not sent"));
    // The submission has just set last_ticket_, so this reads the answer to the edit sent above.
    auto outcome = take(*last_ticket_);
    EXPECT_TRUE(outcome);
    if (!outcome) return tl::unexpected(editor::EditorSessionError::fixed("no answer"));
    // Two tickets are in play: the bridge's names the message that was answered, the prepared one
    // names the edit in the session that the answer must belong to.
    return editor::editor_response_match(
        session, ticket, bridge::editor_response_from_outcome(*last_ticket_, *outcome));
  }

  // The session's host state is the processor's own: the same state bytes
  // and the same sound.
  void expect_session_is_host(const editor::EditorSession& session) {
    const editor::HostSnapshot now = snapshot();
    // Comparing the encoded text covers whatever the encoding holds, and a failure prints both
    // states in full.
    EXPECT_EQ(synth_host::host_state_encode_json(session.host.validated.state).value(),
              synth_host::host_state_encode_json(now.document.state).value());
    EXPECT_EQ(session.host.session, now.document.session);
    EXPECT_EQ(session.host.authoring, now.document.authoring);
    auto identity = editor::host_state_sound_identity(now.document.state);
    // The identity is computed anew from the processor's state and must exist before it is
    // compared with the one the session holds.
    ASSERT_TRUE(identity);
    EXPECT_EQ(session.host.sound.identity(), *identity);
  }

  host::Ref<host::HostApplication> context_ = host::make_ref<host::HostApplication>();
  // Both raw pointers stand for a reference the fixture owns and gives back in TearDown.
  AudioProcessor* processor_ = nullptr;
  EditController* controller_ = nullptr;
  std::unique_ptr<host::Connection> connection_;
  // Empty until the first edit is submitted, then overwritten by each later one, so an answer has
  // to be taken before the next edit is sent.
  std::optional<bridge::RequestTicket> last_ticket_;
};

inline editor::BindingsRequest automatic() {
  return editor::BindingsRequest{editor::BindingsRequest::AutomaticNewTargets{}};
}

inline std::string session_text(const editor::EditorSessionError& error) {
  return editor::fmt_editor_session_error(error);
}

}  // namespace veltrane::plugin::editor_test
