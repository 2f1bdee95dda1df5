// Any bytes as a host's state stream, read by the framing both state
// streams share: the first byte sets how many bytes the stream moves per
// call, the second which call misbehaves and how, the rest is the stream.
// A document is read exactly when the stream frames one and behaved, it is
// the framed bytes and nothing past them is read; writing it back gives the
// same frame, unless a call misbehaved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/plugin/processor/state_stream.hpp"
#include "tests/fuzz/plugin/fuzz_host.hpp"

namespace {

using namespace veltrane;
using fuzz_host::ByteStream;
using fuzz_host::Misbehaviour;

void configure(ByteStream& stream, std::uint8_t cap, std::uint8_t script) {
  stream.set_chunk_cap(cap % 16);
  stream.script(script & 0x1F, static_cast<Misbehaviour>(script >> 5 & 3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t cap = data[0];
  const std::uint8_t script = data[1];
  const std::vector<std::uint8_t> bytes(data + 2, data + size);

  ByteStream stream(bytes);
  configure(stream, cap, script);
  const auto read = plugin::state_stream_read(&stream);

  std::uint64_t length = 0;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
    length |= std::uint64_t{bytes[i]} << 8 * i;
  const bool framed =
      bytes.size() >= 4 && length <= plugin::kMaxStateStreamBytes && bytes.size() - 4 >= length;
  if (read.has_value() != (framed && !stream.misbehaved())) std::abort();
  if (!read) return 0;
  if (read->size() != length || stream.position() != 4 + length ||
      !std::equal(read->begin(), read->end(), bytes.begin() + 4)) {
    std::abort();
  }

  ByteStream written;
  configure(written, cap, script);
  const vst3::tresult result = plugin::state_stream_write(&written, *read);
  if ((result == vst3::kResultOk) == written.misbehaved()) std::abort();
  if (result == vst3::kResultOk &&
      !std::equal(written.bytes().begin(), written.bytes().end(), bytes.begin(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(4 + length))) {
    std::abort();
  }
  if (result != vst3::kResultOk && result != vst3::kResultFalse) std::abort();
  return 0;
}
