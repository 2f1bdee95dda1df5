// Reading a JSON object whose members are handled one by one, with the record
// rules: every key at most once, no unknown key. For records that keep some
// members as raw text or limit their arrays while reading.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/json/error.hpp"
#include "core/json/reader.hpp"

namespace veltrane::sound::keyed_object {

template <std::size_t N, class ReadOne>
json::Status read(json::Reader& reader, std::string_view expected,
                  const std::array<std::string_view, N>& names, std::array<bool, N>& seen,
                  ReadOne&& read_one) {
  if (auto begun = reader.begin_object(expected); !begun) return begun;
  auto status = [&]() -> json::Status {
    for (;;) {
      auto key = reader.next_key();
      if (!key) return tl::unexpected(key.error());
      if (!*key) return {};
      const auto found = std::find(names.begin(), names.end(), **key);
      if (found == names.end()) {
        return tl::unexpected(json::unknown_field(**key, names.data(), names.size()));
      }
      const auto index = static_cast<std::size_t>(found - names.begin());
      if (seen[index]) return tl::unexpected(json::duplicate_field(names[index]));
      seen[index] = true;
      if (auto read = read_one(index); !read) return read;
    }
  }();
  return reader.end_object(std::move(status));
}

// The first required member that was not seen, as the missing-field error.
template <std::size_t N>
json::Status require(const json::Reader& reader, const std::array<std::string_view, N>& names,
                     const std::array<bool, N>& seen, const std::array<bool, N>& optional) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && !optional[i])
      return tl::unexpected(reader.place(json::missing_field(names[i])));
  }
  return {};
}

// A member kept as its text: absent for null.
inline json::Status read_optional_raw(json::Reader& reader, std::optional<std::string>& out) {
  auto next = reader.peek();
  if (!next) return tl::unexpected(next.error());
  if (*next == json::Next::Null) return reader.read_null("a value");
  auto text = reader.capture_raw();
  if (!text) return tl::unexpected(text.error());
  out = std::string(*text);
  return {};
}

}  // namespace veltrane::sound::keyed_object
