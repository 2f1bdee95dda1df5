// The streaming JSON reader: a cursor over a whole text in memory that
// record readers pull values from, one pass, with the fixed error texts and
// positions of the document rules. Not for the audio thread (it allocates
// for escaped strings and gathered values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/error.hpp"

namespace veltrane::json {

class Value;

// Arrays and objects may nest 127 levels deep; the 128th is refused.
inline constexpr int kMaxNestingDepth = 127;

// What stands next in the text.
enum class Next : std::uint8_t { Null, True, False, Number, String, Array, Object, End, Other };

// A number read as the document rules hold it before a field converts it:
// an integer that fits 64 bits, or the nearest binary64 value otherwise
// ("-0" is the binary64 negative zero).
struct Number {
  enum class Type : std::uint8_t { Unsigned, Signed, Float };
  Type type = Type::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
  std::string_view text;  // the number as written
};

// The "found" part of an invalid-type error: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string found_text(const Number& number);
std::string found_text(bool value);
std::string found_string_text(std::string_view text);

// A record reader pulls values with the methods below. Errors that a record
// raises itself (missing, unknown or duplicate fields, custom messages)
// carry no position; `end_object` / `end_array` place them where the record
// stopped reading, as the innermost enclosing container does in every case.
class Reader {
 public:
  explicit Reader(std::string_view text) noexcept;

  std::string_view text() const noexcept { return text_; }
  std::size_t offset() const noexcept { return static_cast<std::size_t>(cursor_ - begin_); }

  // Skips white space (and the `:` after a key just read) and tells what
  // comes next without consuming it.
  Result<Next> peek();

  // Scalars. Each fails with "invalid type: {found}, expected {expected}"
  // when the next value has another type (the value is consumed first, so
  // its own syntax errors come first).
  Status read_null(std::string_view expected);
  Result<bool> read_bool(std::string_view expected = "a boolean");
  Result<Number> read_number(std::string_view expected);
  // The text stays valid until the next call on this reader.
  Result<std::string_view> read_string(std::string_view expected = "a string");
  // Integers with the range check of the document rules; `expected` is the
  // type text ("u32").
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  Result<std::int64_t> read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
  // Floating fields: the binary32 value nearest to the decimal text, rounded
  // once (infinity beyond the binary32 range); the nearest binary64 value.
  Result<float> read_binary32(std::string_view expected = "f32");
  Result<double> read_binary64(std::string_view expected = "f64");

  // Objects: begin_object consumes "{" (or fails with invalid type naming
  // `expected`); next_key gives each key in turn, or nothing at the closing
  // brace; the caller then reads or skips the key's value; end_object takes
  // the record's own status, consumes the closing brace and places a
  // position on an error that has none.
  Status begin_object(std::string_view expected);
  Result<std::optional<std::string_view>> next_key();
  Status end_object(Status status);

  // Arrays likewise: next_element tells whether an element follows.
  Status begin_array(std::string_view expected);
  Result<bool> next_element();
  Status end_array(Status status);

  // Skips one value, checking its syntax (numbers are not range-checked).
  Status skip_value();
  // Skips one value and returns its text exactly as written.
  Result<std::string_view> capture_raw();
  // Reads one value into the generic value form.
  Result<Value> read_value();

  // Fails with the invalid-type error for whatever value stands next
  // (consuming a scalar), or "expected value" when no value starts there.
  Error invalid_type_here(std::string_view expected);
  // "expected value" for whatever stands next ("EOF while parsing a value"
  // at the end), as where only a string or an object may stand.
  Error expected_value_here();
  // A choice's one-key object form {"name": null}, after begin_object: the
  // key (not found: "expected value"; not a string: invalid type "variant
  // identifier"), then, after its value, the closing brace ("expected value"
  // for anything else).
  Result<std::string_view> read_variant_key();
  Status close_variant_object();
  // Places a position on an error that has none, at the cursor.
  Error place(Error error) const;
  // "trailing characters" unless only white space is left.
  Status finish();

  // A "type"-tagged record: the tag is resolved at its place in the text
  // (`resolve` gives the variant's index or the unknown-variant error, and
  // a tag that is not a string fails with invalid type "variant identifier");
  // every other entry of the object, or every element after the tag in the
  // array form, is gathered into `rest` (an object or array value). A
  // missing tag fails with "missing field `{tag_key}`"; a second one with
  // "duplicate field `{tag_key}`"; any other JSON value with invalid type
  // naming `expected`.
  struct TagResolver {
    const void* context;
    Result<std::size_t> (*resolve)(const void* context, std::string_view tag);
  };
  struct TaggedParts {
    std::size_t variant = 0;
    bool from_array = false;
  };
  Result<TaggedParts> read_tagged(std::string_view tag_key, std::string_view expected,
                                  TagResolver resolver, Value& rest);

  // Depth bookkeeping for containers read outside begin_/end_ (the gathered
  // value form).
  Status enter();
  void leave() noexcept { ++remaining_depth_; }

 private:
  friend class ValueBuilder;
  friend class ReaderAccess;

  Status prepare_value();
  void skip_whitespace() noexcept;
  Error error_at(ErrorKind kind, const char* where) const;
  Error peek_error(ErrorKind kind) const;
  Error error_here(ErrorKind kind) const;
  Result<Number> scan_number();
  Result<std::string_view> scan_string();  // after the opening quote
  Status expect_literal(std::string_view rest);

  std::string_view text_;
  const char* begin_;
  const char* cursor_;
  const char* end_;
  int remaining_depth_ = kMaxNestingDepth + 1;
  bool colon_pending_ = false;
  // Per open container: no entry read yet (so no comma expected).
  bool first_[kMaxNestingDepth + 2] = {};
  std::string scratch_;
};

// Reads the whole text as one generic value ("trailing characters" after it).
Result<Value> parse_value(std::string_view text);
// Checks that the whole text is one well-formed JSON value.
Status check_syntax(std::string_view text);

}  // namespace veltrane::json
