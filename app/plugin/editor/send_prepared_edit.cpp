/*
 * Finds the pending edit by its ticket, converts its request to wire form, submits it and records
 * the returned id on the edit, which is what makes a repeated call harmless.
 */
#include "app/plugin/editor/send_prepared_edit.hpp"

#include <utility>

#include "app/plugin/bridge/codec/editor_session_wire.hpp"
#include "core/base/internal_error.hpp"

namespace veltrane::plugin {

std::string SendFailure::text() const {
  if (const auto* session = std::get_if<editor::EditorSessionError>(&error)) {
    return editor::fmt_editor_session_error(*session);
  }
  return std::get<std::string>(error);
}

tl::expected<editor::RequestId, SendFailure> send_prepared_edit(
    editor::EditorSession& session, const editor::PreparedTicket& ticket,
    const EditSubmission& submit) {
  auto pending = editor::pending_edit_check(session, ticket);
  if (!pending) return tl::unexpected(SendFailure{std::move(pending.error())});
  // Answers before any conversion or submission, so a repeat sends nothing.
  if ((*pending)->sent) return *(*pending)->sent;
  auto wire = bridge::editor_request_to_wire((*pending)->request);
  if (!wire) return tl::unexpected(SendFailure{std::string(wire.error().message())});
  auto sent = submit(wire->request, std::move(wire->retained));
  // A failed submission leaves `sent` unset, so the same ticket can be tried again.
  if (!sent) return tl::unexpected(SendFailure{std::move(sent.error())});
  // The submission runs no session code, so the edit it sent is still here.
  auto still = editor::pending_edit_check(session, ticket);
  // Looked up afresh after the callback, and its absence is treated as a broken internal rule, not
  // as a failure to report.
  base::ensure(still.has_value(), "matching retained edit");
  const editor::RequestId id = bridge::request_id_of(*sent);
  (*still)->sent = id;
  return id;
}

}  // namespace veltrane::plugin
