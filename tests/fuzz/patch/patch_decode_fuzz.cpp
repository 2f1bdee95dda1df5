// Any text: decoding never crashes, and a patch that reads is written to
// text that reads back to the same patch (unless the writer refuses a
// non-finite number that an out-of-range binary32 field read as infinity).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/synth/patch/patch_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto patch = decode_patch_json(text);
  if (!patch) {
    // Every refusal has its display text.
    if (fmt_patch_document_error(patch.error()).empty()) std::abort();
    return 0;
  }
  auto written = encode_patch_json(*patch);
  if (!written) {
    const auto* refusal = std::get_if<PatchDocumentError::Json>(&written.error().kind);
    if (refusal == nullptr || refusal->error.message() != kNonFiniteNumberRefused) std::abort();
    return 0;
  }
  auto again = decode_patch_json(*written);
  if (!again || !(*again == *patch)) std::abort();
  return 0;
}
