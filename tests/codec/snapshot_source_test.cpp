#include "core/codec/source/snapshot_source.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace veltrane::codec {
namespace {

// Bytes that grow by `growth` each time they are read, like a file being
// appended to while it is decoded.
class GrowingBytes final : public SnapshotBytes {
 public:
  explicit GrowingBytes(std::string bytes, std::size_t growth = 0)
      : bytes_(std::move(bytes)), growth_(growth) {}
  tl::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                     std::span<std::byte> buffer) override {
    ++reads;
    std::size_t count = 0;
    if (offset < bytes_.size()) {
      count = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
      std::memcpy(buffer.data(), bytes_.data() + offset, count);
    }
    bytes_.append(growth_, 'G');
    return count;
  }
  int reads = 0;

 private:
  std::string bytes_;
  std::size_t growth_;
};

std::string read_all(SnapshotSource& source, std::size_t chunk) {
  std::string out;
  std::vector<std::byte> buffer(chunk);
  while (true) {
    auto got = source.read(buffer);
    EXPECT_TRUE(got);
    if (!got || *got == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

TEST(SnapshotSource, ReadsStopAtTheOpeningLengthWhileTheBytesGrow) {
  GrowingBytes bytes("0123456789", 100);
  SnapshotSource source(bytes, 10);
  EXPECT_EQ(read_all(source, 3), "0123456789");
  EXPECT_EQ(source.position(), 10u);
  std::vector<std::byte> empty;
  EXPECT_EQ(*source.read(empty), 0u);
}

TEST(SnapshotSource, CorrectionReplacesItsBytesInEveryReadThatCoversThem) {
  // Every chunking, so the four corrected bytes are split across reads.
  for (std::size_t chunk = 1; chunk <= 12; ++chunk) {
    GrowingBytes bytes("abcdefghijkl");
    SnapshotSource source(bytes, 12);
    source.set_correction(
        SizeCorrection{4, {std::byte{'W'}, std::byte{'X'}, std::byte{'Y'}, std::byte{'Z'}}});
    EXPECT_EQ(read_all(source, chunk), "abcdWXYZijkl") << chunk;
  }
  // A correction at the snapshot's end only covers what is inside it.
  GrowingBytes bytes("abcdef");
  SnapshotSource source(bytes, 6);
  source.set_correction(
      SizeCorrection{4, {std::byte{'W'}, std::byte{'X'}, std::byte{'Y'}, std::byte{'Z'}}});
  EXPECT_EQ(read_all(source, 4), "abcdWX");
}

TEST(SnapshotSource, SeeksStayInsideTheSnapshot) {
  GrowingBytes bytes("0123456789");
  SnapshotSource source(bytes, 10);
  struct Case {
    std::int64_t offset;
    SeekFrom from;
    std::int64_t expected;  // -1: refused
  };
  const Case cases[] = {
      {4, SeekFrom::Start, 4},        {10, SeekFrom::Start, 10}, {11, SeekFrom::Start, -1},
      {-1, SeekFrom::Start, -1},      {0, SeekFrom::End, 10},    {-10, SeekFrom::End, 0},
      {-11, SeekFrom::End, -1},       {1, SeekFrom::End, -1},    {INT64_MIN, SeekFrom::End, -1},
      {INT64_MAX, SeekFrom::End, -1}, {2, SeekFrom::Current, 6}, {-7, SeekFrom::Current, -1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(source.seek(4, SeekFrom::Start));
    const auto target = source.seek(c.offset, c.from);
    if (c.expected < 0) {
      ASSERT_FALSE(target) << c.offset;
      EXPECT_EQ(target.error().message(), kSnapshotSeekText);
      EXPECT_EQ(pcm::fmt_audio_codec_error({pcm::CodecIoError{target.error()}}),
                "io error: audio decoder attempted to seek outside the inspected file snapshot");
      EXPECT_EQ(source.position(), 4u);
    } else {
      ASSERT_TRUE(target) << c.offset;
      EXPECT_EQ(*target, static_cast<std::uint64_t>(c.expected));
    }
  }
}

// --- AIFF inspection over bytes built here -------------------------------

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string chunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string out = id + be32(static_cast<std::uint32_t>(body.size())) + body;
  if (pad && body.size() % 2 == 1) out += '\0';
  return out;
}
std::string form(const std::string& chunks, const char* kind = "AIFF", int size_delta = 0) {
  return "FORM" + be32(static_cast<std::uint32_t>(4 + chunks.size() + size_delta)) + kind + chunks;
}
const std::string kCommon = chunk("COMM", std::string(18, '\1'));
const std::string kSound = chunk("SSND", std::string(8, '\0') + "abcd");

std::string inspect(const std::string& file) {
  GrowingBytes bytes(file);
  SnapshotSource source(bytes, file.size());
  const auto result = inspect_aiff(source);
  if (!result) return pcm::fmt_audio_codec_error(result.error());
  EXPECT_EQ(source.position(), 0u);
  if (!*result) return "none";
  std::string text = std::to_string((*result)->position) + ":";
  for (std::byte b : (*result)->bytes) text += std::to_string(std::to_integer<int>(b)) + ",";
  return text;
}

TEST(AiffInspection, LayoutsAndTheirOutcome) {
  const std::string bad = "decode failed: invalid or truncated AIFF chunk";
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", form(kCommon + kSound), "42:0,0,0,4,"},
      {"aiff-c", form(kCommon + kSound, "AIFC"), "42:0,0,0,4,"},
      {"odd chunk padded", form(chunk("ANNO", "abc") + kCommon + kSound), "54:0,0,0,4,"},
      {"short COMM skipped then refused", form(chunk("COMM", "1234") + kSound), bad},
      {"FORM size beyond the file", form(kCommon + kSound, "AIFF", 1), bad},
      {"FORM size 11", "FORM" + be32(11) + "AIFF" + std::string(20, '\0'), bad},
      {"SSND shorter than 8", form(kCommon + chunk("SSND", "1234567")), bad},
      {"COMM after SSND", form(kSound + kCommon), bad},
      {"no SSND", form(kCommon + chunk("ANNO", "ab")), bad},
      {"chunk beyond FORM", form(kCommon + "SSND" + be32(100) + std::string(8, '\0')), bad},
      {"odd chunk without its pad", form(chunk("ANNO", "abc", false) + kCommon + kSound), bad},
      {"truncated header", "FORM" + be32(4) + "AIFF", bad},
      {"not AIFF", "RIFF" + be32(4) + "WAVE", "none"},
      {"shorter than a header", "FORM", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inspect(c.file), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::codec
