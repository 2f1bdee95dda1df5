// Any bytes as a live-signal answer: decoding never crashes, and a snapshot
// it accepts is coherent, writes back within the size limit and reads again
// as the same snapshot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/plugin/bridge/codec/observation_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::plugin::bridge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = observation_response_decode(bytes);
  if (!decoded) return 0;
  if (!observation_snapshot_validate(*decoded)) std::abort();
  auto encoded = observation_response_encode(*decoded);
  if (!encoded) std::abort();
  auto again = observation_response_decode(*encoded);
  if (!again || !(*again == *decoded)) std::abort();
  // Also as a request: whatever it is, recognising it never crashes.
  (void)observation_request_recognise(bytes);
  return 0;
}
