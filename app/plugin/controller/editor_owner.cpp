#include "app/plugin/controller/editor_owner.hpp"

#include <utility>

#include "app/plugin/bridge/codec/envelope.hpp"
#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/watch_clients.hpp"
#include "app/plugin/editor/history.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin {
namespace {

tl::unexpected<editor::EditorSessionError> refused(const ControllerError& error) {
  return editor::refuse(editor::EditorSessionError::fixed(error.text));
}

tl::unexpected<editor::EditorSessionError> refused(std::string_view text) {
  return editor::refuse(editor::EditorSessionError::fixed(text));
}

SharedComponentHandler handler_of(ControllerCore& core) {
  if (core.handler_lock.poisoned()) return nullptr;
  auto lock = core.handler_lock.lock();
  return core.component_handler;
}

}  // namespace

editor::SessionResult<void> ControllerEditorHost::services_access() {
  if (auto access = controller_services_access(*core_); !access) return refused(access.error());
  return {};
}

bool ControllerEditorHost::initialized() { return core_->initialized.load(); }

std::uint64_t ControllerEditorHost::connection_generation() {
  return core_->bridge ? core_->bridge->connection_identity() : 0;
}

bool ControllerEditorHost::refresh_pending() { return core_->intents_dirty.load(); }

void ControllerEditorHost::deliver_pending_intent() { (void)controller_observation_pump(*core_); }

bool ControllerEditorHost::flush_observation_intents() {
  (void)controller_observation_pump(*core_);
  return !core_->observation_lock.poisoned();
}

bool ControllerEditorHost::observation_intent_queued() {
  if (core_->observation_lock.poisoned()) return false;
  auto lock = core_->observation_lock.lock();
  return core_->observation.pending != ObservationState::Pending::none;
}

editor::SessionResult<bool> ControllerEditorHost::pump_step(Instant now) {
  return history_pump_at(*this, *this, now);
}

Instant ControllerEditorHost::now() { return clock_(); }

editor::SessionResult<bridge::RequestTicket> ControllerEditorHost::submit(
    const bridge::RequestWire& request, bridge::RetainedStorage storage) {
  auto sent = controller_submit_request(*core_, {request}, std::move(storage));
  if (!sent) return refused(sent.error());
  return *sent;
}

editor::SessionResult<std::optional<bridge::EditorOutcome>> ControllerEditorHost::take_response(
    const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  auto taken = core_->bridge->client_take_response(ticket);
  if (!taken) return refused(taken.error().message());
  if (!*taken) {
    // The answer came malformed: the request stays to be sent again, and
    // the user sees why nothing happens.
    if (core_->answer_unreadable.exchange(false)) {
      return refused(bridge::kInvalidEditorTransportText);
    }
    return std::optional<bridge::EditorOutcome>();
  }
  const bridge::DecodedResponse& response = **taken;
  if ((response.kind != bridge::ResponseKind::editor_result &&
       response.kind != bridge::ResponseKind::refusal) ||
      !response.value) {
    return refused(bridge::kInvalidEditorTransportText);
  }
  return std::optional<bridge::EditorOutcome>(
      *static_cast<const bridge::EditorOutcome*>(response.value.get()));
}

editor::SessionResult<void> ControllerEditorHost::retransmit(const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  auto resent = core_->bridge->client_retransmit_request(ticket);
  if (!resent) return refused(resent.error().message());
  return {};
}

editor::SessionResult<bridge::RequestTicket> ControllerEditorHost::send_observation_request() {
  auto sent = controller_submit_request(*core_, {bridge::ObservationIntent{}});
  if (!sent) return refused(sent.error());
  return *sent;
}

editor::SessionResult<std::optional<ObservationAnswer>> ControllerEditorHost::take_observation(
    const bridge::RequestTicket& ticket) {
  auto taken = controller_take_observation(*core_, ticket);
  if (!taken) return refused(taken.error());
  switch (taken->kind) {
    case ObservationTake::Kind::pending:
      if (core_->answer_unreadable.exchange(false)) {
        return refused(bridge::kInvalidEditorTransportText);
      }
      return std::optional<ObservationAnswer>();
    case ObservationTake::Kind::failed:
      return refused(kUnexpectedObservationText);
    case ObservationTake::Kind::status:
      return std::optional<ObservationAnswer>(ObservationAnswer{true, nullptr});
    case ObservationTake::Kind::observation:
      break;
  }
  return std::optional<ObservationAnswer>(ObservationAnswer{false, std::move(taken->snapshot)});
}

void ControllerEditorHost::abandon(const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  (void)core_->bridge->client_abandon_request(ticket);
}

bool ControllerEditorHost::cancel(const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  return core_->bridge->client_abandon_request(ticket);
}

void ControllerEditorHost::suspend(EditorCoordinator& coordinator) {
  coordinator_suspend(coordinator, *this);
}

void ControllerEditorHost::refresh_host_parameters() {
  if (SharedComponentHandler handler = handler_of(*core_)) {
    CountedHostCall call(*core_);
    handler->get().restartComponent(controller_restart_flags(true, true, false));
  }
}

editor::ResourceHandle ControllerEditorHost::resources() { return core_->budget; }

void ControllerEditorHost::clear_editor_pass_request() { core_->intents_dirty.store(false); }

void controller_mark_host_dirty(ControllerCore& core) {
  CountedHostCall call(core);
  SharedComponentHandler handler = handler_of(core);
  if (!handler) return;
  void* found = nullptr;
  if (handler->get().queryInterface(vst3::iid::IComponentHandler2.data(), &found) !=
          vst3::kResultOk ||
      found == nullptr) {
    return;
  }
  auto* second = static_cast<vst3::IComponentHandler2*>(found);
  second->setDirty(true);
  second->release();
}

}  // namespace veltrane::plugin
