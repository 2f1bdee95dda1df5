// Reading the render-diagnostic records: each is an object of its fields in
// any order (each exactly once, nothing else). Every failure is only a
// refusal; the payload's stream reports it with its one text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/json/reader.hpp"

namespace veltrane::plugin::bridge::wire {

// An object of exactly the named keys, each once, in any order, nothing
// else; keys in `optional_mask` may be missing. `field(i)` reads key i's
// value and answers whether it was acceptable.
template <std::size_t N, class Field>
bool read_keyed_object(json::Reader& reader, const std::array<std::string_view, N>& names,
                       Field&& field, std::uint32_t optional_mask = 0) {
  static_assert(N <= 32);
  auto next = reader.peek();
  if (!next || *next != json::Next::Object || !reader.begin_object("object")) return false;
  std::uint32_t seen = 0;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return false;
    if (!*key) break;
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == **key) index = i;
    }
    if (index == N || (seen & (1u << index)) != 0) return false;
    seen |= 1u << index;
    if (!field(index)) return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if ((seen & (1u << i)) == 0 && (optional_mask & (1u << i)) == 0) return false;
  }
  return reader.end_object({}).has_value();
}

// An array of exactly N entries; `element(i)` reads entry i.
template <std::size_t N, class Element>
bool read_fixed_array(json::Reader& reader, Element&& element) {
  auto next = reader.peek();
  if (!next || *next != json::Next::Array || !reader.begin_array("array")) return false;
  for (std::size_t i = 0; i < N; ++i) {
    auto more = reader.next_element();
    if (!more || !*more || !element(i)) return false;
  }
  auto more = reader.next_element();
  if (!more || *more) return false;
  return reader.end_array({}).has_value();
}

}  // namespace veltrane::plugin::bridge::wire
