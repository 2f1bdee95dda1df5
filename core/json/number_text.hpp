// Text forms of binary32 and binary64 numbers: the JSON number layout of
// written documents, the plain "Display" form and the "Debug" form that
// messages use. All forms start from the shortest digit string that reads
// back to the same value of the number's own width. They allocate (or grow
// the given string): not for the audio thread.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::json {

// Where the JSON layout leaves plain notation, by the power of ten e of the
// first significant digit, and how it writes the exponent. The defaults are
// the document layout: plain for -5 <= e <= 15 (binary64) and -5 <= e <= 12
// (binary32), exponents without a "+".
struct NumberLayout {
  int binary64_smallest_plain = -5;
  int binary64_largest_plain = 15;
  int binary32_smallest_plain = -5;
  int binary32_largest_plain = 12;
  // "1e+16" rather than "1e16".
  bool exponent_plus_sign = false;
};

// JSON layout: "1.0", "440.0", "12.34", "0.001", "1e-7", "1.5e20", "1e16",
// "0.0", "-0.0"; a non-finite value is written as "null". The exponent form is
// used beyond 16 integer digits for binary64 and 13 for binary32.
void append_binary64(std::string& out, double value, const NumberLayout& layout = {});
void append_binary32(std::string& out, float value, const NumberLayout& layout = {});
std::string binary64_text(double value, const NumberLayout& layout = {});
std::string binary32_text(float value, const NumberLayout& layout = {});

// Plain decimal without exponent: "1", "0.1", "100000000000000000000",
// "0.0000001", "-0", "inf", "-inf", "NaN".
std::string display_binary64(double value);
std::string display_binary32(float value);

// Debug form: like the JSON layout but with a decimal point kept for whole
// numbers below 1e16 and the exponent form below 1e-4: "1.0", "0.1",
// "1e16", "1e-5", "inf", "NaN".
std::string debug_binary64(double value);
std::string debug_binary32(float value);

// Text of a string in messages: in double quotes, with quote, backslash and
// control characters escaped ("\"a\\nb\"", "\u{1b}").
std::string debug_string(std::string_view text);

}  // namespace veltrane::json
