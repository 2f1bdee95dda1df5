// The host message that carries one envelope: made by the host's message
// factory, id "ostrim.veltrane.editor.v1", the envelope in the binary
// attribute "payload".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/vst3/message.hpp"

namespace veltrane::plugin::bridge {

inline constexpr char kEditorMessageId[] = "ostrim.veltrane.editor.v1";
inline constexpr char kPayloadAttribute[] = "payload";

// True exactly when the peer's notify answered kResultOk. Sizes outside
// 1..kEnvelopeLimit never reach the host.
bool bridge_send_message(vst3::IHostApplication& host, vst3::IConnectionPoint& peer,
                         std::string_view bytes);

// A copy of the envelope bytes of a bridge message; none for anything else.
std::optional<std::string> bridge_receive_message(vst3::IMessage* message);

}  // namespace veltrane::plugin::bridge
