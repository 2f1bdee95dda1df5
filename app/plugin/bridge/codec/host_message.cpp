#include "app/plugin/bridge/codec/host_message.hpp"

#include <cstring>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin::bridge {

bool bridge_send_message(vst3::IHostApplication& host, vst3::IConnectionPoint& peer,
                         std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kEnvelopeLimit) return false;
  vst3::Tuid iid = vst3::iid::IMessage;  // the host wants non-const identifiers
  void* made = nullptr;
  // A host may answer success with a null object: both are checked.
  if (host.createInstance(iid.bytes, iid.bytes, &made) != vst3::kResultOk || made == nullptr) {
    return false;
  }
  auto* message = static_cast<vst3::IMessage*>(made);
  bool delivered = false;
  message->setMessageID(kEditorMessageId);
  if (vst3::IAttributeList* attributes = message->getAttributes(); attributes != nullptr) {
    if (attributes->setBinary(kPayloadAttribute, bytes.data(),
                              static_cast<vst3::uint32>(bytes.size())) == vst3::kResultOk) {
      delivered = peer.notify(message) == vst3::kResultOk;
    }
  }
  message->release();
  return delivered;
}

std::optional<std::string> bridge_receive_message(vst3::IMessage* message) {
  if (message == nullptr) return std::nullopt;
  const char* id = message->getMessageID();
  // Compared with its terminator: a longer id with the same beginning differs.
  if (id == nullptr || std::strcmp(id, kEditorMessageId) != 0) return std::nullopt;
  vst3::IAttributeList* attributes = message->getAttributes();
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
  vst3::Tuid iid = vst3::iid::IMessage;
  void* made = nullptr;
  if (host.createInstance(iid.bytes, iid.bytes, &made) != vst3::kResultOk || made == nullptr) {
    return false;
  }
  auto* message = static_cast<vst3::IMessage*>(made);
  bool delivered = false;
  message->setMessageID(kHostValueMessageId);
  if (vst3::IAttributeList* attributes = message->getAttributes(); attributes != nullptr) {
    if (attributes->setInt(kHostValueIdAttribute, value.id) == vst3::kResultOk &&
        attributes->setFloat(kHostValueAttribute, value.value) == vst3::kResultOk) {
      delivered = peer.notify(message) == vst3::kResultOk;
    }
  }
  message->release();
  return delivered;
}

std::optional<HostValue> host_value_receive(vst3::IMessage* message) {
  if (message == nullptr) return std::nullopt;
  const char* id = message->getMessageID();
  if (id == nullptr || std::strcmp(id, kHostValueMessageId) != 0) return std::nullopt;
  vst3::IAttributeList* attributes = message->getAttributes();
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
