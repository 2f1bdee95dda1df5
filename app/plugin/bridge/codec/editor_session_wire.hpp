// Between the editor session's requests and answers and the bridge's: a
// prepared request as the wire's request (sounds as their JSON texts, the
// candidate's storage kept for the exchange), and a decoded outcome as the
// response the session matches.
#pragma once

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/editor_wire.hpp"
#include "app/plugin/bridge/transport/endpoint.hpp"
#include "engine/editor/receipts.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin::bridge {

struct PreparedRequestWire {
  RequestWire request;
  // The candidate sound, alive until the request is answered.
  RetainedStorage retained;
};

// Admit, Import and Reserve; the other kinds are never prepared.
EditorResult<PreparedRequestWire> editor_request_to_wire(const editor::EditorRequest& request);

editor::RequestId request_id_of(const RequestTicket& ticket) noexcept;
// The answer to the request of `ticket`: a refusal with its kind and
// reason, Admitted or Reserved with the returned document, or another kind.
editor::EditorResponse editor_response_from_outcome(const RequestTicket& ticket,
                                                    const EditorOutcome& outcome);

}  // namespace veltrane::plugin::bridge
