// Streaming SHA-256 over any split of the input equals the one-shot digest.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/digest/sha256.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::digest;
  std::span<const std::uint8_t> bytes(data, size);
  const Sha256Digest whole = sha256(bytes);
  // The first byte picks the split point.
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  Sha256 hash;
  hash.update(bytes.first(split));
  hash.update(bytes.subspan(split));
  if (hash.finish() != whole) std::abort();
  return 0;
}
