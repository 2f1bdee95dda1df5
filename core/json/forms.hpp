// Field forms beyond a type's own JSON form, for records whose fields travel
// in a form of their own: a value kept as its JSON text, arrays of a fixed
// length, names from a closed list, bounded integers, null or a value,
// records of other layers through a field list, single-member wrappers and
// externally tagged std::variants whose alternatives carry values. Each is a
// codec for `json::field_as<Form>(...)` or for another form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json/binding.hpp"

namespace veltrane::json::forms {

// A value kept as its JSON text, byte for byte.
struct RawText {
  static Result<std::string> read(Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    return std::string(*raw);
  }
  static void write(Writer& writer, const std::string& text) { writer.verbatim(text); }
};

// Exactly N values, each through `Element`: an array of N, nothing else.
template <class T, std::size_t N, class Element = Codec<T>>
struct FixedArray {
  static Result<std::array<T, N>> read(Reader& reader) {
    if (auto begun = reader.begin_array("array"); !begun) return tl::unexpected(begun.error());
    std::array<T, N> out{};
    auto status = [&]() -> Status {
      for (T& item : out) {
        auto more = reader.next_element();
        if (!more) return tl::unexpected(std::move(more.error()));
        if (!*more) return tl::unexpected(invalid_length(N, "array of its length"));
        auto value = Element::read(reader);
        if (!value) return tl::unexpected(std::move(value.error()));
        item = std::move(*value);
      }
      return {};
    }();
    if (auto ended = reader.end_array(std::move(status)); !ended) {
      return tl::unexpected(ended.error());
    }
    return out;
  }
  static Status write(Writer& writer, const std::array<T, N>& values) {
    writer.begin_array();
    for (const T& value : values) {
      if (auto written = detail::write_with<Element>(writer, value); !written) return written;
    }
    writer.end_array();
    return {};
  }
};

// A value from a closed list of names, by its position; only the name itself.
template <class E, const auto& kNames>
struct NameOf {
  static Result<E> read(Reader& reader) {
    auto text = reader.read_string();
    if (!text) return tl::unexpected(std::move(text.error()));
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == *text) return static_cast<E>(i);
    }
    return tl::unexpected(custom_error("invalid name"));
  }
  static void write(Writer& writer, E value) {
    writer.string(kNames[static_cast<std::size_t>(value)]);
  }
};

// An unsigned integer of at most `kMax`, held in a member of type `Int`.
template <class Int, std::uint64_t kMax>
struct UnsignedWithin {
  static Result<Int> read(Reader& reader) {
    auto value = reader.read_unsigned(kMax, "an integer");
    if (!value) return tl::unexpected(std::move(value.error()));
    return static_cast<Int>(*value);
  }
  static void write(Writer& writer, Int value) { writer.unsigned_integer(value); }
};

// Null, or a value through `Inner`.
template <class T, class Inner>
struct NullOr {
  static Result<std::optional<T>> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    if (*next == Next::Null) {
      if (auto null = reader.read_null("null"); !null) return tl::unexpected(null.error());
      return std::optional<T>();
    }
    auto value = Inner::read(reader);
    if (!value) return tl::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }
  static Status write(Writer& writer, const std::optional<T>& value) {
    if (!value) {
      writer.null();
      return {};
    }
    return detail::write_with<Inner>(writer, *value);
  }
};

// A record of another layer in the form the bridge gives it: the fields of
// `kFields` (a `fields` list over `T`), as an object only, each key
// once and nothing else.
template <class T, const auto& kFields>
struct ObjectOf {
  static Result<T> read(Reader& reader) {
    return detail::read_fields<T>(reader, kFields, "object", false, false, true);
  }
  static Status write(Writer& writer, const T& value) {
    writer.begin_object();
    auto status = detail::write_fields(writer, value, kFields);
    writer.end_object();
    return status;
  }
};

// A record of one member, read and written as that member through `Via`.
template <class Outer, auto kMember, class Via>
struct Wrapped {
  static Result<Outer> read(Reader& reader) {
    auto inner = Via::read(reader);
    if (!inner) return tl::unexpected(std::move(inner.error()));
    Outer out{};
    out.*kMember = std::move(*inner);
    return out;
  }
  static Status write(Writer& writer, const Outer& value) {
    return detail::write_with<Via>(writer, value.*kMember);
  }
};

// One alternative of an externally tagged variant: without `Via` a unit,
// written as its tag (and read from {"tag": null} too); with it the one-key
// object {"tag": value}, the value through `Via`.
template <class Via = void>
struct Case {
  using Coder = Via;
  std::string_view tag;
};

// A std::variant `V` externally tagged, `kCases` a tuple of one `Case` per
// alternative in the variant's order.
template <class V, const auto& kCases>
struct External {
  static constexpr std::size_t kCount = std::variant_size_v<V>;
  static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(kCases)>> == kCount,
                "one case per alternative");

  static Result<V> read(Reader& reader) {
    auto next = reader.peek();
    if (!next) return tl::unexpected(std::move(next.error()));
    const bool bare = *next == Next::String;
    if (!bare) {
      if (auto begun = reader.begin_object("a variant"); !begun) {
        return tl::unexpected(begun.error());
      }
    }
    auto tag = bare ? reader.read_string() : reader.read_variant_key();
    if (!tag) return tl::unexpected(std::move(tag.error()));
    Result<V> out = tl::unexpected(custom_error("unknown variant"));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(kCases).tag == *tag ? (out = read_case<I>(reader, bare), true) : false) ||
             ...);
    }
    (std::make_index_sequence<kCount>());
    if (!out || bare) return out;
    if (auto closed = reader.close_variant_object(); !closed) {
      return tl::unexpected(closed.error());
    }
    return out;
  }

  static Status write(Writer& writer, const V& value) {
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((value.index() == I ? (status = write_case<I>(writer, value), true) : false) || ...);
    }
    (std::make_index_sequence<kCount>());
    return status;
  }

 private:
  template <std::size_t I>
  using Coder = typename std::remove_cvref_t<decltype(std::get<I>(kCases))>::Coder;

  template <std::size_t I>
  static Result<V> read_case(Reader& reader, bool bare) {
    if constexpr (std::is_void_v<Coder<I>>) {
      if (!bare) {
        if (auto null = reader.read_null("unit"); !null) return tl::unexpected(null.error());
      }
      return V(std::in_place_index<I>);
    } else {
      if (bare) return tl::unexpected(custom_error("a variant without its value"));
      auto value = Coder<I>::read(reader);
      if (!value) return tl::unexpected(std::move(value.error()));
      return V(std::in_place_index<I>, std::move(*value));
    }
  }

  template <std::size_t I>
  static Status write_case(Writer& writer, const V& value) {
    const std::string_view tag = std::get<I>(kCases).tag;
    if constexpr (std::is_void_v<Coder<I>>) {
      writer.string(tag);
      return {};
    } else {
      writer.begin_object();
      writer.key(tag);
      auto status = detail::write_with<Coder<I>>(writer, std::get<I>(value));
      writer.end_object();
      return status;
    }
  }
};

// A whole document through `Via`: one value, then nothing but white space.
template <class Via>
auto read_document_as(std::string_view text) -> decltype(Via::read(std::declval<Reader&>())) {
  Reader reader(text);
  auto value = Via::read(reader);
  if (!value) return value;
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return value;
}

}  // namespace veltrane::json::forms
