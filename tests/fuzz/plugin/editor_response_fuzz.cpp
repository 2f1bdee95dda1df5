// Any bytes as an editor result payload: decoding the wire and decoding the
// outcome never crash, a decoded result re-encodes and decodes again, and an
// outcome is only ever built from a payload the wire decoder accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/editor_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::plugin::bridge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = editor_response_decode(bytes);
  auto outcome = editor_outcome_decode(bytes);
  if (!decoded) {
    if (outcome) std::abort();
    return 0;
  }
  auto encoded = editor_response_encode(decoded->result);
  // Between the encoder's limit and the envelope's, a payload decodes but is
  // never written.
  if (!encoded) {
    if (size <= kEditorPayloadLimit) std::abort();
    return 0;
  }
  auto again = editor_response_decode(*encoded);
  if (!again || again->result.kind.index() != decoded->result.kind.index()) std::abort();
  return 0;
}
