// Any text: decoding a host state never crashes, every refusal has its
// text, and a state that reads and validates is written to text that reads
// back to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/synth_host/host_state/state_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth_host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = host_state_decode_json(text);
  if (!state) {
    if (host_error_text(state.error()).empty()) std::abort();
    return 0;
  }
  auto written = host_state_encode_json(*state);
  if (!written) std::abort();
  auto again = host_state_decode_json(*written);
  if (!again || !(*again == *state)) std::abort();
  return 0;
}
