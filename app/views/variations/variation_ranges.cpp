/*
 * Turns the typed bounds of the selected rows into numeric ranges, all or nothing: the first text
 * that is no number ends the pass, and the ranges gathered so far are dropped for a message naming
 * its row. A number too large or too small for a float still counts as a number.
 */
#include "app/views/variations/variation_ranges.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "app/workbench/text/list_rules.hpp"

namespace veltrane::app {

std::optional<float> parse_physical_number(std::string_view text) {
  text = workbench::trim_white_space(text);
  // A leading plus is part of the standard form; from_chars takes only a minus.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    // "+5" becomes "5", while "+-5", "++5" and a lone "+" keep their plus and are refused below.
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // Text left over, as in "3 Hz", or no number at all leaves ptr short of the end.
  if (ptr != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large rounds to infinity, too small to zero, keeping the sign; the
    // wide read only tells which way.
    double wide = 0.0;
    const bool wide_in_range = std::from_chars(text.data(), end, wide).ec == std::errc{};
    // 1e39 reads as a double above 1 and gives infinity, 1e-60 gives zero; 1e400 and 1e-400 are
    // out of range for a double too, so the exponent's sign decides.
    const bool overflow = wide_in_range ? std::fabs(wide) > 1.0
                                        : text.find("e-") == std::string_view::npos &&
                                              text.find("E-") == std::string_view::npos;
    const bool negative = text.front() == '-';
    const float magnitude = overflow ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -magnitude : magnitude;
  }
  if (error != std::errc{}) return std::nullopt;
  return value;
}

tl::expected<std::vector<VariationRange>, std::string> parse_variation_ranges(
    std::span<const VariationTargetRow> rows) {
  std::vector<VariationRange> ranges;
  for (const VariationTargetRow& row : rows) {
    if (!row.selected) continue;
    const std::optional<float> minimum = parse_physical_number(row.minimum_text);
    if (!minimum) {
      return tl::unexpected(fmt::format("{}: minimum must be a physical number", row.label));
    }
    const std::optional<float> maximum = parse_physical_number(row.maximum_text);
    if (!maximum) {
      return tl::unexpected(fmt::format("{}: maximum must be a physical number", row.label));
    }
    // Bounds go in as parsed: their order is not compared, and infinity or not-a-number passes.
    ranges.push_back({row.node, row.key, *minimum, *maximum});
  }
  return ranges;
}

}  // namespace veltrane::app
