// Feeds arbitrary bytes to the preset header probe. No input may crash or
// leak, whatever its nesting depth; every refusal carries the reader's
// position; a header read from an object must read the same from the
// object that holds only its version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/files/preset_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto header = read_preset_header(text);
  if (!header) {
    if (!header.error().position()) std::abort();
    return 0;
  }
  const std::string alone =
      header->version ? "{\"version\":" + std::to_string(*header->version) + "}" : "{}";
  auto again = read_preset_header(alone);
  if (!again || *again != *header) std::abort();
  return 0;
}
