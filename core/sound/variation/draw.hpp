// Seeded draws of the variation and creation roads: each is SHA-256 over a
// domain string and the draw's fields, so a saved seed gives the same value
// in any process and a value depends on nothing but its own fields.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltrane::sound {

// The key of a creation candidate's draws.
struct DrawKey {
  std::uint64_t seed = 0;
  std::uint8_t candidate = 0;
  friend bool operator==(const DrawKey&, const DrawKey&) = default;
};

// A variation target's unit in [0, 1], both ends included: the top 53 bits of
// the digest's first eight bytes (little-endian) over 2^53 - 1. `name` is the
// parameter key's snake_case name.
double variation_draw_unit_for(std::uint64_t seed, std::uint8_t candidate, std::uint32_t node,
                               std::string_view name);

// A creation draw in [0, 1] (binary32): digest bytes 5 to 7 as a 24-bit
// little-endian number over 16777215.
float generation_draw_unit(const DrawKey& key, std::string_view label);

}  // namespace veltrane::sound
