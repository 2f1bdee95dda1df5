// Any bytes read as one engine command record: reading never crashes, and a
// command that reads is written back to exactly the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/synth/engine/commands/engine_command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::synth;
  const std::span<const std::uint8_t> input(data, size);
  DocumentCursor cursor(input);
  auto command = read_engine_command(cursor);
  if (!command) return 0;
  const std::size_t consumed = size - cursor.remaining();
  DocumentBuffer out;
  if (!write_engine_command(*command, out)) std::abort();
  if (out.size() != consumed || std::memcmp(out.bytes().data(), data, consumed) != 0) std::abort();
  return 0;
}
