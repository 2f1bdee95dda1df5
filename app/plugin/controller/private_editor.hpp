// The controller's private interface for an embedding host that talks to the
// processor the way the editor does: submit a request payload, re-drive it,
// take the response. A ticket is three non-zero 64-bit words.
#pragma once

#include <cstdint>

#include "platform/vst3/funknown.hpp"

namespace veltrane::plugin {

// 1 to 0x8800000 bytes per request or response.
inline constexpr std::uint32_t kMaxEditorPayloadBytes = 0x8800000;
inline constexpr int kEditorTicketWords = 3;

class IPrivateEditor : public vst3::FUnknown {
 public:
  virtual vst3::tresult submitRequest(const void* payload, vst3::uint32 size,
                                      vst3::uint64* ticket) = 0;
  virtual vst3::tresult takeResponse(const vst3::uint64* ticket, void* buffer, vst3::uint32 size,
                                     vst3::uint32* required) = 0;
  virtual vst3::tresult pollRequest(const vst3::uint64* ticket) = 0;
};

}  // namespace veltrane::plugin
