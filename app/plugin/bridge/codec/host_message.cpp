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

}  // namespace veltrane::plugin::bridge
