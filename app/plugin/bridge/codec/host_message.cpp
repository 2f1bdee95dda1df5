#include "app/plugin/bridge/codec/host_message.hpp"

#include <cstring>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin::bridge {
namespace {

// Makes a message with `id` through the host's factory, lets `fill` set its
// attributes and sends it; true exactly when the peer's notify answered
// kResultOk.
template <class Fill>
bool host_message_send(vst3::IHostApplication& host, vst3::IConnectionPoint& peer, const char* id,
                       Fill&& fill) {
  vst3::Tuid iid = vst3::iid::IMessage;  // the host wants non-const identifiers
  void* made = nullptr;
  // A host may answer success with a null object: both are checked.
  if (host.createInstance(iid.bytes, iid.bytes, &made) != vst3::kResultOk || made == nullptr) {
    return false;
  }
  auto* message = static_cast<vst3::IMessage*>(made);
  bool delivered = false;
  message->setMessageID(id);
  if (vst3::IAttributeList* attributes = message->getAttributes(); attributes != nullptr) {
    delivered = fill(*attributes) && peer.notify(message) == vst3::kResultOk;
  }
  message->release();
  return delivered;
}

// The attributes of a message with `id`; none for any other message.
vst3::IAttributeList* host_message_attributes(vst3::IMessage* message, const char* id) {
  if (message == nullptr) return nullptr;
  const char* received = message->getMessageID();
  // Compared with its terminator: a longer id with the same beginning differs.
  if (received == nullptr || std::strcmp(received, id) != 0) return nullptr;
  return message->getAttributes();
}

}  // namespace

bool bridge_send_message(vst3::IHostApplication& host, vst3::IConnectionPoint& peer,
                         std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kEnvelopeLimit) return false;
  return host_message_send(host, peer, kEditorMessageId, [&](vst3::IAttributeList& attributes) {
    return attributes.setBinary(kPayloadAttribute, bytes.data(),
                                static_cast<vst3::uint32>(bytes.size())) == vst3::kResultOk;
  });
}

std::optional<std::string> bridge_receive_message(vst3::IMessage* message) {
  vst3::IAttributeList* attributes = host_message_attributes(message, kEditorMessageId);
  if (attributes == nullptr) return std::nullopt;
  const void* data = nullptr;
  vst3::uint32 size = 0;
  if (attributes->getBinary(kPayloadAttribute, &data, &size) != vst3::kResultOk ||
      data == nullptr || size == 0 || size > kEnvelopeLimit) {
    return std::nullopt;
  }
  return std::string(static_cast<const char*>(data), size);
}

bool host_value_send(vst3::IHostApplication& host, vst3::IConnectionPoint& peer,
                     const HostValue& value) {
  return host_message_send(host, peer, kHostValueMessageId, [&](vst3::IAttributeList& attributes) {
    return attributes.setInt(kHostValueIdAttribute, value.id) == vst3::kResultOk &&
           attributes.setFloat(kHostValueAttribute, value.value) == vst3::kResultOk;
  });
}

std::optional<HostValue> host_value_receive(vst3::IMessage* message) {
  vst3::IAttributeList* attributes = host_message_attributes(message, kHostValueMessageId);
  if (attributes == nullptr) return std::nullopt;
  vst3::int64 parameter = 0;
  double value = 0.0;
  if (attributes->getInt(kHostValueIdAttribute, &parameter) != vst3::kResultOk ||
      attributes->getFloat(kHostValueAttribute, &value) != vst3::kResultOk) {
    return std::nullopt;
  }
  if (parameter < 0 || parameter > 0xFFFFFFFF || !(value >= 0.0 && value <= 1.0)) {
    return std::nullopt;
  }
  return HostValue{static_cast<vst3::ParamID>(parameter), value};
}

}  // namespace veltrane::plugin::bridge
