// The output scope's record: exact bytes, what a reading of the scope
// becomes, and the rules its reader applies.
#include "app/plugin/bridge/codec/scope_frame_wire.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrane::plugin::bridge {
namespace {

// 8 rows of 32 numbers, all 0 except row 0's first, which is `first`.
std::string scope_rows_text(const std::string& first, std::size_t row_count = 8,
                            std::size_t row_length = 32) {
  // No spaces go in, because the golden test compares this text byte for byte with the compact
  // writer's output. For example, first "7" with 2 rows of 2 gives [[7,0],[0,0]].
  std::string text = "[";
  for (std::size_t row = 0; row < row_count; ++row) {
    text += row == 0 ? "[" : ",[";
    for (std::size_t i = 0; i < row_length; ++i) {
      if (i != 0) text += ",";
      text += row == 0 && i == 0 ? first : "0";
    }
    text += "]";
  }
  return text + "]";
}

// The wrapper is fixed at connected and 3 dropped, the same values scope_golden() holds, so the
// two must change together.
std::string scope_frame_text(const std::string& frame_fields) {
  return R"({"connected":true,"dropped":3,"frame":{)" + frame_fields + "}}";
}

// Key order matters here: the writer's output is compared with this text as a string, not as
// parsed JSON.
std::string scope_golden_fields() {
  return R"("generation":2,"sequence":5,"sample_rate_hz":44100,"stride":1,"first_frame":512,"left":)" +
         scope_rows_text("1065353216") + R"(,"right":)" + scope_rows_text("3212836864");
}

ScopeWire scope_golden() {
  ScopeFrameWire frame{2, 5, 44100, 1, 512, {}, {}};
  frame.left[0][0] = 1065353216;   // 1.0f
  // The same bits as 1.0f plus the sign bit: 1065353216 + 2147483648 = 3212836864.
  frame.right[0][0] = 3212836864;  // -1.0f
  return ScopeWire{true, 3, frame};
}

std::string scope_written(const ScopeWire& scope) {
  std::string text;
  json::Writer writer(text, json::WriterOptions{.compact = true});
  scope_wire_write(writer, scope);
  writer.flush();
  return text;
}

// Gives a value only if the record is accepted and the reader also finishes, so a partly filled
// scope never reaches a test.
std::optional<ScopeWire> scope_read(std::string_view text) {
  json::Reader reader(text);
  ScopeWire scope;
  if (!scope_wire_read(reader, scope) || !reader.finish()) return std::nullopt;
  return scope;
}

TEST(ScopeFrameWire, GoldenRecordBothWays) {
  EXPECT_EQ(scope_written(scope_golden()), scope_frame_text(scope_golden_fields()));
  EXPECT_EQ(scope_read(scope_frame_text(scope_golden_fields())), scope_golden());
  // The largest 64-bit count, 2^64 - 1. A double would round it to 2^64, so the round trip holds
  // only if the number stays an integer throughout.
  const ScopeWire stopped{false, 18446744073709551615u, std::nullopt};
  EXPECT_EQ(scope_written(stopped),
            R"({"connected":false,"dropped":18446744073709551615,"frame":null})");
  EXPECT_EQ(scope_read(scope_written(stopped)), stopped);
  // A missing frame reads as none.
  EXPECT_EQ(scope_read(R"({"dropped":0,"connected":true})"), (ScopeWire{true, 0, std::nullopt}));
}

TEST(ScopeFrameWire, ReadingsBecomeRowsOfBitPatterns) {
  audio_device::ScopeReading reading;
  reading.has_snapshot = true;
  reading.active = true;
  reading.dropped_snapshots = 1;
  reading.latest.left[0] = 1.0f;
  // The reading is flat and the record has rows of 32, so index 33 lands at row 1, column 1, and
  // 255 (7 * 32 + 31) in the last cell.
  reading.latest.left[33] = -1.0f;
  reading.latest.right[255] = std::nanf("");
  reading.latest.generation = 2;
  reading.latest.sequence = 7;
  reading.latest.start_frame = 1792;
  reading.latest.sample_rate = 48000;
  const ScopeWire scope = scope_wire_from_reading(reading);
  ASSERT_TRUE(scope.frame);
  EXPECT_EQ(scope.frame->left[0][0], 1065353216u);
  EXPECT_EQ(scope.frame->left[1][1], 3212836864u);
  // Compared as bits because a NaN never equals itself as a float; integer cells also let the
  // whole-record comparison below succeed.
  EXPECT_EQ(scope.frame->right[7][31], std::bit_cast<std::uint32_t>(std::nanf("")));
  EXPECT_EQ(scope.frame->first_frame, 1792u);
  EXPECT_EQ(scope.frame->stride, 1u);
  EXPECT_EQ(scope_read(scope_written(scope)), scope);

  // has_snapshot is still true here, so this shows that an inactive reading yields no frame by
  // itself, while its dropped count is kept.
  reading.active = false;
  EXPECT_EQ(scope_wire_from_reading(reading), (ScopeWire{false, 1, std::nullopt}));
  reading.active = true;
  reading.has_snapshot = false;
  EXPECT_EQ(scope_wire_from_reading(reading), (ScopeWire{true, 1, std::nullopt}));
}

TEST(ScopeFrameWire, BrokenRecordsAreRefused) {
  const std::string golden = scope_golden_fields();
  // Replaces only the first match, so swapping the "1065353216" rows changes the left channel
  // alone. The text in from must occur in the golden fields: otherwise find returns npos and
  // replace throws std::out_of_range.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string fields = golden;
    fields.replace(fields.find(from), from.size(), to);
    return scope_frame_text(fields);
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a frame while disconnected", R"({"connected":false,"dropped":3,"frame":{)" + golden + "}}"},
      {"generation 0", with(R"("generation":2)", R"("generation":0)")},
      {"sequence 0", with(R"("sequence":5)", R"("sequence":0)")},
      {"rate 7999", with("44100", "7999")},
      {"rate 384001", with("44100", "384001")},
      {"stride 2", with(R"("stride":1)", R"("stride":2)")},
      {"a row of 31", with(scope_rows_text("1065353216"), scope_rows_text("1065353216", 8, 31))},
      {"a row of 33", with(scope_rows_text("1065353216"), scope_rows_text("1065353216", 8, 33))},
      {"7 rows", with(scope_rows_text("1065353216"), scope_rows_text("1065353216", 7))},
      {"a sample beyond 32 bits", with("1065353216", "4294967296")},
      {"an unknown key", with(R"("stride":1)", R"("stride":1,"layout":1)")},
      {"a repeated key", with(R"("stride":1)", R"("stride":1,"stride":1)")},
      {"a missing key", with(R"("stride":1,)", "")},
  };
  for (const auto& c : cases) EXPECT_FALSE(scope_read(c.text)) << c.what;
  // With the refused 7999 and 384001 above, these two pin the accepted rates to 8000 through
  // 384000, both ends included.
  EXPECT_TRUE(scope_read(with("44100", "384000")));
  EXPECT_TRUE(scope_read(with("44100", "8000")));
}

}  // namespace
}  // namespace veltrane::plugin::bridge
