// Authored parameter values of a node (`ParameterValues`: keyed, in key order,
// one number domain) and the planned value tables a compiled program holds
// (`ParameterValueTable`: one value per catalogue entry, in catalogue order).
// Editing a `ParameterValues` and building tables allocate: control side only.
// Reading and writing single table values and `parameter_table_copy_from`
// allocate nothing and may run on the audio thread.
#pragma once

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/storage/storage_size.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/parameter_value.hpp"

namespace veltrane::synth {

// The values an author set on one node. Entries are sorted strictly
// ascending by key and all lie in the list's domain; a key without an entry
// takes the catalogue default.
class ParameterValues {
 public:
  struct Entry32 {
    ParameterId key;
    float value = 0.0f;
    friend bool operator==(const Entry32&, const Entry32&) = default;
  };
  struct Entry64 {
    ParameterId key;
    double value = 0.0;
    friend bool operator==(const Entry64&, const Entry64&) = default;
  };

  // An empty binary32 list.
  ParameterValues() = default;
  explicit ParameterValues(ParameterDomain domain);

  ParameterDomain domain() const noexcept;
  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  // The entries of a binary32 (binary64) list; empty for the other domain.
  std::span<const Entry32> entries32() const noexcept;
  std::span<const Entry64> entries64() const noexcept;
  // The key and value of entry `position` (below size()).
  ParameterId key_at(std::size_t position) const;
  ParameterValue value_at(std::size_t position) const;

  friend bool operator==(const ParameterValues&, const ParameterValues&) = default;

 private:
  friend std::optional<ParameterValue> parameter_values_set(ParameterValues&, ParameterId,
                                                            ParameterValue);
  friend std::optional<ParameterValue> parameter_values_remove(ParameterValues&, ParameterId);
  friend void parameter_values_convert_domain(ParameterValues&, ParameterDomain);
  friend void parameter_values_retain_partial_envelope(ParameterValues&);
  friend void retain_parameters_for_kind(ParameterValues&, const NodeKind&);

  std::variant<std::vector<Entry32>, std::vector<Entry64>> entries_;
};

// The value of `key` in the list's domain, or none.
std::optional<ParameterValue> parameter_values_get(const ParameterValues& values, ParameterId key);
// Stores `value` under `key` and returns the value it replaced (in the list's
// domain after this call), or none for a new key. A `Binary64` value turns a
// binary32 list into binary64 first; a `Binary32` value is widened exactly in a
// binary64 list.
std::optional<ParameterValue> parameter_values_set(ParameterValues& values, ParameterId key,
                                                   ParameterValue value);
// Removes the entry of `key` and returns its value, or none.
std::optional<ParameterValue> parameter_values_remove(ParameterValues& values, ParameterId key);
// Rebuilds the entries in `domain`: widening is exact, narrowing rounds to
// nearest, ties to even. Nothing happens when the list is already there.
void parameter_values_convert_domain(ParameterValues& values, ParameterDomain domain);
// Keeps `retrigger` and the eleven per-partial envelope families only.
void parameter_values_retain_partial_envelope(ParameterValues& values);
// Keeps the keys `kind` (with its count) has, and the per-partial envelope
// families, which carry over when a node changes kind.
void retain_parameters_for_kind(ParameterValues& values, const NodeKind& kind);

// A value as a plain decimal number in its own precision: the fewest digits
// that read back to the same float, no exponent ("1", "0.1", "inf", "-inf",
// "NaN"); with `decimals`, exactly that many digits after the point; with
// `plus_sign`, a "+" before non-negative numbers.
std::string fmt_parameter_value(ParameterValue value, std::optional<int> decimals = std::nullopt,
                                bool plus_sign = false);

// A node's planned table shape: its domain and its number of entries.
struct PlannedParameterLayout {
  ParameterDomain domain = ParameterDomain::Binary32;
  std::size_t count = 0;
  friend bool operator==(const PlannedParameterLayout&, const PlannedParameterLayout&) = default;
};

// A copy of the authored list for a planned node; the list must have the
// planned domain and entry count (an internal error otherwise).
ParameterValues bind_authored_parameters(const ParameterValues& values,
                                         const PlannedParameterLayout& layout);

// One node's planned values, one per catalogue entry, without keys.
class ParameterValueTable {
 public:
  // An empty binary32 table.
  ParameterValueTable() = default;
  // `count` zeros in `domain`.
  ParameterValueTable(ParameterDomain domain, std::size_t count);
  explicit ParameterValueTable(std::vector<float> values) : values_(std::move(values)) {}
  explicit ParameterValueTable(std::vector<double> values) : values_(std::move(values)) {}

  ParameterDomain domain() const noexcept;
  std::size_t size() const noexcept;
  // The values of a binary32 (binary64) table; empty for the other domain.
  std::span<const float> values32() const noexcept;
  std::span<const double> values64() const noexcept;

  friend bool operator==(const ParameterValueTable&, const ParameterValueTable&) = default;

 private:
  friend void parameter_values_set_at(ParameterValueTable&, std::size_t, ParameterValue);
  friend void parameter_table_copy_from(ParameterValueTable&, const ParameterValueTable&);

  std::variant<std::vector<float>, std::vector<double>> values_;
};

// The table of a node in catalogue order: each entry's authored value, else
// its default; binary64 values are rounded in a binary32 table.
ParameterValueTable parameter_table_from_catalogue(ParameterDomain domain,
                                                   ParameterCatalogue catalogue,
                                                   const ParameterValues& values);
// The source's values in the planned domain; the lengths must agree and a
// binary32 plan takes only a binary32 source (internal errors otherwise).
ParameterValueTable parameter_table_for_layout(const ParameterValueTable& source,
                                               const PlannedParameterLayout& layout);

// Reading and writing one value; an index at or beyond the length is an
// internal error, as is a `Binary64` value for a binary32 table.
ParameterValue parameter_values_value_at(const ParameterValueTable& table, std::size_t index);
double parameter_storage_value_at(const ParameterValueTable& table, std::size_t index);
void parameter_values_set_at(ParameterValueTable& table, std::size_t index, ParameterValue value);
// Copies every value; domains and lengths must agree (internal errors otherwise).
void parameter_table_copy_from(ParameterValueTable& destination, const ParameterValueTable& source);

// Fixed internal-error texts.
inline constexpr std::string_view kAuthoredDomainMismatch =
    "authored parameter domain must match planned layout";
inline constexpr std::string_view kAuthoredLayoutMismatch =
    "authored parameter layout must match its source";
inline constexpr std::string_view kCopyDomainMismatch =
    "internal error: entered unreachable code: admitted parameter domain";

// What the compiler plans for one value table's storage: c direct entries,
// groups of entries, and extra entries of narrow (8-byte) or wide (16-byte)
// size.
struct ParameterTablePlan {
  std::uint64_t direct_entries = 0;
  std::vector<std::uint64_t> group_lengths;
  std::uint64_t extra_entries = 0;
  bool wide_extra_entries = false;
};

// The storage of a planned value table: d values of 8 (binary64) or 4 bytes,
// d key slots of 8 bytes, and the extra entries.
struct ParameterValueStorageLayout {
  std::uint64_t value_count = 0;
  std::uint64_t value_bytes = 0;
  std::uint64_t key_slot_count = 0;
  std::uint64_t extra_count = 0;
  std::uint64_t extra_bytes = 0;
  friend bool operator==(const ParameterValueStorageLayout&,
                         const ParameterValueStorageLayout&) = default;
};

// None for a plan without direct entries and groups; `CapacityOverflow` when
// a part cannot be addressed.
tl::expected<std::optional<ParameterValueStorageLayout>, storage::StorageLayoutError>
plan_parameter_value_layout(const ParameterTablePlan& plan, bool wide) noexcept;
// An 80-byte header in one allocation plus one allocation per non-empty part.
tl::expected<storage::StorageSize, storage::StorageLayoutError> parameter_table_storage_size(
    const ParameterValueStorageLayout& layout) noexcept;

}  // namespace veltrane::synth

// `fmt::format("{}", value)`, "{:.3}" and "{:+}" give `fmt_parameter_value`.
template <>
struct fmt::formatter<veltrane::synth::ParameterValue> {
  std::optional<int> decimals;
  bool plus_sign = false;

  constexpr auto parse(format_parse_context& context) {
    auto it = context.begin();
    const auto end = context.end();
    if (it != end && *it == '+') {
      plus_sign = true;
      ++it;
    }
    if (it != end && *it == '.') {
      ++it;
      int digits = 0;
      bool any = false;
      while (it != end && *it >= '0' && *it <= '9') {
        digits = digits * 10 + (*it - '0');
        any = true;
        ++it;
      }
      if (!any) context.on_error("missing precision");
      decimals = digits;
    }
    if (it != end && *it != '}') context.on_error("invalid format for a parameter value");
    return it;
  }

  template <class Context>
  auto format(const veltrane::synth::ParameterValue& value, Context& context) const {
    const std::string text = veltrane::synth::fmt_parameter_value(value, decimals, plus_sign);
    return fmt::format_to(context.out(), "{}", text);
  }
};
