// Any bytes as a bridge envelope: decoding either refuses with the one
// transport text or gives a frame whose encoding decodes to the same frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/plugin/bridge/codec/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::plugin::bridge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto frame = bridge_envelope_decode(bytes);
  if (!frame) return 0;
  auto encoded = bridge_envelope_encode(*frame);
  if (!encoded) std::abort();
  auto again = bridge_envelope_decode(*encoded);
  if (!again || !(*again == *frame)) std::abort();
  return 0;
}
