/*
 * Turns a sequence of calls into JSON text, placing the commas, line breaks and indentation
 * itself. Each value first passes through before_value(), which uses open_, one flag per open
 * container, and after_key_ to decide which separator is due. Begin and end calls must therefore
 * pair up, and inside an object every value needs a key() before it. With a sink, full pieces
 * leave the buffer between tokens, and the caller must call flush() at the end to deliver the
 * remainder.
 */
#include "core/json/writer.hpp"

#include <charconv>

#include "core/json/number_text.hpp"
#include "core/json/value.hpp"

namespace veltrane::json {

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so bytes from 0x80 up compare above 0x20 and pass through unchanged where char is
    // signed.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // Clean bytes are copied in runs. For a, line feed, b: at i = 1 this appends "a", run becomes
    // 2, and the append after the loop adds "b".
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void Writer::newline_indent() {
  if (options_.compact) return;
  out_.push_back('\n');
  out_.append(open_.size() * 2, ' ');
}

void Writer::flush() {
  // Without a sink the string is the caller's result and must not be cleared.
  if (sink_ == nullptr) return;
  if (!sink_stopped_ && !out_.empty()) sink_stopped_ = !sink_->take(out_);
  // Cleared even after the sink has refused, so dropped output does not pile up in memory.
  out_.clear();
}

void Writer::before_value() {
  hand_over_full_piece();
  // key() has already written the comma, indentation and colon, so the value follows directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // An array element (the top-level value has no container).
  if (open_.empty()) return;
  // The flag is false for the first element only: [1,2] writes no comma before 1 and one before 2.
  if (open_.back()) out_.push_back(',');
  open_.back() = true;
  newline_indent();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  // 24 bytes are enough: the longest 64-bit result, with or without a sign, has 20 characters, so
  // to_chars cannot run out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void Writer::signed_integer(std::int64_t value) {
  before_value();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void Writer::binary32(float value) {
  before_value();
  append_binary32(out_, value, options_.numbers);
}

void Writer::binary64(double value) {
  before_value();
  append_binary64(out_, value, options_.numbers);
}

void Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
}

void Writer::verbatim(std::string_view text) {
  before_value();
  // A long span goes to the sink as it is instead of through the buffer.
  if (sink_ != nullptr && text.size() >= kSinkPiece) {
    // The buffer holds earlier text, including this value's separator, and has to reach the sink
    // first. That flush may itself be refused, hence the check that follows.
    flush();
    if (!sink_stopped_) sink_stopped_ = !sink_->take(text);
    return;
  }
  out_.append(text);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back(false);
}

void Writer::key(std::string_view key) {
  hand_over_full_piece();
  // Needs an open object; back() on an empty open_ is undefined.
  if (open_.back()) out_.push_back(',');
  open_.back() = true;
  newline_indent();
  append_string(out_, key);
  if (options_.compact) {
    out_.push_back(':');
  } else {
    out_ += ": ";
  }
  after_key_ = true;
}

void Writer::end_object() {
  const bool had_entries = open_.back();
  // Popped before indenting, so the closing brace lines up with the outer level. An entry-less
  // object skips the line break and stays "{}".
  open_.pop_back();
  if (had_entries) newline_indent();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back(false);
}

void Writer::end_array() {
  const bool had_entries = open_.back();
  open_.pop_back();
  if (had_entries) newline_indent();
  out_.push_back(']');
}

// Recurses once per nesting level. The parameter hides the method's name, hence this->value below.
void Writer::value(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      null();
      break;
    case Value::Type::Boolean:
      boolean(value.as_bool());
      break;
    case Value::Type::Unsigned:
      unsigned_integer(value.as_unsigned());
      break;
    case Value::Type::Signed:
      signed_integer(value.as_signed());
      break;
    case Value::Type::Float:
      binary64(value.as_float());
      break;
    case Value::Type::String:
      string(value.as_string());
      break;
    case Value::Type::Array:
      begin_array();
      for (const Value& item : value.items()) this->value(item);
      end_array();
      break;
    case Value::Type::Object:
      begin_object();
      for (const Member& member : value.members()) {
        key(member.key.as_string());
        this->value(member.value);
      }
      end_object();
      break;
  }
}

std::string write_value(const Value& value, WriterOptions options) {
  std::string out;
  // Built without a sink, so the full text stays in out and no flush() is needed.
  Writer writer(out, options);
  writer.value(value);
  return out;
}

}  // namespace veltrane::json
