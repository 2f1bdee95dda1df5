// Sending the editor session's pending edit through a bridge submission (the
// controller's own, or the coordinator's that checks the sound first): once
// only; a Sent edit answers with its stored request id.
#pragma once

#include <functional>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "app/plugin/bridge/codec/editor_wire.hpp"
#include "app/plugin/bridge/transport/endpoint.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

// Submits one request with the storage it keeps alive; the bridge's ticket,
// or the submission's own error text.
using EditSubmission = std::function<tl::expected<bridge::RequestTicket, std::string>(
    const bridge::RequestWire& request, bridge::RetainedStorage retained)>;

struct SendFailure {
  // The session's error (the ticket, or a request that has no wire form),
  // or the submission's text as it came.
  std::variant<editor::EditorSessionError, std::string> error;
  std::string text() const;
};

tl::expected<editor::RequestId, SendFailure> send_prepared_edit(
    editor::EditorSession& session, const editor::PreparedTicket& ticket,
    const EditSubmission& submit);

}  // namespace veltrane::plugin
