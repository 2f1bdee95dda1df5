// The exact number field of every workbench panel: a drag-and-type number
// whose edits stay in a draft while the user works and reach the caller's
// value once, when the drag stops or the typed entry ends. Escape anywhere
// throws the draft away. One field serves every value type: a description
// says how typed text is accepted, how the draft is shown and how it is
// converted back at the commit. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

struct ColdNumberDraft {
  double shown = 0.0;  // the caller's value when the draft was taken (by bits)
  double draft = 0.0;  // the value under edit
  bool committed = false;
};

// One panel's drafts, valid for one document revision (or a caller's salt).
struct ColdNumberDrafts {
  bool revision_valid = false;
  std::uint64_t revision = 0;
  std::map<std::uint64_t, ColdNumberDraft> drafts;  // by the field's widget id
};

// How a draft is shown; only the text changes, never the draft.
enum class ColdNumberDisplay : std::uint8_t {
  PlainDouble,
  PlainSingle,     // narrowed to f32 first
  ShortestDouble,  // plain or exponent, whichever is shorter
  ShortestSingle,
  Whole32,     // saturated into i32, truncated toward zero, NaN 0
  Byte,        // clamped to 0..255, truncated, NaN 0
  Bits16,      // clamped to 0..65535, truncated, NaN 0
  Unsigned64,  // saturated into u64, truncated, NaN 0
};
std::string cold_number_display_text(ColdNumberDisplay display, double draft);

// How the draft is written back at the commit.
enum class ColdNumberCommit : std::uint8_t {
  AsIs,
  Single,      // rounded to f32
  Truncate32,  // toward zero, saturated into i32, NaN 0
  Byte,        // clamped to 0..255
  Bits16,      // clamped to 0..65535
  Unsigned64,  // saturated into u64, negative and NaN 0
};
// The draft converted as `commit` says, widened back to f64.
double cold_number_commit_value(ColdNumberCommit commit, double draft);

// Whether a decimal text denotes an integer: the digits after the point,
// less the trailing zeros, are no more than the exponent. A mantissa of
// zeros only always does.
bool decimal_text_is_whole(std::string_view text);

// What one field is: its identity, range, acceptance, display and commit.
struct ColdNumberSpec {
  std::string name;                // recorded named widget; part of the identity
  std::vector<std::uint64_t> key;  // further identity (node, parameter key, salt)
  double min = -1.0e300;
  double max = 1.0e300;
  bool single_precision = false;    // typed text parsed directly as f32
  bool integral = false;            // only whole values (drag step 1, no decimals)
  bool exact_integer_text = false;  // integral: the text itself must denote an integer
  bool range_test = false;          // typed text outside min..max is refused
  // A further test of the parsed value (a descriptor's); unset accepts.
  std::function<bool(double)> accepts;
  ColdNumberDisplay display = ColdNumberDisplay::PlainDouble;
  ColdNumberCommit commit = ColdNumberCommit::AsIs;
  float width = 90.0f;
};

// The typed text's value under `spec`'s rules, or none: trimmed, parsed in
// the field's precision, finite, whole when integral, in range when tested.
std::optional<double> parse_cold_number_text(std::string_view text, const ColdNumberSpec& spec);

// "cold-number", then the name, then the key.
ui::Id cold_number_id(std::string_view name, const std::vector<std::uint64_t>& key);

struct ColdNumberResult {
  ui::Response response;
  bool committed = false;  // the draft was written to the value in this frame
};

// Draws the field on `value` (written only at a commit, converted as the
// field's settings say) and records it under the settings' name.
ColdNumberResult cold_number_field_show(ui::Ui& ui, ColdNumberDrafts& drafts,
                                        std::uint64_t revision, const ColdNumberSpec& spec,
                                        double& value);
// The same with the drafts kept in GUI memory under `owner` (a view without
// a panel state); `salt` plays the revision's part.
ColdNumberResult cold_number_field_in_memory_show(ui::Ui& ui, ui::Id owner, std::uint64_t salt,
                                                  const ColdNumberSpec& spec, double& value);

// ---- the members: specs for each value kind ------------------------------------

// An exact node parameter in its storage precision: shortest text, exact
// integer texts for integral parameters, the descriptor's range tested.
ColdNumberSpec cold_parameter_spec(std::string name, std::vector<std::uint64_t> key,
                                   bool single_precision, double min, double max, bool integral);
// A global control: plain text, whole if integral, the descriptor's test.
ColdNumberSpec cold_control_spec(std::string name, std::vector<std::uint64_t> key,
                                 bool single_precision, double min, double max, bool integral,
                                 std::function<bool(double)> accepts);
// A precision-tagged value: plain text, the range tested, never whole only.
ColdNumberSpec cold_tagged_spec(std::string name, std::vector<std::uint64_t> key,
                                bool single_precision, double min, double max);
// A signed 32-bit integer: whole decimal text, truncated at the commit.
ColdNumberSpec cold_integer_spec(std::string name, std::vector<std::uint64_t> key, std::int32_t min,
                                 std::int32_t max);
// The views' unsigned variants: 8 bits (at least one when `at_least_one`),
// 16 bits and 64 bits; whole, finite, clamped at the commit.
ColdNumberSpec cold_byte_spec(std::string name, std::vector<std::uint64_t> key, std::uint8_t min,
                              std::uint8_t max, bool at_least_one);
ColdNumberSpec cold_u16_spec(std::string name, std::vector<std::uint64_t> key, std::uint16_t min,
                             std::uint16_t max);
ColdNumberSpec cold_u64_spec(std::string name, std::vector<std::uint64_t> key, std::uint64_t min,
                             std::uint64_t max);

}  // namespace veltrane::workbench
