/*
 * Checks that text handed to the writer as a verbatim span comes out byte for byte, while the
 * writer still supplies the commas, line breaks and indents around it. The first test takes its
 * span from a Reader and puts it into indented and compact output; the second sends a long span
 * through a sink.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace veltrane::json {
namespace {

// A captured span goes back in exactly as read: its inner lines keep the
// indentation they had, whatever depth the writer is at.
TEST(VerbatimWriter, InsertsACapturedSpanWithoutReindenting) {
  // The double space and the unusual indent are deliberate: normal writing would change both.
  const std::string_view source = "{\"inner\": {\n  \"a\": [1,  2]\n}}";
  Reader reader(source);
  ASSERT_TRUE(reader.begin_object("an object").has_value());
  auto key = reader.next_key();
  ASSERT_TRUE(key.has_value() && key->has_value());
  auto span = reader.capture_raw();
  ASSERT_TRUE(span.has_value());
  const std::string captured(*span);
  // The span starts at the value's own brace, without the space after the colon.
  EXPECT_EQ(captured, "{\n  \"a\": [1,  2]\n}");

  std::string out;
  Writer writer(out);
  writer.begin_object();
  writer.key("first");
  writer.unsigned_integer(1);
  writer.key("nested");
  writer.verbatim(captured);
  writer.key("list");
  writer.begin_array();
  writer.verbatim("null");
  writer.verbatim("[ ]");
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(out,
            "{\n  \"first\": 1,\n  \"nested\": {\n  \"a\": [1,  2]\n},\n  \"list\": [\n"
            "    null,\n    [ ]\n  ]\n}");
  EXPECT_TRUE(check_syntax(out).has_value());

  std::string compact;
  Writer compact_writer(compact, WriterOptions{.compact = true});
  compact_writer.begin_array();
  compact_writer.verbatim(captured);
  compact_writer.verbatim("7");
  compact_writer.end_array();
  // Compact mode drops only the whitespace the writer would add; line breaks inside the span
  // remain.
  EXPECT_EQ(compact, "[{\n  \"a\": [1,  2]\n},7]");
}

// A span longer than one sink piece reaches the sink whole and in order.
TEST(VerbatimWriter, LongSpanThroughASinkKeepsOrder) {
  struct VerbatimCollectingSink final : WriterSink {
    std::string text;
    bool take(std::string_view piece) override {
      text.append(piece);
      return true;
    }
  };
  // With its quotes the string is two bytes longer than two sink pieces, so it cannot fit into
  // one.
  const std::string long_string = "\"" + std::string(Writer::kSinkPiece * 2, 'x') + "\"";
  VerbatimCollectingSink sink;
  std::string buffer;
  Writer writer(buffer, WriterOptions{}, &sink);
  writer.begin_array();
  writer.verbatim("1");
  writer.verbatim(long_string);
  writer.verbatim("2");
  writer.end_array();
  // Text may still wait in the buffer until this call, so the sink is compared only afterwards.
  writer.flush();
  EXPECT_EQ(sink.text, "[\n  1,\n  " + long_string + ",\n  2\n]");
}

}  // namespace
}  // namespace veltrane::json
