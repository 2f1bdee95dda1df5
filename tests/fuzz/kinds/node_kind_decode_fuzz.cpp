// Any text read as a node kind: reading never crashes, and a kind that reads
// is written in the document layout and reads back to the same kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/synth/kinds/node_kind_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto kind = read_node_kind_json(text);
  if (!kind) {
    if (!kind.error().position().has_value()) std::abort();
    return 0;
  }
  const std::string written = write_node_kind_json(*kind);
  auto again = read_node_kind_json(written);
  if (!again || !(*again == *kind)) std::abort();
  return 0;
}
