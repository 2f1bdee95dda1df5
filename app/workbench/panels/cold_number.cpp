/*
 * Draws a number field whose edits collect in a draft and reach the caller's value at one commit.
 * The show function first checks the drafts' revision, then finds or creates the field's draft by
 * widget id, lets the drag control edit it and finally handles Escape or the commit. The spec
 * steers three conversions on the way: typed text to double in the parser, draft to text in the
 * display, and draft to stored value at the commit. The functions at the end fill in such specs
 * for the different kinds of value.
 */
#include "app/workbench/panels/cold_number.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "app/workbench/text/number_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

template <class T>
std::optional<T> parse_number(std::string_view text) {
  // One leading plus is part of the decimal syntax; from_chars lacks it.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars accepts a minus, so without this test "+-5" would read as -5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  T value{};
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be used up: "12abc" stops at the a and is refused, as is an overflow such
  // as "1e999". The finite test below refuses "inf" and "nan", which from_chars does parse.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Truncated toward zero into [lo, hi]; NaN gives 0.
double saturate_truncated(double value, double lo, double hi) {
  // clamp hands NaN through, so it is caught first.
  if (std::isnan(value)) return 0.0;
  return std::trunc(std::clamp(value, lo, hi));
}

// Callers pass values already clamped to 32 bits or fewer, so the longest text is "-2147483648"
// with 11 characters; the buffer cannot run out and the error code is not tested.
std::string whole_text(double value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
  return {buffer, result.ptr};
}

struct MemoryDrafts {
  ColdNumberDrafts drafts;
};

}  // namespace

std::string cold_number_display_text(ColdNumberDisplay display, double draft) {
  switch (display) {
    case ColdNumberDisplay::PlainDouble:
      return format_plain_f64(draft);
    case ColdNumberDisplay::PlainSingle:
      return format_plain_f32(static_cast<float>(draft));
    case ColdNumberDisplay::ShortestDouble:
      return format_shortest_f64(draft);
    case ColdNumberDisplay::ShortestSingle:
      return format_shortest_f32(static_cast<float>(draft));
    case ColdNumberDisplay::Whole32:
      return whole_text(saturate_truncated(draft, -2147483648.0, 2147483647.0));
    case ColdNumberDisplay::Byte:
      return whole_text(saturate_truncated(draft, 0.0, 255.0));
    case ColdNumberDisplay::Bits16:
      return whole_text(saturate_truncated(draft, 0.0, 65535.0));
    case ColdNumberDisplay::Unsigned64: {
      if (std::isnan(draft) || draft <= 0.0) return "0";
      // 2^64 and beyond saturate; below it the truncated double is exact.
      if (draft >= 18446744073709551616.0) return "18446744073709551615";
      return std::to_string(static_cast<std::uint64_t>(draft));
    }
  }
  return format_plain_f64(draft);
}

// Byte turns 300.7 into 255 and -4 into 0; Truncate32 turns -3.7 into -3. These kinds use the same
// bounds as their displays, so the text shown matches the value written.
double cold_number_commit_value(ColdNumberCommit commit, double draft) {
  switch (commit) {
    case ColdNumberCommit::AsIs:
      return draft;
    case ColdNumberCommit::Single:
      return static_cast<double>(static_cast<float>(draft));
    case ColdNumberCommit::Truncate32:
      return saturate_truncated(draft, -2147483648.0, 2147483647.0);
    case ColdNumberCommit::Byte:
      return saturate_truncated(draft, 0.0, 255.0);
    case ColdNumberCommit::Bits16:
      return saturate_truncated(draft, 0.0, 65535.0);
    case ColdNumberCommit::Unsigned64:
      return saturate_truncated(draft, 0.0, 18446744073709551615.0);
  }
  return draft;
}

// Works on the text because a large double hides its fraction: "9007199254740992.5" parses to a
// whole double. "1.50e1" has 2 fraction digits, 1 trailing zero and exponent 1, and 1 >= 2 - 1
// accepts it; "1.25e1" needs 1 >= 2 and is refused. It checks no syntax, so the text must already
// have parsed as a number.
bool decimal_text_is_whole(std::string_view text) {
  text = trimmed(text);
  const auto e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  std::string_view exponent = e == std::string_view::npos ? std::string_view{} : text.substr(e + 1);
  const auto drop_signs = [](std::string_view& part) {
    while (!part.empty() && (part.front() == '+' || part.front() == '-')) part.remove_prefix(1);
  };
  // Must be read before drop_signs removes the sign.
  const bool exponent_negative = !exponent.empty() && exponent.front() == '-';
  drop_signs(mantissa);
  drop_signs(exponent);
  // Without this, "0.000e-5" would be refused: 3 fraction digits less 4 zeros is -1, and -5 is
  // below that.
  if (mantissa.find_first_of("123456789") == std::string_view::npos) return true;
  const auto point = mantissa.find('.');
  const std::int64_t fraction =
      point == std::string_view::npos ? 0 : static_cast<std::int64_t>(mantissa.size() - point - 1);
  std::int64_t zeros = 0;
  for (auto it = mantissa.rbegin(); it != mantissa.rend(); ++it) {
    // Zeros before the point count as well: "10.0e-1" has 2 against 1 fraction digit, so exponent
    // -1 still gives a whole number.
    if (*it == '.') continue;
    if (*it != '0') break;
    ++zeros;
  }
  // The exponent's digits, saturating far beyond any digit count.
  constexpr std::int64_t kCap = std::int64_t{1} << 40;
  std::int64_t magnitude = 0;
  for (char c : exponent) {
    if (c < '0' || c > '9') break;
    // The cap times 10 still fits 64 bits, so an exponent of any length cannot overflow.
    magnitude = std::min(kCap, magnitude * 10 + (c - '0'));
  }
  const std::int64_t value = exponent_negative ? -magnitude : magnitude;
  return value >= fraction - zeros;
}

std::optional<double> parse_cold_number_text(std::string_view text, const ColdNumberSpec& spec) {
  text = trimmed(text);
  std::optional<double> value;
  if (spec.single_precision) {
    // Parsing straight to float rounds once; going through double could round twice and pick a
    // neighbouring float. Text beyond float's range, such as "1e39", is refused.
    if (const auto single = parse_number<float>(text)) value = static_cast<double>(*single);
  } else {
    value = parse_number<double>(text);
  }
  if (!value) return std::nullopt;
  if (spec.integral) {
    if (std::trunc(*value) != *value) return std::nullopt;
    if (spec.exact_integer_text && !decimal_text_is_whole(text)) return std::nullopt;
  }
  if (spec.range_test && !(*value >= spec.min && *value <= spec.max)) return std::nullopt;
  if (spec.accepts && !spec.accepts(*value)) return std::nullopt;
  return value;
}

// Fields with the same name and key get the same id and would share one draft, so the key must
// tell them apart.
ui::Id cold_number_id(std::string_view name, const std::vector<std::uint64_t>& key) {
  ui::Id id = ui::Id::make("cold-number").with(name);
  for (std::uint64_t part : key) id = id.with(part);
  return id;
}

ColdNumberResult cold_number_field_show(ui::Ui& ui, ColdNumberDrafts& drafts,
                                        std::uint64_t revision, const ColdNumberSpec& spec,
                                        double& value) {
  ui::Context& context = ui.ctx();
  // A new revision drops the drafts of every field in this map, not just this one, so fields
  // sharing it must pass the same revision.
  if (!drafts.revision_valid || drafts.revision != revision) {
    drafts.drafts.clear();
    drafts.revision_valid = true;
    drafts.revision = revision;
  }
  const ui::Id id = cold_number_id(spec.name, spec.key);
  const double v = value;
  auto [slot, inserted] = drafts.drafts.try_emplace(id.value(), ColdNumberDraft{v, v, false});
  ColdNumberDraft& draft = slot->second;
  // The caller's value moved since the draft was taken, so the draft restarts from it. Compared by
  // bits, an unchanged NaN does not restart the draft each frame, while 0.0 and -0.0 differ.
  if (std::bit_cast<std::uint64_t>(draft.shown) != std::bit_cast<std::uint64_t>(v)) {
    draft.shown = v;
    draft.draft = v;
  }
  // Escape anywhere throws the draft and the typed text away; the field
  // itself takes the key while typing, so look before drawing it.
  const bool escaped = context.key_pressed(input::keys::kEscape);

  ui::DragValueOptions options;
  options.id = id;
  options.min = spec.min;
  options.max = spec.max;
  options.speed = spec.integral ? 1.0 : 0.01;
  options.decimals = spec.integral ? 0 : 24;
  options.width = spec.width;
  options.parser = [&spec](std::string_view text) { return parse_cold_number_text(text, spec); };
  options.display = [&spec](double shown) { return cold_number_display_text(spec.display, shown); };
  ColdNumberResult result;
  result.response = ui::drag_value(ui, draft.draft, options);
  context.record_named_widget(spec.name, result.response);
  const ui::Response& response = result.response;
  if (response.gained_focus || response.drag_started) draft.committed = false;
  // Comes before the commit test: a field that loses focus in the same frame as Escape must not
  // write its draft.
  if (escaped) {
    draft.draft = v;
    ui::store_text_edit_state(context, id, ui::TextEditState{});
    return result;
  }
  // The flag lets one interaction commit once even if focus loss and drag stop arrive in different
  // frames; gaining focus or starting a drag arms it again. A Byte draft of 2.6 is written as 2,
  // and the next call given that 2 restarts the draft from it.
  if ((response.lost_focus || response.drag_stopped) && !draft.committed) {
    value = cold_number_commit_value(spec.commit, draft.draft);
    draft.committed = true;
    result.committed = true;
  }
  return result;
}

ColdNumberResult cold_number_field_in_memory_show(ui::Ui& ui, ui::Id owner, std::uint64_t salt,
                                                  const ColdNumberSpec& spec, double& value) {
  ui::Context& context = ui.ctx();
  const ui::Id key = owner.with("cold-number-drafts");
  MemoryDrafts stored = context.memory().get_temp<MemoryDrafts>(key).value_or(MemoryDrafts{});
  ColdNumberResult result = cold_number_field_show(ui, stored.drafts, salt, spec, value);
  // stored is a separate object, so the changed drafts must be put back. All fields under one
  // owner share it, and a differing salt would clear the others' drafts.
  context.memory().insert_temp(key, std::move(stored));
  return result;
}

ColdNumberSpec cold_parameter_spec(std::string name, std::vector<std::uint64_t> key,
                                   bool single_precision, double min, double max, bool integral) {
  ColdNumberSpec spec;
  spec.name = std::move(name);
  spec.key = std::move(key);
  spec.min = min;
  spec.max = max;
  spec.single_precision = single_precision;
  spec.integral = integral;
  spec.exact_integer_text = integral;
  spec.range_test = true;
  spec.display =
      single_precision ? ColdNumberDisplay::ShortestSingle : ColdNumberDisplay::ShortestDouble;
  spec.commit = single_precision ? ColdNumberCommit::Single : ColdNumberCommit::AsIs;
  return spec;
}

ColdNumberSpec cold_control_spec(std::string name, std::vector<std::uint64_t> key,
                                 bool single_precision, double min, double max, bool integral,
                                 std::function<bool(double)> accepts) {
  ColdNumberSpec spec;
  spec.name = std::move(name);
  spec.key = std::move(key);
  spec.min = min;
  spec.max = max;
  spec.single_precision = single_precision;
  spec.integral = integral;
  // range_test stays false: typed text is judged by accepts, while min and max go to the drag
  // control.
  spec.accepts = std::move(accepts);
  spec.display = single_precision ? ColdNumberDisplay::PlainSingle : ColdNumberDisplay::PlainDouble;
  spec.commit = single_precision ? ColdNumberCommit::Single : ColdNumberCommit::AsIs;
  return spec;
}

ColdNumberSpec cold_tagged_spec(std::string name, std::vector<std::uint64_t> key,
                                bool single_precision, double min, double max) {
  ColdNumberSpec spec =
      cold_control_spec(std::move(name), std::move(key), single_precision, min, max, false, {});
  spec.range_test = true;
  return spec;
}

ColdNumberSpec cold_integer_spec(std::string name, std::vector<std::uint64_t> key, std::int32_t min,
                                 std::int32_t max) {
  ColdNumberSpec spec;
  spec.name = std::move(name);
  spec.key = std::move(key);
  spec.min = min;
  spec.max = max;
  // No range test is set: the parser takes any finite whole number, and the commit clamps to 32
  // bits, not to min and max.
  spec.integral = true;
  spec.display = ColdNumberDisplay::Whole32;
  spec.commit = ColdNumberCommit::Truncate32;
  return spec;
}

ColdNumberSpec cold_byte_spec(std::string name, std::vector<std::uint64_t> key, std::uint8_t min,
                              std::uint8_t max, bool at_least_one) {
  ColdNumberSpec spec;
  spec.name = std::move(name);
  spec.key = std::move(key);
  spec.min = min;
  spec.max = max;
  spec.integral = true;
  if (at_least_one) {
    // max is captured by value because the spec outlives this call. Without at_least_one the
    // parser itself lets 300 through, and the commit would make it 255.
    spec.accepts = [max](double v) { return v >= 1.0 && v <= static_cast<double>(max); };
  }
  spec.display = ColdNumberDisplay::Byte;
  spec.commit = ColdNumberCommit::Byte;
  return spec;
}

ColdNumberSpec cold_u16_spec(std::string name, std::vector<std::uint64_t> key, std::uint16_t min,
                             std::uint16_t max) {
  ColdNumberSpec spec;
  spec.name = std::move(name);
  spec.key = std::move(key);
  spec.min = min;
  spec.max = max;
  spec.integral = true;
  spec.display = ColdNumberDisplay::Bits16;
  spec.commit = ColdNumberCommit::Bits16;
  return spec;
}

ColdNumberSpec cold_u64_spec(std::string name, std::vector<std::uint64_t> key, std::uint64_t min,
                             std::uint64_t max) {
  ColdNumberSpec spec;
  spec.name = std::move(name);
  spec.key = std::move(key);
  // Bounds above 2^53 are held only to the nearest double.
  spec.min = static_cast<double>(min);
  spec.max = static_cast<double>(max);
  spec.integral = true;
  spec.display = ColdNumberDisplay::Unsigned64;
  spec.commit = ColdNumberCommit::Unsigned64;
  return spec;
}

}  // namespace veltrane::workbench
