/*
 * Keeps authored values as a sorted key/value vector and planned values as a bare vector, each in
 * a variant whose active alternative is the number domain. Lookups, stores and removals on the
 * authored list share a binary search, so each edit must preserve the key order. Tables are filled
 * by walking a catalogue and looking up each key, after which an index alone identifies a value.
 * Storing a binary64 value widens an authored list, whereas a table's domain is fixed once it is
 * built and mismatches stop the program. The last functions work out how much storage a table
 * takes without building one.
 */
#include "core/synth/params/parameter_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

using Entries32 = std::vector<ParameterValues::Entry32>;
using Entries64 = std::vector<ParameterValues::Entry64>;

// First entry whose key is not below `key`.
template <class Entry>
typename std::vector<Entry>::const_iterator lower_bound_key(const std::vector<Entry>& entries,
                                                            ParameterId key) {
  return std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const Entry& entry, ParameterId wanted) { return entry.key < wanted; });
}

template <class Entry>
typename std::vector<Entry>::iterator lower_bound_key(std::vector<Entry>& entries,
                                                      ParameterId key) {
  return std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const Entry& entry, ParameterId wanted) { return entry.key < wanted; });
}

ParameterValue as_value(const ParameterValues::Entry32& entry) {
  return ParameterValue::binary32(entry.value);
}
ParameterValue as_value(const ParameterValues::Entry64& entry) {
  return ParameterValue::binary64(entry.value);
}

// Overwrites or inserts at the position the binary search gives, which keeps keys strictly
// ascending and free of duplicates. The caller must already have brought the list into the domain
// of `value`.
template <class Entry, class Number>
std::optional<ParameterValue> store(std::vector<Entry>& entries, ParameterId key, Number value) {
  const auto it = lower_bound_key(entries, key);
  if (it != entries.end() && it->key == key) {
    // Read before the overwrite, because the entry is changed in place.
    const ParameterValue previous = as_value(*it);
    it->value = value;
    return previous;
  }
  entries.insert(it, Entry{key, value});
  return std::nullopt;
}

// Unlike the range test in `retain_parameters_for_kind`, this list also accepts `Retrigger`.
bool is_partial_envelope_key(ParameterId key) {
  switch (key.kind) {
    case ParameterKind::Retrigger:
    case ParameterKind::PartialEnvelopeAmount:
    case ParameterKind::PartialDelay:
    case ParameterKind::PartialAttack:
    case ParameterKind::PartialHold:
    case ParameterKind::PartialDecay:
    case ParameterKind::PartialSustain:
    case ParameterKind::PartialRelease:
    case ParameterKind::PartialAttackCurve:
    case ParameterKind::PartialDecayCurve:
    case ParameterKind::PartialReleaseCurve:
    case ParameterKind::PartialEnvelopeRetrigger:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void index_out_of_range(std::size_t index, std::size_t length) {
  base::internal_error(
      fmt::format("parameter table index {} out of range for length {}", index, length));
}

// Shortest round-trip digits laid out without an exponent.
template <class Real>
void append_plain_shortest(Real value, std::string& out) {
  // Needs a finite value, since the code below relies on the 'e' that scientific notation writes;
  // `format_real` handles NaN and infinities before calling. The shortest form of a double fits
  // easily in 64 characters.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_at = text.find('e');
  std::string_view mantissa = text.substr(0, e_at);
  int exponent = 0;
  // `std::from_chars` accepts a leading minus but not a plus, so a plus is stepped over first.
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+' ? 1 : 0),
                  text.data() + text.size(), exponent);
  if (!mantissa.empty() && mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // The digits are kept without their point, and `point` says where it belongs. 0.00125 arrives as
  // 1.25e-03: digits 125, point -2, giving "0." then two zeros then "125". 1500 arrives as
  // 1.5e+03: digits 15, point 4, so two zeros are appended. 12.5 has digits 125 and point 2, so it
  // splits into "12" and "5". Zero has one digit and point 1, and prints as "0".
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= count) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
}

template <class Real>
std::string format_real(Real value, std::optional<int> decimals, bool plus_sign) {
  if (std::isnan(value)) return "NaN";
  std::string out;
  // Goes by the sign bit, so negative zero gets no plus and positive infinity becomes "+inf". NaN
  // has already returned without a sign.
  if (plus_sign && !std::signbit(value)) out.push_back('+');
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return out;
  }
  if (!decimals) {
    append_plain_shortest(value, out);
    return out;
  }
  // A negative digit count is treated as zero.
  const int precision = std::max(*decimals, 0);
  // Fixed notation of the largest double has 309 digits before the point; the 400 extra characters
  // cover those, the sign and the point, whatever the precision.
  std::string buffer(static_cast<std::size_t>(precision) + 400, '\0');
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, precision);
  out.append(buffer.data(), result.ptr);
  return out;
}

}  // namespace

ParameterValues::ParameterValues(ParameterDomain domain) {
  // The variant starts on its first alternative, the binary32 vector, so only binary64 needs an
  // assignment. `domain()` depends on that order of alternatives.
  if (domain == ParameterDomain::Binary64) entries_ = Entries64{};
}

ParameterDomain ParameterValues::domain() const noexcept {
  return entries_.index() == 0 ? ParameterDomain::Binary32 : ParameterDomain::Binary64;
}

std::size_t ParameterValues::size() const noexcept {
  return std::visit([](const auto& entries) { return entries.size(); }, entries_);
}

std::span<const ParameterValues::Entry32> ParameterValues::entries32() const noexcept {
  if (const auto* entries = std::get_if<Entries32>(&entries_)) return *entries;
  return {};
}

std::span<const ParameterValues::Entry64> ParameterValues::entries64() const noexcept {
  if (const auto* entries = std::get_if<Entries64>(&entries_)) return *entries;
  return {};
}

ParameterId ParameterValues::key_at(std::size_t position) const {
  // The check comes first because the vector subscripts below do no bounds checking of their own.
  base::ensure(position < size(), "authored parameter position out of range");
  if (const auto* entries = std::get_if<Entries32>(&entries_)) return (*entries)[position].key;
  return (*std::get_if<Entries64>(&entries_))[position].key;
}

ParameterValue ParameterValues::value_at(std::size_t position) const {
  base::ensure(position < size(), "authored parameter position out of range");
  if (const auto* entries = std::get_if<Entries32>(&entries_)) {
    return as_value((*entries)[position]);
  }
  return as_value((*std::get_if<Entries64>(&entries_))[position]);
}

std::optional<ParameterValue> parameter_values_get(const ParameterValues& values, ParameterId key) {
  const auto find = [key](const auto& entries) -> std::optional<ParameterValue> {
    const auto it =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [](const auto& entry, ParameterId wanted) { return entry.key < wanted; });
    // The search stops at the first key not below the wanted one, which may be a larger key, so
    // equality is still tested.
    if (it == entries.end() || it->key != key) return std::nullopt;
    return as_value(*it);
  };
  if (values.domain() == ParameterDomain::Binary32) return find(values.entries32());
  return find(values.entries64());
}

std::optional<ParameterValue> parameter_values_set(ParameterValues& values, ParameterId key,
                                                   ParameterValue value) {
  // Widening comes before the store, so a replaced value is returned as binary64 too. Afterwards a
  // list that is still binary32 implies a binary32 `value`, which is why the pointer below can be
  // dereferenced unchecked.
  if (value.domain() == ParameterDomain::Binary64) {
    parameter_values_convert_domain(values, ParameterDomain::Binary64);
  }
  if (auto* entries = std::get_if<Entries32>(&values.entries_)) {
    return store(*entries, key, std::get_if<ParameterValue::Binary32>(&value.number)->value);
  }
  return store(*std::get_if<Entries64>(&values.entries_), key, value.widened());
}

std::optional<ParameterValue> parameter_values_remove(ParameterValues& values, ParameterId key) {
  return std::visit(
      [key](auto& entries) -> std::optional<ParameterValue> {
        const auto it = lower_bound_key(entries, key);
        if (it == entries.end() || it->key != key) return std::nullopt;
        const ParameterValue removed = as_value(*it);
        // Erasing shifts the later entries down and leaves the order intact, so no re-sort is
        // needed.
        entries.erase(it);
        return removed;
      },
      values.entries_);
}

void parameter_values_convert_domain(ParameterValues& values, ParameterDomain domain) {
  if (values.domain() == domain) return;
  if (const auto* narrow = std::get_if<Entries32>(&values.entries_)) {
    // The new list is completed before it is assigned, because the assignment destroys the vector
    // that `narrow` points into. Entries are copied in order, so the result is already sorted.
    Entries64 wide;
    wide.reserve(narrow->size());
    for (const auto& entry : *narrow) wide.push_back({entry.key, entry.value});
    values.entries_ = std::move(wide);
    return;
  }
  const auto& wide = *std::get_if<Entries64>(&values.entries_);
  Entries32 narrow;
  narrow.reserve(wide.size());
  // Distinct binary64 values can round to the same float, so converting to binary32 and back need
  // not restore the original numbers.
  for (const auto& entry : wide) narrow.push_back({entry.key, static_cast<float>(entry.value)});
  values.entries_ = std::move(narrow);
}

void parameter_values_retain_partial_envelope(ParameterValues& values) {
  std::visit(
      [](auto& entries) {
        std::erase_if(entries,
                      [](const auto& entry) { return !is_partial_envelope_key(entry.key); });
      },
      values.entries_);
}

void retain_parameters_for_kind(ParameterValues& values, const NodeKind& kind) {
  std::visit(
      [&kind](auto& entries) {
        std::erase_if(entries, [&kind](const auto& entry) {
          // Relies on the per-partial envelope kinds being contiguous in the enumeration, from
          // `PartialEnvelopeAmount` to `PartialEnvelopeRetrigger`; a kind inserted between them
          // would be kept as well. `Retrigger` is not covered by this test and stays only if the
          // catalogue of `kind` has it.
          const bool partial_envelope = entry.key.kind >= ParameterKind::PartialEnvelopeAmount &&
                                        entry.key.kind <= ParameterKind::PartialEnvelopeRetrigger;
          return !partial_envelope && !parameter_catalog_index(kind, entry.key).has_value();
        });
      },
      values.entries_);
}

std::string fmt_parameter_value(ParameterValue value, std::optional<int> decimals, bool plus_sign) {
  // A binary32 value is formatted as a float, because the shortest digits depend on the type: 0.1f
  // gives "0.1", but the same number widened to double would give "0.10000000149011612".
  if (const auto* narrow = std::get_if<ParameterValue::Binary32>(&value.number)) {
    return format_real(narrow->value, decimals, plus_sign);
  }
  return format_real(value.widened(), decimals, plus_sign);
}

ParameterValues bind_authored_parameters(const ParameterValues& values,
                                         const PlannedParameterLayout& layout) {
  // Domain and count are compared here, while the keys are copied as they are.
  base::ensure(values.domain() == layout.domain, kAuthoredDomainMismatch);
  if (values.size() != layout.count) {
    base::internal_error(fmt::format("{} (authored {}, planned {})", kAuthoredLayoutMismatch,
                                     values.size(), layout.count));
  }
  return values;
}

ParameterValueTable::ParameterValueTable(ParameterDomain domain, std::size_t count) {
  if (domain == ParameterDomain::Binary64) {
    values_ = std::vector<double>(count, 0.0);
  } else {
    values_ = std::vector<float>(count, 0.0f);
  }
}

ParameterDomain ParameterValueTable::domain() const noexcept {
  return values_.index() == 0 ? ParameterDomain::Binary32 : ParameterDomain::Binary64;
}

std::size_t ParameterValueTable::size() const noexcept {
  return std::visit([](const auto& values) { return values.size(); }, values_);
}

std::span<const float> ParameterValueTable::values32() const noexcept {
  if (const auto* values = std::get_if<std::vector<float>>(&values_)) return *values;
  return {};
}

std::span<const double> ParameterValueTable::values64() const noexcept {
  if (const auto* values = std::get_if<std::vector<double>>(&values_)) return *values;
  return {};
}

ParameterValueTable parameter_table_from_catalogue(ParameterDomain domain,
                                                   ParameterCatalogue catalogue,
                                                   const ParameterValues& values) {
  if (domain == ParameterDomain::Binary64) {
    std::vector<double> table;
    table.reserve(catalogue.size());
    // Walking the catalogue rather than the authored list fixes the table's order and length;
    // authored keys that the catalogue lacks have no effect.
    for (const ParameterDescriptor& entry : catalogue) {
      const auto authored = parameter_values_get(values, entry.key);
      table.push_back(authored ? authored->widened() : static_cast<double>(entry.default_value));
    }
    return ParameterValueTable(std::move(table));
  }
  std::vector<float> table;
  table.reserve(catalogue.size());
  for (const ParameterDescriptor& entry : catalogue) {
    const auto authored = parameter_values_get(values, entry.key);
    // Going through double is harmless for binary32 values, as widening and casting back gives the
    // same float. Only a binary64 value can be rounded here.
    table.push_back(authored ? static_cast<float>(authored->widened()) : entry.default_value);
  }
  return ParameterValueTable(std::move(table));
}

ParameterValueTable parameter_table_for_layout(const ParameterValueTable& source,
                                               const PlannedParameterLayout& layout) {
  if (source.size() != layout.count) {
    base::internal_error(fmt::format("parameter table length {} does not match planned count {}",
                                     source.size(), layout.count));
  }
  // A binary64 plan accepts either source and widens floats exactly. A binary32 plan refuses
  // binary64 values instead of rounding them, even those a float could hold exactly.
  if (layout.domain == ParameterDomain::Binary64) {
    if (source.domain() == ParameterDomain::Binary64) return source;
    const auto narrow = source.values32();
    return ParameterValueTable(std::vector<double>(narrow.begin(), narrow.end()));
  }
  base::ensure(source.domain() == ParameterDomain::Binary32,
               "binary32 parameter table planned from binary64 values");
  return source;
}

ParameterValue parameter_values_value_at(const ParameterValueTable& table, std::size_t index) {
  if (index >= table.size()) index_out_of_range(index, table.size());
  if (table.domain() == ParameterDomain::Binary32) {
    return ParameterValue::binary32(table.values32()[index]);
  }
  return ParameterValue::binary64(table.values64()[index]);
}

// Gives one number type for both domains, with the same index check as the typed read.
double parameter_storage_value_at(const ParameterValueTable& table, std::size_t index) {
  return parameter_values_value_at(table, index).widened();
}

void parameter_values_set_at(ParameterValueTable& table, std::size_t index, ParameterValue value) {
  if (index >= table.size()) index_out_of_range(index, table.size());
  if (auto* wide = std::get_if<std::vector<double>>(&table.values_)) {
    (*wide)[index] = value.widened();
    return;
  }
  // A binary64 value is refused by its type, not its magnitude, so even 1.0 passed as binary64
  // stops the program. The index and this check both precede the write, so a refused call leaves
  // the table unchanged.
  const auto* narrow_value = std::get_if<ParameterValue::Binary32>(&value.number);
  base::ensure(narrow_value != nullptr, "binary64 value stored into a binary32 parameter table");
  (*std::get_if<std::vector<float>>(&table.values_))[index] = narrow_value->value;
}

void parameter_table_copy_from(ParameterValueTable& destination,
                               const ParameterValueTable& source) {
  // Equal domains make the pointer taken from `source` below non-null, and equal lengths keep the
  // copy within the destination.
  base::ensure(destination.domain() == source.domain(), kCopyDomainMismatch);
  if (destination.size() != source.size()) {
    base::internal_error(fmt::format("parameter table lengths differ (destination {}, source {})",
                                     destination.size(), source.size()));
  }
  std::visit(
      [&source](auto& values) {
        using Vector = std::remove_reference_t<decltype(values)>;
        const auto& from = *std::get_if<Vector>(&source.values_);
        // Copies element by element into the destination's existing storage, which is what keeps
        // this call free of allocation.
        std::copy(from.begin(), from.end(), values.begin());
      },
      destination.values_);
}

tl::expected<std::optional<ParameterValueStorageLayout>, storage::StorageLayoutError>
plan_parameter_value_layout(const ParameterTablePlan& plan, bool wide) noexcept {
  constexpr auto kOverflow = storage::StorageLayoutError::CapacityOverflow;
  // Extra entries alone do not make a layout. A plan whose only group has length zero does get
  // one, with a count of zero.
  if (plan.direct_entries == 0 && plan.group_lengths.empty()) return std::nullopt;
  std::uint64_t count = plan.direct_entries;
  for (const std::uint64_t length : plan.group_lengths) {
    // Compares against the remaining room instead of adding first, since an unsigned sum would
    // wrap to a small number and pass the later limits.
    if (length > std::numeric_limits<std::uint64_t>::max() - count) {
      return tl::unexpected(kOverflow);
    }
    count += length;
  }
  // Keeps the value array below 2^63 bytes: at most 2^60 - 1 values of 8 bytes, or 2^61 - 1 values
  // of 4 bytes.
  const std::uint64_t value_limit =
      wide ? (std::uint64_t{1} << 60) - 1 : (std::uint64_t{1} << 61) - 1;
  if (count > value_limit) return tl::unexpected(kOverflow);
  // Each value also has an 8-byte key slot, so the count must stay below 2^60 for binary32 tables
  // too.
  if (count >= (std::uint64_t{1} << 60)) return tl::unexpected(kOverflow);
  // Extras count only while there are fewer of them than values: with 8 values, 5 extras are kept,
  // but 8 or more become 0.
  const std::uint64_t extras = plan.extra_entries < count ? plan.extra_entries : 0;
  // The same 2^63-byte bound for the extras: 2^59 entries of 16 bytes or 2^60 of 8 bytes would
  // reach it exactly, so those counts are already refused.
  const std::uint64_t extra_limit =
      plan.wide_extra_entries ? (std::uint64_t{1} << 59) : (std::uint64_t{1} << 60);
  if (extras >= extra_limit) return tl::unexpected(kOverflow);
  return ParameterValueStorageLayout{
      .value_count = count,
      .value_bytes = wide ? 8u : 4u,
      .key_slot_count = count,
      .extra_count = extras,
      .extra_bytes = plan.wide_extra_entries ? 16u : 8u,
  };
}

tl::expected<storage::StorageSize, storage::StorageLayoutError> parameter_table_storage_size(
    const ParameterValueStorageLayout& layout) noexcept {
  // Each part is sized separately and the first error is returned as it is. Ten binary64 values
  // without extras ask for 80 bytes of values and 80 bytes of key slots, on top of the header.
  const auto values = storage::array_storage_size(layout.value_count, layout.value_bytes);
  if (!values) return tl::unexpected(values.error());
  const auto keys = storage::array_storage_size(layout.key_slot_count, 8);
  if (!keys) return tl::unexpected(keys.error());
  const auto extras = storage::array_storage_size(layout.extra_count, layout.extra_bytes);
  if (!extras) return tl::unexpected(extras.error());
  // The total needs its own overflow check, since parts that each fit can still exceed the range
  // together.
  return storage::checked_sum({storage::StorageSize{80, 1}, *values, *keys, *extras});
}

}  // namespace veltrane::synth
