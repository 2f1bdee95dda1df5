// The length-prefixed state framing through streams that move a byte per
// call, fail midway, end early or announce too much.
#include "app/plugin/processor/state_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

using test::vst3_host::MemoryStream;
using test::vst3_host::Ref;
using Operation = MemoryStream::Operation;

// The length is separate from the body so that a test can announce more than it delivers. Length 5
// gives the prefix 5, 0, 0, 0.
std::vector<std::uint8_t> framed(std::uint32_t length, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> bytes = {
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

TEST(StateStream, WritesLittleEndianLengthThenBodyOneBytePerCall) {
  const std::vector<std::uint8_t> body = {'{', '"', 'a', '"', '}'};
  Ref<MemoryStream> stream(new MemoryStream());
  stream->set_chunk_cap(1);
  ASSERT_EQ(state_stream_write(stream.get(), body), vst3::kResultOk);
  EXPECT_EQ(stream->bytes(), framed(5, body));
  // Four bytes of prefix and five of body at one byte per call make nine writes, so the writer has
  // to go on after each short write from where it stopped.
  EXPECT_EQ(stream->calls(Operation::kWrite), 9);

  Ref<MemoryStream> back(new MemoryStream(stream->bytes()));
  back->set_chunk_cap(1);
  const auto read = state_stream_read(back.get());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, body);
}

TEST(StateStream, WriteRefusals) {
  EXPECT_EQ(state_stream_write(nullptr, {}), vst3::kInvalidArgument);
  // Whichever code the stream fails with, the writer reports kResultFalse; kInvalidArgument is its
  // answer to a null stream.
  for (const vst3::tresult failure : {vst3::kResultFalse, vst3::kInvalidArgument}) {
    Ref<MemoryStream> stream(new MemoryStream());
    stream->set_chunk_cap(2);
    // At two bytes per call, writes 1 and 2 carry the prefix and write 3 is the first of the body.
    // That is why exactly four bytes are in the stream afterwards: nothing is taken back.
    stream->fail_call(Operation::kWrite, 3, failure);  // inside the body
    const std::vector<std::uint8_t> body(10, 'x');
    EXPECT_EQ(state_stream_write(stream.get(), body), vst3::kResultFalse);
    EXPECT_EQ(stream->bytes().size(), 4u);  // what was written stays
  }
}

TEST(StateStream, ReadRefusals) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // Counts read calls from 1. At one byte per call, reads 1 to 4 bring the prefix, so the
    // failures at 3 and 4 both strike before the length is complete.
    int failing_read;  // 0: none
    vst3::tresult failure;
    bool ok;
  };
  const std::vector<std::uint8_t> body = {'a', 'b', 'c'};
  // A length of 0 is a valid document with no bytes, which differs from a failed read. The short
  // prefix ends after two of four bytes, and the short body announces 4 bytes but holds 3, so the
  // end of the stream must count as a failure and not as a shorter document.
  const Case cases[] = {
      {"whole", framed(3, body), 0, vst3::kResultOk, true},
      {"empty document", framed(0, {}), 0, vst3::kResultOk, true},
      {"short prefix", {3, 0}, 0, vst3::kResultOk, false},
      {"short body (read at the end gives 0 bytes)", framed(4, body), 0, vst3::kResultOk, false},
      {"length over the limit", framed(0x4200001, body), 0, vst3::kResultOk, false},
      {"host says false midway", framed(3, body), 3, vst3::kResultFalse, false},
      {"host fails midway", framed(3, body), 4, vst3::kInvalidArgument, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<MemoryStream> stream(new MemoryStream(c.bytes));
    stream->set_chunk_cap(1);
    if (c.failing_read > 0) stream->fail_call(Operation::kRead, c.failing_read, c.failure);
    const auto read = state_stream_read(stream.get());
    EXPECT_EQ(read.has_value(), c.ok);
    if (read && c.ok) {
      // The expected document is everything after the four prefix bytes; for the empty one both
      // sides are empty vectors.
      EXPECT_EQ(*read, std::vector<std::uint8_t>(c.bytes.begin() + 4, c.bytes.end()));
    }
  }
  EXPECT_FALSE(state_stream_read(nullptr).has_value());
}

// A length up to the limit is believed only as far as the stream holds it:
// a few bytes under the longest length cost no more than a block, and the
// longest document is read whole.
TEST(StateStream, ReadHoldsOnlyWhatTheStreamDelivers) {
  const std::vector<std::uint8_t> body = {'a', 'b', 'c'};
  {
    Ref<MemoryStream> stream(new MemoryStream(framed(kMaxStateStreamBytes, body)));
    // Starts after the stream has been built, so the stream's own copy of the bytes isn't charged
    // to the reader.
    test::AllocationCounter counter;
    EXPECT_FALSE(state_stream_read(stream.get()).has_value());
    // The limit is 1 MiB, or 1048576 bytes. Reserving the whole announced length in advance would
    // break it, so the buffer has to grow with what really arrives.
    EXPECT_LT(counter.bytes_allocated(), std::size_t{1} << 20);
  }
  std::vector<std::uint8_t> longest(kMaxStateStreamBytes, 'x');
  // A last byte unlike the rest shows whether the end of the document arrived in its place; with
  // equal bytes throughout, a wrong tail could pass unnoticed.
  longest.back() = 'y';
  Ref<MemoryStream> stream(new MemoryStream(framed(kMaxStateStreamBytes, longest)));
  const auto read = state_stream_read(stream.get());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), longest.size());
  EXPECT_TRUE(*read == longest);
}

}  // namespace
}  // namespace veltrane::plugin
