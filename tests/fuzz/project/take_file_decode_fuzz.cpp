// Any bytes as a performance take file: reading never crashes, and a take
// that reads is written back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/project/take/take_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::span<const std::uint8_t> input(data, size);
  const auto take = decode_performance_file(input);
  if (!take) {
    if (fmt_recording_error(take.error()).empty()) std::abort();
    return 0;
  }
  const auto bytes = encode_performance_file(*take);
  if (!bytes || bytes->size() != size || !std::equal(bytes->begin(), bytes->end(), data)) {
    std::abort();
  }
  return 0;
}
