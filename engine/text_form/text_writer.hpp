// The one-line text form in which engine records reach acceptance fixtures
// and diagnostics: unit names, one-value wrappers, records with named fields,
// lists, optionals, truth values, integers, floats in their shortest
// round-trip digits, and quoted strings. The writer appends to one string
// and keeps the separators right at every nesting level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltrane::engine {

class TextWriter {
 public:
  // A unit variant, a unit record or a bare name.
  void name(std::string_view name);

  // Name( value ): the caller writes the value between the two calls.
  void open_wrapper(std::string_view name);
  void close_wrapper();

  // Name { field: value, ... }: `field` precedes each value.
  void open_record(std::string_view name);
  void field(std::string_view name);
  void close_record();

  // [ a, b ]: `element` precedes each element.
  void open_list();
  void element();
  void close_list();

  void none();
  // Some( value ): the caller writes the value before `close_some`.
  void open_some() { open_wrapper("Some"); }
  void close_some() { close_wrapper(); }

  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void unsigned_wide(unsigned __int128 value);
  template <class T>
  requires std::is_integral_v<T>
  void integer(T value) {
    if constexpr (std::is_signed_v<T>) {
      signed_integer(value);
    } else {
      unsigned_integer(value);
    }
  }
  void f32(float value);
  void f64(double value);
  void quoted(std::string_view text);
  // Text already in the text form.
  void raw(std::string_view text) { text_.append(text); }

  // Equality mode: each float goes to `floats` and leaves only "#" in the
  // text, so two values compare by their shape and then float by float.
  void capture_floats(std::vector<double>* floats) noexcept { floats_ = floats; }

  const std::string& text() const& noexcept { return text_; }
  std::string text() && noexcept { return std::move(text_); }

 private:
  void separate(std::string_view separator);

  std::string text_;
  // One entry per open record or list: whether its next item is the first.
  std::vector<bool> first_;
  std::vector<double>* floats_ = nullptr;
};

// One record written field by field in a chain that ends with `close`:
// RecordText(out, "VibratoConfig").f32("rate_hz", r).f32("depth_cents", d).close().
class RecordText {
 public:
  RecordText(TextWriter& out, std::string_view name) : out_(out) { out_.open_record(name); }
  RecordText& f32(std::string_view name, float value) {
    out_.field(name);
    out_.f32(value);
    return *this;
  }
  RecordText& f64(std::string_view name, double value) {
    out_.field(name);
    out_.f64(value);
    return *this;
  }
  template <class T>
  requires std::is_integral_v<T> RecordText& integer(std::string_view name, T value) {
    out_.field(name);
    out_.integer(value);
    return *this;
  }
  RecordText& boolean(std::string_view name, bool value) {
    out_.field(name);
    out_.boolean(value);
    return *this;
  }
  RecordText& quoted(std::string_view name, std::string_view text) {
    out_.field(name);
    out_.quoted(text);
    return *this;
  }
  // Any value with a `write_text` overload.
  template <class T>
  RecordText& value(std::string_view name, const T& value) {
    out_.field(name);
    write_text(out_, value);
    return *this;
  }
  // A value written by the caller.
  template <class F>
  RecordText& with(std::string_view name, F&& write) {
    out_.field(name);
    write();
    return *this;
  }
  void close() { out_.close_record(); }

 private:
  TextWriter& out_;
};

// The float rules alone: shortest digits that read back in the value's own
// width; a decimal point form for zero and magnitudes from 0.0001 up to but
// excluding 1e16 (both limits rounded to the width), exponent form otherwise.
void append_float_text(float value, std::string& out);
void append_float_text(double value, std::string& out);
std::string float_text(float value);
std::string float_text(double value);

// Double quotes around the text; a backslash before \ and ", \t \r \n \0 for
// their characters, the other C0 controls, U+007F and U+0080..=U+009F as
// \u{hex}, lower case without leading zeros; everything else unchanged.
void append_quoted_text(std::string_view text, std::string& out);

}  // namespace veltrane::engine
