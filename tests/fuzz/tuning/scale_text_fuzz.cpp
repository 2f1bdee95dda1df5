// Any bytes read as a Scala scale and as a keyboard map: reading never
// crashes, and whatever reads is written and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/synth/tuning/scale_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto scale = read_scala_scale(bytes)) {
    // A read description is trimmed and never starts with "!" (such a line is
    // a comment), but a carriage return inside it is kept and the writer
    // refuses it; nothing else may refuse a scale that read.
    auto text = write_scala_scale(*scale);
    if (!text) {
      if (scale->name.find('\r') == std::string::npos) std::abort();
      return 0;
    }
    auto again = parse_scala_scale_text(*text);
    if (!again || !(*again == *scale)) std::abort();
  }
  if (auto mapping = read_scala_keyboard_map(bytes)) {
    auto text = write_scala_keyboard_map(*mapping);
    if (!text) std::abort();
    auto again = parse_scala_keyboard_map_text(*text);
    if (!again || !(*again == *mapping)) std::abort();
  }
  return 0;
}
