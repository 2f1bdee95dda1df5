// Hands the compressed CJK font linked beside this file to the text layer
// while the program starts.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/ui/text/cjk_font.hpp"

extern "C" {
extern const unsigned char vt_kit_cjk_font_begin[];
extern const unsigned char vt_kit_cjk_font_end[];
}

namespace {

const bool kBuiltInCjkFontGiven = [] {
  veltrane::kit::set_built_in_cjk_font(
      {reinterpret_cast<const std::uint8_t*>(vt_kit_cjk_font_begin),
       static_cast<std::size_t>(vt_kit_cjk_font_end - vt_kit_cjk_font_begin)});
  return true;
}();

}  // namespace
