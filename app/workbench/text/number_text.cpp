/*
 * Turns numbers into text through std::to_chars, whose shortest digits depend on the type passed
 * in. Two templates, plain_text and exponent_text, do the writing for float and double, and the
 * public functions choose between them by magnitude, by length or not at all. The bit-exact forms
 * add the IEEE-754 pattern in hex, taken at the same width as the printed value. Non-finite values
 * leave both templates early, so callers need no test of their own.
 */
#include "app/workbench/text/number_text.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace veltrane::workbench {

namespace {

// What std::to_chars writes for the non-finite values, in the workbench's
// spelling; empty for finite values.
template <class Float>
std::string_view non_finite_text(Float value) {
  // The sign of a NaN is dropped, so one with its sign bit set reads the same.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return {};
}

template <class Float>
std::string plain_text(Float value) {
  if (const std::string_view special = non_finite_text(value); !special.empty()) {
    return std::string(special);
  }
  // Fixed notation of a binary64 needs at most 1 + 309 + 1 + 1074 characters.
  std::array<char, 1100> buffer;
  // With no precision given, to_chars writes the fewest digits that read back to the same Float.
  // It adds no terminating zero, so result.ptr marks the end.
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string text(buffer.data(), result.ptr);
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// Shortest scientific digits with the exponent written without "+" or
// leading zeros: "1.5e-5", "2e6".
template <class Float>
std::string exponent_text(Float value) {
  if (const std::string_view special = non_finite_text(value); !special.empty()) {
    return std::string(special);
  }
  // The longest binary64 text needs 24 characters: a sign, 17 digits, a point and e-308.
  std::array<char, 64> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  const std::string_view written(buffer.data(),
                                 static_cast<std::size_t>(result.ptr - buffer.data()));
  // A finite value has an 'e' here. Infinity has none and, without the early return above, would
  // come out as "infeinf".
  const std::size_t e = written.find('e');
  std::string text(written.substr(0, e));
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  std::string_view exponent = written.substr(e + 1);
  const bool negative = exponent.front() == '-';
  // For 1.5e-05 the sign goes first, then the zero, which leaves 5. The loop keeps the last digit,
  // so +00 becomes 0.
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  text += 'e';
  if (negative) text += '-';
  text += exponent;
  return text;
}

// 1000 becomes "1e3", 3 characters against 4, while 100 stays plain because "1e2" is no shorter.
template <class Float>
std::string shortest_text(Float value) {
  std::string plain = plain_text(value);
  std::string exponent = exponent_text(value);
  return exponent.size() < plain.size() ? exponent : plain;
}

std::string bit_exact_lines(std::string_view label, const synth::ParameterValue& value) {
  if (const auto* narrow = std::get_if<synth::ParameterValue::Binary32>(&value.number)) {
    return fmt::format("{} binary32: {}\nIEEE-754 bits: 0x{:08x}", label,
                       format_value_adaptive_precision(narrow->value, false),
                       std::bit_cast<std::uint32_t>(narrow->value));
  }
  const double wide = value.widened();
  return fmt::format("{} binary64: {}\nIEEE-754 bits: 0x{:016x}", label,
                     format_value_adaptive_precision(wide, true),
                     std::bit_cast<std::uint64_t>(wide));
}

}  // namespace

std::string format_value_adaptive_precision(double value, bool binary64) {
  const double magnitude = std::fabs(value);
  // Zero is excluded because it would count as below 0.0001. NaN fails both comparisons and goes
  // the plain way; infinity goes to exponent_text, which returns it as a word.
  const bool exponent = value != 0.0 && (magnitude < 0.0001 || magnitude >= 1000000.0);
  if (binary64) return exponent ? exponent_text(value) : plain_text(value);
  // Narrowing gives the digits of the float: 0.1f widened to double would print as
  // 0.10000000149011612, as a float it prints 0.1.
  const float narrow = static_cast<float>(value);
  return exponent ? exponent_text(narrow) : plain_text(narrow);
}

std::string format_plain_f32(float value) { return plain_text(value); }
std::string format_plain_f64(double value) { return plain_text(value); }
std::string format_shortest_f32(float value) { return shortest_text(value); }
std::string format_shortest_f64(double value) { return shortest_text(value); }

std::string format_labelled_bit_exact_value(std::string_view label,
                                            const synth::ParameterValue& value) {
  return bit_exact_lines(label, value);
}

std::string format_base_and_target_values(const synth::ParameterValue& base,
                                          const synth::ParameterValue& target) {
  return bit_exact_lines("Base", base) + "\n" + bit_exact_lines("Target", target);
}

std::string format_signal_sample_details(double value, bool binary64, bool effective_parameter) {
  const std::string_view first =
      effective_parameter
          ? "Effective parameter after smoothing and modulation, before processor configuration."
          : "Published module output at the recorded graph sub-sample.";
  if (binary64) {
    return fmt::format("{}\nBinary64: {}\nIEEE-754 bits: 0x{:016x}", first,
                       format_value_adaptive_precision(value, true),
                       std::bit_cast<std::uint64_t>(value));
  }
  // The bits are taken after the same narrowing as the text, so both lines describe one number.
  return fmt::format("{}\nBinary32: {}\nIEEE-754 bits: 0x{:08x}", first,
                     format_value_adaptive_precision(value, false),
                     std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

}  // namespace veltrane::workbench
