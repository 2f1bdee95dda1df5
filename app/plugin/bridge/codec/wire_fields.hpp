// The forms the bridge's records give their fields beyond their types' own
// JSON form: the shared field forms (`json::forms`) and the host's transport
// records through their checked text. The records themselves are declared
// through `json::Record` (or a field list) beside the code that uses them;
// every error becomes the payload's one refusal where the payload is decoded.
#pragma once

#include <string_view>
#include <utility>

#include "core/json/binding.hpp"
#include "core/json/forms.hpp"
#include "core/synth_host/state/transport.hpp"

namespace veltrane::plugin::bridge::wire {

using namespace json::forms;  // NOLINT: the records below name the shared forms as their own

// A host transport record read from its captured text with the host's checks,
// and written as the host's compact text of it.
template <class T, auto kFrom, auto kTo, auto kText>
struct TransportText {
  static json::Result<T> read(json::Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    auto value = kFrom(*raw);
    if (!value) return tl::unexpected(json::custom_error("invalid transport record"));
    return std::move(*value);
  }
  static void write(json::Writer& writer, const T& value) { writer.verbatim(kText(kTo(value))); }
};

using SessionText =
    TransportText<synth_host::SessionRevision, &synth_host::session_revision_from_transport,
                  &synth_host::session_revision_to_transport, &synth_host::revision_transport_json>;
using AuthoringText =
    TransportText<synth_host::AuthoringRevision, &synth_host::authoring_revision_from_transport,
                  &synth_host::authoring_revision_to_transport,
                  &synth_host::revision_transport_json>;
using StatusText =
    TransportText<synth_host::SessionStatus, &synth_host::session_status_from_transport,
                  &synth_host::session_status_to_transport, &synth_host::status_transport_json>;
// The coherence rule every session status the bridge carries obeys.
inline bool status_coherent(const synth_host::SessionStatus& status) {
  return synth_host::session_status_new(status.latest_admitted, status.installed,
                                        status.last_rendered)
      .has_value();
}

using FenceText = TransportText<
    synth_host::PrivateControlFence, &synth_host::private_control_fence_from_transport,
    &synth_host::private_control_fence_to_transport, &synth_host::fence_transport_json>;

}  // namespace veltrane::plugin::bridge::wire
