// The JSON writer: fills one growing buffer in the document layout (two
// spaces per level, one entry per line, "{}" and "[]" when empty), with the
// string escapes and number layout of the document rules. Not for the audio
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::json {

class Value;

class Writer {
 public:
  // Appends to `out`.
  explicit Writer(std::string& out) : out_(out) {}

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

  void begin_object();
  // Starts an entry of the open object: the key, then ": "; the value follows.
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

 private:
  void before_value();
  void newline_indent();

  std::string& out_;
  // One entry per open container: whether it has an entry yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

// Appends `text` in double quotes with the document escapes.
void append_string(std::string& out, std::string_view text);

// The whole value in the document layout.
std::string write_value(const Value& value);

}  // namespace veltrane::json
