// Any bytes read as one nested control entry: reading never crashes, and an
// entry that reads is written back to exactly the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/synth/instruments/settings/settings_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::span<const std::uint8_t> input(data, size);
  DocumentCursor cursor(input);
  auto entry = read_nested_control_entry(cursor);
  if (!entry) return 0;
  const std::size_t consumed = size - cursor.remaining();
  DocumentBuffer out;
  if (!write_nested_control_entry(*entry, out)) std::abort();
  if (out.size() != consumed || std::memcmp(out.bytes().data(), data, consumed) != 0) std::abort();
  return 0;
}
