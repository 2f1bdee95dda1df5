// Reading the bridge's records: each is an object of its fields in any
// order (each exactly once, nothing else) or an array of them in declaration
// order. Every failure is only a refusal; the payload's stream reports it
// with its one text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/json/reader.hpp"

namespace veltrane::plugin::bridge::wire {

// `field(i)` reads field i's value and answers whether it was acceptable.
// `optional_mask` marks fields that may be missing from the object form.
template <class Field>
bool read_record(json::Reader& reader, std::span<const std::string_view> names, Field&& field,
                 std::uint32_t optional_mask = 0) {
  auto next = reader.peek();
  if (!next) return false;
  if (*next == json::Next::Array) {
    if (!reader.begin_array("record")) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto more = reader.next_element();
      if (!more || !*more || !field(i)) return false;
    }
    auto more = reader.next_element();
    if (!more || *more) return false;
    return reader.end_array({}).has_value();
  }
  if (*next != json::Next::Object || !reader.begin_object("record")) return false;
  std::array<bool, 8> seen{};
  for (;;) {
    auto key = reader.next_key();
    if (!key) return false;
    if (!*key) break;
    std::size_t index = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == **key) index = i;
    }
    if (index == names.size() || seen[index]) return false;
    seen[index] = true;
    if (!field(index)) return false;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!seen[i] && (optional_mask & (1u << i)) == 0) return false;
  }
  return reader.end_object({}).has_value();
}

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

inline bool read_u64(json::Reader& reader, std::uint64_t& out) {
  auto value = reader.read_unsigned(~std::uint64_t{0}, "u64");
  if (!value) return false;
  out = *value;
  return true;
}

// An unsigned integer written without fraction or exponent, within `max`.
inline bool read_plain_unsigned(json::Reader& reader, std::uint64_t max, std::uint64_t& out) {
  auto number = reader.read_number("an integer");
  if (!number || number->type != json::Number::Type::Unsigned) return false;
  if (number->text.find_first_of(".eE") != std::string_view::npos) return false;
  if (number->unsigned_value > max) return false;
  out = number->unsigned_value;
  return true;
}

// The raw text of one value.
inline bool read_raw(json::Reader& reader, std::string_view& out) {
  auto raw = reader.capture_raw();
  if (!raw) return false;
  out = *raw;
  return true;
}

}  // namespace veltrane::plugin::bridge::wire
