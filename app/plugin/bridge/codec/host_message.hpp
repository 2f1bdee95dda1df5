// The host message that carries one envelope: made by the host's message
// factory, id "ostrim.veltrane.editor.v1", the envelope in the binary
// attribute "payload".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/vst3/message.hpp"
#include "platform/vst3/types.hpp"

namespace veltrane::plugin::bridge {

inline constexpr char kEditorMessageId[] = "ostrim.veltrane.editor.v1";
inline constexpr char kPayloadAttribute[] = "payload";

// True exactly when the peer's notify answered kResultOk. Sizes outside
// 1..kEnvelopeLimit never reach the host.
bool bridge_send_message(vst3::IHostApplication& host, vst3::IConnectionPoint& peer,
                         std::string_view bytes);

// A copy of the envelope bytes of a bridge message; none for anything else.
std::optional<std::string> bridge_receive_message(vst3::IMessage* message);

// The controller's notice to the processor that the host set a parameter
// on it, sent at once so that a save made before the host's next process
// call still holds the value: id "ostrim.veltrane.host_value.v1", the
// parameter id in the integer attribute "id", the normalized value in the
// float attribute "value".
inline constexpr char kHostValueMessageId[] = "ostrim.veltrane.host_value.v1";
inline constexpr char kHostValueIdAttribute[] = "id";
inline constexpr char kHostValueAttribute[] = "value";

struct HostValue {
  vst3::ParamID id = 0;
  double value = 0.0;
};

// True exactly when the peer's notify answered kResultOk.
bool host_value_send(vst3::IHostApplication& host, vst3::IConnectionPoint& peer,
                     const HostValue& value);
// The value a host-value message carries; none for any other message or a
// value outside 0..1.
std::optional<HostValue> host_value_receive(vst3::IMessage* message);

}  // namespace veltrane::plugin::bridge
