// Widget and memory ids: a 64-bit hash of a parent id and a salt. Persisted
// GUI memory is keyed by these values, so the hash must never change.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltrane::ui {

class Id {
 public:
  constexpr Id() = default;
  static constexpr Id from_value(std::uint64_t value) { return Id(value == 0 ? 1 : value); }
  // A global id from a text alone.
  static Id make(std::string_view salt);
  // An id derived from this one and a salt.
  Id with(std::string_view salt) const;
  Id with(std::uint64_t salt) const;

  constexpr std::uint64_t value() const { return value_; }
  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;

 private:
  constexpr explicit Id(std::uint64_t value) : value_(value) {}
  std::uint64_t value_ = 0;  // 0 only for the default "no id"
};

}  // namespace veltrane::ui
