// The forms the bridge's records give their fields beyond their types' own
// JSON form: the shared field forms (`json::forms`) and the host's transport
// records through their checked text. The records themselves are declared
// through `json::Record` (or a field list) beside the code that uses them;
// every error becomes the payload's one refusal where the payload is decoded.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json/binding.hpp"
#include "core/json/forms.hpp"
#include "core/synth_host/host_state/transport.hpp"

namespace veltrane::plugin::bridge::wire {

using namespace json::forms;  // NOLINT: the records below name the shared forms as their own

// A host transport record read from its captured text with the host's checks,
// and written as the host's compact text of it.
template <auto kTo, auto kText>
inline constexpr auto kTransportText = [](const auto& value) { return kText(kTo(value)); };
using SessionText =
    ParsedText<synth_host::SessionRevision, &synth_host::session_revision_from_transport,
               kTransportText<&synth_host::session_revision_to_transport,
                              &synth_host::revision_transport_json>>;
using AuthoringText =
    ParsedText<synth_host::AuthoringRevision, &synth_host::authoring_revision_from_transport,
               kTransportText<&synth_host::authoring_revision_to_transport,
                              &synth_host::revision_transport_json>>;
using StatusText = ParsedText<
    synth_host::SessionStatus, &synth_host::session_status_from_transport,
    kTransportText<&synth_host::session_status_to_transport, &synth_host::status_transport_json>>;
using FenceText =
    ParsedText<synth_host::PrivateControlFence, &synth_host::private_control_fence_from_transport,
               kTransportText<&synth_host::private_control_fence_to_transport,
                              &synth_host::fence_transport_json>>;

// The one error of a record that does not read; the payload reports it as
// its refusal.
inline tl::unexpected<json::Error> invalid(std::string_view what) {
  return tl::unexpected(json::custom_error("invalid " + std::string(what)));
}

// The coherence rule every session status the bridge carries obeys.
inline bool status_coherent(const synth_host::SessionStatus& status) {
  return synth_host::session_status_new(status.latest_admitted, status.installed,
                                        status.last_rendered)
      .has_value();
}

}  // namespace veltrane::plugin::bridge::wire
