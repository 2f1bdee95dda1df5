// The JSON writer: fills one growing buffer in the document layout (two
// spaces per level, one entry per line, "{}" and "[]" when empty) or in the
// compact layout (no white space at all), with the string escapes and number
// layout of the document rules. Not for the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/number_text.hpp"

namespace veltrane::json {

class Value;

struct WriterOptions {
  // No line breaks, no indentation, nothing after ":" and ",".
  bool compact = false;
  NumberLayout numbers{};
};

// Takes the text in pieces as it is written, so that a document can be
// measured without holding all of it. Returns false to take no more; the
// writer then drops what it writes.
class WriterSink {
 public:
  virtual ~WriterSink() = default;
  virtual bool take(std::string_view piece) = 0;
};

class Writer {
 public:
  // Appends to `out`.
  explicit Writer(std::string& out, WriterOptions options = {}) : out_(out), options_(options) {}
  // Uses `buffer` for pieces of about kSinkPiece bytes handed to `sink`;
  // `flush` hands over the rest.
  Writer(std::string& buffer, WriterOptions options, WriterSink* sink)
      : out_(buffer), options_(options), sink_(sink) {}
  static constexpr std::size_t kSinkPiece = 65536;
  void flush();

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  // Shortest form that reads back to the same value of its width; null when
  // not finite.
  void binary32(float value);
  void binary64(double value);
  void string(std::string_view text);
  // A generic value, numbers of kFloat written as binary64.
  void value(const Value& value);
  // One complete value given as text (a span captured by the reader, or a
  // nested document written elsewhere), inserted byte for byte: its lines
  // keep their own indentation. The caller vouches that it is one value.
  void verbatim(std::string_view text);

  void begin_object();
  // Starts an entry of the open object: the key, then ": "; the value follows.
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();
  // A nested document that keeps its own number layout switches to it for
  // its values and back.
  const NumberLayout& number_layout() const noexcept { return options_.numbers; }
  void set_number_layout(const NumberLayout& numbers) noexcept { options_.numbers = numbers; }

 private:
  void before_value();
  void newline_indent();

  void hand_over_full_piece() {
    if (sink_ != nullptr && out_.size() >= kSinkPiece) flush();
  }

  std::string& out_;
  WriterOptions options_;
  WriterSink* sink_ = nullptr;
  bool sink_stopped_ = false;
  // One entry per open container: whether it has an entry yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

// Appends `text` in double quotes with the document escapes.
void append_string(std::string& out, std::string_view text);

// The whole value in the document layout (or as the options say).
std::string write_value(const Value& value, WriterOptions options = {});

}  // namespace veltrane::json
