// Feeds arbitrary bytes to the spectral import reader. No input may crash
// or leak; every refusal carries the reader's position; frames that read
// must read again, bit for bit, from the compact text written from them.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/files/spectral_import_json.hpp"

namespace {

bool append_float(std::string& out, float value) {
  if (!std::isfinite(value)) return false;
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
  return true;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto frames = read_spectral_import_json(text);
  if (!frames) {
    if (!frames.error().position()) std::abort();
    return 0;
  }
  std::string again = "[";
  for (std::size_t m = 0; m < frames->size(); ++m) {
    again += m == 0 ? "[" : ",[";
    const auto& frame = (*frames)[m];
    for (std::size_t j = 0; j < frame.size(); ++j) {
      again += j == 0 ? "{\"ratio\":" : ",{\"ratio\":";
      // A number beyond the binary32 range reads as infinity, which JSON
      // cannot write back.
      if (!append_float(again, frame[j].ratio)) return 0;
      again += ",\"level\":";
      if (!append_float(again, frame[j].level)) return 0;
      again += ",\"phase\":";
      if (!append_float(again, frame[j].phase)) return 0;
      again += "}";
    }
    again += "]";
  }
  again += "]";
  auto reread = read_spectral_import_json(again);
  if (!reread || reread->size() != frames->size()) std::abort();
  for (std::size_t m = 0; m < frames->size(); ++m) {
    const auto& frame = (*frames)[m];
    const auto& copy = (*reread)[m];
    if (copy.size() != frame.size()) std::abort();
    for (std::size_t j = 0; j < frame.size(); ++j) {
      if (!same_bits(copy[j].ratio, frame[j].ratio) || !same_bits(copy[j].level, frame[j].level) ||
          !same_bits(copy[j].phase, frame[j].phase)) {
        std::abort();
      }
    }
  }
  return 0;
}
