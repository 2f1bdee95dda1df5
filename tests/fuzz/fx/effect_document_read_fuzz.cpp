// Any text read as an effect document: reading never crashes, and a document
// that reads is written, and that text reads back to an equal document and
// writes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/fx/graph/effect_document_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::fx;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = read_effect_document_json(text);
  if (!document) {
    if (fmt_effect_graph_error(document.error()).empty()) std::abort();
    return 0;
  }
  auto written = write_effect_document_json(*document);
  if (!written) std::abort();
  auto again = read_effect_document_json(*written);
  if (!again || !(*again == *document)) std::abort();
  auto rewritten = write_effect_document_json(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
