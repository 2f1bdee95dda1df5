// Any bytes as a render-diagnostic answer: decoding never crashes, and a
// decoded snapshot is answered again and decodes to the same bytes, so the
// decoder accepts nothing the processor could not have written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::plugin::bridge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)render_diagnostic_request_recognise(bytes);
  auto decoded = render_diagnostic_payload_decode(bytes);
  if (!decoded) return 0;
  auto answer = render_diagnostic_answer(*decoded);
  if (!answer) std::abort();
  auto again = render_diagnostic_payload_decode(*answer);
  if (!again) std::abort();
  auto repeated = render_diagnostic_answer(*again);
  if (!repeated || *repeated != *answer) std::abort();
  return 0;
}
