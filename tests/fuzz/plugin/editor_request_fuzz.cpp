// Any bytes as an editor request payload: a decoded request re-encodes at a
// version no higher than the one it came with, and decodes again; the
// classifier agrees with the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/editor_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::plugin::bridge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = editor_request_decode(bytes);
  auto classified = editor_request_classify(bytes);
  if (!decoded) {
    if (classified) std::abort();
    return 0;
  }
  auto encoded = editor_request_encode(decoded->request);
  if (!encoded) return 0;  // an oversized selection is refused on writing
  auto again = editor_request_decode(*encoded);
  if (!again || again->version > decoded->version ||
      again->request.kind.index() != decoded->request.kind.index()) {
    std::abort();
  }
  return 0;
}
