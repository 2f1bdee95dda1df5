// The variation request reader, both written forms.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/sound/variation/variation_request.hpp"
#include "tests/fuzz/sound/variation_readers_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::sound;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool compact : {true, false}) {
    check_reader_round_trip(
        bytes, [](std::string_view text) { return decode_variation_request_json(text); },
        [compact](const VariationRequest& request) {
          return encode_variation_request_json(request, compact);
        },
        [](const VariationRequest& request) {
          // The request reader takes a number beyond binary32 as an infinity,
          // which the request check refuses later and the writer writes as null.
          if (!std::isfinite(request.amount)) return false;
          for (const VariationTarget& target : request.targets) {
            if (!std::isfinite(target.minimum) || !std::isfinite(target.maximum)) return false;
          }
          return true;
        });
  }
  return 0;
}
