// Any bytes as the built-in compressed CJK font, with no file to find: the
// loader either refuses them (empty data) or returns at most the cap's
// worth of bytes that carry a font signature.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kit/ui/text/cjk_font.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veltrane::kit::CjkFontSearch search;
  search.built_in = std::span<const std::uint8_t>(data, size);
  search.max_bytes = std::size_t{1} << 20;
  const auto bytes = veltrane::kit::load_cjk_font(search);
  if (bytes.empty()) return 0;
  check(bytes.size() <= search.max_bytes);
  check(!veltrane::ui::font_signature_error(bytes).has_value());
  return 0;
}
