// Feeds arbitrary bytes to the preset header probe. No input may crash or
// leak, whatever its nesting depth; every refusal carries the reader's
// position; a header read from an object must read the same from the
// object that holds only its version. The skip without a depth limit must
// agree with the reader's own skip wherever that one is not stopped by its
// limit: the same end, or the same error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json/deep_skip.hpp"
#include "engine/files/preset_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  veltrane::json::Reader limited(text);
  veltrane::json::Reader unlimited(text);
  auto skipped = limited.skip_value();
  auto deep = veltrane::json::skip_value_at_any_depth(unlimited);
  if (skipped) {
    if (!deep || limited.offset() != unlimited.offset()) std::abort();
  } else if (skipped.error().kind() != veltrane::json::ErrorKind::RecursionLimitExceeded) {
    if (deep || deep.error().text() != skipped.error().text()) std::abort();
  }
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
