// Answers the processor never gave: the test host's proxy rewrites one
// message on its way to the controller, and the session refuses what the
// answer does not prove, keeping its histories and the pending edit.
#include <algorithm>
#include <functional>

#include "app/plugin/bridge/codec/envelope.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "engine/editor/baseline.hpp"
#include "engine/editor/exposure.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using editor::BindingsRequest;
using synth_host::Target;

// The returned document of an answer, changed.
using DocumentChange = std::function<void(bridge::DocumentWire&, synth_host::State&)>;

// Rewrites an Admitted or Reserved answer; every other message goes as it is.
std::string rewrite_answer(const std::string& bytes, const DocumentChange& change) {
  auto frame = bridge::bridge_envelope_decode(bytes);
  if (!frame) return bytes;
  const auto* response = std::get_if<bridge::Response>(&*frame);
  if (response == nullptr) return bytes;
  auto decoded = bridge::editor_response_decode(response->payload);
  if (!decoded) return bytes;
  bridge::DocumentWire* document = nullptr;
  if (auto* admitted = std::get_if<bridge::ResultWire::Admitted>(&decoded->result.kind)) {
    document = &admitted->document;
  } else if (auto* reserved = std::get_if<bridge::ResultWire::Reserved>(&decoded->result.kind)) {
    document = &reserved->document;
  }
  if (document == nullptr) return bytes;
  auto state = synth_host::host_state_decode_json(document->state);
  if (!state) return bytes;
  change(*document, *state);
  state->version = std::max(state->version, synth_host::host_state_required_version(*state));
  document->state = synth_host::host_state_encode_json(*state).value();
  const std::string payload = bridge::editor_response_encode(decoded->result).value();
  return bridge::bridge_envelope_encode(bridge::Response{response->pair, response->number, payload})
      .value();
}

sound::AuthoringResult gain_edit(const editor::EditorSession& session, float gain) {
  synth::VoiceConfig voice = sound::program_patch(*session.sound.current.patch()).voice;
  voice.gain = gain;
  const sound::DesignEdit edit{sound::DesignEdit::Voice{voice}};
  return sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "gain"),
                                  std::span(&edit, 1))
      .value();
}

// A value edit that also reserves a macro identity it does not use.
sound::AuthoringResult gain_edit_reserving(const editor::EditorSession& session, float gain) {
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(session.sound, "gain");
  (void)sound::allocate_macro_identity(transaction.allocations).value();
  synth::VoiceConfig voice = sound::program_patch(*transaction.document.patch()).voice;
  voice.gain = gain;
  const sound::DesignEdit edit{sound::DesignEdit::Voice{voice}};
  return sound::apply_sound_edits(std::move(transaction), std::span(&edit, 1)).value();
}

// An unchanged document reserving one more macro identity: a Reserve.
sound::AuthoringResult reservation(const editor::EditorSession& session) {
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(session.sound, "reserve");
  (void)sound::allocate_macro_identity(transaction.allocations).value();
  return sound::replace_transaction_document(std::move(transaction), session.sound.current).value();
}

// One more macro, imported with the exposure as it was: the macro stays
// unexposed.
sound::AuthoringResult macro_import(const editor::EditorSession& session) {
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(session.sound, "Import sound");
  synth::MacroSpec macro;
  macro.id = sound::allocate_macro_identity(transaction.allocations).value();
  macro.name = "Imported";
  macro.value = synth::MappingValue::binary32(0.25f);
  const sound::DesignEdit add{sound::DesignEdit::AddMacro{macro}};
  return sound::apply_sound_edits(std::move(transaction), std::span(&add, 1)).value();
}

class EditorRewriteFixture : public EditorHostFixture {
 protected:
  // Sends the pending edit with the answer rewritten; the answer as the
  // session sees it, through the bridge when the bridge passes it on, else
  // as the proxy delivered it.
  editor::SessionResult<bool> exchange_rewritten(editor::EditorSession& session,
                                                 const editor::PreparedTicket& ticket,
                                                 const DocumentChange& change) {
    std::optional<bridge::EditorOutcome> delivered;
    to_controller().set_rewrite([&](const std::string& bytes) {
      std::string rewritten = rewrite_answer(bytes, change);
      if (rewritten != bytes) {
        auto frame = bridge::bridge_envelope_decode(rewritten);
        const auto& response = std::get<bridge::Response>(*frame);
        if (auto outcome = bridge::editor_outcome_decode(response.payload)) delivered = *outcome;
      }
      return rewritten;
    });
    auto sent = send_prepared_edit(session, ticket, submission());
    to_controller().set_delivery(host::ConnectionProxy::Delivery::kForward);
    EXPECT_TRUE(sent);
    auto outcome = take(*last_ticket_);
    refused_by_bridge_ = !outcome.has_value();
    if (!outcome) {
      // The bridge refused an answer that does not fit the request; the
      // session judges the same answer on its own.
      EXPECT_TRUE(delivered);
      if (!delivered) return tl::unexpected(editor::EditorSessionError::fixed("no answer"));
      outcome = delivered;
    }
    return editor::editor_response_match(
        session, ticket, bridge::editor_response_from_outcome(*last_ticket_, *outcome));
  }

  bool refused_by_bridge_ = false;
};

TEST_F(EditorRewriteFixture, AnswersThatProveSomethingElseAreRefused) {
  enum class Edit { value, reserve, import };
  struct Case {
    const char* what;
    Edit edit;
    DocumentChange change;
    std::string_view error;
  };
  constexpr Edit kValue = Edit::value;
  constexpr Edit kImport = Edit::import;
  const Case cases[] = {
      {"authoring advanced by two", kValue,
       [](bridge::DocumentWire& wire, synth_host::State&) { wire.authoring.number += 1; },
       editor::kInvalidAdmissionText},
      {"a lost macro identity", kValue,
       [](bridge::DocumentWire&, synth_host::State& state) { state.allocations.reset(); },
       editor::kDiscardedHistoryText},
      {"a changed policy", kValue,
       [](bridge::DocumentWire&, synth_host::State& state) {
         state.new_target_policy = synth_host::NewTargetPolicy::Manual;
       },
       editor::kUnrequestedBindingText},
      {"a binding gone", kValue,
       [](bridge::DocumentWire&, synth_host::State& state) {
         for (auto& binding : state.bindings) {
           if (binding) {
             binding.reset();
             break;
           }
         }
       },
       editor::kUnrequestedBindingText},
      {"an extra binding", kImport,
       [](bridge::DocumentWire&, synth_host::State& state) {
         // The imported macro, which the import left unexposed, in a free slot.
         for (const synth::MacroSpec& macro : state.patch.macros) {
           const Target target{Target::Macro{macro.id}};
           if (std::find(state.bindings.begin(), state.bindings.end(), target) !=
               state.bindings.end()) {
             continue;
           }
           const auto free = std::find(state.bindings.begin(), state.bindings.end(), std::nullopt);
           if (free != state.bindings.end()) {
             *free = target;
           } else {
             state.bindings.push_back(target);
           }
           return;
         }
       },
       editor::kUnrequestedBindingText},
      {"a changed play mode on a reservation", Edit::reserve,
       [](bridge::DocumentWire&, synth_host::State& state) {
         state.patch.play_mode.mode = synth::PlayMode::Monophonic{synth::default_mono_config()};
       },
       editor::kReservationTopologyText},
      {"a structural change on a reservation", Edit::reserve,
       [](bridge::DocumentWire&, synth_host::State& state) {
         state.patch.quality = synth::RenderQuality::X2;
       },
       editor::kReservationStructureText},
      {"a lost identity on a reservation", Edit::reserve,
       [](bridge::DocumentWire&, synth_host::State& state) { state.allocations.reset(); },
       editor::kUnrequestedHistoryText},
  };
  float gain = 0.2f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case moves the gain, so that its edit changes the sound.
    gain += 0.05f;
    editor::EditorSession session = open();
    const sound::SoundIdentity before = session.sound.current.identity();
    editor::SessionResult<editor::PreparedTicket> ticket =
        tl::unexpected(editor::EditorSessionError::fixed("no edit"));
    switch (c.edit) {
      case Edit::value:
        ticket = editor::prepare_sound_edit(session, snapshot(), gain_edit_reserving(session, gain),
                                            automatic());
        break;
      case Edit::reserve:
        ticket = editor::prepare_sound_edit(session, snapshot(), reservation(session), automatic());
        break;
      case Edit::import:
        ticket = editor::sound_import_prepare(session, snapshot(), macro_import(session),
                                              editor::exposed_targets(session.host.validated.state),
                                              synth_host::NewTargetPolicy::Manual);
        break;
    }
    ASSERT_TRUE(ticket) << session_text(ticket.error());
    auto answered = exchange_rewritten(session, *ticket, c.change);
    ASSERT_FALSE(answered);
    EXPECT_EQ(session_text(answered.error()), c.error);
    // Nothing committed; the edit waits for a reload or another answer.
    EXPECT_TRUE(editor::has_pending_edit(session));
    EXPECT_EQ(session.sound.current.identity(), before);
    EXPECT_FALSE(sound::peek_undo_document(session.sound));
    EXPECT_FALSE(editor::exposure_can_undo(session));
    if (refused_by_bridge_) {
      // Asked again, the processor's own answer is proof.
      ASSERT_TRUE(core().bridge->client_retransmit_request(*last_ticket_));
      auto outcome = take(*last_ticket_);
      ASSERT_TRUE(outcome);
      auto accepted = editor::editor_response_match(
          session, *ticket, bridge::editor_response_from_outcome(*last_ticket_, *outcome));
      ASSERT_TRUE(accepted) << session_text(accepted.error());
    } else {
      // The processor holds the edit; reconciled, the session follows it.
      auto reconciled = editor::pending_edit_reconcile(session, *ticket, snapshot());
      ASSERT_TRUE(reconciled) << session_text(reconciled.error());
    }
    expect_session_is_host(session);
  }
}

TEST_F(EditorRewriteFixture, AnswersToAnEditNotSentOrAHistoryThatMoved) {
  editor::EditorSession session = open();
  auto first =
      editor::prepare_sound_edit(session, snapshot(), gain_edit(session, 0.3f), automatic());
  ASSERT_TRUE(first);
  // The right id cannot be known before sending: any answer is foreign.
  editor::EditorResponse early{{1, 2, 3}, editor::EditorResponse::Admitted{snapshot().document}};
  EXPECT_EQ(session_text(editor::editor_response_match(session, *first, early).error()),
            editor::kOtherRequestText);
  // A submission that fails leaves the edit Prepared, to be sent again.
  const EditSubmission refusing =
      [](const bridge::RequestWire&,
         bridge::RetainedStorage) -> tl::expected<bridge::RequestTicket, std::string> {
    return tl::unexpected(std::string("editor connection is not paired"));
  };
  auto refused = send_prepared_edit(session, *first, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "editor connection is not paired");
  EXPECT_FALSE(editor::pending_edit_send_state(session, *first).value());
  ASSERT_TRUE(exchange(session, *first));

  auto second =
      editor::prepare_sound_edit(session, snapshot(), gain_edit(session, 0.6f), automatic());
  ASSERT_TRUE(second);
  auto sent = send_prepared_edit(session, *second, submission());
  ASSERT_TRUE(sent);
  const auto outcome = take(*last_ticket_);
  ASSERT_TRUE(outcome);
  // A local undo between sending and the answer.
  ASSERT_TRUE(sound::sound_history_undo(session.sound));
  auto answered = editor::editor_response_match(
      session, *second, bridge::editor_response_from_outcome(*last_ticket_, *outcome));
  ASSERT_FALSE(answered);
  EXPECT_EQ(session_text(answered.error()), editor::kHistoryChangedText);
  EXPECT_TRUE(editor::has_pending_edit(session));
}

TEST_F(EditorRewriteFixture, AReconcileWithTheOldValuesKeepsTheHostSound) {
  editor::EditorSession session = open();
  const sound::SoundIdentity host_sound = session.host.sound.identity();
  auto ticket =
      editor::prepare_sound_edit(session, snapshot(), gain_edit(session, 0.3f), automatic());
  ASSERT_TRUE(ticket);
  // The request is lost on its way: the host still plays the old values.
  connection_->b_to_a().set_delivery(host::ConnectionProxy::Delivery::kDrop);
  ASSERT_TRUE(send_prepared_edit(session, *ticket, submission()));
  connection_->b_to_a().set_delivery(host::ConnectionProxy::Delivery::kForward);
  auto reconciled = editor::pending_edit_reconcile(session, *ticket, direct_snapshot());
  ASSERT_TRUE(reconciled) << session_text(reconciled.error());
  EXPECT_FALSE(editor::has_pending_edit(session));
  EXPECT_EQ(session.host.sound.identity(), host_sound);
  EXPECT_EQ(session.sound.current.identity(), host_sound);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
